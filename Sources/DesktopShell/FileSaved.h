#pragma once
// Calls back each time a file is written out anew (saved in place or renamed over), on the main loop.
// Settings files the desktops write themselves, whose changes the program follows.

#include <functional>
#include <string>

class FileSaved {
public:
    // Watches nothing when the file's folder cannot be watched.
    FileSaved(const std::string& path, std::function<void()> saved);
    ~FileSaved();
    FileSaved(const FileSaved&) = delete;
    FileSaved& operator=(const FileSaved&) = delete;

private:
    std::function<void()> saved_;
    void* monitor_ = nullptr;  // GFileMonitor
};
