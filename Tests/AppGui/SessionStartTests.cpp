// SIGTERM and SIGINT are acted on whether or not the main loop is free to take it up.

#include <gtest/gtest.h>

#include <glib.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "AppGui/SessionStart.h"

namespace {

namespace start = appgui::session_start;

// The loop runs: the handler runs on it, and the program's own way out is taken, for the session's end
// and for Ctrl-C alike.
TEST(SessionStartDeathTest, AFreeMainLoopRunsTheStopHandler) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        EXPECT_EXIT(
            {
                // As from a terminal: ctest may start us with SIGINT ignored. A signal never taken up fails
                // in seconds, not at ctest's timeout.
                signal(sig, SIG_DFL);
                alarm(5);
                if (!start::prepare()) std::_Exit(2);
                start::onStop([] { std::_Exit(7); });
                kill(getpid(), sig);
                for (;;) g_main_context_iteration(nullptr, TRUE);
            },
            ::testing::ExitedWithCode(7), "");
    }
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
