/*
 * Checks Defaults, the preference store kept as defaults.json in a folder. Reading: missing,
 * mistyped or out-of-range keys fall back to defaults with a complaint on stderr. Files that are
 * not JSON objects, too large, too deeply nested or not regular files are refused. Saving: unknown
 * keys are kept, symlinks are written through, broken files are set aside as .bad, .bad.1 and so
 * on, and leftover temporary files of dead processes are removed. Outside edits reach the onChange
 * handlers of only the keys that changed. Saves and file-monitor reads are asynchronous, so tests
 * wait with runUntil or settle, or destroy the store to flush a pending save.
 */
#include "App/Defaults.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <tuple>

#include "App/AppTestSupport.h"
#include "Files/JsonLimits.h"
#include "Files/WithoutFileOverrides.h"
#include "Files/Files.h"

namespace {

// A file that cannot be opened reads as empty text, which the runUntil checks treat as not yet
// saved.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Writes the file the way an editor that saves atomically does.
void replace(const std::string& path, const std::string& text) {
    // g_file_set_contents writes a temporary file and renames it over the path; −1 takes the
    // length from the terminating NUL.
    ASSERT_TRUE(g_file_set_contents(path.c_str(), text.c_str(), -1, nullptr));
}

struct FileCase {
    const char* name;
    const char* text;
    Defaults::Values expected;
    const char* complaint;  // a word stderr must carry, or "" for silence
};

// Values are compared in the order scene, daily, lighting, folders, welcomed, updates. A bad key
// keeps its default while the good keys in the same file are still read. Several bad keys are
// named together, as in "scene, daily". Text that is not a JSON object gives all defaults and
// "cannot read".
TEST(Defaults, ReadsWhatItCanAndKeepsTheDefaultsForTheRest) {
    const FileCase cases[] = {
        {"absent keys", "{}", {}, ""},
        {"every key", R"({"scene":"pond","daily":true,"lighting":2,"folders":1,"welcomed":true})",
         {"pond", true, 2, 1, true}, ""},
        {"lighting of the wrong type", R"({"scene":"reef","daily":true,"lighting":"dark","folders":1})",
         {"reef", true, 0, 1, false}, "lighting"},
        {"fractional lighting", R"({"lighting":1.5,"welcomed":true})", {"", false, 0, 0, true}, "lighting"},
        {"scene as a number, daily as a string", R"({"scene":5,"daily":"yes","folders":1})",
         {"", false, 0, 1, false}, "scene, daily"},
        {"folders past the integer range", R"({"folders":18446744073709551615,"scene":"sea"})",
         {"sea", false, 0, 0, false}, "folders"},
        {"not JSON at all", "scene = pond\n", {}, "cannot read"},
        {"an array", "[1, 2]", {}, "cannot read"},
        {"unknown keys are ignored", R"({"future":3,"scene":"winter"})", {"winter", false, 0, 0, false}, ""},
        {"the update check turned off", R"({"updates":false})", {"", false, 0, 0, false, false}, ""},
        {"the update check turned on", R"({"updates":true})", {"", false, 0, 0, false, true}, ""},
        {"the update check as a string", R"({"updates":"off"})", {}, "updates"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("defaults.json", c.text);
        testing::internal::CaptureStderr();
        Defaults d(dir.path());
        std::string err = testing::internal::GetCapturedStderr();
        Defaults::Values got{d.scene(), d.daily(), d.lighting(), d.folders(), d.welcomed(), d.updates()};
        EXPECT_EQ(got, c.expected);
        // An empty complaint means stderr must be empty, not merely free of a key name.
        if (*c.complaint) EXPECT_NE(err.find(c.complaint), std::string::npos) << err;
        else EXPECT_EQ(err, "");
    }
}

// Only the exact lowercase name matches: a leading space or a capital falls back to archipelago,
// while scene() still returns the text as stored.
TEST(Defaults, AnUnrecognisedSceneReadsAsArchipelago) {
    const std::pair<const char*, SceneKind> cases[] = {
        {"", SceneKind::archipelago},     {"City 2", SceneKind::archipelago}, {"Pond", SceneKind::archipelago},
        {" pond", SceneKind::archipelago}, {"pond", SceneKind::pond},         {"skyline", SceneKind::skyline},
    };
    TempDir dir;
    Defaults d(dir.path());
    for (auto [raw, kind] : cases) {
        d.setScene(raw);
        EXPECT_EQ(d.sceneKind(), kind) << raw;
        EXPECT_EQ(d.scene(), raw);  // the stored text itself is kept
    }
}

// The file keeps an unknown key and a lighting of the wrong type; the save must carry both over
// untouched. runUntil waits for the asynchronous save, and leaving the block destroys the store.
// Read again, lighting is still the default 0, because "dark" is kept on disk but never taken up.
TEST(Defaults, WritesSurviveAndLeaveOtherKeysAlone) {
    TempDir dir;
    dir.write("defaults.json", R"({"future":"keep me","lighting":"dark","folders":1})");
    testing::internal::CaptureStderr();
    {
        Defaults d(dir.path());
        d.setScene("canyon");
        d.setDaily(true);
        ASSERT_TRUE(runUntil([&] { return slurp(d.path()).find("\"daily\": true") != std::string::npos; }));
    }
    testing::internal::GetCapturedStderr();
    std::string text = slurp(dir.path() + "/defaults.json");
    EXPECT_NE(text.find("keep me"), std::string::npos) << text;
    EXPECT_NE(text.find("\"dark\""), std::string::npos) << "an unreadable value is not thrown away: " << text;
    testing::internal::CaptureStderr();
    Defaults again(dir.path());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(again.scene(), "canyon");
    EXPECT_TRUE(again.daily());
    EXPECT_EQ(again.folders(), 1);
    EXPECT_EQ(again.lighting(), 0);
}

// The first save over unparsable text must move it to defaults.json.bad byte for byte, and say
// where it went.
TEST(Defaults, AWriteOverABrokenFileKeepsTheBrokenFileAside) {
    TempDir dir;
    dir.write("defaults.json", "{ \"scene\": \"pond\", oops");
    testing::internal::CaptureStderr();
    Defaults d(dir.path());
    d.setLighting(2);
    ASSERT_TRUE(runUntil([&] { return slurp(d.path()).find("\"lighting\": 2") != std::string::npos; }));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(slurp(d.path() + ".bad"), "{ \"scene\": \"pond\", oops");
    EXPECT_NE(err.find("defaults.json.bad"), std::string::npos) << err;
}

// A file that is incomplete while the store starts must not be set aside once it becomes whole. In
// the first case the remaining bytes are appended 0.3 s after the store starts reading. In the
// second an empty file is filled 0.3 s later. In the third the whole text replaces the broken one
// before any save.
TEST(Defaults, AFileCaughtHalfWrittenIsReadAgainNotKeptAside) {
    const std::string whole = R"({"scene":"pond","lighting":2})";
    const struct {
        const char* name;
        std::string first;
        double completedAfter;  // seconds after the first half, while the store starts; 0: before the first write
    } cases[] = {
        {"written in two halves while starting", whole.substr(0, 12), 0.3},
        {"truncated and not yet written", "", 0.3},
        {"whole again before the first write", "{\"scene\": oops", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.path() + "/defaults.json";
        dir.write("defaults.json", c.first);
        std::thread writer;
        if (c.completedAfter > 0)
            writer = std::thread([&] {
                g_usleep(static_cast<gulong>(c.completedAfter * 1e6));
                std::ofstream(path, std::ios::app) << whole.substr(c.first.size());
            });
        testing::internal::CaptureStderr();
        auto d = std::make_unique<Defaults>(dir.path());
        if (writer.joinable()) writer.join();
        else std::ofstream(path) << whole;
        // What the first launch does.
        if (!d->welcomed()) d->setWelcomed(true);
        // Destroying the store flushes the welcomed save, so the reread below sees it along with
        // the two values from the whole file.
        d.reset();
        testing::internal::GetCapturedStderr();
        EXPECT_FALSE(std::filesystem::exists(path + ".bad"));
        Defaults again(dir.path());
        EXPECT_EQ(again.scene(), "pond");
        EXPECT_EQ(again.lighting(), 2);
        EXPECT_TRUE(again.welcomed());
    }
}

// Each round sets a new broken file aside. The names go .bad, .bad.1, .bad.2, so each later file
// lands beside the earlier ones and none is overwritten.
TEST(Defaults, AFileKeptAsideNeverReplacesOneKeptEarlier) {
    TempDir dir;
    const std::string path = dir.path() + "/defaults.json";
    const std::string broken[] = {"oops 1", "oops 2", "oops 3"};
    for (const auto& text : broken) {
        dir.write("defaults.json", text);
        testing::internal::CaptureStderr();
        {
            Defaults d(dir.path());
            d.setWelcomed(true);
        }
        testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(slurp(path + ".bad"), "oops 1");
    EXPECT_EQ(slurp(path + ".bad.1"), "oops 2");
    EXPECT_EQ(slurp(path + ".bad.2"), "oops 3");
}

// read_symlink must give back exactly the text the link was made with, relative or absolute, so a
// save may neither replace the link with a file nor rewrite it.
TEST(Defaults, ASaveWritesThroughASymlinkAndKeepsIt) {
    const struct {
        const char* name;
        const char* link;  // what defaults.json points at, below its folder
        bool absolute;     // the link spells out the whole path
        const char* chained;  // a second link on the way, or ""
        const char* text;     // the target's text at start, or null for none
    } cases[] = {
        {"a relative link", "dotfiles/x.json", false, "", R"({"scene":"pond"})"},
        {"an absolute link", "dotfiles/x.json", true, "", R"({"scene":"pond"})"},
        {"a chain of two links", "dotfiles/link.json", false, "x.json", R"({"scene":"pond"})"},
        {"a link to a file not yet there", "dotfiles/x.json", false, "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::filesystem::create_directories(dir.path() + "/conf/dotfiles");
        const std::string path = dir.path() + "/conf/defaults.json", target = dir.path() + "/conf/dotfiles/x.json";
        const std::string link = c.absolute ? dir.path() + "/conf/" + c.link : std::string(c.link);
        std::filesystem::create_symlink(link, path);
        // The chain is defaults.json to dotfiles/link.json, then to x.json relative to dotfiles,
        // so both links end at the same target.
        if (*c.chained) std::filesystem::create_symlink(c.chained, dir.path() + "/conf/dotfiles/link.json");
        if (c.text) std::ofstream(target) << c.text;
        testing::internal::CaptureStderr();
        {
            Defaults d(dir.path() + "/conf");
            d.setLighting(2);
        }
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(std::filesystem::is_symlink(path));
        EXPECT_EQ(std::filesystem::read_symlink(path).string(), link);
        const std::string saved = slurp(target);
        EXPECT_NE(saved.find("\"lighting\": 2"), std::string::npos) << saved;
        // Where the target held JSON, the saved file must still carry the earlier scene beside the
        // new lighting.
        if (c.text && *c.text == '{') {
            EXPECT_NE(saved.find("pond"), std::string::npos) << saved;
        }
    }
}

// A link to a broken file elsewhere: the link is kept aside, not the file it points to, nothing is made
// outside the preferences' directory, and the new file keeps the broken one's permissions.
TEST(Defaults, ALinkToABrokenFileIsKeptAsideItselfAndItsFileStaysWhereItIs) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() + "/conf");
    std::filesystem::create_directories(dir.path() + "/elsewhere");
    const std::string path = dir.path() + "/conf/defaults.json", target = dir.path() + "/elsewhere/x.json";
    std::ofstream(target) << "oops";
    // Distinct permission bits, so the check below can tell that the new defaults.json copied them
    // from the broken file.
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    std::filesystem::create_symlink(target, path);
    testing::internal::CaptureStderr();
    {
        Defaults d(dir.path() + "/conf");
        d.setWelcomed(true);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(slurp(target), "oops");
    // The folder must still hold x.json alone: no .bad and no temporary file appeared beside the
    // target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() + "/elsewhere"), {}), 1);
    ASSERT_TRUE(std::filesystem::is_symlink(path + ".bad"));
    EXPECT_EQ(std::filesystem::read_symlink(path + ".bad"), target);
    struct stat st {};
    // lstat looks at defaults.json itself and not a link target: it must now be a regular file.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    Defaults again(dir.path() + "/conf");
    EXPECT_TRUE(again.welcomed());
}

// A link to a file not there yet is written through, the file made private; a link into a folder that is
// not there cannot be, and says so once however many saves fail.
TEST(Defaults, ADanglingLinkIsWrittenThroughOrSaysOnceThatItCannotBe) {
    // With the folder present, the save makes the target through the link with mode 0600 and says
    // nothing. Without it, every save fails, and welcomed reads back false. The two settle pauses
    // split the saves into separate rounds, yet the error naming the target must appear only once.
    for (const bool folderThere : {true, false}) {
        SCOPED_TRACE(folderThere ? "its folder is there" : "its folder is not");
        TempDir dir;
        std::filesystem::create_directories(dir.path() + "/conf");
        if (folderThere) std::filesystem::create_directories(dir.path() + "/dotfiles");
        const std::string path = dir.path() + "/conf/defaults.json", target = dir.path() + "/dotfiles/x.json";
        std::filesystem::create_symlink(target, path);
        testing::internal::CaptureStderr();
        {
            Defaults d(dir.path() + "/conf");
            d.setWelcomed(true);
            settle();
            d.setLighting(2);
            d.setScene("pond");
            settle();
        }
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(std::filesystem::is_symlink(path));
        EXPECT_EQ(std::filesystem::read_symlink(path), target);
        Defaults again(dir.path() + "/conf");
        EXPECT_EQ(again.welcomed(), folderThere);
        if (folderThere) {
            struct stat st {};
            ASSERT_EQ(::stat(target.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0600u);
            EXPECT_EQ(err, "");
        } else {
            const size_t first = err.find("cannot save the preferences");
            ASSERT_NE(first, std::string::npos) << err;
            EXPECT_EQ(err.find("cannot save", first + 1), std::string::npos) << err;
            EXPECT_NE(err.find(target), std::string::npos) << err;
        }
    }
}

// The forked child exits at once and is reaped, so its pid names a finished process, while
// getppid() gives a running one. Only a name with the exact prefix, a dead pid and a six-character
// suffix is removed. A five-character suffix, an empty pid, another base name or another ending
// stays.
TEST(Defaults, TemporaryFilesOfSavesKilledBeforeTheirRenameAreRemovedAtStart) {
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string dead = std::to_string(gone), live = std::to_string(getppid());
    const std::pair<std::string, bool> cases[] = {
        // name, still there after the start
        {"defaults.json.saving-" + dead + "-Ab3xYz", false},
        {"defaults.json.saving-" + live + "-Ab3xYz", true},  // another instance's save in flight
        {"defaults.json.saving-" + dead + "-Ab3xY", true},
        {"defaults.json.saving--Ab3xYz", true},
        {"defaults.json.backup", true},
        {"other.json.saving-" + dead + "-Ab3xYz", true},
    };
    TempDir dir;
    for (const auto& [name, kept] : cases) dir.write(name, "{}");
    {
        Defaults d(dir.path());
        d.setLighting(1);
    }
    for (const auto& [name, kept] : cases) EXPECT_EQ(std::filesystem::exists(dir.path() + "/" + name), kept) << name;
    // Our own saves leave nothing behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 6);
}

// Sets an environment variable (null: unsets it) for the life of the guard.
class EnvSetting {
public:
    // Copies the old value because the pointer getenv returns may not stay valid once setenv runs.
    EnvSetting(const char* name, const char* value) : name_(name) {
        if (const char* was = std::getenv(name)) was_ = was;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // Restores the saved value, or unsets the variable if it had none; name_ must outlive the
    // guard, as the string literals used here do.
    ~EnvSetting() { was_ ? ::setenv(name_, was_->c_str(), 1) : ::unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> was_;
};

// standardDirectory takes XDG_CONFIG_HOME only when it is absolute; an empty or relative one falls
// back to HOME/.config. A relative HOME with no usable XDG_CONFIG_HOME gives no folder. The
// working directory is moved into the empty temp folder, so any relative write would show in the
// final count.
TEST(Defaults, ARelativeHomeOrConfigDirectoryIsIgnored) {
    TempDir dir;
    const std::string home = dir.path() + "/home";
    const struct {
        const char* home;    // "~": an absolute home
        const char* config;  // XDG_CONFIG_HOME, null when unset
        std::string folder;  // the preferences' folder, "" for none
    } cases[] = {
        {"~", "relative/conf", home + "/.config/vistamere"},
        {"~", "", home + "/.config/vistamere"},
        {"~", nullptr, home + "/.config/vistamere"},
        {"~", "/abs/conf", "/abs/conf/vistamere"},
        {"relative", "/abs/conf", "/abs/conf/vistamere"},
        {"relative", nullptr, ""},
        {"relative", "relative/conf", ""},
    };
    const std::string before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.home) + ", " + (c.config ? c.config : "unset"));
        // Both guards are made fresh for each case and undo their settings in reverse order at the
        // end of the iteration.
        EnvSetting homeVar("HOME", *c.home == '~' ? home.c_str() : c.home), config("XDG_CONFIG_HOME", c.config);
        testing::internal::CaptureStderr();
        const std::string folder = Defaults::standardDirectory();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(folder, c.folder);
        if (!folder.empty()) continue;
        // No usable home: the values live in memory, nothing is written below the working directory.
        Defaults d(folder);
        d.setScene("pond");
        EXPECT_EQ(d.scene(), "pond");
    }
    // Gives any stray asynchronous save time to land before the folder is counted and the working
    // directory restored.
    settle(0.1);
    std::filesystem::current_path(before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
}

// lighting is rewritten with the same value, so its handler must stay quiet. The daily handler was
// removed, so it must not fire even though daily does change and is read.
TEST(Defaults, AnOutsideEditFiresTheHandlersOfTheKeysThatChanged) {
    TempDir dir;
    dir.write("defaults.json", R"({"scene":"reef","lighting":1})");
    Defaults d(dir.path());
    int scene = 0, lighting = 0, daily = 0;
    d.onChange(Defaults::Key::scene, [&] { ++scene; });
    d.onChange(Defaults::Key::lighting, [&] { ++lighting; });
    int removed = d.onChange(Defaults::Key::daily, [&] { ++daily; });
    d.removeHandler(removed);
    settle();
    replace(d.path(), R"({"scene":"sea","lighting":1,"daily":true})");
    ASSERT_TRUE(runUntil([&] { return scene > 0; }));
    settle();
    // The settle after the first call lets a duplicate or late call show in the counts.
    EXPECT_EQ(scene, 1);
    EXPECT_EQ(lighting, 0);
    EXPECT_EQ(daily, 0);
    EXPECT_EQ(d.scene(), "sea");
    EXPECT_TRUE(d.daily());
}

// The same truncated text arrives twice; the values in use stay, no handler fires, and "cannot
// read" appears once in total.
TEST(Defaults, AHalfSavedFileKeepsTheValuesInUseAndSaysSoOnce) {
    TempDir dir;
    dir.write("defaults.json", R"({"scene":"reef","folders":1})");
    Defaults d(dir.path());
    int calls = 0;
    d.onChange(Defaults::Key::scene, [&] { ++calls; });
    d.onChange(Defaults::Key::folders, [&] { ++calls; });
    settle();
    testing::internal::CaptureStderr();
    replace(d.path(), R"({"scene":"se)");
    settle(0.5);
    replace(d.path(), R"({"scene":"se)");
    settle(0.5);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(d.scene(), "reef");
    EXPECT_EQ(d.folders(), 1);
    size_t first = err.find("cannot read");
    ASSERT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find("cannot read", first + 1), std::string::npos) << "said more than once: " << err;
    // Once the file is whole again its values come through.
    replace(d.path(), R"({"scene":"sea","folders":1})");
    ASSERT_TRUE(runUntil([&] { return d.scene() == "sea"; }));
    // Only scene differs from the values kept, so of the two handlers only the scene one fires,
    // giving exactly one call.
    EXPECT_EQ(calls, 1);
}

// welcomed starts false, so setting false is no change; setting true fires once and setting it
// again does not.
TEST(Defaults, ASetterFiresOnlyWhenTheValueChanges) {
    TempDir dir;
    Defaults d(dir.path());
    int calls = 0;
    d.onChange(Defaults::Key::welcomed, [&] { ++calls; });
    d.setWelcomed(false);
    EXPECT_EQ(calls, 0);
    d.setWelcomed(true);
    d.setWelcomed(true);
    EXPECT_EQ(calls, 1);
    // Our own write coming back through the file monitor is no change.
    settle(0.5);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(d.welcomed());
}

}  // namespace

namespace {

// The last of the 20 lighting values is 19 % 3 = 1. The store is destroyed without a main loop
// running, so these writes must be flushed on destruction.
TEST(Defaults, ValuesSetJustBeforeQuittingReachTheDisk) {
    TempDir dir;
    {
        Defaults d(dir.path());
        for (int i = 0; i < 20; ++i) d.setLighting(i % 3);
        d.setScene("orbit");
        d.setFolders(1);
    }  // no main loop ran
    Defaults again(dir.path());
    EXPECT_EQ(again.scene(), "orbit");
    EXPECT_EQ(again.lighting(), 1);
    EXPECT_EQ(again.folders(), 1);
}

}  // namespace

namespace {

// Each round waits up to about half a second for our own save to reach the disk. It then replaces
// the file before the save's completion has been seen. The outside scene must still be read, not
// taken for the echo of our write. Rounds alternate the scene so that each edit is a change.
TEST(Defaults, AnOutsideEditAfterOurOwnWriteIsPickedUp) {
    TempDir dir;
    Defaults d(dir.path());
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        d.setLighting(1);
        // Our write reaches the disk first; its completion has not been seen on the main loop yet.
        for (int i = 0; i < 500 && slurp(d.path()).find("\"lighting\": 1") == std::string::npos; ++i) g_usleep(1000);
        const std::string scene = round % 2 ? "reef" : "city";
        replace(d.path(), "{\"lighting\":1,\"scene\":\"" + scene + "\"}");
        ASSERT_TRUE(runUntil([&] { return d.scene() == scene; }));
        d.setLighting(0);
        settle(0.1);
    }
}

}  // namespace

namespace {

// Makes the store, unblocking it if it waits on a FIFO at its file's place: a store that hangs fails the
// test instead of hanging it.
std::unique_ptr<Defaults> openWithin(const TempDir& dir, double seconds, double* took) {
    // Builds the store on another thread so a constructor that blocks on open cannot hang the
    // test; `d` is read only after the join.
    std::unique_ptr<Defaults> d;
    std::atomic<bool> done = false;
    const auto start = std::chrono::steady_clock::now();
    std::thread maker([&] {
        d = std::make_unique<Defaults>(dir.path());
        done = true;
    });
    while (!done && std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) g_usleep(1000);
    *took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!done) {
        // A writer that closes at once gives a blocked reader its end of file.
        const int fd = ::open((dir.path() + "/defaults.json").c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }
    maker.join();
    return d;
}

// Gives depth levels of array nesting, so nested(3) is "[[[]]]".
std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(Defaults, HostileFilesAreRefusedAtOnceAndKeptAsideOnTheNextWrite) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
        const char* reason;
    };
    // Each case must be refused without blocking, read as the defaults (scene ""), and set aside
    // on the first save. stderr must name the path with the given reason and the .bad name.
    const Case cases[] = {
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
        {"a directory", [](const std::string& p) { std::filesystem::create_directory(p); }, "not a regular file"},
        {"a symlink loop", [](const std::string& p) { std::filesystem::create_symlink(p, p); },
         "Too many levels of symbolic links"},
        {"an array 100 000 deep under an unknown key",
         [](const std::string& p) {
             std::ofstream(p) << "{\"scene\":\"pond\",\"future\":" << nested(100000) << "}";
         },
         "nested more than 64 deep"},
        {"a file of 200 MB",
         [](const std::string& p) {
             std::ofstream(p) << R"({"scene":"pond"})";
             // Extends the small JSON file with zero bytes to 200 << 20 = 209715200 bytes.
             std::filesystem::resize_file(p, 200u << 20);
         },
         "larger than 1048576 bytes"},
        {"one byte over 1 MB",
         [](const std::string& p) {
             // The text before the padding is 23 bytes and the closing is 2, so 23 + (2^20 − 24) +
             // 2 = 2^20 + 1, one past the limit.
             std::ofstream(p) << "{\"scene\":\"pond\",\"pad\":\"" << std::string((1u << 20) - 24, 'x') << "\"}";
             ASSERT_EQ(std::filesystem::file_size(p), (1u << 20) + 1);
         },
         "larger than 1048576 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.path() + "/defaults.json";
        c.make(path);
        testing::internal::CaptureStderr();
        double took = 0;
        auto d = openWithin(dir, 5, &took);
        EXPECT_LT(took, 5);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->scene(), "");
        // The first-launch write is the one that used to crash on the deep array.
        d->setWelcomed(true);
        // Read without blocking: until the write lands, a FIFO may still be there.
        ASSERT_TRUE(runUntil([&] {
            // readRegular with a size limit avoids blocking on a FIFO that may still stand there;
            // a failed read counts as not saved yet.
            return files::readRegular(path, 1 << 20).value_or("").find("\"welcomed\": true") != std::string::npos;
        }));
        d.reset();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(path + ": " + c.reason), std::string::npos) << err;
        EXPECT_NE(err.find("kept as " + path + ".bad"), std::string::npos) << err;
        struct stat st {};
        // lstat, so whatever was set aside, FIFO, directory or link loop included, counts as being
        // there.
        EXPECT_EQ(::lstat((path + ".bad").c_str(), &st), 0);
        Defaults again(dir.path());
        EXPECT_TRUE(again.welcomed());
    }
}

// Sixty-three arrays inside the outer object make depth 64, exactly at the limit. The file is
// accepted, and the save must leave that depth as it was.
TEST(Defaults, DataNestedWithinTheLimitSurvivesOurWrites) {
    TempDir dir;
    dir.write("defaults.json", "{\"future\":" + nested(63) + ",\"lighting\":1}");
    Defaults d(dir.path());
    EXPECT_EQ(d.lighting(), 1);
    d.setLighting(2);
    ASSERT_TRUE(runUntil([&] { return slurp(d.path()).find("\"lighting\": 2") != std::string::npos; }));
    const std::string text = slurp(d.path());
    EXPECT_EQ(json_limits::nesting(text, 1000), 64u) << text.substr(0, 200);
}

TEST(Defaults, ValuesOutOfRangeAreRefusedNamingTheFileTheKeyAndTheValue) {
    // Lighting outside 0 to 2 and folders outside 0 to 1 are refused one key at a time: the other
    // key in the same file is still read.
    const std::tuple<const char*, const char*, int64_t, int64_t> cases[] = {
        // text, what stderr names, lighting, folders read
        {R"({"lighting":7,"folders":1})", "lighting 7 out of range", 0, 1},
        {R"({"lighting":-1})", "lighting -1 out of range", 0, 0},
        {R"({"folders":-3,"lighting":2})", "folders -3 out of range", 2, 0},
        {R"({"folders":2})", "folders 2 out of range", 0, 0},
        {R"({"folders":1,"lighting":2})", "", 2, 1},
    };
    for (const auto& [text, named, lighting, folders] : cases) {
        SCOPED_TRACE(text);
        TempDir dir;
        dir.write("defaults.json", text);
        testing::internal::CaptureStderr();
        Defaults d(dir.path());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(d.lighting(), lighting);
        EXPECT_EQ(d.folders(), folders);
        if (*named) {
            EXPECT_NE(err.find(d.path()), std::string::npos) << err;
            EXPECT_NE(err.find(named), std::string::npos) << err;
        } else {
            EXPECT_EQ(err, "");
        }
    }
}

// Fifty replacements 2 ms apart and then a final one must produce a single read, seen as one scene
// handler call, with the last value.
TEST(Defaults, ABurstOfOutsideEditsIsReadOnce) {
    TempDir dir;
    dir.write("defaults.json", R"({"scene":"reef"})");
    Defaults d(dir.path());
    int calls = 0;
    d.onChange(Defaults::Key::scene, [&] { ++calls; });
    settle();
    for (int i = 0; i < 50; ++i) {
        replace(d.path(), std::string("{\"scene\":\"") + (i % 2 ? "pond" : "city") + "\"}");
        settle(0.002);
    }
    replace(d.path(), R"({"scene":"sea"})");
    ASSERT_TRUE(runUntil([&] { return d.scene() == "sea"; }));
    settle(0.5);
    EXPECT_EQ(calls, 1);
}

// Edits every 50 ms leave no quiet stretch, yet by the 40th edit, about 2 s in, some value must
// already have been read.
TEST(Defaults, AStreamOfOutsideEditsIsStillFollowed) {
    TempDir dir;
    dir.write("defaults.json", R"({"lighting":0})");
    Defaults d(dir.path());
    settle();
    // Edits every 50 ms for 2.5 s never leave a quiet moment; the values still come through as they go.
    std::string midway;
    for (int i = 1; i <= 50; ++i) {
        replace(d.path(), "{\"lighting\":" + std::to_string(i % 3) + ",\"scene\":\"s" + std::to_string(i) + "\"}");
        settle(0.05);
        if (i == 40) midway = d.scene();
    }
    EXPECT_NE(midway, "");
    ASSERT_TRUE(runUntil([&] { return d.scene() == "s50"; }));
}

// Mode 0 on the folder denies reading it; the failure must give the defaults and a message naming
// the file and the system's reason.
TEST(Defaults, AFolderWeMayNotReadGivesTheDefaultsAndSaysWhy) {
    TempDir dir;
    dir.write("inner/defaults.json", R"({"scene":"pond"})");
    ::chmod((dir.path() + "/inner").c_str(), 0);
    testing::internal::CaptureStderr();
    {
        WithoutFileOverrides asAUser;
        Defaults d(dir.path() + "/inner");
        EXPECT_EQ(d.scene(), "");
    }
    const std::string err = testing::internal::GetCapturedStderr();
    ::chmod((dir.path() + "/inner").c_str(), 0700);
    EXPECT_NE(err.find(dir.path() + "/inner/defaults.json: Permission denied"), std::string::npos) << err;
}

// nesting(text, 4) gives the deepest bracket level outside strings and stops counting at the limit
// plus one. Brackets inside a string are skipped, and an escaped quote does not end the string. An
// escaped backslash lets the quote after it end the string. Leading closers do not lower the
// count, so "]]]]{" is 1. Ten openers stop at 5.
TEST(JsonLimits, NestingIsCountedOutsideStringsOnly) {
    const std::tuple<const char*, size_t> cases[] = {
        {"{}", 1u},
        {"3", 0u},
        {R"({"a":[1,[2,{"b":3}]]})", 4u},
        {R"({"a":"[[[[[[["})", 1u},
        {R"({"a":"\"[[[[","b":[[]]})", 3u},
        {R"({"a":"\\","b":[[]]})", 3u},
        {"]]]]{", 1u},
        {"[[[[[[[[[[", 5u},  // the limit plus one
    };
    for (const auto& [text, depth] : cases) EXPECT_EQ(json_limits::nesting(text, 4), depth) << text;
}

}  // namespace
