#pragma once
// Puts the changed parts of a frame straight onto an X window through shared memory: the frame is
// drawn in the shared image itself and the server copies each changed rectangle once, with no GTK
// repaint, no pixmap in between, no copy of our own and no pixels on the socket. Only for a local
// server with MIT-SHM and a window of 32-bit xRGB pixels; make() gives nothing otherwise, and the
// caller keeps drawing through GTK.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

struct _GdkWindow;

class ShmPresenter {
public:
    struct Box {
        int x, y, width, height;  // window pixels, y down
    };

    // For `window` (a native X window) showing a frame of width × height pixels at (left, top).
    static std::unique_ptr<ShmPresenter> make(_GdkWindow* window, int left, int top, int width, int height);
    ~ShmPresenter();
    ShmPresenter(const ShmPresenter&) = delete;
    ShmPresenter& operator=(const ShmPresenter&) = delete;

    // The shared image: width × height pixels, native-endian ARGB32 (opaque), rows top
    // first, 4 × width bytes a row.
    uint8_t* pixels();
    // Waits until the server has read the last boxes sent: the pixels may change after it, and not
    // before, or the server may show part of the next frame in the last one.
    void awaitRead();
    // Sends the boxes of the image (clipped to it in place) to the window.
    void present(std::span<Box> boxes);

    // Clips the boxes to a width × height frame, moving the non-empty ones to the front; their count.
    static size_t clip(std::span<Box> boxes, int width, int height);

private:
    ShmPresenter() = default;
    struct State;
    std::unique_ptr<State> s_;
};
