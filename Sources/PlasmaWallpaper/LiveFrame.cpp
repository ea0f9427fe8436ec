#include "LiveFrame.h"

#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <QtQml>

#include <sys/stat.h>

LiveFrame::LiveFrame(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
    // The program writes at most 30 frames a second; a look at one counter in shared memory costs nothing.
    timer_.setInterval(33);
    connect(&timer_, &QTimer::timeout, this, &LiveFrame::poll);
    timer_.start();
    reopen();
}

void LiveFrame::setScreenX(int x) {
    if (x == x_) return;
    x_ = x;
    reopen();
    emit placeChanged();
}

void LiveFrame::setScreenY(int y) {
    if (y == y_) return;
    y_ = y;
    reopen();
    emit placeChanged();
}

void LiveFrame::reopen() {
    // The monitor's own file, else (a place the program does not know yet) the first monitor's.
    std::string path = framefeed::fileAt(x_, y_);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) path = framefeed::fileAt(0, 0);
    // The picture shown so far stays until the new reader has one: it lives in the old reader's memory.
    if (!image_.isNull()) image_ = image_.copy();
    stillTried_ = false;
    reader_ = std::make_unique<framefeed::Reader>(path);
    poll();
}

void LiveFrame::poll() {
    if (!reader_->poll(changed_)) {
        // No frames (the program's runtime folder went with its session): its last still, never nothing.
        if (image_.isNull() && !stillTried_) {
            stillTried_ = true;
            image_ = QImage(QString::fromStdString(framefeed::stillAt(x_, y_)));
            if (image_.isNull()) image_ = QImage(QString::fromStdString(framefeed::stillAt(0, 0)));
            if (!image_.isNull()) {
                dirty_ = true;
                update();
                emit hasFrameChanged();
            }
        }
        // A monitor's own file that appears later is read from then on.
        if (image_.isNull() && (x_ || y_)) {
            struct stat st {};
            if (stat(framefeed::fileAt(x_, y_).c_str(), &st) == 0) reopen();
        }
        return;
    }
    const bool first = image_.isNull();
    // The reader's copy stays where it is until the next poll, and the texture is made from it before.
    image_ = QImage(reinterpret_cast<const uchar*>(reader_->pixels().data()), reader_->width(), reader_->height(),
                    reader_->width() * 4, QImage::Format_RGB32);
    dirty_ = true;
    update();
    if (first) emit hasFrameChanged();
}

QSGNode* LiveFrame::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGSimpleTextureNode*>(old);
    if (image_.isNull()) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = new QSGSimpleTextureNode;
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        dirty_ = true;
    }
    if (dirty_) {
        // A texture of the frame as it is now (the image is deep-copied by the upload).
        node->setTexture(window()->createTextureFromImage(image_));
        dirty_ = false;
    }
    node->setRect(boundingRect());
    return node;
}

class LivePlugin : public QQmlExtensionPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlExtensionInterface_iid)

public:
    void registerTypes(const char* uri) override { qmlRegisterType<LiveFrame>(uri, 1, 0, "LiveFrame"); }
};

#include "LiveFrame.moc"
