/*
 * Chooses the wallpaper back end for a session and holds helpers the back ends share. These are a
 * key-file store of the user's values, the joining of several monitors' stills into one picture,
 * and the writing and removal of still files. forSession maps the session's wallpaper kind to a
 * back end, falling back to a GSettings StillWallpaper. restoreLeftovers makes each back end whose
 * state file exists.
 */
#include "DesktopShell/Wallpaper.h"

#include "DesktopShell/PcmanfmWallpaper.h"
#include "DesktopShell/PlasmaWallpaper.h"
#include "DesktopShell/StillWallpaper.h"
#include "DesktopShell/XfceWallpaper.h"
#include "Desktops/Desktops.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

namespace {

// Present values go to group "saved". Keys whose value was absent go to "absent" with an empty
// string, so the two stay apart on reload.
constexpr const char* kValues = "saved";
constexpr const char* kAbsent = "absent";

}  // namespace

std::unique_ptr<Wallpaper> Wallpaper::forSession(const Session& session, const std::string& stateDir,
                                                 const std::string& pictureDir) {
    using Kind = desktops::WallpaperKind;
    const Kind kind = desktops::wallpaperFor(session.manager, session.currentDesktop);
    switch (kind) {
        case Kind::xfconf: return XfceWallpaper::make(stateDir, pictureDir);
        case Kind::pcmanfm:
        case Kind::pcmanfmQt: {
            // The program whose profile holds it.
            const std::string program(desktops::byWallpaper(kind)->programs.front());
            return PcmanfmWallpaper::make(program, session.managerArguments, stateDir, pictureDir);
        }
        case Kind::plasma: return PlasmaWallpaper::make(stateDir, pictureDir);
        // These kinds settle on a StillWallpaper, whose schema targetFor picks.
        case Kind::session:
        case Kind::gnome:
        case Kind::cinnamon:
        case Kind::mate: break;
    }
    return StillWallpaper::make(StillWallpaper::targetFor(session.manager, session.currentDesktop), stateDir,
                                pictureDir);
}

void Wallpaper::restoreLeftovers(const std::string& stateDir, const std::string& pictureDir) {
    // A state directory that cannot be looked into (a symlink loop, no permission) holds nothing we can use.
    const auto left = [&](const std::string& name) {
        std::error_code ec;
        return std::filesystem::exists(stateDir + "/wallpaper-" + name + ".ini", ec);
    };
    // Each back end gives back what it finds when it is made.
    for (const StillWallpaper::Target* t :
         {&StillWallpaper::gnome(), &StillWallpaper::cinnamon(), &StillWallpaper::mate()})
        if (left(t->schema)) StillWallpaper::make(*t, stateDir, pictureDir);
    if (left("xfconf")) XfceWallpaper::make(stateDir, pictureDir);
    if (left("plasma")) PlasmaWallpaper::make(stateDir, pictureDir);
}

bool Wallpaper::saveValues(const std::string& file, const Values& values) {
    GKeyFile* kf = g_key_file_new();
    for (const auto& [name, value] : values)
        g_key_file_set_string(kf, value ? kValues : kAbsent, name.c_str(), value ? value->c_str() : "");
    std::error_code ec;
    // Directory errors are ignored here; a missing directory then shows up as the save failing.
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
    GError* error = nullptr;
    const bool saved = g_key_file_save_to_file(kf, file.c_str(), &error);
    if (!saved) {
        std::fprintf(stderr, "vistamere: cannot keep the wallpaper setting in %s: %s\n", file.c_str(),
                     error ? error->message : "unknown error");
        g_clear_error(&error);
    }
    g_key_file_free(kf);
    return saved;
}

std::optional<Wallpaper::Values> Wallpaper::loadValues(const std::string& file) {
    GKeyFile* kf = g_key_file_new();
    std::optional<Values> out;
    // A missing or unreadable file gives nullopt, and a readable one with no keys gives an empty
    // list. Saved keys come back before absent ones, not in their saved order.
    if (g_key_file_load_from_file(kf, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
        out.emplace();
        for (const char* group : {kValues, kAbsent}) {
            gchar** keys = g_key_file_get_keys(kf, group, nullptr, nullptr);
            for (gchar** k = keys; k && *k; ++k) {
                // Comparing the pointers works because group is always one of the two constants.
                if (group == kAbsent) {
                    out->emplace_back(*k, std::nullopt);
                    continue;
                }
                gchar* v = g_key_file_get_string(kf, group, *k, nullptr);
                out->emplace_back(*k, std::string(v ? v : ""));
                g_free(v);
            }
            g_strfreev(keys);
        }
    }
    g_key_file_free(kf);
    return out;
}

void Wallpaper::forgetValues(const std::string& file) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
}

cg::ImageRef Wallpaper::span(const std::vector<Still>& stills) {
    int width = 0, height = 0;
    // The span covers every still at non-negative coordinates. E.g. two 1920 × 1080 stills at (0,
    // 0) and (1920, 0) give 3840 × 1080.
    for (const Still& s : stills)
        if (s.image && s.x >= 0 && s.y >= 0) {
            width = std::max(width, s.x + s.image->pixelWidth());
            height = std::max(height, s.y + s.image->pixelHeight());
        }
    if (width == 0 || height == 0) return nullptr;
    // Pixels that no still covers stay opaque black.
    std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0xFF000000u);
    for (const Still& s : stills) {
        if (!s.image || s.x < 0 || s.y < 0) continue;
        const int w = s.image->pixelWidth();
        for (int row = 0; row < s.image->pixelHeight(); ++row)
            std::copy_n(s.image->data() + size_t(row) * size_t(w), w,
                        pixels.begin() + ptrdiff_t((size_t(s.y + row) * size_t(width)) + size_t(s.x)));
    }
    return cg::Image::fromARGB32(width, height, std::move(pixels));
}

std::string Wallpaper::writeStill(const std::string& dir, const std::string& name, const cg::ImageRef& image) {
    if (!image) return {};
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    static std::map<std::string, unsigned> serials;
    // The serial counts calls per directory and name, so files alternate: the first call writes
    // name-1.png, the second name-0.png, the third name-1.png again.
    const std::string file = dir + "/" + name + "-" + std::to_string(++serials[dir + "/" + name] % 2) + ".png";
    if (!image->writePNG(file)) {
        std::fprintf(stderr, "vistamere: cannot write the desktop still %s\n", file.c_str());
        return {};
    }
    return file;
}

void Wallpaper::removeStills(const std::string& dir) {
    std::error_code ec;
    std::vector<std::filesystem::path> stills;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        const std::string n = e.path().filename().string();
        // Only files named desktop-still*.png are removed; stills written under other names are
        // left.
        if (n.rfind("desktop-still", 0) == 0 && n.size() > 4 && n.compare(n.size() - 4, 4, ".png") == 0)
            stills.push_back(e.path());
    }
    // Paths are collected first, so removing files does not disturb the directory iteration.
    for (const auto& p : stills) std::filesystem::remove(p, ec);
}
