/*
 * These tests cover a writer that publishes whole frames of 32-bit pixels to a per-monitor file,
 * and a reader that polls that file. On each poll the reader copies only the boxes reported as
 * changed, or the whole frame when it missed frames. The fixture points XDG_RUNTIME_DIR at a
 * scratch directory for each process before the path is derived, so each test starts without a
 * file. The tests check the path layout, damage tracking and clipping, replacing a writer at a new
 * size, the last frame outliving the writer, and refusing a missing or foreign file.
 */
#include "FrameFeed/FrameFeed.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

using framefeed::Box;

namespace {

// Pixels are row-major with a stride of width × 4 bytes. `paint` does no clipping, so callers clip
// boxes to the frame first.
struct Frame {
    int width, height;
    std::vector<uint32_t> px;
    Frame(int w, int h, uint32_t fill) : width(w), height(h), px(size_t(w) * size_t(h), fill) {}
    void paint(Box b, uint32_t c) {
        for (int y = b.y; y < b.y + b.height; ++y)
            for (int x = b.x; x < b.x + b.width; ++x) px[size_t(y) * size_t(width) + size_t(x)] = c;
    }
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(px.data()); }
    size_t stride() const { return size_t(width) * 4; }
};

class FrameFeedTest : public ::testing::Test {
protected:
    // XDG_RUNTIME_DIR must be set before fileAt, since the path is built from it.
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("framefeed-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        path_ = framefeed::fileAt(0, 0);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
    std::string path_;
};

TEST_F(FrameFeedTest, FileIsPerMonitorPlaceUnderTheRuntimeFolder) {
    EXPECT_EQ(framefeed::fileAt(1920, 0), dir_.string() + "/vistamere/screen-1920_0.frame");
    // A negative x keeps its minus sign, which gives the double dash.
    EXPECT_EQ(framefeed::fileAt(-1280, 200), dir_.string() + "/vistamere/screen--1280_200.frame");
    // The still stays in the cache, which outlives the session, among the program's other stills.
    setenv("XDG_CACHE_HOME", "/c", 1);
    EXPECT_EQ(framefeed::stillAt(1920, 0), "/c/vistamere/desktop-still-live-1920_0.png");
}

// Each step: what the writer publishes, and what the reader is told changed when it polls after it.
TEST_F(FrameFeedTest, ReaderCopiesOnlyTheDamageAndAllAfterMissedFrames) {
    auto w = framefeed::Writer::create(path_, 40, 30);
    ASSERT_TRUE(w);
    framefeed::Reader r(path_);
    std::vector<Box> changed;
    EXPECT_FALSE(r.poll(changed)) << "nothing written yet";
    Frame f(40, 30, 0xff000010);
    struct Step {
        std::vector<Box> painted;  // written one frame each
        bool poll;
        std::vector<Box> told;
    };
    // Step 4 paints at 38,28 in a 40×30 frame, so the reported box is 40−38 by 30−28, that is 2×2.
    // Step 5 writes twice before one poll, so the reader, having missed one frame, is told the
    // whole frame.
    const std::vector<Step> steps = {
        {{{0, 0, 40, 30}}, true, {{0, 0, 40, 30}}},
        {{{5, 6, 3, 4}}, true, {{5, 6, 3, 4}}},
        {{}, true, {}},                                        // nothing new
        {{{38, 28, 10, 10}}, true, {{38, 28, 2, 2}}},          // clipped to the frame
        {{{1, 1, 2, 2}, {10, 10, 2, 2}}, true, {{0, 0, 40, 30}}},  // two frames, one missed: everything
    };
    uint32_t colour = 0xff203040;
    for (size_t i = 0; i < steps.size(); ++i) {
        for (const Box& b : steps[i].painted) {
            // Clipped the same way the reader reports it: for the box at 38,28, min(10, 40−38) =
            // 2.
            f.paint(framefeed::Box{std::max(b.x, 0), std::max(b.y, 0), std::min(b.width, 40 - b.x),
                                   std::min(b.height, 30 - b.y)},
                    colour += 0x010101);
            w->write(f.bytes(), f.stride(), std::span<const Box>(&b, 1));
        }
        const bool got = r.poll(changed);
        EXPECT_EQ(got, !steps[i].told.empty()) << "step " << i;
        EXPECT_EQ(changed, steps[i].told) << "step " << i;
        // After every poll the reader's copy equals the writer's whole frame, including polls that
        // report nothing.
        EXPECT_EQ(r.pixels(), f.px) << "step " << i;
    }
}

TEST_F(FrameFeedTest, ANewSizeRetiresTheOldFileAndTheLastFrameOutlivesTheWriter) {
    auto w = framefeed::Writer::create(path_, 8, 8);
    ASSERT_TRUE(w);
    Frame small(8, 8, 0xff111111);
    const Box all8{0, 0, 8, 8};
    w->write(small.bytes(), small.stride(), std::span<const Box>(&all8, 1));
    framefeed::Reader r(path_);
    std::vector<Box> changed;
    ASSERT_TRUE(r.poll(changed));
    EXPECT_EQ(r.width(), 8);

    w = framefeed::Writer::create(path_, 16, 4);  // a monitor that changed size
    ASSERT_TRUE(w);
    Frame wide(16, 4, 0xff222222);
    const Box all16{0, 0, 16, 4};
    w->write(wide.bytes(), wide.stride(), std::span<const Box>(&all16, 1));
    ASSERT_TRUE(r.poll(changed));
    // A reader that read the old size is told the whole new frame and takes its pixels.
    EXPECT_EQ(changed, std::vector<Box>{all16});
    EXPECT_EQ(r.pixels(), wide.px);

    w.reset();  // the program quits: a reader started afterwards (a shell restarted) still gets its last frame
    framefeed::Reader later(path_);
    ASSERT_TRUE(later.poll(changed));
    EXPECT_EQ(later.pixels(), wide.px);
    // The late reader's first poll took the last frame; a second one finds nothing new.
    EXPECT_FALSE(later.poll(changed));
}

TEST_F(FrameFeedTest, NoFileOrAForeignFileGivesNothing) {
    std::vector<Box> changed;
    framefeed::Reader none(path_);
    EXPECT_FALSE(none.poll(changed));
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
    FILE* f = std::fopen(path_.c_str(), "w");
    ASSERT_TRUE(f);
    // 4096 bytes no writer made: the reader must refuse them and hold no pixels.
    std::fputs(std::string(4096, 'x').c_str(), f);
    std::fclose(f);
    framefeed::Reader foreign(path_);
    EXPECT_FALSE(foreign.poll(changed));
    EXPECT_TRUE(foreign.pixels().empty());
}

}  // namespace
