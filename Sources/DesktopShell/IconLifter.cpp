#include "DesktopShell/IconLifter.h"

#include "DesktopShell/IconLift.h"

#include <algorithm>
#include <cstring>

namespace {

using Box = IconLifter::Box;

Box intersect(const Box& a, const Box& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

iconlift::View view(const uint32_t* pixels, size_t stride, int width, int height) {
    return {pixels, stride, width, height};
}

}  // namespace

IconLifter::IconLifter(Box area, std::shared_ptr<IconOverlay> overlay) : area_(area), overlay_(std::move(overlay)) {}

void IconLifter::setStill(cg::ImageRef still) {
    if (!still || still == still_) return;
    // A picture not of this monitor's size cannot be the one the manager shows here.
    if (still->pixelWidth() != area_.width || still->pixelHeight() != area_.height) return;
    pending_ = std::move(still);
}

IconLifter::Outcome IconLifter::update(Source& source, const std::vector<Box>& damage) {
    const Box window = source.window();
    // Damage in this monitor's coordinates.
    std::vector<Box> boxes;
    long long changed = 0;
    for (const Box& d : damage) {
        const Box b = intersect({d.x + window.x, d.y + window.y, d.width, d.height}, area_);
        if (b.width <= 0) continue;
        boxes.push_back({b.x - area_.x, b.y - area_.y, b.width, b.height});
        changed += (long long)b.width * b.height;
    }
    if (boxes.empty() && !pending_ && trusted_ && !recheck_) return Outcome::unchanged;
    // A new wallpaper, a first look, or a repaint that was not ours to follow: the whole monitor is read
    // and the reference chosen again. Changes (an icon moved or selected, a rubber band, a manager
    // repainting all of its window on every hover) are read alone.
    if (!trusted_ || pending_ || recheck_) return liftWhole(source, window) ? Outcome::lifted : Outcome::mismatch;
    // Nearly all of the monitor repainted: perhaps with another wallpaper (the user's own).
    const bool whole = changed * 10 >= (long long)area_.width * area_.height * 9;
    // The manager may have drawn another picture into the root's pixmap with it (our next still, which
    // differs from the last only around the icons): the copy kept of it is read again.
    if (whole && useRoot_ && !source.readRoot(area_, root_.data(), size_t(area_.width))) {
        recheck_ = true;
        return Outcome::mismatch;
    }
    for (const Box& b : boxes) {
        const size_t n = size_t(b.width) * size_t(b.height);
        if (shown_.size() < n) shown_.resize(n);
        if (!source.read({b.x + area_.x - window.x, b.y + area_.y - window.y, b.width, b.height}, shown_.data(),
                         size_t(b.width)))
            return Outcome::mismatch;
        const iconlift::View shown = view(shown_.data(), size_t(b.width), b.width, b.height);
        const uint32_t* ref = useRoot_ ? root_.data() : still_->data();
        const iconlift::View reference =
            view(ref + size_t(b.y) * size_t(area_.width) + size_t(b.x), size_t(area_.width), b.width, b.height);
        // Still our reference beneath? Every eighth row tells, at an eighth of the cost. A rubber band may
        // cover much of a monitor; another wallpaper covers all of it. Then the overlay keeps what it had,
        // and the next look reads the whole monitor again.
        if (whole) {
            const int rows = (b.height + 7) / 8;
            const double d = iconlift::differing(view(shown.pixels, shown.stride * 8, b.width, rows),
                                                 view(reference.pixels, reference.stride * 8, b.width, rows),
                                                 {0, 0, b.width, rows}, kLevels);
            if (d >= kWallpaperChange) {
                lastMismatch_ = d;
                recheck_ = true;
                return Outcome::mismatch;
            }
        }
        // Lifted aside first: only the tiles that differ from what the overlay holds change. A manager that
        // repaints all of its window for one hovered icon then costs a frame of that icon alone.
        if (lifted_.size() < n) lifted_.resize(n);
        iconlift::lift(shown, source.hasAlpha(), reference, lifted_.data(), size_t(b.width), {0, 0, b.width, b.height});
        uint32_t* out = overlay_->pixels() + size_t(b.y) * overlay_->stride() + size_t(b.x);
        const int tile = IconOverlay::kTile;
        for (int ty = 0; ty < b.height; ty += tile)
            for (int tx = 0; tx < b.width; tx += tile) {
                const int w = std::min(tile, b.width - tx), h = std::min(tile, b.height - ty);
                const auto row = [&](int y) { return lifted_.data() + size_t(y) * size_t(b.width) + size_t(tx); };
                const auto into = [&](int y) { return out + size_t(y) * overlay_->stride() + size_t(tx); };
                bool differs = false;
                for (int y = ty; y < ty + h && !differs; ++y) differs = std::memcmp(row(y), into(y), size_t(w) * 4) != 0;
                if (!differs) continue;
                for (int y = ty; y < ty + h; ++y) std::memcpy(into(y), row(y), size_t(w) * 4);
                overlay_->changed({b.x + tx, b.y + ty, w, h});
            }
    }
    if (lifted_.size() > (1u << 20)) std::vector<uint32_t>().swap(lifted_);
    // Box-sized scratch is small; the whole monitor's is not kept.
    if (shown_.size() > (1u << 20)) std::vector<uint32_t>().swap(shown_);
    return Outcome::lifted;
}

bool IconLifter::liftWhole(Source& source, const Box& window) {
    // Only a manager window that covers the whole monitor can be lifted there.
    const Box on = intersect(window, area_);
    if (on.width != area_.width || on.height != area_.height) {
        lastMismatch_ = 1;
        return false;
    }
    const size_t n = size_t(area_.width) * size_t(area_.height);
    shown_.resize(n);
    if (!source.read({area_.x - window.x, area_.y - window.y, area_.width, area_.height}, shown_.data(),
                     size_t(area_.width))) {
        std::vector<uint32_t>().swap(shown_);
        return false;
    }
    const iconlift::View shown = view(shown_.data(), size_t(area_.width), area_.width, area_.height);
    const iconlift::Box all{0, 0, area_.width, area_.height};
    // The candidates, best first: the root's pixmap (what managers that set one draw), the still just set,
    // the still set before.
    struct Candidate {
        const uint32_t* pixels;
        bool root;
        const cg::ImageRef* still;
    };
    std::vector<Candidate> candidates;
    reference_.resize(n);
    if (source.readRoot(area_, reference_.data(), size_t(area_.width)))
        candidates.push_back({reference_.data(), true, nullptr});
    if (pending_) candidates.push_back({pending_->data(), false, &pending_});
    if (still_) candidates.push_back({still_->data(), false, &still_});
    double best = 1;
    const Candidate* chosen = nullptr;
    for (const Candidate& c : candidates) {
        const double d = iconlift::differing(shown, view(c.pixels, size_t(area_.width), area_.width, area_.height),
                                             all, kLevels);
        if (d < best) best = d, chosen = &c;
    }
    lastMismatch_ = best;
    if (!chosen || best >= kMismatch) {
        std::vector<uint32_t>().swap(shown_);
        std::vector<uint32_t>().swap(reference_);
        return false;
    }
    useRoot_ = chosen->root;
    if (useRoot_) {
        root_.swap(reference_);
        // Kept for when the manager leaves the root's picture for ours (one that drew the root's colour
        // until it had loaded its wallpaper).
        if (pending_) still_ = std::move(pending_);
    } else {
        std::vector<uint32_t>().swap(root_);
        // Still showing the picture before: the new one is looked for again at the next repaint.
        if (chosen->still == &pending_) still_ = std::move(pending_);
    }
    std::vector<uint32_t>().swap(reference_);
    const uint32_t* ref = useRoot_ ? root_.data() : still_->data();
    iconlift::lift(shown, source.hasAlpha(), view(ref, size_t(area_.width), area_.width, area_.height),
                   overlay_->pixels(), overlay_->stride(), all);
    overlay_->changed({0, 0, area_.width, area_.height});
    trusted_ = true;
    recheck_ = false;
    std::vector<uint32_t>().swap(shown_);
    return true;
}
