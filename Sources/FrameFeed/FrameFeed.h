#pragma once
// Frames handed from the program to a wallpaper plugin inside the desktop shell (Plasma's): a file of
// shared memory in $XDG_RUNTIME_DIR per monitor, a header and the frame's pixels, written in place by the
// program and read by the plugin. Only the rectangles that changed are copied, on both sides. A sequence
// number, odd while the program writes, tells the reader whether a frame is whole (a seqlock); a reader
// that missed a frame copies the whole picture once. The file outlives the program, so a plugin that
// (re)starts without it still has the last frame to show. No toolkit here: the plugin links this too.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace framefeed {

struct Box {
    int32_t x = 0, y = 0, width = 0, height = 0;  // pixels, y down
    bool operator==(const Box&) const = default;
};

// The folder the frames go to: $XDG_RUNTIME_DIR/vistamere (or /tmp/vistamere-<uid> without one).
std::string folder();
// The file of the monitor whose top left is at (x, y) on the screen, in the points both the program
// (GDK) and the shell (Qt's virtual geometry) place monitors by: connector names differ between the
// two on Wayland, places do not.
std::string fileAt(int x, int y);
// The monitor's still picture beside the frames, for a plugin that finds no frame file (the runtime folder
// went with the session, the program with it before it could put the user's wallpaper back):
// $XDG_CACHE_HOME/vistamere/desktop-still-live-<x>_<y>.png. The program removes it with its other stills.
std::string stillAt(int x, int y);

class Writer {
public:
    // A new file at `path` for frames of width × height pixels (native-endian ARGB32, opaque): written
    // beside and renamed over any older one, which is marked retired so its readers open the new one.
    // Nothing when it cannot be made.
    static std::unique_ptr<Writer> create(const std::string& path, int width, int height);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    // Copies the boxes of `frame` (rows `stride` bytes apart, the writer's size) into the shared frame and
    // publishes them as the changed part; no boxes publishes nothing. Boxes are clipped to the frame.
    void write(const uint8_t* frame, size_t stride, std::span<const Box> damage);
    uint64_t sequence() const;

private:
    Writer() = default;
    void* map_ = nullptr;
    size_t size_ = 0;
    int width_ = 0, height_ = 0;
};

class Reader {
public:
    explicit Reader(std::string path) : path_(std::move(path)) {}
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Brings the reader's copy of the frame up to date. True when it changed; `changed` then holds the
    // boxes that did (the whole frame after a new file, a size change or missed frames). False when
    // nothing new is there (no file yet keeps the last copy, if any).
    bool poll(std::vector<Box>& changed);
    int width() const { return width_; }
    int height() const { return height_; }
    // The copy: width × height native-endian ARGB32 pixels, rows of 4 × width bytes; empty before the
    // first frame.
    const std::vector<uint32_t>& pixels() const { return pixels_; }

private:
    bool open();
    void close();

    std::string path_;
    void* map_ = nullptr;
    size_t size_ = 0;
    uint64_t seen_ = 0;  // the sequence last copied; 0 for none
    int width_ = 0, height_ = 0;
    std::vector<uint32_t> pixels_;
};

}  // namespace framefeed
