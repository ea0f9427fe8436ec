// The real back end on gvfs and extended attributes. ctest runs these under a session bus of their own,
// with HOME and the XDG directories in a scratch directory (Tests/FolderIcons/CMakeLists.txt); they refuse
// to run against a real home.

#include <gtest/gtest.h>

#include "FolderIcons/FolderIcons.h"
#include "FolderIcons/GioFolderBackend.h"
#include "Graphics/Context.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "Files/WithoutFileOverrides.h"

namespace {

namespace fs = std::filesystem;
using FolderIcons::Bytes;

// Returns HOME only when its parent directory's name starts with "gio-"; anything else gives an
// empty path, which every test asserts against before it touches files. For example,
// HOME=/tmp/gio-x1/home passes because its parent is "gio-x1", while /home/someone fails because
// its parent is "home". An unset HOME becomes "", whose parent's name is empty, so it fails too.
fs::path scratchHome() {
    const char* home = std::getenv("HOME");
    const fs::path path = home ? home : "";
    // Only the scratch home ctest makes; never the user's.
    if (path.parent_path().filename().string().rfind("gio-", 0) != 0) return {};
    return path;
}

// Writes gvfs metadata through GIO: a single value goes in as a plain string attribute, and two or
// more go in as a string vector. A failed write is a non-fatal expectation failure that carries
// GLib's message, so the test goes on.
void setMetadata(const fs::path& path, const char* key, const std::vector<std::string>& values) {
    GFile* f = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    bool ok;
    if (values.size() == 1) {
        ok = g_file_set_attribute_string(f, key, values[0].c_str(), G_FILE_QUERY_INFO_NONE, nullptr, &error);
    } else {
        // The const_cast only satisfies the char** the API takes. The strings belong to `values`,
        // which outlives the call.
        std::vector<char*> list;
        for (const std::string& v : values) list.push_back(const_cast<char*>(v.c_str()));
        // G_FILE_ATTRIBUTE_TYPE_STRINGV needs a NULL-terminated array; without this entry the
        // reader would run past the end.
        list.push_back(nullptr);
        ok = g_file_set_attribute(f, key, G_FILE_ATTRIBUTE_TYPE_STRINGV, list.data(), G_FILE_QUERY_INFO_NONE, nullptr, &error);
    }
    g_object_unref(f);
    EXPECT_TRUE(ok) << (error ? error->message : "");
    if (error) g_error_free(error);
}

// Gives nullopt when the query fails or the folder has no custom-icon key, and the stored URI
// string otherwise.
std::optional<std::string> customIcon(const fs::path& path) {
    GFile* f = g_file_new_for_path(path.c_str());
    GFileInfo* info = g_file_query_info(f, "metadata::custom-icon", G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    g_object_unref(f);
    std::optional<std::string> uri;
    if (info && g_file_info_has_attribute(info, "metadata::custom-icon"))
        uri = g_file_info_get_attribute_string(info, "metadata::custom-icon");
    if (info) g_object_unref(info);
    return uri;
}

// The folder's icon bytes, as the marker's digest covers them.
std::optional<Bytes> fork(const fs::path& path) {
    // There are three outcomes, and callers tell them apart: nullopt when the folder has no custom
    // icon; an empty Bytes when the URI is not a local file or can't be read; otherwise the icon
    // file's contents. Tests that check `!empty()` rely on the middle case being distinct.
    const auto uri = customIcon(path);
    if (!uri) return std::nullopt;
    gchar* name = g_filename_from_uri(uri->c_str(), nullptr, nullptr);
    gchar* bytes = nullptr;
    gsize length = 0;
    const bool ok = name && g_file_get_contents(name, &bytes, &length, nullptr);
    g_free(name);
    if (!ok) return Bytes{};
    Bytes out(bytes, bytes + length);
    g_free(bytes);
    return out;
}

// Shows an absent marker as "-" so that mismatches print readably. A failed read is flagged as a
// non-fatal failure instead of passing as "absent".
std::string marker(const fs::path& path) {
    const auto found = FolderIcons::attribute(path.string(), FolderIcons::markerName);
    EXPECT_FALSE(found.failedToRead());
    return found.value ? std::string(found.value->begin(), found.value->end()) : "-";
}

TEST(GioBackend, PaintsRepaintsAndPutsBackTheSelfTestFolders) {
    const fs::path home = scratchHome();
    ASSERT_FALSE(home.empty()) << "run through ctest: it makes a scratch HOME and session bus";
    const fs::path dir = home / ("vistamere-selftest-" + std::to_string(::getpid()));
    // "repo/.git" creates both repo and repo/.git; the test later expects "repo" itself to stay
    // unpainted.
    for (const char* name : {"plain", "custom", "tagged", "emoji", "Thing.app", "repo/.git"})
        fs::create_directories(dir / name);
    FolderIcons::GioFolderBackend backend(FolderIcons::GioFolderBackend::defaultIconDirectory());
    // The icon store must land in the scratch directory beside HOME, never under a real data
    // directory.
    ASSERT_EQ(FolderIcons::GioFolderBackend::defaultIconDirectory(), home.parent_path() / "data/vistamere/folder-icons");

    // A 64×64 bitmap at scale 2 with only its top-left quarter filled pink. It serves as the
    // user's own icon, whose bytes must survive every pass.
    auto pink = cg::Context::makeBitmap(64, 64, 2);
    pink->setFillColor(cg::Color::rgb(0xFF2D55));
    pink->fill(cg::Rect(0, 0, 32, 32));
    ASSERT_TRUE(pink->makeImage()->writePNG((home / "pink.png").string()));
    const std::string pinkUri = "file://" + (home / "pink.png").string();
    setMetadata(dir / "custom", "metadata::custom-icon", {pinkUri});
    setMetadata(dir / "tagged", "metadata::emblems", {"emblem-important", "emblem-new"});
    setMetadata(dir / "emoji", "metadata::custom-icon-name", {"x"});
    // The bytes are captured before any pass, so each later comparison shows the user's icon was
    // never rewritten.
    const auto customFork = fork(dir / "custom");
    ASSERT_TRUE(customFork && !customFork->empty());

    // An ASSERT inside this lambda returns from the lambda only, so a failed pass stops nothing
    // else and the expectations that follow report what went wrong.
    auto sync = [&](std::optional<SceneKind> scene) {
        const auto synced = FolderIcons::sync(backend, dir, scene);
        ASSERT_TRUE(synced) << synced.error().reason;
    };
    sync(SceneKind::winter);
    const auto winter = fork(dir / "plain");
    ASSERT_TRUE(winter && !winter->empty());
    // The marker is the scene name, ".2", a space and the digest of exactly the icon bytes
    // written, so a later pass can tell its own icon from the user's.
    EXPECT_EQ(marker(dir / "plain"), "winter.2 " + FolderIcons::digest(*winter));
    EXPECT_EQ(fork(dir / "custom"), customFork);
    // The folders with emblems, an icon name, an ".app" suffix, or a .git inside get neither an
    // icon nor a marker.
    for (const char* name : {"tagged", "emoji", "Thing.app", "repo"}) {
        EXPECT_FALSE(fork(dir / name)) << name;
        EXPECT_EQ(marker(dir / name), "-") << name;
    }
    EXPECT_EQ(marker(dir / "custom"), "-");

    // A second pass with the same scene leaves the same bytes and marker.
    sync(SceneKind::winter);
    EXPECT_EQ(fork(dir / "plain"), winter);
    EXPECT_EQ(marker(dir / "plain"), "winter.2 " + FolderIcons::digest(*winter));

    // Changing the scene replaces the icon, and the marker follows the new bytes.
    sync(SceneKind::city);
    const auto city = fork(dir / "plain");
    ASSERT_TRUE(city);
    EXPECT_NE(city, winter);
    EXPECT_EQ(marker(dir / "plain"), "city.2 " + FolderIcons::digest(*city));

    // With no scene, our icon and marker come off while the user's custom icon stays.
    sync(std::nullopt);
    EXPECT_FALSE(fork(dir / "plain"));
    EXPECT_EQ(marker(dir / "plain"), "-");
    EXPECT_EQ(fork(dir / "custom"), customFork);

    sync(SceneKind::reef);
    // The user puts their own icon over ours between passes. From then on the folder counts as
    // theirs, so neither the sea pass nor the removal may touch it.
    setMetadata(dir / "plain", "metadata::custom-icon", {pinkUri});
    const auto mine = fork(dir / "plain");
    sync(SceneKind::sea);
    sync(std::nullopt);
    EXPECT_EQ(fork(dir / "plain"), mine);
    // `mine` equals `customFork` because both folders point at the same pink file.
    EXPECT_EQ(fork(dir / "plain"), customFork);
    EXPECT_EQ(fork(dir / "custom"), customFork);

    // The icon store deleted by hand: its icons are still known as ours and come off.
    fs::create_directories(dir / "later");
    sync(SceneKind::pond);
    ASSERT_TRUE(customIcon(dir / "later"));
    // Deletes the whole default icon store, so the custom-icon URI on "later" now points at a
    // missing file.
    fs::remove_all(FolderIcons::GioFolderBackend::defaultIconDirectory());
    sync(std::nullopt);
    EXPECT_FALSE(customIcon(dir / "later"));
    EXPECT_EQ(marker(dir / "later"), "-");
    fs::remove_all(dir);
}

// A folder decorated outside gvfs metadata counts as decorated in these cases: a `.directory` key
// file with Icon= in its [Desktop Entry] group, or non-blank user.xdg.tags. Such folders are left
// alone. A `.directory` without Icon, a file that is not a valid key file, or tags of only
// whitespace don't count, and those folders get painted.
TEST(GioBackend, DecorationsKeptOutsideTheMetadataAreTheUsers) {
    const fs::path home = scratchHome();
    ASSERT_FALSE(home.empty()) << "run through ctest: it makes a scratch HOME and session bus";
    const fs::path dir = home / "Desktop";
    struct Folder {
        const char* name;
        const char* directoryFile;  // contents of its .directory, if any
        const char* tags;           // user.xdg.tags, if any
        bool painted;
    };
    const std::vector<Folder> folders = {
        {"kde-icon", "[Desktop Entry]\nIcon=folder-red\n", nullptr, false},
        {"kde-named", "[Desktop Entry]\nName=Work\n", nullptr, true},
        {"not-a-key-file", "Icon=folder-red without a group\n", nullptr, true},
        {"tagged", nullptr, "red", false},
        {"tags-blank", nullptr, " ", true},
    };
    for (const Folder& f : folders) {
        fs::create_directories(dir / f.name);
        if (f.directoryFile) {
            // A length of -1 makes GLib write up to the string's terminating NUL.
            ASSERT_TRUE(g_file_set_contents((dir / f.name / ".directory").c_str(), f.directoryFile, -1, nullptr));
        }
        if (f.tags) {
            // The tag is written without a trailing NUL, since its length comes from strlen.
            ASSERT_EQ(::setxattr((dir / f.name).c_str(), FolderIcons::tagsName, f.tags, std::strlen(f.tags), 0), 0);
        }
    }
    FolderIcons::GioFolderBackend backend(FolderIcons::GioFolderBackend::defaultIconDirectory());
    ASSERT_TRUE(FolderIcons::sync(backend, dir, SceneKind::pond));
    for (const Folder& f : folders) {
        EXPECT_EQ(customIcon(dir / f.name).has_value(), f.painted) << f.name;
        EXPECT_EQ(marker(dir / f.name) != "-", f.painted) << f.name;
    }
    fs::remove_all(dir);
}

// Unlike the others, this test asks only for the scratch HOME. Both passes must fail as
// unsupported, and the state must be left as it was.
TEST(GioBackend, WithoutABusFolderIconsAreUnsupportedAndSaySoOnce) {
    const fs::path home = scratchHome();
    ASSERT_FALSE(home.empty()) << "run through ctest: it makes a scratch HOME";
    const fs::path dir = home / "Desktop";
    fs::create_directories(dir / "plain");
    FolderIcons::GioFolderBackend backend(FolderIcons::GioFolderBackend::defaultIconDirectory());
    testing::internal::CaptureStderr();
    const auto first = FolderIcons::sync(backend, dir, SceneKind::sea);
    const auto second = FolderIcons::sync(backend, dir, SceneKind::sea);
    const std::string said = testing::internal::GetCapturedStderr();
    // `second` is only required to fail; the error code is checked on the first.
    ASSERT_FALSE(first || second);
    EXPECT_EQ(first.error().code, FolderIcons::Error::unsupported);
    EXPECT_NE(said.find("folder icons are off: no gvfs metadata"), std::string::npos) << said;
    // The only newline is the final character, so the two failing passes printed a single line
    // between them.
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
    EXPECT_FALSE(customIcon(dir / "plain"));
    EXPECT_EQ(marker(dir / "plain"), "-");
}

}  // namespace

namespace {

// Runs `work` on a thread of its own; when it is still blocked after `seconds`, opens and closes the write
// end of each FIFO so that a reader stuck on one gets its end of file. Answers whether it finished in time.
bool finishesWithin(double seconds, const std::vector<fs::path>& fifos, const std::function<void()>& work) {
    // The worker captures by reference; the join below keeps `done` and `work` alive until it
    // ends.
    std::atomic<bool> done = false;
    std::thread worker([&] {
        work();
        done = true;
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done && std::chrono::steady_clock::now() < end) g_usleep(2000);
    const bool inTime = done;
    // Past the deadline, this keeps freeing the worker so that join can't hang. A nonblocking open
    // of a FIFO's write end succeeds only while a reader has it open, and closing it at once gives
    // that reader end of file. This repeats every 10 ms, because the worker may block on a FIFO
    // again. The late result was already recorded as false.
    while (!done) {
        for (const fs::path& fifo : fifos) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
        g_usleep(10000);
    }
    worker.join();
    return inTime;
}

}  // namespace

// The user's custom icon is a URI to a FIFO, and one folder's `.directory` is a FIFO. Both the
// painting pass and the removal pass must finish within 10 s. The FIFO-icon folder stays the
// user's, while the other two are painted and later cleared.
TEST(GioBackend, FifosWhereFilesShouldBeNeverHoldThePass) {
    const fs::path home = scratchHome();
    ASSERT_FALSE(home.empty()) << "run through ctest: it makes a scratch HOME and session bus";
    const fs::path dir = home / "FifoDesk";
    for (const char* name : {"fifo-icon", "fifo-directory", "plain"}) fs::create_directories(dir / name);
    const fs::path iconFifo = home / "icon.fifo", directoryFifo = dir / "fifo-directory" / ".directory";
    ASSERT_EQ(::mkfifo(iconFifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(directoryFifo.c_str(), 0600), 0);
    const std::string fifoUri = "file://" + iconFifo.string();
    setMetadata(dir / "fifo-icon", "metadata::custom-icon", {fifoUri});

    FolderIcons::GioFolderBackend backend(FolderIcons::GioFolderBackend::defaultIconDirectory());
    Result<void, FolderIcons::Error> synced;
    ASSERT_TRUE(finishesWithin(10, {iconFifo, directoryFifo}, [&] { synced = FolderIcons::sync(backend, dir, SceneKind::reef); }));
    ASSERT_TRUE(synced) << synced.error().reason;
    // The user's icon, whatever it points at, stays; a FIFO as .directory names no icon.
    EXPECT_EQ(customIcon(dir / "fifo-icon"), fifoUri);
    EXPECT_EQ(marker(dir / "fifo-icon"), "-");
    for (const char* name : {"fifo-directory", "plain"}) {
        const auto painted = fork(dir / name);
        ASSERT_TRUE(painted && !painted->empty()) << name;
        EXPECT_EQ(marker(dir / name), "reef.2 " + FolderIcons::digest(*painted)) << name;
    }
    ASSERT_TRUE(finishesWithin(10, {iconFifo, directoryFifo}, [&] { synced = FolderIcons::sync(backend, dir, std::nullopt); }));
    for (const char* name : {"fifo-directory", "plain"}) EXPECT_FALSE(customIcon(dir / name)) << name;
    EXPECT_EQ(customIcon(dir / "fifo-icon"), fifoUri);
    fs::remove_all(dir);
    fs::remove(iconFifo);
}

TEST(GioBackend, AMetadataStoreWeCannotReadLeavesEveryFolderAsItIs) {
    const fs::path home = scratchHome();
    ASSERT_FALSE(home.empty()) << "run through ctest: it makes a scratch HOME and session bus";
    const fs::path dir = home / "ShutDesk";
    for (const char* name : {"mine", "ours"}) fs::create_directories(dir / name);
    auto pink = cg::Context::makeBitmap(16, 16, 1);
    pink->setFillColor(cg::Color::rgb(0xFF2D55));
    pink->fill(cg::Rect(0, 0, 16, 16));
    ASSERT_TRUE(pink->makeImage()->writePNG((home / "mine.png").string()));
    const std::string mineUri = "file://" + (home / "mine.png").string();
    setMetadata(dir / "mine", "metadata::custom-icon", {mineUri});
    FolderIcons::GioFolderBackend backend(FolderIcons::GioFolderBackend::defaultIconDirectory());
    ASSERT_TRUE(FolderIcons::sync(backend, dir, SceneKind::orbit));
    ASSERT_EQ(marker(dir / "mine"), "-");
    const auto ours = fork(dir / "ours");
    ASSERT_TRUE(ours && !ours->empty());
    const std::string ourMarker = marker(dir / "ours");

    // Every file of the store made unreadable, as `chmod 000 gvfs-metadata/home*` does.
    const fs::path store = fs::path(g_get_user_data_dir()) / "gvfs-metadata";
    std::vector<fs::path> shut;
    for (const auto& e : fs::directory_iterator(store))
        if (e.is_regular_file()) shut.push_back(e.path());
    ASSERT_FALSE(shut.empty());
    // Only regular files are made unreadable; the list is kept so their permissions can be given
    // back.
    for (const fs::path& p : shut) fs::permissions(p, fs::perms::none);
    testing::internal::CaptureStderr();
    {
        WithoutFileOverrides asAUser;
        // Both a city pass and a removal pass must report success while changing nothing: "mine"
        // keeps its URI, and "ours" keeps its bytes and marker.
        for (const auto scene : {std::optional<SceneKind>(SceneKind::city), std::optional<SceneKind>()})
            EXPECT_TRUE(FolderIcons::sync(backend, dir, scene));
    }
    const std::string err = testing::internal::GetCapturedStderr();
    // Permissions are restored before any expectation, so the reads below and the final cleanup
    // can open the store.
    for (const fs::path& p : shut) fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(customIcon(dir / "mine"), mineUri);
    EXPECT_EQ(marker(dir / "mine"), "-");
    EXPECT_EQ(fork(dir / "ours"), ours);
    EXPECT_EQ(marker(dir / "ours"), ourMarker);
    // The warning names the skipped folder's path and carries the system's error text.
    EXPECT_NE(err.find("leaving " + (dir / "mine").string() + " as it is: reading the gvfs metadata store"), std::string::npos)
        << err;
    EXPECT_NE(err.find("Permission denied"), std::string::npos) << err;
    // Readable again, the pass does its work.
    ASSERT_TRUE(FolderIcons::sync(backend, dir, std::nullopt));
    EXPECT_FALSE(customIcon(dir / "ours"));
    EXPECT_EQ(customIcon(dir / "mine"), mineUri);
    fs::remove_all(dir);
}

namespace {

// Reads the link target directly, never through the link. `marker()` gives "-" when there is no
// marker. `files()` counts the target's entries, so any icon or temporary file written through the
// link shows up as nonzero.
struct Outside {
    fs::path target;  // a directory outside the Desktop that a link in it points to
    std::string marker() const {
        const auto found = FolderIcons::attribute(target.string(), FolderIcons::markerName);
        return found.value ? std::string(found.value->begin(), found.value->end()) : "-";
    }
    size_t files() const { return static_cast<size_t>(std::distance(fs::directory_iterator(target), fs::directory_iterator())); }
};

}  // namespace

TEST(GioBackend, ALinkWhereAFolderWasIsSkipped) {
    const fs::path home = scratchHome();
    ASSERT_FALSE(home.empty()) << "run through ctest: it makes a scratch HOME and session bus";
    const fs::path dir = home / "LinkDesk", link = dir / "Docs";
    const Outside out{home / "Elsewhere" / "Target"};
    fs::create_directories(dir);
    fs::create_directories(out.target);
    // Docs on the desk is a symlink to a directory outside it.
    fs::create_directory_symlink(out.target, link);
    const std::string theirs = "winter.2 theirs";
    // The target gets a marker and an icon of its own beforehand. A read through the link would
    // find what looks like our marker, and a write through it would change them.
    ASSERT_EQ(::setxattr(out.target.c_str(), FolderIcons::markerName, theirs.data(), theirs.size(), 0), 0);
    const std::string theirIcon = "file://" + (home / "theirs.png").string();
    setMetadata(out.target, "metadata::custom-icon", {theirIcon});

    FolderIcons::GioFolderBackend backend(FolderIcons::GioFolderBackend::defaultIconDirectory());
    const FolderIcons::IconFile icon{"reef", Bytes{1, 2, 3}};
    const Bytes mark{'x'};
    // Each of the four backend writes must report failure on the link. After each one, the
    // target's marker, icon and file count stay as they were, and no icon appears on the link's
    // own path.
    const std::vector<std::pair<const char*, std::function<bool()>>> rows = {
        {"setAttribute", [&] { return backend.setAttribute(link, FolderIcons::markerName, mark).ok(); }},
        {"removeAttribute", [&] { return backend.removeAttribute(link, FolderIcons::markerName).ok(); }},
        {"setIcon", [&] { return backend.setIcon(link, icon).ok(); }},
        {"removeIcon", [&] { return backend.removeIcon(link).ok(); }},
    };
    // Read through the link, the target's marker would pass for the folder's.
    EXPECT_FALSE(backend.attribute(link, FolderIcons::markerName).value) << "read through the link";
    for (const auto& [name, write] : rows) {
        EXPECT_FALSE(write()) << name;
        EXPECT_EQ(out.marker(), theirs) << name;
        EXPECT_EQ(customIcon(out.target), theirIcon) << name;
        EXPECT_FALSE(customIcon(link)) << name;
        EXPECT_EQ(out.files(), 0u) << name;
    }
    fs::remove_all(dir);
    fs::remove_all(out.target.parent_path());
}

TEST(GioBackend, AFolderSwappedForALinkAgainAndAgainIsNeverWrittenThrough) {
    const fs::path home = scratchHome();
    ASSERT_FALSE(home.empty()) << "run through ctest: it makes a scratch HOME and session bus";
    const fs::path dir = home / "SwapDesk", folder = dir / "Docs", parked = home / "parked";
    const Outside out{home / "Away" / "Target"};
    fs::create_directories(folder);
    fs::create_directories(out.target);

    // The user's `mv Desktop/Docs x && ln -s /elsewhere/Target Desktop/Docs`, and back, while passes run.
    std::atomic<bool> stop = false;
    std::atomic<int> swaps = 0;
    // Each swap moves the folder aside, puts a symlink to the outside target in its place, yields,
    // then removes the link and moves the folder back. Any failing step ends the loop and sets
    // `stop`, which also ends the main loop.
    std::thread swapper([&] {
        while (!stop) {
            if (::rename(folder.c_str(), parked.c_str()) != 0) break;
            if (::symlink(out.target.c_str(), folder.c_str()) != 0) break;
            std::this_thread::yield();
            if (::unlink(folder.c_str()) != 0 || ::rename(parked.c_str(), folder.c_str()) != 0) break;
            ++swaps;
            std::this_thread::yield();
        }
        stop = true;
    });
    FolderIcons::GioFolderBackend backend(FolderIcons::GioFolderBackend::defaultIconDirectory());
    const FolderIcons::IconFile icon{"reef", Bytes{1, 2, 3}};
    const std::string value = "reef.2 " + FolderIcons::digest(icon.png);
    // Runs until 300 swaps, a stopped swapper, or 100000 rounds. It alternates reef and removal
    // passes with direct backend calls whose results are ignored, since any of them may meet
    // either the folder or the link.
    for (int round = 0; swaps < 300 && !stop && round < 100000; ++round) {
        (void)FolderIcons::sync(backend, dir, round % 2 ? std::optional<SceneKind>() : SceneKind::reef);
        (void)backend.setAttribute(folder, FolderIcons::markerName, Bytes(value.begin(), value.end()));
        (void)backend.setIcon(folder, icon);
        (void)backend.removeIcon(folder);
        (void)backend.removeAttribute(folder, FolderIcons::markerName);
    }
    stop = true;
    swapper.join();
    // Fewer than 300 swaps would mean the race was barely exercised. Whatever the calls met, the
    // outside target must end with no marker, no icon and no files.
    EXPECT_GE(swaps.load(), 300);
    EXPECT_EQ(out.marker(), "-");
    EXPECT_FALSE(customIcon(out.target));
    EXPECT_EQ(out.files(), 0u);
    fs::remove_all(dir);
    // `parked` may still exist if the swapper stopped between its renames.
    fs::remove_all(parked);
    fs::remove_all(out.target.parent_path());
}
