// The watch on a real directory through GIO's file monitor (inotify here).
#include "App/DesktopFolderWatch.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "Finder/TempDir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs the context until a report comes or `wait` passes; the reports so far.
int reportsWithin(GMainContext* context, const int& reports, std::chrono::milliseconds wait) {
    // The loop stops at the first report or at the deadline, whichever comes first. `reports` is a
    // reference to the counter the watch's callback bumps, so dispatches made inside the loop show
    // up in the condition.
    const auto end = std::chrono::steady_clock::now() + wait;
    while (reports == 0 && std::chrono::steady_clock::now() < end)
        if (!g_main_context_iteration(context, FALSE)) g_usleep(2000);
    return reports;
}

TEST(DesktopFolderWatch, ReportsFoldersMadeMovedInOrRenamedAndNothingElse) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& desktop, const fs::path& outside)> change;
        bool reported;
    };
    const Case cases[] = {
        {"a folder made", [](const fs::path& d, const fs::path&) { fs::create_directory(d / "New"); }, true},
        {"a folder moved in", [](const fs::path& d, const fs::path& o) { fs::rename(o / "away", d / "Back"); }, true},
        {"a folder renamed", [](const fs::path& d, const fs::path&) { fs::rename(d / "Old", d / "Renamed"); }, true},
        {"a file made", [](const fs::path& d, const fs::path&) { std::ofstream(d / "notes.txt") << "x"; }, false},
        {"a file renamed", [](const fs::path& d, const fs::path&) { fs::rename(d / "old.txt", d / "new.txt"); }, false},
        {"a folder removed", [](const fs::path& d, const fs::path&) { fs::remove(d / "Old"); }, false},
        {"a folder moved out", [](const fs::path& d, const fs::path& o) { fs::rename(d / "Old", o / "Old"); }, false},
        {"inside a folder", [](const fs::path& d, const fs::path&) { fs::create_directory(d / "Old" / "Deeper"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh tree: a Desktop holding the folder "Old" and the file "old.txt",
        // and a sibling "outside" holding "away". Moves in and out therefore cross the edge of the
        // watched directory.
        TempDir dir;
        const fs::path desktop = fs::path(dir.path()) / "Desktop", outside = fs::path(dir.path()) / "outside";
        fs::create_directories(desktop / "Old");
        fs::create_directories(outside / "away");
        dir.write("Desktop/old.txt", "x");

        GMainContext* context = g_main_context_new();
        // GIO file monitors deliver to the thread-default context at their creation, so the
        // context is pushed before the watch exists.
        g_main_context_push_thread_default(context);
        int reports = 0;
        {
            DesktopFolderWatch watch(desktop, [&] { ++reports; });
            ASSERT_TRUE(watch.watching());
            c.change(desktop, outside);
            // A report that is expected is given 5 s. One that must not come is given only 500 ms,
            // so each negative case costs half a second.
            EXPECT_EQ(reportsWithin(context, reports, c.reported ? 5000ms : 500ms) > 0, c.reported);
        }
        // The watch is already gone, and anything still queued is drained before the context is
        // popped and released.
        while (g_main_context_iteration(context, FALSE)) {}
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }
}

}  // namespace
