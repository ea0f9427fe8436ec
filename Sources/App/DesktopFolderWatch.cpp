/*
 * Watches one directory with a GIO monitor and calls the stored callback when a directory appears
 * in it. The constructor connects a "changed" handler that takes the new path from each event and
 * reports it only when that path is a directory. The destructor disconnects, cancels and releases
 * the monitor, if one was made.
 */
#include "App/DesktopFolderWatch.h"

#include <gio/gio.h>

#include <cstdio>

namespace {

// Symlinks are not followed, so a link to a folder does not count; a null file gives false.
bool isFolder(GFile* file) {
    return file && g_file_query_file_type(file, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr) == G_FILE_TYPE_DIRECTORY;
}

}  // namespace

DesktopFolderWatch::DesktopFolderWatch(const std::filesystem::path& directory, std::function<void()> folderAdded)
    : folderAdded_(std::move(folderAdded)) {
    g_autoptr(GFile) dir = g_file_new_for_path(directory.c_str());
    g_autoptr(GError) error = nullptr;
    // With moves watched, a rename inside the directory is one event naming both ends.
    monitor_ = g_file_monitor_directory(dir, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
    if (!monitor_) {
        std::fprintf(stderr, "vistamere: new folders on %s get their icons only with the next scene change: %s\n",
                     directory.c_str(), error ? error->message : "cannot watch it");
        return;
    }
    g_signal_connect(monitor_, "changed",
                     G_CALLBACK(+[](GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event, gpointer self) {
                         GFile* added = nullptr;
                         switch (event) {
                         case G_FILE_MONITOR_EVENT_CREATED:
                         case G_FILE_MONITOR_EVENT_MOVED_IN: added = file; break;
                         // A rename gives the old name as `file` and the new name as `other`, and
                         // the new name is the one checked.
                         case G_FILE_MONITOR_EVENT_RENAMED: added = other; break;
                         default: return;
                         }
                         if (isFolder(added)) static_cast<DesktopFolderWatch*>(self)->folderAdded_();
                     }),
                     this);
}

DesktopFolderWatch::~DesktopFolderWatch() {
    if (!monitor_) return;
    // Disconnecting first keeps a late event from calling into this destroyed object.
    g_signal_handlers_disconnect_by_data(monitor_, this);
    g_file_monitor_cancel(monitor_);
    g_object_unref(monitor_);
}
