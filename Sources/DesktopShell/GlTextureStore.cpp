/*
 * Keeps the GL textures for pictures, for smaller resampled copies of pictures and for layers
 * drawn by cg. It uploads each one either to a texture of its own or to a shared atlas page. It
 * finds a picture's entry by the picture's address, checks ownership so a stale entry left at a
 * reused address is rejected, and drops entries once they are unused or their picture is gone.
 * Uploads count into fs.work and fs.textureBytes, and call fs.forget() before binding. Erasing
 * entries either bumps an epoch or clears the recent and seen records that point at them, so no
 * cached pointer outlives its entry. deleteTextures runs while the context is current, then clear
 * forgets the records.
 */
#include "DesktopShell/GlTextureStore.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace glc {

Texture TextureStore::upload(const uint32_t* pixels, int w, int h, GLuint reuse, int oldW, int oldH) {
    fs.forget();
    fs.work.uploads += 1;
    Texture t;
    t.width = w;
    t.height = h;
    // Only an unchanged size can reuse the texture, since glTexSubImage2D cannot resize. Otherwise
    // the old texture is deleted and its oldW × oldH × 4 bytes are taken off. For example, going
    // from 100×50 to 200×50 takes off 20000 bytes and adds 40000. With no reuse, oldW and oldH are
    // 0 and nothing is taken off.
    if (reuse && oldW == w && oldH == h) {
        t.id = reuse;
        glBindTexture(GL_TEXTURE_2D, t.id);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
    } else {
        if (reuse) fs.deleteTexture(reuse);
        fs.textureBytes -= uint64_t(oldW) * uint64_t(oldH) * 4;
        glGenTextures(1, &t.id);
        glBindTexture(GL_TEXTURE_2D, t.id);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
        // With only level 0 allowed, the texture is complete without mipmaps, which the default
        // minifying filter would otherwise require.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        fs.textureBytes += uint64_t(w) * uint64_t(h) * 4;
    }
    t.bytes = uint64_t(w) * uint64_t(h) * 4;
    return t;
}

Texture TextureStore::uploadShared(const uint32_t* pixels, int w, int h) {
    // Pictures wider or taller than kAtlasPicture, or any picture when atlases are off, get a
    // texture of their own.
    if (!atlas || w > kAtlasPicture || h > kAtlasPicture) return upload(pixels, w, h);
    size_t p = 0;
    std::optional<ShelfPacker::Place> at;
    // First fit over the live pages. The loop's increment runs once more after a successful place,
    // hence p -= 1 below.
    for (; p < pages.size() && !at; ++p)
        if (pages[p].id) at = pages[p].packer.place(w, h);
    if (at) {
        p -= 1;
    } else {
        // A page slot whose texture was deleted (id 0) is reused before a new slot is appended,
        // and its packer starts empty.
        p = 0;
        while (p < pages.size() && pages[p].id) ++p;
        if (p == pages.size()) pages.emplace_back();
        Page& page = pages[p];
        page.packer = ShelfPacker(kPageSize, kGutter);
        at = page.packer.place(w, h);
        fs.forget();
        glGenTextures(1, &page.id);
        glBindTexture(GL_TEXTURE_2D, page.id);
        // Cleared once: the gutters stay clear, as places are not reused until the page is empty.
        const std::vector<uint32_t> clear(size_t(kPageSize) * kPageSize, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kPageSize, kPageSize, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                     clear.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        // A page's bytes are counted once, when it is created, and taken off in dropTexture when
        // its last picture leaves.
        fs.textureBytes += uint64_t(kPageSize) * kPageSize * 4;
    }
    Page& page = pages[p];
    fs.forget();
    fs.work.uploads += 1;
    glBindTexture(GL_TEXTURE_2D, page.id);
    glTexSubImage2D(GL_TEXTURE_2D, 0, at->x, at->y, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
    Texture t;
    t.id = page.id;
    t.width = w;
    t.height = h;
    t.page = int(p);
    const float size = float(kPageSize);
    // Normalised place on the page. For example, 64×32 at (256, 0) on a 1024 page gives {0.25, 0,
    // 0.0625, 0.03125}.
    t.rect = {float(at->x) / size, float(at->y) / size, float(w) / size, float(h) / size};
    return t;
}

TextureStore::Picture& TextureStore::pictureEntry(const cg::ImageRef& image) {
    // Most pictures were drawn last frame: a slot by address remembers where their entry is
    // (entries stay put until erased: eviction clears the slots that point at what it erased,
    // any other erasure starts a new epoch).
    Recent& slot = recent[(reinterpret_cast<uintptr_t>(image.get()) >> 4) % recent.size()];
    if (slot.image == image.get() && slot.epoch == pictureEpoch && sameOwner(slot.entry->image, image)) {
        slot.entry->tex.lastUse = fs.frames;
        return *slot.entry;
    }
    auto it = pictures.find(image.get());
    // An entry at its address taken from another picture (an earlier one, since freed) is stale.
    if (it != pictures.end() && !sameOwner(it->second.image, image)) {
        dropTexture(it->second.tex);
        pictures.erase(it);
        pictureEpoch += 1;
        it = pictures.end();
    }
    if (it == pictures.end()) {
        Picture p{image, uploadShared(image->data(), image->pixelWidth(), image->pixelHeight())};
        const int w = image->pixelWidth(), h = image->pixelHeight();
        const uint32_t* px = image->data();
        uint32_t any = 0;
        // ORs every texel of the four edges together. A zero result means the whole border is
        // fully clear, which lets unclipped() skip cutting a magnified picture.
        for (int x = 0; x < w; ++x) any |= px[x] | px[size_t(h - 1) * size_t(w) + size_t(x)];
        for (int y = 0; y < h; ++y) any |= px[size_t(y) * size_t(w)] | px[size_t(y) * size_t(w) + size_t(w - 1)];
        p.tex.clearBorder = any == 0;
        // Only pictures with their own texture of at least kLargePicture bytes are listed
        // (512×512×4 is exactly 1 MiB). The find keeps the list free of duplicates.
        if (p.tex.page < 0 && p.tex.bytes >= kLargePicture && std::find(large.begin(), large.end(), image.get()) == large.end())
            large.push_back(image.get());
        it = pictures.emplace(image.get(), std::move(p)).first;
    }
    it->second.tex.lastUse = fs.frames;
    slot = {image.get(), &it->second, pictureEpoch};
    return it->second;
}

void TextureStore::dropTexture(Texture& t) {
    if (t.page >= 0) {
        Page& page = pages[size_t(t.page)];
        // The packer counts one picture fewer. The page texture is deleted only when that count
        // reaches zero, because places are not reused before then.
        page.packer.release();
        if (page.packer.pictures() == 0 && page.id) {
            fs.deleteTexture(page.id);
            page.id = 0;
            fs.textureBytes -= uint64_t(kPageSize) * kPageSize * 4;
        }
    } else if (t.id) {
        fs.deleteTexture(t.id);
    }
    fs.textureBytes -= t.bytes;
    t = {};
}

template <typename Drop> void TextureStore::erasePictures(Drop&& drop) {
    std::vector<const Picture*> erased;
    for (auto it = pictures.begin(); it != pictures.end();) {
        if (!drop(it->second)) {
            ++it;
            continue;
        }
        dropTexture(it->second.tex);
        erased.push_back(&it->second);
        it = pictures.erase(it);
    }
    // Only what pointed at an erased entry forgets it: a new epoch would send every entry of the
    // tree to the tables again (and drop their resampled copies with it) for one picture gone.
    if (!erased.empty()) {
        // Sorted so each slot's pointer can be looked up with a binary search.
        std::sort(erased.begin(), erased.end());
        auto gone = [&](const Picture* p) { return std::binary_search(erased.begin(), erased.end(), p); };
        for (Recent& slot : recent)
            if (slot.epoch == pictureEpoch && gone(slot.entry)) slot = {};
        for (Seen& s : seen)
            if (s.epoch == pictureEpoch && gone(s.entry)) s = {};
    }
    // Keeps `large` to keys that still name a large picture with its own texture.
    std::erase_if(large, [&](const cg::Image* key) {
        const auto it = pictures.find(key);
        return it == pictures.end() || it->second.tex.page >= 0 || it->second.tex.bytes < kLargePicture;
    });
}

void TextureStore::dropGoneLarge() {
    bool gone = false;
    for (const cg::Image* key : large) {
        const auto it = pictures.find(key);
        // Each frame only reads the short `large` list. A full pass over the map is made only when
        // one of those pictures is gone.
        gone = gone || it == pictures.end() || it->second.image.expired();
    }
    if (gone) erasePictures([](const Picture& p) { return p.image.expired(); });
}

void TextureStore::evict(uint64_t unused) {
    // With unused = 90 and lastUse = 100, the picture is dropped from frame 191 on. Each resampled
    // copy erased bumps resampleEpoch, which invalidates every SeenSmalls record.
    erasePictures([&](const Picture& p) { return p.tex.lastUse + unused < fs.frames || p.image.expired(); });
    for (auto it = resampled.begin(); it != resampled.end();) {
        if (it->second.tex.lastUse + unused >= fs.frames && !it->second.image.expired()) {
            ++it;
            continue;
        }
        dropTexture(it->second.tex);
        it = resampled.erase(it);
        resampleEpoch += 1;
    }
    for (auto it = rasters.begin(); it != rasters.end();) {
        // Rasters have no picture to outlive, so they are dropped by age alone.
        if (it->second.lastUse + unused >= fs.frames) {
            ++it;
            continue;
        }
        it->second.forEachTexture([&](Texture& t) {
            if (t.id) dropTexture(t);
        });
        it = rasters.erase(it);
    }
}

Texture TextureStore::uploadBitmap(const cg::Context& bitmap, GLuint reuse, int oldW, int oldH, bool shared) {
    const int w = bitmap.pixelWidth(), h = bitmap.pixelHeight();
    const auto* pixels = reinterpret_cast<const uint32_t*>(bitmap.data());
    // The row length, in pixels, is bytesPerRow / 4, so padded rows are read in place. It is reset
    // to 0 afterwards so later uploads read tightly packed rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(bitmap.bytesPerRow() / 4));
    Texture t = shared ? uploadShared(pixels, w, h) : upload(pixels, w, h, reuse, oldW, oldH);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return t;
}

Texture* TextureStore::resample(const cg::ImageRef& image, double w, double h, int qx, int qy) {
    const ResampleKey key{image.get(), w, h, qx, qy};
    auto it = resampled.find(key);
    if (it != resampled.end() && !sameOwner(it->second.image, image)) {  // as in picture()
        dropTexture(it->second.tex);
        resampled.erase(it);
        resampleEpoch += 1;
        it = resampled.end();
    }
    if (it == resampled.end()) {
        // The phase is given in quarter pixels: qx = 3 draws at x = 0.75. For w = 10.2 the bitmap
        // is ceil(10.95) + 1 = 12 pixels wide, so the offset and the partly covered column fit.
        const double fx = qx / 4.0, fy = qy / 4.0;
        auto bitmap = cg::Context::makeBitmap(int(std::ceil(fx + w)) + 1, int(std::ceil(fy + h)) + 1);
        if (!bitmap) return nullptr;
        bitmap->drawUnclipped(*image, cg::Rect(fx, fy, w, h), cg::ImageFilter::good);
        // Resampled copies are always offered to an atlas page.
        it = resampled.emplace(key, Resampled{image, uploadBitmap(*bitmap, 0, 0, 0, true)}).first;
    }
    it->second.tex.lastUse = fs.frames;
    return &it->second.tex;
}

// Atlas pictures share their page's name, so they are deleted only through `pages`. The maps still
// hold the names until clear().
void TextureStore::deleteTextures() {
    for (auto& [k, p] : pictures)
        if (p.tex.page < 0) glDeleteTextures(1, &p.tex.id);
    for (auto& [k, r] : rasters)
        r.forEachTexture([](Texture& t) {
            if (t.page < 0 && t.id) glDeleteTextures(1, &t.id);
        });
    for (auto& [k, r] : resampled)
        if (r.tex.page < 0) glDeleteTextures(1, &r.tex.id);
    for (Page& page : pages)
        if (page.id) glDeleteTextures(1, &page.id);
}

void TextureStore::clear() {
    pictures.clear();
    large.clear();
    // New epochs keep the recent and seen records, which point into the cleared maps, from being
    // trusted.
    pictureEpoch += 1;
    resampleEpoch += 1;
    pages.clear();
    rasters.clear();
    resampled.clear();
}

}  // namespace glc
