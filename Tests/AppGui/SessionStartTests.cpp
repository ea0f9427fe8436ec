// SIGTERM is acted on whether or not the main loop is free to take it up.

#include <gtest/gtest.h>

#include <glib.h>

#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include "AppGui/SessionStart.h"

namespace {

namespace start = appgui::session_start;

// The loop runs: the handler runs on it, and the program's own way out is taken.
TEST(SessionStartDeathTest, AFreeMainLoopRunsTheStopHandler) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!start::prepare()) std::_Exit(2);
            start::onStop([] { std::_Exit(7); });
            kill(getpid(), SIGTERM);
            for (;;) g_main_context_iteration(nullptr, TRUE);
        },
        ::testing::ExitedWithCode(7), "");
}

// The loop is held by a call that does not return (here, half a minute of sleep, longer than a sanitizer
// build's grace): the program ends all the same, soon after the signal, and says why.
TEST(SessionStartDeathTest, AHeldMainLoopStillEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!start::prepare()) std::_Exit(2);
            start::onStop([] { std::_Exit(7); });
            kill(getpid(), SIGTERM);
            sleep(30);
            std::_Exit(1);
        },
        ::testing::ExitedWithCode(128 + SIGTERM), "held by a call that does not return");
}

}  // namespace
