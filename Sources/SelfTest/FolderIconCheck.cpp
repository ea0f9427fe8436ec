/*
 * Tests the folder icon back end on a real file system. It finds a scratch directory whose file
 * system keeps user extended attributes and fills it with sample folders. Some folders get an
 * icon, emblems or a named icon of their own before any sync. Then it runs a sequence of scene
 * syncs, checking after each one which folders carry a painted icon and marker and which keep what
 * they had. Icons and markers are read back through the same back end and attribute reader the
 * sync uses, so each check compares what was really stored. The first failed check prints its
 * reason, removes the scratch directory through the shared scratch slot and aborts.
 */
#include "SelfTest/FolderIconCheck.h"

#include "FolderIcons/FolderIcons.h"
#include "FolderIcons/GioFolderBackend.h"
#include "Files/UserDirs.h"
#include "Graphics/Context.h"
#include "SelfTest/Check.h"

#include <gio/gio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace SelfTest {
namespace {

namespace fs = std::filesystem;
using FolderIcons::Bytes;

// Written and removed straight away, only to learn whether a parent's file system accepts user
// extended attributes.
constexpr const char* kProbe = "user.app.vistamere.probe";

// A folder's icon: absent when it has none; the bytes its custom-icon reference points to otherwise.
std::optional<Bytes> iconOf(FolderIcons::GioFolderBackend& backend, const fs::path& folder) {
    const auto meta = backend.metadata(folder);
    check(!meta.failedToRead(), "folder icons: " + (meta.error ? meta.error->reason : folder.string()));
    // No custom-icon reference reads as an empty optional, which is what the "left without an
    // icon" checks compare against.
    if (!meta.value->customIcon) return std::nullopt;
    const auto bytes = backend.iconBytes(*meta.value->customIcon);
    check(!bytes.failedToRead(), "folder icons: " + (bytes.error ? bytes.error->reason : *meta.value->customIcon));
    // A reference whose bytes read without error but come back absent gives empty bytes, not an
    // empty optional, so it still counts as having an icon.
    return bytes.value ? *bytes.value : Bytes{};
}

std::string marker(const fs::path& folder) {
    const auto found = FolderIcons::attribute(folder.string(), FolderIcons::markerName);
    check(!found.failedToRead(), "folder icons: reading the marker of " + folder.string());
    // An absent marker reads as the empty string, so "no marker" checks compare against "".
    return found.value ? std::string(found.value->begin(), found.value->end()) : "";
}

// Sets (or with no values, removes) one gvfs metadata key: a string, or a list of strings.
bool setMetadata(const fs::path& path, const char* key, const std::vector<std::string>& values, std::string& why) {
    g_autoptr(GFile) file = g_file_new_for_path(path.c_str());
    g_autoptr(GError) error = nullptr;
    bool ok;
    // With no values the key is unset by writing it with the invalid type; one value is stored as
    // a plain string, two or more as a string list.
    if (values.empty()) {
        ok = g_file_set_attribute(file, key, G_FILE_ATTRIBUTE_TYPE_INVALID, nullptr, G_FILE_QUERY_INFO_NONE, nullptr, &error);
    } else if (values.size() == 1) {
        ok = g_file_set_attribute_string(file, key, values[0].c_str(), G_FILE_QUERY_INFO_NONE, nullptr, &error);
    } else {
        // GIO wants a null-terminated array of char pointers; the pointers borrow from `values`,
        // which outlives the call.
        std::vector<char*> list;
        for (const std::string& v : values) list.push_back(const_cast<char*>(v.c_str()));
        list.push_back(nullptr);
        ok = g_file_set_attribute(file, key, G_FILE_ATTRIBUTE_TYPE_STRINGV, list.data(), G_FILE_QUERY_INFO_NONE,
                                  nullptr, &error);
    }
    // `why` is only overwritten when GIO reports an error, so after a success it still holds
    // whatever it held before.
    if (error) why = error->message;
    return ok;
}

FolderIcons::IconFile pinkIcon() {
    // 64 x 64 pixels at scale 2 is the 32 x 32 point canvas filled below, so the icon is one flat
    // colour edge to edge.
    auto ctx = cg::Context::makeBitmap(64, 64, 2);
    check(ctx != nullptr, "folder icons: a 32 x 32 point bitmap for the custom icon");
    ctx->setFillColor(cg::Color::rgb(0xFF2D55));
    ctx->fill(cg::Rect(0, 0, 32, 32));
    const auto image = ctx->makeImage();
    check(image != nullptr, "folder icons: the custom icon's picture");
    FolderIcons::IconFile icon{"selftest-pink", image->pngData(9)};
    // Without this check, the later comparison against pink.png could pass on two empty byte
    // strings.
    check(!icon.png.empty(), "folder icons: the custom icon's PNG");
    return icon;
}

fs::path cacheDirectory() { return fs::path(user_dirs::orNone(user_dirs::cache())); }

}  // namespace

std::optional<fs::path> scratchDirectory(const std::vector<fs::path>& parents, const std::string& name,
                                         std::string& why) {
    // Reasons from each failing parent are appended and joined by "; ", for example "making A:
    // reason; B keeps no user extended attributes (reason)".
    why.clear();
    for (const fs::path& parent : parents) {
        const fs::path dir = parent / name;
        std::error_code ec;
        fs::remove_all(dir, ec);  // left over by an earlier process of the same id
        fs::create_directories(dir, ec);
        // `ec` is reset by create_directories, so a failed cleanup of a leftover does not count;
        // only a failure to create does.
        if (ec) {
            why += (why.empty() ? "" : "; ") + ("making " + dir.string() + ": " + ec.message());
            continue;
        }
        // A directory can be made on a file system that still refuses user attributes, so only
        // this probe decides whether a parent is usable.
        if (::setxattr(dir.c_str(), kProbe, "1", 1, 0) == 0) {
            ::removexattr(dir.c_str(), kProbe);
            return dir;
        }
        // errno is read right after setxattr, before building strings or removing the directory
        // can change it.
        const int error = errno;
        why += (why.empty() ? "" : "; ") + parent.string() + " keeps no user extended attributes (" +
               std::strerror(error) + ")";
        // The directory on an unusable parent is removed before the next parent is tried, so only
        // the returned directory is left behind.
        fs::remove_all(dir, ec);
    }
    return std::nullopt;
}

void folderIcons() {
    // The process id keeps concurrent runs apart and lets a later process with the same id clear
    // its leftover.
    const std::string name = "vistamere-selftest-" + std::to_string(::getpid());
    std::error_code ec;
    std::vector<fs::path> parents;
    // The temporary directory is tried first and skipped when it can't be found; the cache
    // directory is always tried second.
    const fs::path temp = fs::temp_directory_path(ec);
    if (!ec) parents.push_back(temp);
    parents.push_back(cacheDirectory());
    std::string why;
    const auto scratch = scratchDirectory(parents, name, why);
    check(scratch.has_value(), "folder icons: no scratch directory: " + why);
    const fs::path dir = *scratch;
    // From here on, the directory is removed on every way out: a normal return, an exception or a
    // failed check.
    const ScratchInUse removedOnEveryExit(dir);
    // The checks below expect syncs to paint only "plain". "Thing.app" and "repo" stay bare, like
    // "tagged" and "emoji", which already carry decoration.
    for (const char* folder : {"plain", "custom", "tagged", "emoji", "Thing.app", "repo/.git"}) {
        fs::create_directories(dir / folder, ec);
        check(!ec, "folder icons: making " + (dir / folder).string() + ": " + ec.message());
    }

    // Icon files go into a hidden folder of the scratch directory, which the passes skip.
    FolderIcons::GioFolderBackend backend(dir / ".icons");
    // A failed probe fails the check, so the test cannot pass on a machine where the back end
    // cannot work.
    const auto probed = backend.probe(dir);
    check(probed.ok(), "folder icons: " + (probed ? std::string() : probed.error().reason));

    const FolderIcons::IconFile pink = pinkIcon();
    const auto customSet = backend.setIcon(dir / "custom", pink);
    check(customSet.ok(), "folder icons: giving custom its own icon: " + (customSet ? "" : customSet.error().reason));
    check(setMetadata(dir / "tagged", "metadata::emblems", {"emblem-important", "emblem-favorite"}, why),
          "folder icons: giving tagged emblems: " + why);
    check(setMetadata(dir / "emoji", "metadata::custom-icon-name", {"x"}, why),
          "folder icons: giving emoji a named icon: " + why);
    // The bytes of custom's own icon are kept so every later sync can be checked against them.
    const auto custom = iconOf(backend, dir / "custom");
    check(custom && *custom == pink.png, "folder icons: custom carries its own icon");

    auto sync = [&](std::optional<SceneKind> scene) {
        const std::string label = scene ? std::string(scene_kind::rawValue(*scene)) : "no scene";
        const auto synced = FolderIcons::sync(backend, dir, scene);
        check(synced.ok(), "folder icons: sync with " + label + ": " + (synced ? "" : synced.error().reason));
    };

    sync(SceneKind::winter);
    const auto winter = iconOf(backend, dir / "plain");
    check(winter && !winter->empty(), "folder icons: winter: plain has an icon");
    // The expected marker is "winter.2 " followed by the digest of the very bytes painted on
    // plain.
    check(marker(dir / "plain") == "winter.2 " + FolderIcons::digest(*winter), "folder icons: winter: plain's marker");
    check(iconOf(backend, dir / "custom") == custom, "folder icons: winter: custom's own icon unchanged");
    for (const char* folder : {"tagged", "emoji", "Thing.app", "repo"})
        check(!iconOf(backend, dir / folder) && marker(dir / folder).empty(),
              std::string("folder icons: winter: ") + folder + " left without an icon");

    sync(SceneKind::winter);
    // A second sync with the same scene must leave plain's icon bytes unchanged.
    check(iconOf(backend, dir / "plain") == winter, "folder icons: winter again: plain's icon identical");

    sync(SceneKind::city);
    const auto city = iconOf(backend, dir / "plain");
    // Comparing the optionals requires the city bytes to differ from the winter bytes, not merely
    // to be present.
    check(city && !city->empty() && city != winter, "folder icons: city: plain has a different icon");

    sync(std::nullopt);
    check(!iconOf(backend, dir / "plain") && marker(dir / "plain").empty(),
          "folder icons: no scene: plain has neither icon nor marker");
    check(iconOf(backend, dir / "custom") == custom, "folder icons: no scene: custom's own icon unchanged");

    // Reef paints plain, then pink is set over that icon through the back end, the way a user
    // would give it one. The later syncs to sea and to no scene must both leave it in place.
    sync(SceneKind::reef);
    const auto mineSet = backend.setIcon(dir / "plain", pink);
    check(mineSet.ok(), "folder icons: giving plain an icon of its own: " + (mineSet ? "" : mineSet.error().reason));
    const auto mine = iconOf(backend, dir / "plain");
    check(mine.has_value(), "folder icons: reef: plain carries the icon given to it");
    sync(SceneKind::sea);
    sync(std::nullopt);
    check(iconOf(backend, dir / "plain") == mine, "folder icons: sea, then no scene: plain keeps the icon given to it");

    // Success is printed before the cleanup, so the cleanup's results can never fail the check.
    std::printf("folder icons ok\n");
    std::fflush(stdout);

    // Leave no metadata about the removed folders behind in the user's metadata store.
    for (const char* folder : {"plain", "custom"}) (void)backend.removeIcon(dir / folder);
    setMetadata(dir / "tagged", "metadata::emblems", {}, why);
    setMetadata(dir / "emoji", "metadata::custom-icon-name", {}, why);
}

}  // namespace SelfTest
