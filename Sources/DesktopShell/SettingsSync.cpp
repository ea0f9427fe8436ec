#include "DesktopShell/SettingsSync.h"

#include <gio/gio.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace settings_sync {

namespace {
// A wait ran out and none has ended since: the service is not answering, and the next wait would run out too.
std::atomic<int> unanswered{0};
}  // namespace

Result<void, NotStored> within(std::chrono::milliseconds bound) {
    if (unanswered > 0) return NotStored{std::chrono::milliseconds(0)};
    struct Wait {
        std::mutex lock;
        std::condition_variable stored;
        bool done = false;
    };
    auto wait = std::make_shared<Wait>();
    // The thread may outlive this call, waiting on a service that never answers; it owns its share.
    std::thread([wait] {
        g_settings_sync();
        unanswered = 0;
        std::lock_guard<std::mutex> hold(wait->lock);
        wait->done = true;
        wait->stored.notify_all();
    }).detach();
    std::unique_lock<std::mutex> hold(wait->lock);
    if (wait->stored.wait_for(hold, bound, [&] { return wait->done; })) return {};
    ++unanswered;
    return NotStored{bound};
}

}  // namespace settings_sync
