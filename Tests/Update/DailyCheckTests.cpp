// The daily check as the program runs it, switched through the preferences file: a server on the loopback
// must hear nothing while "updates" is off there, and a request as soon as it is turned on.

#include "Update/DailyCheck.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "App/AppTestSupport.h"
#include "App/Defaults.h"
#include "Update/LocalServer.h"

namespace {

using testing_support::LocalServer;

TEST(DailyCheck, AsksOnlyWhileTheUserLetsItAndForgetsWhatItFoundWhenTurnedOff) {
    LocalServer server({{"/latest.json", LocalServer::reply(200, "{\"version\":\"2.0\"}")}});
    ASSERT_TRUE(server.listening());
    TempDir dir;
    const std::string file = dir.write("defaults.json", R"({"scene":"reef","updates":false})");
    Defaults defaults(dir.path());
    Update::CheckOptions options;
    options.url = server.url("/latest.json");
    options.runningVersion = "1.0";
    options.plainHttpForTests = true;
    std::vector<std::optional<std::string>> found;
    Update::DailyCheck check(options, [&] { return defaults.updates(); },
                             [&](std::optional<std::string> v) { found.push_back(std::move(v)); }, 1);
    defaults.onChange(Defaults::Key::updates, [&] { check.wantedChanged(); });

    check.start();
    settle(1.5);  // the start and a round of the timer
    EXPECT_EQ(server.requests(), 0);
    EXPECT_TRUE(found.empty());

    ASSERT_TRUE(g_file_set_contents(file.c_str(), R"({"scene":"reef","updates":true})", -1, nullptr));
    ASSERT_TRUE(runUntil([&] { return !found.empty(); }));
    EXPECT_GE(server.requests(), 1);
    EXPECT_EQ(found.back(), std::optional<std::string>("2.0"));

    ASSERT_TRUE(g_file_set_contents(file.c_str(), R"({"scene":"reef","updates":false})", -1, nullptr));
    ASSERT_TRUE(runUntil([&] { return !found.back(); }));
    const int asked = server.requests();
    settle(1.5);
    EXPECT_EQ(server.requests(), asked);
    EXPECT_FALSE(found.back());
}

}  // namespace
