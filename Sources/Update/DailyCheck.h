#pragma once
// The update check as the desktop program runs it: once at start and then once a day, each time only
// while the user's "Check for updates" is on. Turned on, it checks at once; turned off, no request goes
// out and the version it found is forgotten. Runs on the default GLib main context; main thread only.

#include "Update/UpdateCheck.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Update {

class DailyCheck {
public:
    // `found` gets a newer version, or nothing once the check is turned off.
    using Found = std::function<void(std::optional<std::string>)>;

    DailyCheck(CheckOptions options, std::function<bool()> wanted, Found found, unsigned intervalSeconds = 86400);
    ~DailyCheck();
    DailyCheck(const DailyCheck&) = delete;
    DailyCheck& operator=(const DailyCheck&) = delete;

    // The first check, when wanted, and the daily timer.
    void start();
    // The user turned the check on or off.
    void wantedChanged();

private:
    void check();

    UpdateCheck update_;
    std::function<bool()> wanted_;
    Found found_;
    unsigned interval_;
    unsigned timer_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace Update
