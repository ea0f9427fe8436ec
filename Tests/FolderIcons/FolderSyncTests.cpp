// The decisions of a synchronisation pass against the fake back end: every case of a folder's state, the
// guards, and folders whose state could not be read in full, which must come through untouched.

#include <gtest/gtest.h>

#include "FolderIcons/FakeFolderBackend.h"
#include "FolderIcons/FolderIcons.h"

#include <cerrno>
#include <cstdlib>
#include <functional>

namespace {

namespace fs = std::filesystem;
using FolderIcons::Error;
using FolderIcons::FakeFolderBackend;
using Op = FakeFolderBackend::Op;

// A URI outside the fake's icon store, used as the icon a user chose; Desk gives it bytes so
// reading it back succeeds.
const std::string userIcon = "file:///home/me/Pictures/star.png";

// A real directory, so that the guard against the home folder and the root can resolve it.
struct Desk {
    fs::path dir;
    FakeFolderBackend fake;
    Desk() {
        // The process id keeps test processes running at once from sharing a directory; the
        // destructor removes it again.
        dir = fs::temp_directory_path() / ("vistamere-fake-desk-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // Lets reads of the user's icon succeed, as they would for a real file.
        fake.files[userIcon] = {1, 2, 3};
    }
    ~Desk() { fs::remove_all(dir); }
    fs::path at(const std::string& name) const { return dir / name; }
    // Adds the folder to dir's listing and returns its record, so a case can set metadata on it
    // directly.
    FakeFolderBackend::Folder& folder(const std::string& name) { return fake.addFolder(dir, name); }
    void sync(std::optional<SceneKind> scene) {
        const auto synced = FolderIcons::sync(fake, dir, scene);
        // An error returned by the pass itself fails the test with its reason; ASSERT in this void
        // helper only returns from the helper.
        ASSERT_TRUE(synced) << synced.error().reason;
    }
    // Whose icon the folder shows: "none", "user", or the scene key of a verified icon of ours.
    std::string icon(const std::string& name) {
        // operator[] creates an empty record for a folder that is not there, which then reads as
        // "none".
        const auto& f = fake.folders[at(name)];
        if (!f.meta.customIcon) return "none";
        if (*f.meta.customIcon == userIcon) return "user";
        // at throws when the icon points at a URI for which the fake holds no bytes.
        const auto bytes = fake.files.at(*f.meta.customIcon);
        const std::string expect = FolderIcons::digest(bytes);
        const std::string m = marker(name);
        const auto space = m.find(' ');
        // The marker reads "key digest": with marker "winter.2 abc" and icon bytes digesting to
        // "abc" this returns "winter.2"; no space, or a different digest, returns "unmarked".
        return space != std::string::npos && m.substr(space + 1) == expect ? m.substr(0, space) : "unmarked";
    }
    std::string marker(const std::string& name) {
        const auto& attrs = fake.folders[at(name)].attributes;
        const auto it = attrs.find(FolderIcons::markerName);
        // An absent marker shows as "-", so an empty marker stays distinct as "".
        return it == attrs.end() ? "-" : std::string(it->second.begin(), it->second.end());
    }
    void setMarker(const std::string& name, const std::string& text) {
        fake.folders[at(name)].attributes[FolderIcons::markerName] = FolderIcons::Bytes(text.begin(), text.end());
    }
    // Every change the last passes made to the folder.
    std::vector<std::string> changes(const std::string& name) {
        std::vector<std::string> out;
        const std::string path = at(name).string();
        for (const std::string& line : fake.log) {
            const size_t space = line.find(' ');
            // Log lines read "<op> <path>"; comparing the whole remainder keeps a path that only
            // starts with f's path from matching.
            if (space != std::string::npos && line.compare(space + 1, std::string::npos, path) == 0) out.push_back(line);
        }
        return out;
    }
    // The pass's wait is logged as pause with its milliseconds; only a 1500 ms wait counts here.
    bool paused() const { return std::find(fake.log.begin(), fake.log.end(), "pause 1500") != fake.log.end(); }
};

// Sets the user's icon on the record directly, without setIcon, so no change is logged.
void userIconOn(Desk& d) { d.fake.folders[d.at("f")].meta.customIcon = userIcon; }

struct Case {
    const char* name;
    std::function<void(Desk&)> prepare;  // makes folder "f"
    std::optional<SceneKind> scene;
    const char* icon;    // what "f" shows afterwards
    bool marked;         // whether "f" still carries a marker
    // Whether the pass must have waited before changing the icon.
    bool paused = false;
};

TEST(FolderSync, EachStateOfAFolderGoesWhereItShould) {
    // Paints f in a complete pass, then clears the log so that changes and paused see only the
    // pass under test.
    auto ours = [](SceneKind kind) {
        return [kind](Desk& d) { d.folder("f"); d.sync(kind); d.fake.log.clear(); };
    };
    // Runs two preparations one after the other.
    auto then = [](std::function<void(Desk&)> a, std::function<void(Desk&)> b) {
        return [a, b](Desk& d) { a(d); b(d); };
    };
    auto label = [](Desk& d) { d.fake.folders[d.at("f")].meta.emblems = true; };
    auto tags = [](Desk& d) { d.fake.folders[d.at("f")].attributes[FolderIcons::tagsName] = {'r', 'e', 'd'}; };
    auto named = [](Desk& d) { d.fake.folders[d.at("f")].meta.iconName = true; };
    // A .git entry inside f makes exists report a repository, without a folder record for .git.
    auto repo = [](Desk& d) { d.fake.otherPaths.insert(d.at("f") / ".git"); };
    auto plain = [](Desk& d) { d.folder("f"); };
    // Expected icons such as "winter.2" are scene keys as read back by Desk::icon, "none" or
    // "user"; marked says whether any marker is left.
    const std::vector<Case> cases = {
        {"a plain folder is painted", plain, SceneKind::winter, "winter.2", true},
        {"a labelled folder is not", then(plain, label), SceneKind::winter, "none", false},
        {"empty tags are no label", then(plain, [](Desk& d) { d.fake.folders[d.at("f")].attributes[FolderIcons::tagsName] = {' '}; }),
         SceneKind::winter, "winter.2", true},
        {"(a) labelled: ours comes off", then(ours(SceneKind::winter), label), SceneKind::winter, "none", false},
        {"(a) tagged: the user's icon stays, a stale marker goes",
         then(then(plain, userIconOn), then(tags, [](Desk& d) { d.setMarker("f", "winter.2 abc"); })), SceneKind::winter, "user", false},
        {"(b) a named icon: ours comes off", then(ours(SceneKind::city), named), SceneKind::city, "none", false},
        {"(c) no scene: ours comes off", ours(SceneKind::winter), std::nullopt, "none", false},
        {"(c) a repository: ours comes off", then(ours(SceneKind::winter), repo), SceneKind::winter, "none", false},
        {"a repository is not painted", then(plain, repo), SceneKind::winter, "none", false},
        {"(d) the same scene stays", ours(SceneKind::winter), SceneKind::winter, "winter.2", true},
        {"(e) an older scene is repainted after a wait", ours(SceneKind::winter), SceneKind::city, "city.2", true, true},
        {"(e) an icon the user sets during the wait stays",
         then(ours(SceneKind::winter), [](Desk& d) { d.fake.onPause = [&d] { userIconOn(d); }; }), SceneKind::city, "user", false, true},
        {"(e) a .directory icon set during the wait stays",
         then(ours(SceneKind::winter),
              [](Desk& d) { d.fake.onPause = [&d] { d.fake.folders[d.at("f")].meta.directoryIcon = true; }; }),
         SceneKind::city, "none", false, true},
        {"(f) the user's icon stays and is never marked", then(plain, userIconOn), SceneKind::reef, "user", false},
        {"(f) a key without digest is stale", then(then(plain, userIconOn), [](Desk& d) { d.setMarker("f", "reef.2"); }),
         SceneKind::reef, "user", false},
        {"(f) an empty marker is stale", then(plain, [](Desk& d) { d.setMarker("f", ""); }), std::nullopt, "none", false},
        {"(f) a stale marker goes and the folder is painted", then(plain, [](Desk& d) { d.setMarker("f", "reef.2 abc"); }),
         SceneKind::reef, "reef.2", true},
        {"(f) the user's icon under our marker of another file stays",
         then(ours(SceneKind::sea), userIconOn), std::nullopt, "user", false},
        {"a .directory icon is the user's", then(plain, [](Desk& d) { d.fake.folders[d.at("f")].meta.directoryIcon = true; }),
         SceneKind::sea, "none", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Desk for each case, so no state, hook or injected failure carries over.
        Desk d;
        c.prepare(d);
        d.sync(c.scene);
        EXPECT_EQ(d.icon("f"), c.icon);
        EXPECT_EQ(d.marker("f") != "-", c.marked) << d.marker("f");
        EXPECT_EQ(d.paused(), c.paused);
        // When the scene is unchanged the pass must not even rewrite: no change to f may be
        // logged.
        if (std::string(c.name).starts_with("(d)")) {
            EXPECT_TRUE(d.changes("f").empty());
        }
    }
}

TEST(FolderSync, PackagesHiddenEntriesFilesAndLinksAreNeverTouched) {
    Desk d;
    // Names ending in .app or .Framework, a hidden folder and entries that are not directories
    // must all be skipped.
    d.folder("Thing.app");
    d.folder("Tools.Framework");
    d.folder(".hidden");
    d.fake.addEntry(d.dir, "notes.txt", FolderIcons::Entry::Kind::other);
    d.fake.addEntry(d.dir, "link", FolderIcons::Entry::Kind::other);
    d.fake.addEntry(d.dir, "unreadable", FolderIcons::Entry::Kind::unknown);
    d.sync(SceneKind::orbit);
    // Neither a change nor a pause may be logged.
    EXPECT_TRUE(d.fake.log.empty());
}

TEST(FolderSync, AFolderThatCannotBeReadInFullIsLeftAlone) {
    const Error eio = Error::posix(EIO, "injected"), eacces = Error::posix(EACCES, "injected");
    struct Injection {
        const char* name;
        Op op;
        std::string target;  // after the folder's path
        Error error;
        bool userIcon;       // the folder shows the user's icon rather than one of ours
    };
    // Attribute failures are keyed by the path, "#" and the attribute name, as the fake builds its
    // targets.
    const std::string marker = std::string("#") + FolderIcons::markerName;
    const std::vector<Injection> injections = {
        {"marker", Op::attribute, marker, eio, false},
        {"tags", Op::attribute, std::string("#") + FolderIcons::tagsName, eacces, true},
        {"metadata", Op::metadata, "", eio, true},
        {"icon bytes", Op::iconBytes, "", eacces, false},
        {".git", Op::exists, "/.git", eacces, false},
    };
    for (const Injection& inj : injections) {
        SCOPED_TRACE(inj.name);
        Desk d;
        d.folder("f");
        d.sync(SceneKind::winter);
        // Gives the folder the user's icon and non-empty tags, so the tags and metadata failures
        // hit reads that decide about a user's icon.
        if (inj.userIcon) {
            d.fake.folders[d.at("f")].meta.customIcon = userIcon;
            d.fake.folders[d.at("f")].attributes[FolderIcons::tagsName] = {'x'};
        }
        // Snapshot taken after painting, compared after every failing pass.
        const auto before = d.fake.folders[d.at("f")];
        d.fake.log.clear();
        // iconBytes failures are keyed by URI, so the target is the icon the painting pass set.
        const std::string target = inj.op == Op::iconBytes ? *before.meta.customIcon : d.at("f").string() + inj.target;
        d.fake.fail(inj.op, target, inj.error, 1);
        for (const auto scene : {std::optional<SceneKind>(SceneKind::city), std::optional<SceneKind>()}) {
            // Armed again before each pass because a one-time failure is spent by the pass that
            // hits it; this covers both repainting with city and putting back.
            d.fake.fail(inj.op, target, inj.error, 1);
            d.sync(scene);
            EXPECT_TRUE(d.changes("f").empty());
            EXPECT_EQ(d.fake.folders[d.at("f")].meta.customIcon, before.meta.customIcon);
            EXPECT_EQ(d.fake.folders[d.at("f")].attributes, before.attributes);
        }
        // Once the read works again the pass does its work.
        d.sync(std::nullopt);
        EXPECT_EQ(d.icon("f"), inj.userIcon ? "user" : "none");
        EXPECT_EQ(d.marker("f"), "-");
    }
}

TEST(FolderSync, AnIconThatCannotBeMarkedOrTakenOffIsNeverLeftUnrecognised) {
    Desk d;
    d.folder("unmarkable");
    // Every write of this folder's marker fails, so it must stay unpainted.
    d.fake.fail(Op::setAttribute, d.at("unmarkable").string() + "#" + FolderIcons::markerName, Error::posix(ENOSPC, "full"));
    d.folder("unpaintable");
    // Every setIcon on this folder fails.
    d.fake.fail(Op::setIcon, d.at("unpaintable").string(), Error::posix(EPERM, "no"));
    d.folder("stuck");
    d.sync(SceneKind::canyon);
    EXPECT_EQ(d.icon("unmarkable"), "none");
    EXPECT_EQ(d.marker("unmarkable"), "-");
    // Marked first, so the marker comes off again when the icon cannot be set.
    EXPECT_EQ(d.icon("unpaintable"), "none");
    EXPECT_EQ(d.marker("unpaintable"), "-");
    // An icon of ours that will not come off keeps its marker, so a later pass still knows it.
    d.fake.fail(Op::removeIcon, d.at("stuck").string(), Error::posix(EIO, "busy"), 1);
    d.sync(std::nullopt);
    EXPECT_EQ(d.icon("stuck"), "canyon.2");
    d.sync(std::nullopt);
    EXPECT_EQ(d.icon("stuck"), "none");
    EXPECT_EQ(d.marker("stuck"), "-");
}

// A painted icon that does not read back as the bytes its marker names comes off, and its marker with it; one
// that will not come off keeps its marker, so a later pass still knows it as ours.
TEST(FolderSync, AnIconThatDoesNotReadBackIsTakenOff) {
    std::string uri;  // where the fake keeps canyon's icon
    {
        Desk d;
        d.folder("f");
        d.sync(SceneKind::canyon);
        uri = *d.fake.folders[d.at("f")].meta.customIcon;
    }
    for (const bool stuck : {false, true}) {
        SCOPED_TRACE(stuck ? "stuck" : "comes off");
        Desk d;
        d.folder("f");
        // Every read-back of the painted icon fails; when stuck, every removal of it fails too.
        d.fake.fail(Op::iconBytes, uri, Error::posix(EIO, "unreadable"));
        if (stuck) d.fake.fail(Op::removeIcon, d.at("f").string(), Error::posix(EBUSY, "busy"));
        d.sync(SceneKind::canyon);
        // Icon and marker survive only when the removal fails.
        EXPECT_EQ(d.fake.folders[d.at("f")].meta.customIcon.has_value(), stuck);
        EXPECT_EQ(d.marker("f") != "-", stuck) << d.marker("f");
    }
}

TEST(FolderSync, APassKilledAfterAnyOfItsChangesIsUndoneByTheNext) {
    struct Scenario {
        const char* name;
        std::optional<SceneKind> before;  // a pass that ran in full first
        std::optional<SceneKind> killed;  // the pass that is killed
    };
    const Scenario scenarios[] = {
        {"painting", std::nullopt, SceneKind::winter},
        {"repainting", SceneKind::winter, SceneKind::city},
        {"taking back", SceneKind::winter, std::nullopt},
    };
    auto prepare = [](Desk& d, std::optional<SceneKind> before) {
        d.folder("a");
        d.folder("b");
        d.folder("u").meta.customIcon = userIcon;
        if (before) d.sync(before);
        d.fake.log.clear();
    };
    for (const Scenario& s : scenarios) {
        // Counts the changes an unkilled run of the same pass makes, so every kill point is tried
        // once.
        size_t changes = 0;
        {
            Desk whole;
            prepare(whole, s.before);
            whole.sync(s.killed);
            // Pause lines are waits, not changes; changed never sees them.
            for (const std::string& line : whole.fake.log) changes += line.starts_with("pause") ? 0 : 1;
        }
        ASSERT_GT(changes, 0u) << s.name;
        for (size_t n = 1; n <= changes; ++n) {
            SCOPED_TRACE(std::string(s.name) + ", killed after change " + std::to_string(n));
            Desk d;
            prepare(d, s.before);
            // Kills the pass right after its nth change.
            d.fake.changesBeforeKill = static_cast<int>(n);
            // The result is discarded; only the Killed exception thrown out of the pass matters.
            EXPECT_THROW((void)FolderIcons::sync(d.fake, d.dir, s.killed), FakeFolderBackend::Killed);
            // Back to never, so the recovery pass below runs in full.
            d.fake.changesBeforeKill = -1;
            // Folder icons turned off at the next start: nothing of ours may be left anywhere.
            d.sync(std::nullopt);
            // Folders a and b must end with no icon and no marker, and u must still show the
            // user's icon, whatever the killed pass left.
            for (const char* name : {"a", "b"}) {
                EXPECT_EQ(d.icon(name), "none") << name;
                EXPECT_EQ(d.marker(name), "-") << name;
            }
            EXPECT_EQ(d.icon("u"), "user");
        }
    }
}

// Deleting the icon store leaves our icons pointing at missing files: they are still ours, by their names.
TEST(FolderSync, IconsWhoseStoreFileIsGoneAreStillOurs) {
    for (const auto scene : {std::optional<SceneKind>(SceneKind::city), std::optional<SceneKind>()}) {
        Desk d;
        for (const char* name : {"a", "b", "c"}) d.folder(name);
        d.sync(SceneKind::winter);
        // Drops every stored icon file, leaving our icons pointing at URIs without bytes; the
        // user's file is added again because the constructor had put it there.
        d.fake.files.clear();
        d.fake.files[userIcon] = {1, 2, 3};
        // One pass with a scene or with none, then a pass putting back.
        d.sync(scene);
        d.sync(std::nullopt);
        for (const char* name : {"a", "b", "c"}) {
            EXPECT_FALSE(d.fake.folders[d.at(name)].meta.customIcon) << name;
            EXPECT_EQ(d.marker(name), "-") << name;
        }
    }
}

// A folder moved off the Desktop while the pass waits to repaint keeps nothing of ours; one that stays is
// repainted. Putting back reads only the folders that carry a marker.
TEST(FolderSync, AFolderMovedAwayDuringThePassKeepsNothingOfOurs) {
    Desk d;
    d.folder("gone");
    d.folder("stays");
    d.sync(SceneKind::winter);
    const fs::path away = d.dir.parent_path() / "elsewhere";
    // Moves gone's record, as it stands at the wait, to a path outside dir; the checks on away can
    // hold only if its marker and icon were already off before the pass waited.
    d.fake.onPause = [&] {
        d.fake.folders[away] = d.fake.folders[d.at("gone")];
        d.fake.folders.erase(d.at("gone"));
    };
    d.sync(SceneKind::city);
    EXPECT_EQ(d.fake.folders[away].attributes.count(FolderIcons::markerName), 0u);
    EXPECT_FALSE(d.fake.folders[away].meta.customIcon);
    EXPECT_EQ(d.icon("stays"), "city.2");

    // plain carries no marker and its metadata read always fails; an empty stderr after putting
    // back shows that read never happened.
    d.folder("plain");
    d.fake.fail(Op::metadata, d.at("plain").string(), Error::posix(EIO, "never read"));
    testing::internal::CaptureStderr();
    d.sync(std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(d.icon("stays"), "none");
}

TEST(FolderSync, AFolderLeftAloneIsNamedWithTheReason) {
    Desk d;
    d.folder("f");
    // The injected reason is what the message must carry after the path.
    d.fake.fail(Op::metadata, d.at("f").string(), Error::posix(EACCES, "reading the metadata store: Permission denied"));
    testing::internal::CaptureStderr();
    d.sync(SceneKind::pond);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "vistamere: folder icons: leaving " + d.at("f").string() +
                       " as it is: reading the metadata store: Permission denied\n");
    EXPECT_EQ(d.icon("f"), "none");
}

TEST(FolderSync, RefusesTheHomeFolderTheRootAnUnlistableDirectoryAndAnUnsupportedBackEnd) {
    Desk d;
    d.folder("f");
    const char* oldHome = std::getenv("HOME");
    const std::string saved = oldHome ? oldHome : "";
    ::setenv("HOME", d.dir.c_str(), 1);
    const auto home = FolderIcons::sync(d.fake, d.dir / "." , SceneKind::sea);
    ::setenv("HOME", saved.c_str(), 1);
    ASSERT_FALSE(home);
    EXPECT_EQ(home.error().code, Error::unsafeDirectory);
    const auto root = FolderIcons::sync(d.fake, "/", SceneKind::sea);
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error().code, Error::unsafeDirectory);

    // Listing fails once; the pass must return that errno as its code.
    d.fake.fail(Op::list, d.dir.string(), Error::posix(EACCES, "denied"), 1);
    const auto listing = FolderIcons::sync(d.fake, d.dir, SceneKind::sea);
    ASSERT_FALSE(listing);
    EXPECT_EQ(listing.error().code, EACCES);

    // From here probe reports the back end as unsupported.
    d.fake.unsupported = Error::own(Error::unsupported, "no gvfs here");
    // Putting back, with no icons asked for, says nothing and leaves the report for a paint.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(FolderIcons::sync(d.fake, d.dir, std::nullopt));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    // Two painting passes, yet the message below is expected once.
    EXPECT_FALSE(FolderIcons::sync(d.fake, d.dir, SceneKind::sea));
    EXPECT_FALSE(FolderIcons::sync(d.fake, d.dir, SceneKind::sea));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "vistamere: folder icons are off: no gvfs here\n");
    // None of the refused or unsupported passes changed anything.
    EXPECT_TRUE(d.fake.log.empty());
}

TEST(FolderSync, AttributeReadsRetryAValueThatChangesAndTellAbsenceFromFailure) {
    struct Read {
        const char* name;
        std::vector<ssize_t> sizes;  // what each call answers; negative: fails with errno -size
        std::optional<size_t> length;  // the value read, or none
        bool failed;
    };
    // Each row lists the answers in call order; for "grew once" the first answer is 4, the next
    // call fails with ERANGE, then two calls answer 6, and the value read has 6 bytes.
    const std::vector<Read> reads = {
        {"no attribute", {-ENODATA}, std::nullopt, false},
        {"no file", {-ENOENT}, std::nullopt, false},
        {"denied", {-EACCES}, std::nullopt, true},
        {"input error", {-EIO}, std::nullopt, true},
        {"empty value", {0}, 0, false},
        {"grew once", {4, -ERANGE, 6, 6}, 6, false},
        {"shrank once", {6, 4, 4, 4}, 4, false},
        {"removed meanwhile", {4, -ENODATA}, std::nullopt, false},
        {"never settles", {4, -ERANGE, 5, -ERANGE, 6, -ERANGE, 7, -ERANGE}, std::nullopt, true},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(r.name);
        size_t call = 0;
        // The callback replaces the system call: each call returns the next listed size, and a
        // negative size returns -1 with errno set to its magnitude; at throws if the reader calls
        // more often than the list allows.
        const auto found = FolderIcons::attribute("/f", "user.x", [&](const char*, const char*, void*, size_t) -> ssize_t {
            const ssize_t answer = r.sizes.at(call++);
            if (answer < 0) errno = static_cast<int>(-answer);
            return answer < 0 ? -1 : answer;
        });
        // ENODATA and ENOENT must count as absence, other errors as a failure to read.
        EXPECT_EQ(found.failedToRead(), r.failed);
        EXPECT_EQ(found.value.has_value(), r.length.has_value());
        if (found.value && r.length) {
            EXPECT_EQ(found.value->size(), *r.length);
        }
    }
}

}  // namespace
