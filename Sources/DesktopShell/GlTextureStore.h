#pragma once
// The GL compositor's textures: pictures uploaded once (small ones on shared atlas pages), pictures
// resampled smaller by cg, layers drawn by cg, the tables that find them and the eviction that drops
// what the tree no longer draws. Each entry of the tree remembers what it drew last frame, so that a
// frame mostly reads those in order rather than the tables.

#include "DesktopShell/GlFrameState.h"
#include "DesktopShell/ShelfPacker.h"

#include "Animation/Snapshot.h"
#include "Graphics/Context.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace glc {

// Textures kept beyond what the current frame draws are dropped above this, for frames of pw × ph
// device pixels: room for the most one frame holds (two full-screen pictures cross-fading, the icon
// overlay, offscreen targets and full-screen layers drawn by cg: six frames' worth in the winter
// scene), eight frames' worth, and 32 MiB of pictures drawn in turn (flip-books, sprites coming and
// going); never more than 256 MiB. A small screen keeps far less than a fixed bound would let it.
constexpr uint64_t memoryBound(int pw, int ph) {
    return std::min(uint64_t(pw) * uint64_t(ph) * 4 * 8 + (32ull << 20), 256ull << 20);
}
// Pictures with a texture of their own this large (a scene's ground) are looked at every frame: one
// whose picture is gone (the scene left, its cross-fade over) gives its texture back at once rather
// than at the next eviction, a second or more later.
constexpr uint64_t kLargePicture = 1ull << 20;
// Pictures this small share atlas pages of this size, so that a draw call takes many of them.
constexpr int kAtlasPicture = 256;
constexpr int kPageSize = 1024;
// Clear texels around each picture on a page: linear filtering reads one texel past the edge, and
// a picture sampled up to a texel beyond it reads two.
constexpr int kGutter = 2;

struct TextureStore {
    explicit TextureStore(FrameState& state) : fs(state) {}
    TextureStore(const TextureStore&) = delete;
    TextureStore& operator=(const TextureStore&) = delete;

    struct Page {
        GLuint id = 0;  // none: the page is free
        ShelfPacker packer{kPageSize, kGutter};
    };
    struct Picture {
        std::weak_ptr<const cg::Image> image;
        Texture tex;
    };
    // A layer's own drawing, done by cg and uploaded. What it depends on apart from where it lies (the
    // device transform's translation) is kept, to tell when every copy is out of date.
    struct Raster {
        uint64_t version = 0;
        double a = 0, b = 0, c = 0, d = 0;  // the device transform's linear part
        cg::Rect bounds;
        const cg::Image* contents = nullptr;
        const cg::Image* from = nullptr;
        bool inTransition = false;
        double progress = 0;
        bool hasPath = false;
        cg::Path path;
        double lineWidth = 0;
        bool shadow = false;
        ca::Snapshot::Shadow shadowValue;
        bool drawn = false;  // the fields above describe what the textures hold

        // Drawn where the layer lies: at this translation, in this (clipped) box.
        Texture tex;
        IBox box;
        double tx = 0, ty = 0;
        // A layer that moves by translation is drawn once per quarter-pixel phase (qy · 4 + qx) and
        // placed at whole pixels, as still pictures are; box is the copy's, from the whole pixel below
        // the layer's origin.
        struct Phase {
            Texture tex;
            IBox box;
        };
        std::array<Phase, 16> phases;
        // A soft glow that turns or scales is drawn in its own bounds space, `sx` × `sy` pixels a unit,
        // and the GPU places it (drawTurned): drawn again only when its scale outgrows that or falls
        // below a third of it, or when what it draws changes (version, bounds).
        struct Turned {
            Texture tex;
            double sx = 0, sy = 0;
            uint64_t version = 0;
            cg::Rect bounds;
        } turned;
        // Where it lay the frame before. A layer that moved is drawn from its phases until it has
        // lain still for kSettleFrames (motion often pauses a frame or two between steps); one whose
        // linear part changed is drawn turned until that has stayed for kSettleFrames.
        cg::Transform last;
        bool seen = false;
        bool moving = false;
        bool turning = false;
        int still = 0;
        int linearStill = 0;
        uint64_t lastUse = 0;

        template <typename F> void forEachTexture(F&& f) {
            f(tex);
            for (Phase& ph : phases) f(ph.tex);
            f(turned.tex);
        }
    };
    // A still picture drawn smaller, resampled by cg once per quarter-pixel phase and size (as the
    // Cairo back end caches it): cg's area-averaging filter, which mipmaps only approximate.
    struct ResampleKey {
        const cg::Image* image;
        double width, height;
        int phaseX, phaseY;
        friend bool operator==(const ResampleKey&, const ResampleKey&) = default;
    };
    struct ResampleHash {
        size_t operator()(const ResampleKey& k) const {
            uint64_t h = reinterpret_cast<uintptr_t>(k.image);
            auto mix = [&](uint64_t v) { h = (h ^ v) * 0x100000001B3ull; };
            mix(std::hash<double>{}(k.width));
            mix(std::hash<double>{}(k.height));
            mix(uint64_t(k.phaseX) << 8 | uint64_t(k.phaseY) << 16);
            return size_t(h);
        }
    };
    struct Resampled {
        std::weak_ptr<const cg::Image> image;
        Texture tex;
    };
    FrameState& fs;
    // Whether small pictures share atlas pages. A software renderer (only ever forced) keeps a texture
    // per picture: what binds cost it is little next to its rasterising.
    bool atlas = true;
    std::unordered_map<const cg::Image*, Picture> pictures;
    std::vector<const cg::Image*> large;  // the keys of large pictures (kLargePicture) in `pictures`
    struct Recent {
        const cg::Image* image = nullptr;
        Picture* entry = nullptr;
        uint64_t epoch = 0;
    };
    std::array<Recent, 2048> recent;
    uint64_t pictureEpoch = 1;  // slots of an earlier epoch may point at erased entries
    uint64_t resampleEpoch = 1;  // the same for resampled pictures
    // What the entry at each index of the snapshot drew last frame, with copies of its textures: the
    // tree mostly draws the same pictures in the same order, and these are read in that order, where
    // the maps' entries lie anywhere (a frame would wait for memory on each of them).
    // Entries keep copies of what they draw and when they last drew it: the textures' own records lie
    // all over the heap, and reading or marking each of them every frame waited on memory. Their uses
    // reach them only before an eviction (noteUses).
    struct Seen {
        const cg::Image* image = nullptr;
        std::weak_ptr<const cg::Image> owner;
        uint64_t epoch = 0;
        Picture* entry = nullptr;  // in `pictures`
        uint64_t used = 0;         // the last frame that drew it
        Texture tex;
    };
    // The resampled copies an entry drew at one size, by quarter-pixel phase (qy · 4 + qx): a moving
    // picture goes through them all. Apart from Seen, which every picture reads, so that those stay
    // close together.
    struct SeenSmalls {
        double width = 0, height = 0;
        uint64_t resampledEpoch = 0;
        struct Small {
            Texture* entry = nullptr;  // in `resampled`; none: not drawn at this phase yet
            uint64_t used = 0;
            Texture tex;
        };
        // Which phases have an entry, beside the fields every look reads: a picture that changes every
        // frame drops its copies every frame, and looking at each entry would read all sixteen.
        uint16_t held = 0;
        std::array<Small, 16> smalls{};
        bool has(size_t phase) const { return held >> phase & 1; }
        void set(size_t phase, Texture* entry) {
            smalls[phase].entry = entry;
            held = uint16_t(held | 1u << phase);
        }
        void drop() {
            for (uint32_t h = held; h; h &= h - 1) smalls[size_t(std::countr_zero(h))].entry = nullptr;
            held = 0;
        }
    };
    std::vector<Seen> seen;
    std::vector<SeenSmalls> seenSmalls;  // by entry, as `seen`
    std::vector<Page> pages;
    std::unordered_map<uint64_t, Raster> rasters;
    std::unordered_map<ResampleKey, Resampled, ResampleHash> resampled;

    // Deletes every texture (the context is current).
    void deleteTextures();
    // Forgets every texture (after deleteTextures, or with the context gone).
    void clear();

    // A picture's pixels as a texture of its own (`reuse`d where its size is unchanged).
    Texture upload(const uint32_t* pixels, int w, int h, GLuint reuse = 0, int oldW = 0, int oldH = 0);
    // A small picture goes to an atlas page with room for it (a new page when none has), a larger one
    // to a texture of its own.
    Texture uploadShared(const uint32_t* pixels, int w, int h);
    // cg's bitmap as a texture, its top row first as with pictures (no copy: rows are read at the
    // bitmap's stride). `shared`: on an atlas page where it fits.
    Texture uploadBitmap(const cg::Context& bitmap, GLuint reuse = 0, int oldW = 0, int oldH = 0, bool shared = false);
    void dropTexture(Texture& t);

    // Whether `kept` was taken from `image` (or a copy of it), without reading the shared count: the
    // count lives beside the picture, a cache line a frame need not read. While `kept` exists its
    // control block cannot be reused, so a live picture with the same one is the same picture.
    static bool sameOwner(const std::weak_ptr<const cg::Image>& kept, const cg::ImageRef& image) {
        return !kept.owner_before(image) && !image.owner_before(kept);
    }
    Texture& picture(const cg::ImageRef& image) { return pictureEntry(image).tex; }
    Picture& pictureEntry(const cg::ImageRef& image);
    // The picture drawn smaller, w × h at quarter-pixel phase (qx, qy), or null when cg cannot draw it.
    Texture* resample(const cg::ImageRef& image, double w, double h, int qx, int qy);

    // The picture of the entry at `index` (of `entries` in the snapshot), from what it drew last frame
    // when that is still it.
    Texture& pictureOf(size_t index, const cg::ImageRef& image, size_t entries) {
        if (seen.size() <= index) {
            seen.resize(entries);
            seenSmalls.resize(seen.size());
        }
        Seen& s = seen[index];
        if (s.image == image.get() && s.epoch == pictureEpoch && sameOwner(s.owner, image)) {
            s.used = fs.frames;
            return s.tex;
        }
        noteUses(index);
        fs.work.lookups += 1;
        Picture& entry = pictureEntry(image);
        s.image = image.get();
        s.owner = image;
        s.epoch = pictureEpoch;
        s.entry = &entry;
        s.used = fs.frames;
        s.tex = entry.tex;
        seenSmalls[index].drop();
        return s.tex;
    }
    // The entries' uses since the last call, marked on the textures they drew, which eviction reads.
    // Only entries of the current epochs point at textures that still exist.
    void noteUses() {
        for (size_t i = 0; i < seen.size(); ++i) noteUses(i);
    }
    void noteUses(size_t index, bool own = true) {
        const Seen& s = seen[index];
        if (own && s.entry && s.epoch == pictureEpoch) s.entry->tex.lastUse = std::max(s.entry->tex.lastUse, s.used);
        const SeenSmalls& r = seenSmalls[index];
        if (r.resampledEpoch != resampleEpoch) return;
        for (uint32_t h = r.held; h; h &= h - 1) {
            const SeenSmalls::Small& small = r.smalls[size_t(std::countr_zero(h))];
            small.entry->lastUse = std::max(small.entry->lastUse, small.used);
        }
    }

    // resample() for the entry whose picture pictureOf() just gave.
    const Texture* resampledOf(size_t index, const cg::ImageRef& image, double w, double h, int qx, int qy) {
        SeenSmalls& s = seenSmalls[index];
        if (s.resampledEpoch != resampleEpoch || s.width != w || s.height != h) {
            noteUses(index, false);
            s.drop();
            s.width = w;
            s.height = h;
            s.resampledEpoch = resampleEpoch;
        }
        const size_t phase = size_t(qy * 4 + qx);
        if (s.has(phase)) {
            SeenSmalls::Small& small = s.smalls[phase];
            small.used = fs.frames;
            return &small.tex;
        }
        fs.work.lookups += 1;
        Texture* got = resample(image, w, h, qx, qy);
        if (!got) return nullptr;
        // resample() may have dropped a stale copy, which ends every entry's pointers.
        if (s.resampledEpoch != resampleEpoch) {
            s.drop();
            s.resampledEpoch = resampleEpoch;
        }
        s.set(phase, got);
        SeenSmalls::Small& small = s.smalls[phase];
        small.used = fs.frames;
        small.tex = *got;
        return &small.tex;
    }

    // Textures of pictures and layers the tree has not drawn for `unused` frames.
    void evict(uint64_t unused = 90);
    // The textures of large pictures that are gone.
    void dropGoneLarge();
    // Erases the pictures `drop` picks, and every record that points at them.
    template <typename Drop> void erasePictures(Drop&& drop);
};

}  // namespace glc
