/*
 * Runs the update check once at start and then on a repeating GLib timer, asking `wanted_` before
 * each request and passing a newer version to `found_` on the default main context. A tick that
 * comes while a transfer still runs starts nothing, because UpdateCheck refuses a second start.
 */
#include "Update/DailyCheck.h"

#include <utility>

namespace Update {

DailyCheck::DailyCheck(CheckOptions options, std::function<bool()> wanted, Found found, unsigned intervalSeconds)
    : update_(std::move(options)), wanted_(std::move(wanted)), found_(std::move(found)), interval_(intervalSeconds) {}

DailyCheck::~DailyCheck() {
    *alive_ = false;
    if (timer_) g_source_remove(timer_);
}

void DailyCheck::start() {
    // Already started: a second timer would double the checks.
    if (timer_) return;
    check();
    timer_ = g_timeout_add_seconds(
        interval_,
        +[](gpointer self) -> gboolean {
            static_cast<DailyCheck*>(self)->check();
            return G_SOURCE_CONTINUE;
        },
        this);
}

void DailyCheck::wantedChanged() {
    if (wanted_()) check();
    else if (found_) found_(std::nullopt);
}

void DailyCheck::check() {
    if (!wanted_()) return;
    std::weak_ptr<bool> alive = alive_;
    update_.start(g_main_context_default(), [this, alive](CheckResult r) {
        // A check turned off while its answer was on its way says nothing.
        if (!alive.lock() || !r || !wanted_()) return;
        if (found_) found_(r.value());
    });
}

}  // namespace Update
