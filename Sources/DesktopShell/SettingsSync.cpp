#include "DesktopShell/SettingsSync.h"

#include <gio/gio.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace settings_sync {

bool within(std::chrono::milliseconds bound) {
    struct Wait {
        std::mutex lock;
        std::condition_variable stored;
        bool done = false;
    };
    auto wait = std::make_shared<Wait>();
    // The thread may outlive this call, waiting on a service that never answers; it owns its share.
    std::thread([wait] {
        g_settings_sync();
        std::lock_guard<std::mutex> hold(wait->lock);
        wait->done = true;
        wait->stored.notify_all();
    }).detach();
    std::unique_lock<std::mutex> hold(wait->lock);
    return wait->stored.wait_for(hold, bound, [&] { return wait->done; });
}

}  // namespace settings_sync
