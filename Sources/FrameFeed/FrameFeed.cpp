/*
 * Shares one monitor's frames between processes through a memory-mapped file: a header, padded to
 * 64 bytes, followed by width × height four-byte pixels. Writer::create builds the file under a
 * temporary name, renames it over any older file and flags that older file retired. Writer::write
 * copies clipped boxes into the mapping while the sequence is odd, then publishes them with the
 * next even value. Reader::poll maps the file lazily and reopens it once it is retired. It copies
 * the listed boxes or the whole frame into its own vector, then rereads the sequence and drops the
 * copy if a write overlapped it.
 */
#include "FrameFeed/FrameFeed.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace framefeed {
namespace {

constexpr char kMagic[8] = {'V', 'M', 'F', 'E', 'E', 'D', '1', '\0'};
// More changed boxes than this are not listed; the header then holds kMaxBoxes + 1 and readers
// copy the whole frame.
constexpr uint32_t kMaxBoxes = 64;

struct Header {
    char magic[8];
    uint32_t width, height;
    std::atomic<uint64_t> sequence;  // odd while a frame is being written
    std::atomic<uint32_t> retired;   // a newer file took this one's name
    uint32_t boxes;                  // of the last frame; kMaxBoxes + 1: the whole frame
    Box damage[kMaxBoxes];
};
static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free,
              "the header is shared between processes");
// Pixels start at the next multiple of 64 after the header, so a 1056-byte header would put them
// at 1088.
constexpr size_t kPixelsAt = (sizeof(Header) + 63) / 64 * 64;

Header* header(void* map) { return static_cast<Header*>(map); }
uint8_t* pixelsOf(void* map) { return static_cast<uint8_t*>(map) + kPixelsAt; }

// Negative sizes count as zero, and a box wholly outside gives an empty Box; in a 100 × 100 frame,
// {-5, 10, 20, 4} becomes {0, 10, 15, 4}.
Box clipped(Box b, int w, int h) {
    const int x0 = std::max(b.x, 0), y0 = std::max(b.y, 0);
    const int x1 = std::min(b.x + std::max(b.width, 0), w), y1 = std::min(b.y + std::max(b.height, 0), h);
    return x1 > x0 && y1 > y0 ? Box{x0, y0, x1 - x0, y1 - y0} : Box{};
}

// Both buffers are indexed by the same box coordinates at 4 bytes a pixel, so the caller must keep
// the box inside both.
void copyBox(uint8_t* to, size_t toStride, const uint8_t* from, size_t fromStride, Box b) {
    for (int y = b.y; y < b.y + b.height; ++y)
        std::memcpy(to + size_t(y) * toStride + size_t(b.x) * 4, from + size_t(y) * fromStride + size_t(b.x) * 4,
                    size_t(b.width) * 4);
}

}  // namespace

std::string folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) return std::string(runtime) + "/vistamere";
    return "/tmp/vistamere-" + std::to_string(getuid());
}

std::string fileAt(int x, int y) {
    return folder() + "/screen-" + std::to_string(x) + "_" + std::to_string(y) + ".frame";
}

std::string stillAt(int x, int y) {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    // With neither variable set the directory becomes "/.cache".
    const std::string dir = cache && *cache ? std::string(cache) : std::string(home ? home : "") + "/.cache";
    return dir + "/vistamere/desktop-still-live-" + std::to_string(x) + "_" + std::to_string(y) + ".png";
}

std::unique_ptr<Writer> Writer::create(const std::string& path, int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    const size_t slash = path.rfind('/');
    // Only the last directory level is made and failure is ignored: the open below then fails
    // instead.
    if (slash != std::string::npos) mkdir(path.substr(0, slash).c_str(), 0700);
    const size_t size = kPixelsAt + size_t(width) * size_t(height) * 4;
    const std::string temp = path + ".new";
    const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    // ftruncate of the emptied file leaves every byte zero, so the pixels start black and
    // transparent.
    void* map = ftruncate(fd, off_t(size)) == 0 ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                                                : MAP_FAILED;
    ::close(fd);
    if (map == MAP_FAILED) {
        unlink(temp.c_str());
        return nullptr;
    }
    // A zeroed header leaves the sequence at 0, which readers take as no frame yet.
    Header* h = new (map) Header{};
    std::memcpy(h->magic, kMagic, sizeof kMagic);
    h->width = uint32_t(width);
    h->height = uint32_t(height);
    // The old file's readers are told to open the new one once it has the name.
    const int old = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (rename(temp.c_str(), path.c_str()) != 0) {
        if (old >= 0) ::close(old);
        munmap(map, size);
        unlink(temp.c_str());
        return nullptr;
    }
    if (old >= 0) {
        struct stat st {};
        if (fstat(old, &st) == 0 && size_t(st.st_size) >= sizeof(Header)) {
            void* m = mmap(nullptr, sizeof(Header), PROT_READ | PROT_WRITE, MAP_SHARED, old, 0);
            if (m != MAP_FAILED) {
                // Pairs with the acquire load in Reader::poll, which then closes this mapping and
                // opens the path again.
                header(m)->retired.store(1, std::memory_order_release);
                munmap(m, sizeof(Header));
            }
        }
        ::close(old);
    }
    std::unique_ptr<Writer> w(new Writer);
    w->map_ = map;
    w->size_ = size;
    w->width_ = width;
    w->height_ = height;
    return w;
}

Writer::~Writer() {
    if (map_) munmap(map_, size_);
}

// Only this writer changes the sequence, so a relaxed load is enough.
uint64_t Writer::sequence() const { return header(map_)->sequence.load(std::memory_order_relaxed); }

void Writer::write(const uint8_t* frame, size_t stride, std::span<const Box> damage) {
    std::vector<Box> boxes;
    for (const Box& b : damage)
        if (Box c = clipped(b, width_, height_); c.width > 0) boxes.push_back(c);
    // No box inside the frame leaves the sequence unchanged, so readers see nothing new.
    if (boxes.empty()) return;
    Header* h = header(map_);
    const uint64_t s = h->sequence.load(std::memory_order_relaxed);
    h->sequence.store(s + 1, std::memory_order_relaxed);
    // Keeps the odd value ahead of every pixel write below for a reader that checks the sequence
    // again after copying.
    std::atomic_thread_fence(std::memory_order_release);
    for (const Box& b : boxes) copyBox(pixelsOf(map_), size_t(width_) * 4, frame, stride, b);
    if (boxes.size() > kMaxBoxes) {
        // The damage array keeps its stale boxes; readers ignore it while boxes exceeds kMaxBoxes.
        h->boxes = kMaxBoxes + 1;
    } else {
        h->boxes = uint32_t(boxes.size());
        std::copy(boxes.begin(), boxes.end(), h->damage);
    }
    // The even value publishes the pixels and box list with release order.
    h->sequence.store(s + 2, std::memory_order_release);
}

Reader::~Reader() { close(); }

void Reader::close() {
    if (map_) munmap(map_, size_);
    map_ = nullptr;
    size_ = 0;
    seen_ = 0;
}

bool Reader::open() {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    void* map = MAP_FAILED;
    // The size is checked before the header is read through the mapping.
    if (fstat(fd, &st) == 0 && size_t(st.st_size) >= kPixelsAt)
        map = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return false;
    const Header* h = header(map);
    const size_t want = kPixelsAt + size_t(h->width) * size_t(h->height) * 4;
    // The size must match exactly, so a truncated file or one whose header disagrees with its
    // length is not mapped.
    if (std::memcmp(h->magic, kMagic, sizeof kMagic) != 0 || h->width == 0 || want != size_t(st.st_size)) {
        munmap(map, size_t(st.st_size));
        return false;
    }
    map_ = map;
    size_ = size_t(st.st_size);
    seen_ = 0;
    return true;
}

bool Reader::poll(std::vector<Box>& changed) {
    changed.clear();
    if (map_ && header(map_)->retired.load(std::memory_order_acquire)) close();
    if (!map_ && !open()) return false;
    const Header* h = header(map_);
    const uint64_t s = h->sequence.load(std::memory_order_acquire);
    // Zero means no frame yet, odd means a write in progress and equal means already copied; each
    // returns false and keeps the earlier copy.
    if (s == 0 || (s & 1) || s == seen_) return false;
    const int w = int(h->width), ht = int(h->height);
    const Box whole{0, 0, w, ht};
    // A gap in the sequence means frames were missed: with seen_ at 4 and s at 8, the listed boxes
    // cover only the last frame, so the whole frame is copied.
    if (w != width_ || ht != height_ || seen_ + 2 != s || h->boxes > kMaxBoxes) {
        changed.push_back(whole);
    } else {
        changed.assign(h->damage, h->damage + h->boxes);
        // The stored boxes come from shared memory, so they are clipped again before copying.
        for (Box& b : changed) b = clipped(b, w, ht);
    }
    if (w != width_ || ht != height_) {
        width_ = w;
        height_ = ht;
        pixels_.assign(size_t(w) * size_t(ht), 0);
    }
    for (const Box& b : changed)
        copyBox(reinterpret_cast<uint8_t*>(pixels_.data()), size_t(w) * 4, pixelsOf(map_), size_t(w) * 4, b);
    // Orders the pixel reads above before the second sequence load.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (h->sequence.load(std::memory_order_relaxed) != s) {
        // Written over while copied: the next poll copies the whole frame again.
        seen_ = 0;
        changed.clear();
        return false;
    }
    seen_ = s;
    return true;
}

}  // namespace framefeed
