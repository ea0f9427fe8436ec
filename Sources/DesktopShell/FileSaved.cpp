/*
 * Watches one file through a GIO monitor and runs the stored callback on each completed save; the
 * destructor disconnects the handler before cancelling and releasing the monitor, so no event
 * reaches a destroyed object.
 */
#include "DesktopShell/FileSaved.h"

#include <gio/gio.h>

FileSaved::FileSaved(const std::string& path, std::function<void()> saved) : saved_(std::move(saved)) {
    GFile* file = g_file_new_for_path(path.c_str());
    monitor_ = g_file_monitor_file(file, G_FILE_MONITOR_NONE, nullptr, nullptr);
    g_object_unref(file);
    // Without a monitor no handler is connected, and the destructor then does nothing.
    if (!monitor_) return;
    // A rename over the file ends in CREATED; a write in place in CHANGES_DONE_HINT.
    g_signal_connect(monitor_, "changed", G_CALLBACK(+[](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer self) {
                         if (event == G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT || event == G_FILE_MONITOR_EVENT_CREATED)
                             static_cast<FileSaved*>(self)->saved_();
                     }),
                     this);
}

FileSaved::~FileSaved() {
    if (!monitor_) return;
    g_signal_handlers_disconnect_by_data(monitor_, this);
    g_file_monitor_cancel(G_FILE_MONITOR(monitor_));
    g_object_unref(monitor_);
}
