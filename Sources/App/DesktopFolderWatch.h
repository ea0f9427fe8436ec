#pragma once
// Tells when a folder appears in the Desktop directory: made there, moved in, or renamed (gvfs keeps a
// folder's icon under its path, so a renamed folder has lost ours). Files and other changes are ignored.
// Main thread only: the reports come on the main context of the thread that made the watch.

#include <filesystem>
#include <functional>

typedef struct _GFileMonitor GFileMonitor;

class DesktopFolderWatch {
public:
    // Where the directory cannot be watched, that is said once on stderr and the watch never reports.
    DesktopFolderWatch(const std::filesystem::path& directory, std::function<void()> folderAdded);
    ~DesktopFolderWatch();
    DesktopFolderWatch(const DesktopFolderWatch&) = delete;
    DesktopFolderWatch& operator=(const DesktopFolderWatch&) = delete;

    bool watching() const { return monitor_ != nullptr; }

private:
    GFileMonitor* monitor_ = nullptr;
    std::function<void()> folderAdded_;
};
