/*
 * Puts frames onto a Wayland surface. make() binds a wl_shm of its own and maps one memfd holding
 * three XRGB8888 buffers in a single pool. present() records the caller's frame and its changed
 * boxes in the BufferRing, then calls submit(). submit() copies into the least-stale free buffer
 * only what that buffer lacks, and shapes the screen's damage with DamageShaper where the
 * compositor may fold it. It then attaches, damages and commits, and asks for a frame callback.
 * Both the frame-done and the buffer-release callbacks call submit() again, so a frame held back
 * goes out as soon as either frees up.
 */
#include "DesktopShell/WaylandPresenter.h"

#include <gdk/gdk.h>
#include <wayland-client.h>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace wlshm {

namespace {

// Widened before multiplying, so a 50000×50000 box (2.5e9) does not overflow int.
long long area(const Box& b) { return (long long)b.width * b.height; }

Box join(const Box& a, const Box& b) {
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

// The area the bounding box of two boxes adds to theirs (negative where they overlap).
long long cost(const Box& a, const Box& b) { return area(join(a, b)) - area(a) - area(b); }

// Past this many boxes merge() joins neighbours in reading order rather than weighing every pair.
constexpr size_t kPairwise = 32;

}  // namespace

void merge(std::vector<Box>& boxes, size_t most, long long slack) {
    // Boxes with no width or height are dropped first and never count toward `most`.
    std::erase_if(boxes, [](const Box& b) { return b.width <= 0 || b.height <= 0; });
    most = std::max<size_t>(most, 1);
    // Hundreds of boxes: neighbours in reading order first, which keeps this linear per step (and is
    // all it takes when `most` is large).
    if (boxes.size() > kPairwise) {
        std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) {
            return a.y != b.y ? a.y < b.y : a.x < b.x;
        });
        // Only adjacent pairs are weighed: each step scans the sorted list once and joins the
        // cheapest neighbours, until the larger of kPairwise and `most` remain.
        while (boxes.size() > std::max(kPairwise, most)) {
            size_t best = 0;
            long long least = std::numeric_limits<long long>::max();
            for (size_t i = 0; i + 1 < boxes.size(); ++i)
                if (const long long c = cost(boxes[i], boxes[i + 1]); c < least) least = c, best = i;
            boxes[best] = join(boxes[best], boxes[best + 1]);
            boxes.erase(boxes.begin() + std::ptrdiff_t(best) + 1);
        }
    }
    // Then every pair is weighed. Joining goes on while over `most`, and below it only while the
    // cheapest join adds at most `slack`.
    while (boxes.size() > 1) {
        size_t bi = 0, bj = 1;
        long long least = std::numeric_limits<long long>::max();
        for (size_t i = 0; i < boxes.size(); ++i)
            for (size_t j = i + 1; j < boxes.size(); ++j)
                if (const long long c = cost(boxes[i], boxes[j]); c < least) least = c, bi = i, bj = j;
        // With slack 0, {0,0,10,10} and {5,0,10,10} cost 15×10−100−100 = −50, so they are joined
        // even under `most`. Two boxes far apart add positive area and stay apart.
        if (boxes.size() <= most && least > slack) break;
        boxes[bi] = join(boxes[bi], boxes[bj]);
        boxes.erase(boxes.begin() + std::ptrdiff_t(bj));
    }
}

Bands bands(std::span<const Box> boxes) {
    // Called a few hundred times a frame: scratch kept, boxes in x order so each band's spans come out
    // in order.
    thread_local std::vector<Box> byX;
    thread_local std::vector<int> edges;
    thread_local std::vector<std::pair<int, int>> spans, above;
    byX.clear();
    edges.clear();
    for (const Box& b : boxes)
        if (b.width > 0 && b.height > 0) byX.push_back(b), edges.push_back(b.y), edges.push_back(b.y + b.height);
    std::sort(byX.begin(), byX.end(), [](const Box& p, const Box& q) { return p.x < q.x; });
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    Bands out;
    above.clear();
    int aboveBottom = std::numeric_limits<int>::min();
    for (size_t k = 0; k + 1 < edges.size(); ++k) {
        const int top = edges[k], bottom = edges[k + 1];
        spans.clear();
        for (const Box& b : byX) {
            // Bands are cut at every box edge, so a box either spans a band from top to bottom or
            // misses it.
            if (b.y > top || b.y + b.height < bottom) continue;
            // In x order, a box starting at or before the last span's end, touching included,
            // extends that span.
            if (!spans.empty() && b.x <= spans.back().second) {
                spans.back().second = std::max(spans.back().second, b.x + b.width);
            } else {
                spans.emplace_back(b.x, b.x + b.width);
            }
        }
        // An empty band breaks vertical joining: the next non-empty band counts its spans afresh.
        if (spans.empty()) {
            above.clear();
            continue;
        }
        long long width = 0;
        for (const auto& [x0, x1] : spans) width += x1 - x0;
        out.area += width * (bottom - top);
        // A band adds rectangles unless it continues the band above with the same spans. For
        // example, {0,0,10,10} and {0,10,10,10} make two one-span bands that are joined: 1
        // rectangle, area 200.
        if (aboveBottom != top || spans != above) out.rectangles += spans.size();
        above.swap(spans);
        aboveBottom = bottom;
    }
    return out;
}

// all_ grows with each step: this commit alone, then with sent_[0], then with sent_[0] and
// sent_[1]. These are the unions repainted into a buffer shown one or two commits ago.
size_t DamageShaper::worst(std::span<const Box> boxes) {
    all_.assign(boxes.begin(), boxes.end());
    size_t most = bands(all_).rectangles;
    // Adding a commit's damage can fill gaps as well as cut bands: each union is counted.
    for (const auto& s : sent_) {
        all_.insert(all_.end(), s.begin(), s.end());
        most = std::max(most, bands(all_).rectangles);
    }
    return most;
}

void DamageShaper::shape(std::vector<Box>& boxes) {
    // Out to whole tiles, within the frame.
    for (Box& b : boxes) {
        if (b.width <= 0 || b.height <= 0) continue;
        // Rounded out to the tile grid and clipped to the frame. With kTile 16, {5,20,10,3}
        // becomes {0,16,16,16}.
        const int x0 = std::max(0, b.x / kTile * kTile), y0 = std::max(0, b.y / kTile * kTile);
        const int x1 = std::min(width_, (b.x + b.width + kTile - 1) / kTile * kTile);
        const int y1 = std::min(height_, (b.y + b.height + kTile - 1) / kTile * kTile);
        b = {x0, y0, x1 - x0, y1 - y0};
    }
    // Overlapping tiles joined where that adds nothing (and neighbours, past what is weighed pair by pair).
    merge(boxes, std::min(boxes.size(), kPairwise));
    size_t count = worst(boxes);
    struct Join {
        long long added;
        size_t i, j;
    };
    std::vector<Join> joins;
    // Each step weighs only the kCandidates pairs whose bounding box adds least. Each trial is
    // merged again, and the one adding least area per rectangle saved in the worst union is kept.
    while (boxes.size() > 1 && count > kBudget) {
        joins.clear();
        for (size_t i = 0; i < boxes.size(); ++i)
            for (size_t j = i + 1; j < boxes.size(); ++j) joins.push_back({cost(boxes[i], boxes[j]), i, j});
        const size_t weighed = std::min(kCandidates, joins.size());
        std::partial_sort(joins.begin(), joins.begin() + std::ptrdiff_t(weighed), joins.end(),
                          [](const Join& p, const Join& q) { return p.added < q.added; });
        const long long before = bands(boxes).area;
        double least = std::numeric_limits<double>::infinity();
        size_t bestCount = count;
        for (size_t k = 0; k < weighed; ++k) {
            const Join& c = joins[k];
            trial_.clear();
            for (size_t m = 0; m < boxes.size(); ++m)
                if (m != c.i && m != c.j) trial_.push_back(boxes[m]);
            trial_.push_back(join(boxes[c.i], boxes[c.j]));
            merge(trial_, trial_.size());
            const size_t n = worst(trial_);
            // The area added per rectangle saved; a join that saves none only when no join does.
            const double added = double(bands(trial_).area - before);
            // For example, with count 25, a trial reaching 22 and adding 900 pixels weighs 300,
            // while one reaching 24 and adding 200 weighs 200 and wins. A trial that saves nothing
            // weighs above 1e30.
            const double weight = n < count ? added / double(count - n) : 1e30 + added;
            if (weight < least) least = weight, bestCount = n, best_.swap(trial_);
        }
        // Each trial has at least one box fewer, so the loop ends by one box even if count stays
        // over kBudget.
        boxes.swap(best_);
        count = bestCount;
    }
    // sent_[1] takes the previous commit and sent_[0] this one; the oldest is dropped.
    for (size_t i = kHistory - 1; i > 0; --i) sent_[i].swap(sent_[i - 1]);
    sent_[0].assign(boxes.begin(), boxes.end());
}

// One stale list per buffer plus one for the screen. All start as the whole frame, so each buffer
// is filled completely on first use.
BufferRing::BufferRing(size_t buffers, int width, int height)
    : width_(width), height_(height), stale_(buffers + 1), busy_(buffers, false) {
    changedAll();
}

bool keepsSmallDamageBudget(std::span<const std::string> globals) {
    for (const std::string& g : globals)
        if (g == "gtk_shell1" || g.starts_with("weston_")) return false;
    return true;
}

void BufferRing::add(std::vector<Box>& to, std::span<const Box> boxes, size_t kept) {
    // Nothing to add to a whole frame.
    if (to.size() == 1 && to[0].width == width_ && to[0].height == height_) return;
    for (Box b : boxes) {
        // Clipped in long, so x plus width cannot overflow int; a box wholly outside the frame
        // adds nothing.
        const long x0 = std::max(0L, long(b.x)), y0 = std::max(0L, long(b.y));
        const long x1 = std::min(long(width_), long(b.x) + std::max(0, b.width));
        const long y1 = std::min(long(height_), long(b.y) + std::max(0, b.height));
        if (x1 > x0 && y1 > y0) to.push_back({int(x0), int(y0), int(x1 - x0), int(y1 - y0)});
    }
    // Merged down past `kept`: buffers to kKept, the screen's list to kSent.
    if (to.size() > kept) merge(to, kept);
}

void BufferRing::changed(std::span<const Box> boxes) {
    // The last list is the screen's.
    for (size_t i = 0; i < stale_.size(); ++i) add(stale_[i], boxes, i + 1 < stale_.size() ? kKept : kSent);
}

void BufferRing::changedAll() {
    for (auto& s : stale_) s.assign(1, Box{0, 0, width_, height_});
}

// Among free buffers, the one whose stale boxes sum to least area, so submit() copies least; ties
// go to the lowest index.
int BufferRing::pick() const {
    int best = -1;
    long long least = 0;
    for (size_t i = 0; i < busy_.size(); ++i) {
        if (busy_[i]) continue;
        long long lacking = 0;
        for (const Box& b : stale_[i]) lacking += area(b);
        if (best < 0 || lacking < least) best = int(i), least = lacking;
    }
    return best;
}

// This buffer now holds the whole frame and the screen shows it, so both lists empty; other
// buffers keep what they lack.
void BufferRing::committed(size_t i) {
    stale_[i].clear();
    stale_.back().clear();
    busy_[i] = true;
}

}  // namespace wlshm

namespace {
// Three buffers: one on screen, one the compositor may still read, one to draw.
constexpr size_t kBuffers = 3;
}  // namespace

// Everything one presenter owns. The destructor destroys the Wayland objects made here, unmaps the
// shared memory and drops the window reference.
struct WaylandPresenter::State {
    struct Buffer {
        // owner and index let the release listener, which is handed only this Buffer, reach the
        // ring and submit().
        State* owner = nullptr;
        size_t index = 0;
        wl_buffer* buffer = nullptr;
        uint8_t* data = nullptr;
    };
    GdkWindow* window = nullptr;  // held: GDK gives its window a new surface each time it shows it
    wl_display* display = nullptr;
    wl_surface* surface = nullptr;
    wl_shm* shm = nullptr;
    wl_shm_pool* pool = nullptr;
    void* map = MAP_FAILED;
    size_t mapSize = 0;
    Buffer buffers[kBuffers];
    wl_callback* frame = nullptr;
    int width = 0, height = 0, scale = 1;
    size_t stride = 0;
    // Sized 1×1 here; make() replaces the ring and the shaper once the frame size is known.
    wlshm::BufferRing ring{kBuffers, 1, 1};
    wlshm::DamageShaper shaper{1, 1};
    const uint8_t* pixels = nullptr;
    size_t bytesPerRow = 0;
    double alpha = 1;
    bool scaleSet = false;
    bool budget = true;  // wlroots' 20 rectangles (see keepsSmallDamageBudget)
    std::vector<std::string> globals;
    std::vector<wlshm::Box> damage;

    ~State() {
        if (frame) wl_callback_destroy(frame);
        for (Buffer& b : buffers)
            if (b.buffer) wl_buffer_destroy(b.buffer);
        if (pool) wl_shm_pool_destroy(pool);
        if (shm) wl_shm_destroy(shm);
        if (map != MAP_FAILED) munmap(map, mapSize);
        // Flushed so the destroy requests reach the compositor; the display is GDK's and stays
        // connected.
        if (display) wl_display_flush(display);
        if (window) g_object_unref(window);
    }

    // Whether the surface is still the window's (a hidden window's is gone).
    bool live() const {
#ifdef GDK_WINDOWING_WAYLAND
        return !gdk_window_is_destroyed(window) && gdk_wayland_window_get_wl_surface(window) == surface;
#else
        return false;
#endif
    }

    // Copies box `b` of the caller's frame into a buffer; buffer rows are `stride` bytes apart,
    // the frame's `bytesPerRow`.
    void copy(uint8_t* to, const wlshm::Box& b) const {
        if (alpha >= 1) {
            for (int y = b.y; y < b.y + b.height; ++y)
                std::memcpy(to + size_t(y) * stride + size_t(b.x) * 4, pixels + size_t(y) * bytesPerRow + size_t(b.x) * 4,
                            size_t(b.width) * 4);
            return;
        }
        // Over black at `alpha`: every channel scaled, the pixel opaque.
        const uint32_t a = uint32_t(std::lround(std::clamp(alpha, 0.0, 1.0) * 255));
        for (int y = b.y; y < b.y + b.height; ++y) {
            const auto* from = reinterpret_cast<const uint32_t*>(pixels + size_t(y) * bytesPerRow) + b.x;
            auto* row = reinterpret_cast<uint32_t*>(to + size_t(y) * stride) + b.x;
            for (int x = 0; x < b.width; ++x) {
                const uint32_t p = from[x];
                // Red and blue are scaled in one multiply, green apart. Adding 0x80, then the
                // value shifted down by 8, before the final shift divides by 255. Channel 255 at a
                // = 255 stays 255; at a = 128 it becomes 128.
                const uint32_t rb = ((p & 0xFF00FFu) * a + 0x800080u), g = ((p & 0xFF00u) * a + 0x8000u);
                row[x] = 0xFF000000u | ((((rb + ((rb >> 8) & 0xFF00FFu)) >> 8)) & 0xFF00FFu) |
                         (((g + ((g >> 8) & 0xFF00u)) >> 8) & 0xFF00u);
            }
        }
    }

    // Commits the latest frame if the compositor has shown the last one and a buffer is free.
    void submit() {
        // Nothing goes out while a frame callback is pending, before any frame, when the screen
        // lacks nothing, or once GDK has replaced the surface.
        if (frame || !pixels || ring.damage().empty() || !live()) return;
        const int i = ring.pick();
        if (i < 0) return;
        Buffer& b = buffers[i];
        // Only what this buffer lacks is copied; the rest it still holds from earlier frames.
        for (const wlshm::Box& box : ring.stale(size_t(i))) copy(b.data, box);
        // A copy: shaping must not change the ring's own list, which committed() clears.
        damage = ring.damage();
        if (budget) {
            // As few as the shaper has always started from: it weighs joins pair by pair.
            wlshm::merge(damage, wlshm::BufferRing::kKept);
            shaper.shape(damage);
        }
        wl_surface_attach(surface, b.buffer, 0, 0);
        if (!scaleSet) wl_surface_set_buffer_scale(surface, scale), scaleSet = true;
        wlshm::sendDamage(surface, damage, scale);
        static const wl_callback_listener frameDone = {
            +[](void* data, wl_callback* callback, uint32_t) {
                auto* s = static_cast<State*>(data);
                wl_callback_destroy(callback);
                s->frame = nullptr;
                s->submit();
            },
        };
        // Asked before the commit, so it belongs to this commit; when it fires, submit() runs
        // again for any frame presented meanwhile.
        frame = wl_surface_frame(surface);
        wl_callback_add_listener(frame, &frameDone, this);
        wl_surface_commit(surface);
        ring.committed(size_t(i));
        wl_display_flush(display);
    }
};

void wlshm::sendDamage(wl_surface* surface, std::span<const Box> damage, int scale) {
    // GTK 3 binds the compositor at version 3; a GDK built to bind a later one takes buffer pixels.
    const bool inBuffer = wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface)) >= 4;
    for (const Box& d : damage) {
        if (inBuffer) {
            wl_surface_damage_buffer(surface, d.x, d.y, d.width, d.height);
        } else {
            // Surface points, grown to whole ones.
            const int x0 = d.x / scale, y0 = d.y / scale;
            // At scale 2 on an older surface, buffer box {3,5,4,2} becomes points {1,2,3,2}.
            const int x1 = (d.x + d.width + scale - 1) / scale, y1 = (d.y + d.height + scale - 1) / scale;
            wl_surface_damage(surface, x0, y0, x1 - x0, y1 - y0);
        }
    }
}

std::unique_ptr<WaylandPresenter> WaylandPresenter::make(GdkWindow* window, int width, int height, int scale) {
#ifdef GDK_WINDOWING_WAYLAND
    // Anything but a Wayland window with positive size and scale is refused.
    if (!window || width <= 0 || height <= 0 || scale <= 0 || !GDK_IS_WAYLAND_WINDOW(window)) return nullptr;
    wl_surface* surface = gdk_wayland_window_get_wl_surface(window);
    wl_display* display = gdk_wayland_display_get_wl_display(gdk_window_get_display(window));
    if (!surface || !display) return nullptr;
    auto s = std::make_unique<State>();
    // A reference of its own, so live() can still ask the window after GDK replaces or destroys
    // its surface.
    s->window = static_cast<GdkWindow*>(g_object_ref(window));
    s->display = display;
    s->surface = surface;
    s->width = width;
    s->height = height;
    s->scale = scale;
    s->stride = size_t(width) * 4;
    s->ring = wlshm::BufferRing(kBuffers, width, height);
    s->shaper = wlshm::DamageShaper(width, height);
    // GDK keeps its wl_shm to itself: ours is bound on a queue of our own, so that the round trip
    // dispatches none of GDK's events, then handed to the default queue GDK dispatches.
    wl_event_queue* queue = wl_display_create_queue(display);
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    wl_registry* registry = wl_display_get_registry(wrapper);
    static const wl_registry_listener listener = {
        +[](void* data, wl_registry* r, uint32_t name, const char* interface, uint32_t) {
            auto* st = static_cast<State*>(data);
            st->globals.emplace_back(interface);
            if (!st->shm && std::strcmp(interface, wl_shm_interface.name) == 0)
                st->shm = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
        },
        +[](void*, wl_registry*, uint32_t) {},
    };
    wl_registry_add_listener(registry, &listener, s.get());
    // The roundtrip on the private queue runs the registry listener for each global; it records
    // every name and binds the first wl_shm at version 1.
    const bool answered = wl_display_roundtrip_queue(display, queue) >= 0;
    wl_registry_destroy(registry);
    wl_proxy_wrapper_destroy(wrapper);
    // The wl_shm moves to the default queue before the private queue is destroyed.
    if (s->shm) wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(s->shm), nullptr);
    wl_event_queue_destroy(queue);
    if (!answered || !s->shm) return nullptr;
    // The global names serve only this choice and are freed after.
    s->budget = wlshm::keepsSmallDamageBudget(s->globals);
    s->globals = {};

    const size_t one = s->stride * size_t(height);
    // The pool size goes over the wire as int32, so three frames must fit. At 4 bytes a pixel,
    // 3840×2160 takes 99,532,800 bytes.
    if (one * kBuffers > size_t(std::numeric_limits<int32_t>::max())) return nullptr;
    const int fd = memfd_create("vistamere-frames", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    s->mapSize = one * kBuffers;
    if (ftruncate(fd, off_t(s->mapSize)) != 0) {
        close(fd);
        return nullptr;
    }
    s->map = mmap(nullptr, s->mapSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (s->map == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    s->pool = wl_shm_create_pool(s->shm, fd, int32_t(s->mapSize));
    close(fd);  // the compositor has its own copy of the descriptor once the request is sent
    static const wl_buffer_listener release = {
        +[](void* data, wl_buffer*) {
            auto* b = static_cast<State::Buffer*>(data);
            b->owner->ring.released(b->index);
            b->owner->submit();
        },
    };
    for (size_t i = 0; i < kBuffers; ++i) {
        State::Buffer& b = s->buffers[i];
        b.owner = s.get();
        b.index = i;
        // Buffer i starts at offset i × one in the single mapping, the same offset its wl_buffer
        // gets in the pool.
        b.data = static_cast<uint8_t*>(s->map) + one * i;
        b.buffer = wl_shm_pool_create_buffer(s->pool, int32_t(one * i), width, height, int32_t(s->stride),
                                             WL_SHM_FORMAT_XRGB8888);
        wl_buffer_add_listener(b.buffer, &release, &b);
    }
    // Sends the pool and buffer requests now rather than at GDK's next flush.
    wl_display_flush(display);
    std::unique_ptr<WaylandPresenter> p(new WaylandPresenter);
    p->s_ = std::move(s);
    return p;
#else
    (void)window, (void)width, (void)height, (void)scale;
    return nullptr;
#endif
}

WaylandPresenter::~WaylandPresenter() = default;

void WaylandPresenter::present(const uint8_t* pixels, size_t bytesPerRow, std::span<const wlshm::Box> boxes,
                               double alpha) {
    State& s = *s_;
    s.pixels = pixels;
    s.bytesPerRow = bytesPerRow;
    // A new alpha changes every pixel, so every buffer and the screen lack the whole frame;
    // otherwise only `boxes` are added.
    if (alpha != s.alpha) {
        s.alpha = alpha;
        s.ring.changedAll();
    } else {
        s.ring.changed(boxes);
    }
    // Commits now, or later from a frame or release callback, which reads `pixels` then; this is
    // why the frame must stay valid.
    s.submit();
}

// GTK's drawing replaced what the screen shows, so every buffer and the screen are taken to lack
// all of the frame.
void WaylandPresenter::repainted() { s_->ring.changedAll(); }

bool WaylandPresenter::current() const { return s_->live(); }
