#pragma once
// The wallpaper plugin's one item: the program's frames for the monitor at the item's place, read from the
// frame feed's shared memory (only what changed is copied) and drawn by the scene graph as a texture. The
// last frame stays when the program is gone, and a restarted shell picks up the file it left; with no file
// at all (a new session after the program ended without putting the user's wallpaper back), its last still.

#include "FrameFeed/FrameFeed.h"

#include <QImage>
#include <QQuickItem>
#include <QTimer>

#include <memory>

class LiveFrame : public QQuickItem {
    Q_OBJECT
    // The monitor's top left on the screen, in points (the QML's Screen.virtualX and virtualY).
    Q_PROPERTY(int screenX READ screenX WRITE setScreenX NOTIFY placeChanged)
    Q_PROPERTY(int screenY READ screenY WRITE setScreenY NOTIFY placeChanged)
    Q_PROPERTY(bool hasFrame READ hasFrame NOTIFY hasFrameChanged)

public:
    explicit LiveFrame(QQuickItem* parent = nullptr);

    int screenX() const { return x_; }
    int screenY() const { return y_; }
    void setScreenX(int x);
    void setScreenY(int y);
    bool hasFrame() const { return !image_.isNull(); }

signals:
    void placeChanged();
    void hasFrameChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

private:
    void poll();
    void reopen();

    int x_ = 0, y_ = 0;
    std::unique_ptr<framefeed::Reader> reader_;
    std::vector<framefeed::Box> changed_;
    QImage image_;
    bool dirty_ = false, stillTried_ = false;
    QTimer timer_;
};
