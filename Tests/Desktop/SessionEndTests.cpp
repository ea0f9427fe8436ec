// What the program does with what the session manager says, against a fake manager: the user's wallpaper is
// back before any answer that lets the session end, a logout called off shows our still again, and a manager
// that goes away is taken for the session's end unless the session outlives it.

#include "DesktopShell/SessionEnd.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Message = SessionClient::Message;

const char* name(Message m) {
    switch (m) {
        case Message::checkpoint: return "checkpoint";
        case Message::query: return "query";
        case Message::ending: return "ending";
        case Message::cancelled: return "cancelled";
        case Message::stop: return "stop";
        case Message::lost: return "lost";
    }
    return "?";
}

// The manager's side: what it was answered, in the order of everything else that happened.
class FakeClient final : public SessionClient {
public:
    explicit FakeClient(std::vector<std::string>& log) : log_(log) {}
    std::string describe() const override { return "fake"; }
    void answer(Message m) override { log_.push_back(std::string("answer ") + name(m)); }

private:
    std::vector<std::string>& log_;
};

// A step: a message from the manager, or the grace after a lost manager running out.
struct Step {
    std::optional<Message> message;
};
const Step grace{};

std::vector<std::string> run(const std::vector<Step>& steps) {
    std::vector<std::string> log;
    std::vector<std::function<void()>> timers;
    SessionEnd::Host host;
    host.putBack = [&] { log.push_back("put back"); };
    host.goOn = [&] { log.push_back("show again"); };
    host.quit = [&] { log.push_back("quit"); };
    host.after = [&](double seconds, std::function<void()> f) {
        EXPECT_EQ(seconds, SessionEnd::kLostGrace);
        timers.push_back(std::move(f));
    };
    SessionEnd end(host);
    end.attach(std::make_unique<FakeClient>(log));
    for (const Step& s : steps) {
        if (s.message) {
            end.handle(*s.message);
            continue;
        }
        auto due = std::move(timers);
        timers.clear();
        for (auto& f : due) f();
    }
    return log;
}

TEST(SessionEnd, PutsTheWallpaperBackBeforeTheAnswerThatLetsTheSessionEnd) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"XSMP logout: SaveYourself with shutdown, then Die",
         {{Message::ending}, {Message::stop}},
         {"put back", "answer ending", "quit"}},
        {"D-Bus logout: QueryEndSession, EndSession, Stop",
         {{Message::query}, {Message::ending}, {Message::stop}},
         {"answer query", "put back", "answer ending", "quit"}},
        {"a checkpoint changes nothing", {{Message::checkpoint}}, {"answer checkpoint"}},
        {"Die without a save first", {{Message::stop}}, {"put back", "quit"}},
        {"a logout called off shows the still again",
         {{Message::ending}, {Message::cancelled}},
         {"put back", "answer ending", "show again"}},
        {"called off at the question: nothing was put back",
         {{Message::query}, {Message::cancelled}},
         {"answer query"}},
        {"called off, then a logout that goes through",
         {{Message::ending}, {Message::cancelled}, {Message::ending}, {Message::stop}},
         {"put back", "answer ending", "show again", "put back", "answer ending", "quit"}},
        {"the same end said twice puts back once",
         {{Message::ending}, {Message::ending}},
         {"put back", "answer ending", "answer ending"}},
        {"a manager lost: put back, and the still again once the session outlives it",
         {{Message::lost}, grace},
         {"put back", "show again"}},
        {"a manager lost as the session ends: the display goes before the grace is up",
         {{Message::lost}, {Message::stop}, grace},
         {"put back", "quit"}},
        {"a manager that goes once it was answered, as it may",
         {{Message::ending}, {Message::lost}, grace},
         {"put back", "answer ending"}},
        {"lost, then a logout called off before the grace: the still is shown once",
         {{Message::lost}, {Message::cancelled}, grace},
         {"put back", "show again"}},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.steps), c.log) << c.what;
}

}  // namespace
