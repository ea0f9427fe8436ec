// Still-picture mode's wallpaper: the user's setting is saved before ours is set and comes back on
// restore, also after a run that never restored it. GSettings' memory back end, no display.

#include "DesktopTestSupport.h"

#include "DesktopShell/StillWallpaper.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <string>
#include <tuple>

using desktoptest::key;
using desktoptest::setKey;

namespace {

// Builds a per-test directory under XDG_STATE_HOME, or under /tmp when that is unset, and deletes
// anything an earlier run left there, so each test starts with no saved-settings file; it does not
// create the directory itself.
std::string dir(const char* name) {
    const char* out = std::getenv("XDG_STATE_HOME");
    const std::string d = std::string(out ? out : "/tmp") + "/wallpaper-tests/" + name;
    std::filesystem::remove_all(d);
    return d;
}

// Makes a fresh 4×2 image whose eight pixels all hold one value; the spanning test below traces
// where those pixels land.
cg::ImageRef still() { return cg::Image::fromARGB32(4, 2, std::vector<uint32_t>(8, 0xFF204080u)); }

}  // namespace

TEST(Wallpaper, SetsBothGnomeKeysAndPutsTheUsersBack) {
    // These tests write real GSettings keys, so they refuse to run unless the memory back end is
    // selected and the user's own desktop settings cannot be touched.
    ASSERT_STREQ(g_getenv("GSETTINGS_BACKEND"), "memory");
    setKey("picture-uri", "file:///home/u/light.jpg");
    setKey("picture-uri-dark", "file:///home/u/dark.jpg");
    const std::string state = dir("set"), pictures = state + "/pictures";
    // make takes the schema description, the state directory where the user's values are saved,
    // and the directory that receives written pictures; until show succeeds, active stays false.
    auto w = StillWallpaper::make(StillWallpaper::gnome(), state, pictures);
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->active());
    ASSERT_TRUE(w->show(still(), "desktop-still"));
    const std::string uri = key("picture-uri");
    // rfind with position 0 only matches at the start, so this checks that the URI begins with the
    // pictures directory plus the name passed to show.
    EXPECT_EQ(uri.rfind("file://" + pictures + "/desktop-still", 0), 0u) << uri;
    EXPECT_EQ(key("picture-uri-dark"), uri);
    // Turning the URI back into a path and decoding it proves that a readable PNG was really
    // written there.
    gchar* file = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    ASSERT_TRUE(file);
    EXPECT_TRUE(cg::Image::readPNG(file));
    g_free(file);
    // A second still replaces ours; the user's values stay saved.
    ASSERT_TRUE(w->show(still(), "desktop-still"));
    // The second still gets a different file, so the key changes even though both images are
    // identical.
    EXPECT_NE(key("picture-uri"), uri);
    w->restore();
    EXPECT_EQ(key("picture-uri"), "file:///home/u/light.jpg");
    EXPECT_EQ(key("picture-uri-dark"), "file:///home/u/dark.jpg");
    EXPECT_FALSE(w->active());
    // restore deletes the file holding the saved values once they are back, so a later start finds
    // nothing to restore.
    EXPECT_FALSE(std::filesystem::exists(state + "/wallpaper-org.gnome.desktop.background.ini"));
}

TEST(Wallpaper, ASettingLeftSavedByAnEarlierRunComesBack) {
    const std::string state = dir("crash");
    // The file written below has the same content a run that saved the user's values and then
    // never called restore would leave.
    std::filesystem::create_directories(state);
    std::ofstream(state + "/wallpaper-org.gnome.desktop.background.ini")
        << "[saved]\npicture-uri=file:///home/u/mine.png\npicture-uri-dark=file:///home/u/mine-dark.png\n";
    setKey("picture-uri", "file:///cache/vistamere/desktop-still-1.png");
    auto w = StillWallpaper::make(StillWallpaper::gnome(), state, state + "/pictures");
    ASSERT_TRUE(w);
    // make alone reinstates the saved values before anything is shown, then removes the file.
    EXPECT_EQ(key("picture-uri"), "file:///home/u/mine.png");
    EXPECT_EQ(key("picture-uri-dark"), "file:///home/u/mine-dark.png");
    EXPECT_FALSE(std::filesystem::exists(state + "/wallpaper-org.gnome.desktop.background.ini"));
}

TEST(Wallpaper, SeveralMonitorsShareOneSpanningPicture) {
    setKey("picture-uri", "file:///home/u/own.png");
    setKey("picture-options", "none");
    const std::string state = dir("span");
    auto w = StillWallpaper::make(StillWallpaper::gnome(), state, state + "/pictures");
    ASSERT_TRUE(w);
    const auto red = cg::Image::fromARGB32(2, 2, std::vector<uint32_t>(4, 0xFFFF0000u));
    // The canvas covers every placed picture: the 4×2 still at (0,0) and the 2×2 image at (4,1)
    // give a width of max(0+4, 4+2)=6 and a height of max(0+2, 1+2)=3.
    ASSERT_TRUE(w->show({{"left", still(), 0, 0}, {"right", red, 4, 1}}));
    EXPECT_EQ(key("picture-options"), "spanned");
    gchar* file = g_filename_from_uri(key("picture-uri").c_str(), nullptr, nullptr);
    const auto shown = cg::Image::readPNG(file ? file : "");
    g_free(file);
    ASSERT_TRUE(shown);
    ASSERT_EQ(std::vector<int>({shown->pixelWidth(), shown->pixelHeight()}), std::vector<int>({6, 3}));
    // (0,0) and (3,1) lie inside the still, and (5,2) lies inside the second image; (4,0) is above
    // it and (1,2) is below the still, so those two pixels hold the canvas fill.
    for (const auto& [x, y, expected] : {std::tuple{0, 0, 0xFF204080u}, {3, 1, 0xFF204080u}, {4, 0, 0xFF000000u},
                                         {5, 2, 0xFFFF0000u}, {1, 2, 0xFF000000u}})
        EXPECT_EQ(shown->pixel(x, y), expected) << x << "," << y;
    w->restore();
    // The placement that was switched to spanned is saved and put back together with the URI.
    EXPECT_EQ(key("picture-options"), "none");
    EXPECT_EQ(key("picture-uri"), "file:///home/u/own.png");
}

TEST(Wallpaper, LeftoversComeBackWhateverTheSessionIsNow) {
    const std::string state = dir("leftovers");
    std::filesystem::create_directories(state);
    std::ofstream(state + "/wallpaper-org.gnome.desktop.background.ini")
        << "[saved]\npicture-uri=file:///home/u/back.png\npicture-uri-dark=file:///home/u/back-dark.png\n";
    std::ofstream(state + "/wallpaper-pcmanfm.ini") << "[saved]\nmode=crop\n";  // waits for PCManFM itself
    setKey("picture-uri", "file:///cache/vistamere/desktop-still-0.png");
    // restoreLeftovers needs no wallpaper object, so it works whatever desktop session is running
    // now.
    Wallpaper::restoreLeftovers(state, state + "/pictures");
    EXPECT_EQ(key("picture-uri"), "file:///home/u/back.png");
    EXPECT_EQ(key("picture-uri-dark"), "file:///home/u/back-dark.png");
    EXPECT_FALSE(std::filesystem::exists(state + "/wallpaper-org.gnome.desktop.background.ini"));
    // Only the GNOME file is consumed; the other one stays on disk for a later restore.
    EXPECT_TRUE(std::filesystem::exists(state + "/wallpaper-pcmanfm.ini"));
}

TEST(Wallpaper, AStateDirectoryThatCannotBeLookedIntoHoldsNoLeftovers) {
    const std::string state = dir("loop");
    std::filesystem::create_directories(state);
    // The link points at itself, so resolving any path through it fails.
    std::filesystem::create_symlink(state + "/loop", state + "/loop");
    setKey("picture-uri", "file:///home/u/stays.png");
    // A symlink loop as the state directory: every look inside fails with ELOOP.
    EXPECT_NO_THROW(Wallpaper::restoreLeftovers(state + "/loop", state + "/pictures"));
    // A path beneath the loop fails the same way; neither call may throw, and the key keeps its
    // value.
    EXPECT_NO_THROW(Wallpaper::restoreLeftovers(state + "/loop/deeper", state + "/pictures"));
    EXPECT_EQ(key("picture-uri"), "file:///home/u/stays.png");
}

TEST(Wallpaper, MissingSchemaOrPictureChangesNothing) {
    // A schema that is not installed makes make return null, so the caller gets no wallpaper
    // object at all.
    EXPECT_FALSE(StillWallpaper::make({"org.example.nowhere", {"picture-uri"}, true, ""}, dir("none"), "/tmp"));
    setKey("picture-uri", "file:///home/u/keep.png");
    // No picture, or nowhere to write it.
    auto w = StillWallpaper::make(StillWallpaper::gnome(), dir("null"), "/proc/vistamere");
    ASSERT_TRUE(w);
    // A null image fails before anything is written; both failures leave the keys alone and active
    // false.
    EXPECT_FALSE(w->show(nullptr, "desktop-still"));
    EXPECT_FALSE(w->show(still(), "desktop-still"));
    EXPECT_FALSE(w->active());
    EXPECT_EQ(key("picture-uri"), "file:///home/u/keep.png");
}

namespace {

// Lets GSettings deliver its change signals.
bool pumpUntil(const std::function<bool()>& done, double seconds = 5) {
    // Each round runs every pending main-context event without blocking, then sleeps 1 ms. The
    // final call to done lets the caller tell success from a timeout.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < end) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(1000);
    }
    return done();
}

}  // namespace

TEST(Wallpaper, APictureTheUserSetsWhileTheStillIsShownStaysAndIsKeptOnQuit) {
    setKey("picture-uri", "file:///home/u/old.png");
    setKey("picture-uri-dark", "file:///home/u/old-dark.png");
    setKey("picture-options", "scaled");
    const std::string state = dir("user-pick");
    auto w = StillWallpaper::make(StillWallpaper::gnome(), state, state + "/pictures");
    ASSERT_TRUE(w);
    // Our own changes, with their signals delivered, are never taken for the user's.
    ASSERT_TRUE(w->show(still(), "desktop-still"));
    // The predicate is never true, so this only waits 0.2 s, letting the change signals from our
    // own writes arrive before yielded is checked.
    pumpUntil([] { return false; }, 0.2);
    ASSERT_TRUE(w->show(still(), "desktop-still"));
    pumpUntil([] { return false; }, 0.2);
    ASSERT_FALSE(w->yielded());
    ASSERT_TRUE(w->active());

    // Yielding writes the user's new URI and a "no longer" message to stderr, which is captured
    // here so it can be checked below.
    testing::internal::CaptureStderr();
    setKey("picture-uri", "file:///home/u/new.png");  // through settings of its own, as a settings panel does
    const bool seen = pumpUntil([&] { return w->yielded(); });
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(seen);
    EXPECT_NE(err.find("file:///home/u/new.png"), std::string::npos) << err;
    EXPECT_NE(err.find("no longer"), std::string::npos) << err;
    EXPECT_FALSE(w->active());
    EXPECT_EQ(key("picture-uri"), "file:///home/u/new.png");
    // What still held our still gets the user's earlier values back.
    EXPECT_EQ(key("picture-uri-dark"), "file:///home/u/old-dark.png");
    EXPECT_EQ(key("picture-options"), "scaled");
    // A crash from here on must not bring the old picture back on the next start.
    EXPECT_FALSE(std::filesystem::exists(state + "/wallpaper-org.gnome.desktop.background.ini"));
    // The next scene's still does not go over it, and quitting keeps it.
    EXPECT_FALSE(w->show(still(), "desktop-still"));
    EXPECT_EQ(key("picture-uri"), "file:///home/u/new.png");
    // Destroying the object after it has yielded restores nothing, so the user's pick and the
    // restored dark value remain.
    w.reset();
    EXPECT_EQ(key("picture-uri"), "file:///home/u/new.png");
    EXPECT_EQ(key("picture-uri-dark"), "file:///home/u/old-dark.png");
}

// The placement the user had comes back with their pick, unless it would hide the picture they just picked.
TEST(Wallpaper, TheUsersPickKeepsAPlacementThatShowsIt) {
    // before is the placement ahead of show, picked is the URI the user then sets, and after is
    // the placement expected once the object is gone.
    const struct {
        const char *before, *picked, *after;
    } cases[] = {
        {"none", "file:///home/u/new.png", "zoom"},
        {"scaled", "file:///home/u/new.png", "scaled"},
        {"none", "", "none"},  // no picture: nothing to show
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " " + c.picked);
        setKey("picture-uri", "file:///home/u/old.png");
        setKey("picture-options", c.before);
        // dir wipes the directory on each case, so no file saved by an earlier case carries over.
        const std::string state = dir("placement");
        auto w = StillWallpaper::make(StillWallpaper::gnome(), state, state + "/pictures");
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->show(still(), "desktop-still"));
        pumpUntil([] { return false; }, 0.1);
        testing::internal::CaptureStderr();
        setKey("picture-uri", c.picked);
        const bool seen = pumpUntil([&] { return w->yielded(); });
        // The captured output is thrown away here; capturing only keeps the messages out of the
        // test log.
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(seen);
        w.reset();
        EXPECT_EQ(key("picture-uri"), c.picked);
        // With a picture, "none" becomes "zoom" while "scaled" is kept; an empty pick keeps
        // "none".
        EXPECT_EQ(key("picture-options"), c.after);
    }
}
