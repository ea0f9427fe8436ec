#pragma once
// Keeps one monitor's icon overlay in step with an opaque icon manager's window: what changed in the
// manager's window is read back and lifted off the icon-free reference, the picture the manager draws
// beneath its icons. That reference is the root window's background pixmap where the manager sets one
// to what it draws, or else the still picture we set as its wallpaper. A reference is trusted only
// once the manager's whole monitor has been seen to match it (nearly all pixels alike): until then, and
// while the manager is between two wallpapers, the overlay keeps what it had.
// Main thread only.

#include "DesktopShell/IconOverlay.h"
#include "DesktopShell/ManagerPixels.h"
#include "Graphics/Image.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class IconLifter {
public:
    using Box = ManagerPixels::Box;

    // Where the manager's window and its reference come from; the real one reads the X server.
    class Source {
    public:
        virtual ~Source() = default;
        // The manager's window on the root (pixels).
        virtual Box window() const = 0;
        // Whether the window shows premultiplied alpha of its own (a 32-bit window).
        virtual bool hasAlpha() const = 0;
        // Reads `box` (window pixels) of the manager's window; false when it cannot.
        virtual bool read(Box box, uint32_t* out, size_t stride) = 0;
        // Reads `box` (root pixels) of the root's background pixmap; false when there is none.
        virtual bool readRoot(Box box, uint32_t* out, size_t stride) = 0;
    };

    // A fraction of a monitor's pixels above which the manager is not showing the reference: its
    // wallpaper is not ours (yet), or it covers the desktop with something else.
    static constexpr double kMismatch = 0.15;
    // Levels per channel within which a pixel counts as unchanged (scaling and dithering by the manager).
    static constexpr int kLevels = 8;
    // The fraction of a repaint of the whole monitor that must differ from the reference for it to be taken
    // as another wallpaper rather than icons, labels or a rubber band over ours.
    static constexpr double kWallpaperChange = 0.5;

    // One monitor's area on the root (pixels) and its overlay (the area's size).
    IconLifter(Box area, std::shared_ptr<IconOverlay> overlay);

    // The still picture set as the manager's wallpaper on this monitor (the area's pixel size); the next
    // update that sees the manager show it takes it as the reference.
    void setStill(cg::ImageRef still);

    enum class Outcome {
        unchanged,  // nothing of this monitor changed
        lifted,     // the overlay changed
        mismatch,   // the manager shows none of the references: the overlay kept what it had
    };
    // Lifts the parts of the manager's window in `damage` (window pixels) that lie on this monitor.
    Outcome update(Source& source, const std::vector<Box>& damage);
    // Whether a reference was ever seen to match (the overlay then holds the manager's icons).
    bool trusted() const { return trusted_; }
    // The fraction of pixels that differed from the best reference at the last whole read.
    double lastMismatch() const { return lastMismatch_; }
    const Box& area() const { return area_; }

private:
    bool liftWhole(Source& source, const Box& window);

    Box area_;
    std::shared_ptr<IconOverlay> overlay_;
    cg::ImageRef still_, pending_;
    std::vector<uint32_t> root_;   // the root pixmap's part, when it is the reference
    bool useRoot_ = false, trusted_ = false, recheck_ = false;
    double lastMismatch_ = 1;
    std::vector<uint32_t> shown_, reference_, lifted_;  // scratch
};
