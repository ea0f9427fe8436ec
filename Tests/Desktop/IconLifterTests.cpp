// The lifter on a manager of our own making: which reference it trusts, and what reaches the overlay.

#include "DesktopShell/DesktopShell.h"
#include "DesktopShell/IconLifter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using Box = IconLifter::Box;

constexpr uint32_t kSea = 0xFF204080u, kSand = 0xFFC0A060u, kIcon = 0xFFE03030u, kRoot = 0xFF305020u;

// A manager window of w × h at (x, y) on the root that draws `wallpaper` with one icon square on it.
struct FakeManager : IconLifter::Source {
    Box at;
    std::vector<uint32_t> shown;
    std::vector<uint32_t> root;  // empty: no root pixmap
    int reads = 0;

    FakeManager(Box box, uint32_t wallpaper) : at(box), shown(size_t(box.width) * size_t(box.height), wallpaper) {}
    void fill(Box b, uint32_t colour) {
        for (int y = b.y; y < b.y + b.height; ++y)
            std::fill_n(shown.begin() + long(y) * at.width + b.x, b.width, colour);
    }
    Box window() const override { return at; }
    bool hasAlpha() const override { return false; }
    bool read(Box b, uint32_t* out, size_t stride) override {
        ++reads;
        for (int y = 0; y < b.height; ++y)
            std::copy_n(shown.begin() + long(b.y + y) * at.width + b.x, b.width, out + size_t(y) * stride);
        return true;
    }
    bool readRoot(Box b, uint32_t* out, size_t stride) override {
        if (root.empty()) return false;
        for (int y = 0; y < b.height; ++y)
            std::copy_n(root.begin() + long(b.y + y) * at.width + b.x, b.width, out + size_t(y) * stride);
        return true;
    }
};

cg::ImageRef plain(int w, int h, uint32_t colour) {
    return cg::Image::fromARGB32(w, h, std::vector<uint32_t>(size_t(w) * size_t(h), colour));
}

uint32_t at(const IconOverlay& o, int x, int y) { return o.pixels()[size_t(y) * o.stride() + size_t(x)]; }

}  // namespace

TEST(IconLifter, TrustsOnlyTheStillTheManagerShowsAndLiftsItsIcons) {
    // Two monitors side by side under one manager window; the lifter looks after the right one.
    FakeManager manager({0, 0, 200, 100}, kSea);
    manager.fill({150, 40, 10, 10}, kIcon);
    auto overlay = std::make_shared<IconOverlay>(100, 100);
    IconLifter lifter({100, 0, 100, 100}, overlay);

    // No still yet, no root pixmap: nothing to trust.
    EXPECT_EQ(lifter.update(manager, {{0, 0, 200, 100}}), IconLifter::Outcome::mismatch);
    EXPECT_FALSE(lifter.trusted());
    // A still the manager does not show (another colour): still nothing.
    lifter.setStill(plain(100, 100, kSand));
    EXPECT_EQ(lifter.update(manager, {}), IconLifter::Outcome::mismatch);
    EXPECT_GT(lifter.lastMismatch(), 0.9);
    // The one it shows: the icon, in this monitor's coordinates, and nothing else.
    lifter.setStill(plain(100, 100, kSea));
    ASSERT_EQ(lifter.update(manager, {}), IconLifter::Outcome::lifted);
    EXPECT_TRUE(lifter.trusted());
    EXPECT_EQ(at(*overlay, 55, 45), kIcon);
    EXPECT_EQ(at(*overlay, 10, 10), 0u);
    EXPECT_EQ(at(*overlay, 45, 45), 0u);
    const auto changed = overlay->takeChanged();
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0], (IconOverlay::Box{0, 0, 100, 100}));

    // The icon moves: only the damaged boxes are read and change.
    manager.fill({150, 40, 10, 10}, kSea);
    manager.fill({120, 10, 10, 10}, kIcon);
    manager.reads = 0;
    EXPECT_EQ(lifter.update(manager, {{150, 40, 10, 10}, {120, 10, 10, 10}}), IconLifter::Outcome::lifted);
    EXPECT_EQ(manager.reads, 2);
    EXPECT_EQ(at(*overlay, 55, 45), 0u);
    EXPECT_EQ(at(*overlay, 25, 15), kIcon);
    EXPECT_EQ(overlay->takeChanged().size(), 2u);
    // Damage on the other monitor does not concern this one.
    EXPECT_EQ(lifter.update(manager, {{10, 10, 20, 20}}), IconLifter::Outcome::unchanged);
}

// A manager that repaints all of its window for one hovered icon: only the overlay's tiles that changed are
// said to, so the frame redraws that icon alone.
TEST(IconLifter, AWholeRepaintChangesOnlyTheTilesThatDiffer) {
    FakeManager manager({0, 0, 256, 256}, kSea);
    auto overlay = std::make_shared<IconOverlay>(256, 256);
    IconLifter lifter({0, 0, 256, 256}, overlay);
    lifter.setStill(plain(256, 256, kSea));
    ASSERT_EQ(lifter.update(manager, {}), IconLifter::Outcome::lifted);
    (void)overlay->takeChanged();
    manager.fill({140, 10, 10, 10}, kIcon);
    EXPECT_EQ(lifter.update(manager, {{0, 0, 256, 256}}), IconLifter::Outcome::lifted);
    EXPECT_EQ(at(*overlay, 145, 15), kIcon);
    EXPECT_EQ(overlay->takeChanged(), (std::vector<IconOverlay::Box>{{128, 0, 64, 64}}));
}

TEST(IconLifter, KeepsTheOldStillUntilTheManagerShowsTheNewOne) {
    FakeManager manager({0, 0, 80, 60}, kSea);
    manager.fill({10, 10, 8, 8}, kIcon);
    auto overlay = std::make_shared<IconOverlay>(80, 60);
    IconLifter lifter({0, 0, 80, 60}, overlay);
    lifter.setStill(plain(80, 60, kSea));
    ASSERT_EQ(lifter.update(manager, {}), IconLifter::Outcome::lifted);
    // A new scene: until the manager repaints, it still shows the old still, which stays the reference.
    lifter.setStill(plain(80, 60, kSand));
    manager.fill({30, 30, 8, 8}, kIcon);
    EXPECT_EQ(lifter.update(manager, {{30, 30, 8, 8}}), IconLifter::Outcome::lifted);
    EXPECT_EQ(at(*overlay, 33, 33), kIcon);
    EXPECT_EQ(at(*overlay, 50, 50), 0u);
    // It repaints with the new one: the new one is the reference from then on.
    std::fill(manager.shown.begin(), manager.shown.end(), kSand);
    manager.fill({10, 10, 8, 8}, kIcon);
    EXPECT_EQ(lifter.update(manager, {{0, 0, 80, 60}}), IconLifter::Outcome::lifted);
    EXPECT_EQ(at(*overlay, 12, 12), kIcon);
    EXPECT_EQ(at(*overlay, 33, 33), 0u);
    EXPECT_EQ(at(*overlay, 50, 50), 0u);
    // The whole window repainted (a manager redrawing everything on hover), an icon selected: followed.
    manager.fill({10, 10, 8, 8}, kRoot);
    EXPECT_EQ(lifter.update(manager, {{0, 0, 80, 60}}), IconLifter::Outcome::lifted);
    EXPECT_EQ(at(*overlay, 12, 12), kRoot);
    // A rubber band over half of the monitor is the manager's own drawing: lifted, then gone with it.
    manager.fill({0, 0, 60, 40}, 0xFF1830A0u);
    EXPECT_EQ(lifter.update(manager, {{0, 0, 60, 40}}), IconLifter::Outcome::lifted);
    EXPECT_EQ(at(*overlay, 40, 30), 0xFF1830A0u);
    manager.fill({0, 0, 60, 40}, kSand);
    manager.fill({10, 10, 8, 8}, kRoot);
    EXPECT_EQ(lifter.update(manager, {{0, 0, 60, 40}}), IconLifter::Outcome::lifted);
    EXPECT_EQ(at(*overlay, 40, 30), 0u);
    // A repaint with something else entirely: the overlay keeps what it had.
    std::fill(manager.shown.begin(), manager.shown.end(), kRoot);
    EXPECT_EQ(lifter.update(manager, {{0, 0, 80, 60}}), IconLifter::Outcome::mismatch);
    EXPECT_EQ(at(*overlay, 12, 12), kRoot);
    EXPECT_EQ(at(*overlay, 50, 50), 0u);
    // Ours again, the icon moved meanwhile: the next look, with no damage of its own, reads it all.
    std::fill(manager.shown.begin(), manager.shown.end(), kSand);
    manager.fill({40, 40, 8, 8}, kIcon);
    EXPECT_EQ(lifter.update(manager, {}), IconLifter::Outcome::lifted);
    EXPECT_EQ(at(*overlay, 12, 12), 0u);
    EXPECT_EQ(at(*overlay, 42, 42), kIcon);
}

TEST(IconLifter, PrefersTheRootPixmapAndNeedsTheWholeMonitorCovered) {
    FakeManager manager({0, 0, 64, 64}, kRoot);
    manager.root.assign(64 * 64, kRoot);
    manager.fill({20, 20, 4, 4}, kIcon);
    auto overlay = std::make_shared<IconOverlay>(64, 64);
    IconLifter lifter({0, 0, 64, 64}, overlay);
    lifter.setStill(plain(64, 64, kSand));  // the manager scales or tints ours: the root's is what it drew
    ASSERT_EQ(lifter.update(manager, {}), IconLifter::Outcome::lifted);
    EXPECT_EQ(at(*overlay, 21, 21), kIcon);
    EXPECT_EQ(at(*overlay, 40, 40), 0u);

    // A monitor the manager's window covers only in part is never lifted.
    IconLifter partly({32, 0, 64, 64}, std::make_shared<IconOverlay>(64, 64));
    partly.setStill(plain(64, 64, kRoot));
    EXPECT_EQ(partly.update(manager, {}), IconLifter::Outcome::mismatch);
    EXPECT_FALSE(partly.trusted());
}

TEST(IconLifter, ReadsTheRootPixmapAgainWhenTheManagerRepaintsWithTheNextStill) {
    // The next still differs from the last only where the icons moved: too little for another wallpaper.
    FakeManager manager({0, 0, 64, 64}, kSea);
    manager.fill({40, 0, 16, 16}, kSand);
    manager.root = manager.shown;  // the picture without the icon
    manager.fill({8, 8, 4, 4}, kIcon);
    auto overlay = std::make_shared<IconOverlay>(64, 64);
    IconLifter lifter({0, 0, 64, 64}, overlay);
    ASSERT_EQ(lifter.update(manager, {}), IconLifter::Outcome::lifted);
    EXPECT_EQ(at(*overlay, 44, 4), 0u);
    // The manager draws the next picture into its window and the root's pixmap alike.
    manager.fill({40, 0, 16, 16}, kSea);
    std::fill(manager.root.begin(), manager.root.end(), kSea);
    ASSERT_EQ(lifter.update(manager, {{0, 0, 64, 64}}), IconLifter::Outcome::lifted);
    EXPECT_EQ(at(*overlay, 44, 4), 0u);  // was the last picture's patch, lifted as if drawn over it
    EXPECT_EQ(at(*overlay, 9, 9), kIcon);
}

TEST(IconLifter, TurnsToTheStillWhenTheManagerLeavesTheRootsPictureForIt) {
    // A manager that draws the root's colour until it has loaded the wallpaper it was given.
    FakeManager manager({0, 0, 64, 64}, kRoot);
    manager.root.assign(64 * 64, kRoot);
    manager.fill({20, 20, 4, 4}, kIcon);
    auto overlay = std::make_shared<IconOverlay>(64, 64);
    IconLifter lifter({0, 0, 64, 64}, overlay);
    lifter.setStill(plain(64, 64, kSand));
    ASSERT_EQ(lifter.update(manager, {}), IconLifter::Outcome::lifted);
    std::fill(manager.shown.begin(), manager.shown.end(), kSand);
    manager.fill({20, 20, 4, 4}, kIcon);
    EXPECT_EQ(lifter.update(manager, {{0, 0, 64, 64}}), IconLifter::Outcome::mismatch);
    EXPECT_EQ(lifter.update(manager, {}), IconLifter::Outcome::lifted);
    EXPECT_LT(lifter.lastMismatch(), 0.01);
    EXPECT_EQ(at(*overlay, 21, 21), kIcon);
    EXPECT_EQ(at(*overlay, 40, 40), 0u);
}

TEST(ShellRules, LiftsAnOpaqueManagersIconsOnlyWhereEverythingNeededIsThere) {
    struct Case {
        bool below, window, readable;
        const char* why;  // a word of the reason, or nothing when the icons can be lifted
    };
    const Case cases[] = {
        {true, true, true, nullptr},
        {false, true, true, "below"},
        {true, false, true, "not known"},
        {true, true, false, "Composite"},
    };
    for (const Case& c : cases) {
        const auto why = DesktopShell::notLifted("caja", c.below, c.window, c.readable);
        EXPECT_EQ(why.has_value(), c.why != nullptr) << c.below << c.window << c.readable;
        if (why && c.why) {
            EXPECT_NE(why->find(c.why), std::string::npos) << *why;
            EXPECT_NE(why->find("caja"), std::string::npos) << *why;
        }
    }
}
