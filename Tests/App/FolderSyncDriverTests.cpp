/*
 * Drives FolderSyncDriver through queued fakes, so a request runs only when the test runs the
 * serial queue and then drains the main queue. The sync function is a lambda that records each
 * directory and scene it is given and returns the preset `next`. The tests read a call without a
 * scene as a put-back of the user's own icons. They check three things: which requests lead to a
 * call, how each outcome moves the denied state and its listener, and what reaches stderr.
 */
#include "App/FolderSyncDriver.h"

#include "App/AppFakes.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cerrno>

namespace {

using QueuedMain = FakeMain;
using QueuedWorkers = FakeWorkers;

using Error = FolderIcons::Error;

struct Rig {
    std::shared_ptr<QueuedMain> main = std::make_shared<QueuedMain>();
    std::shared_ptr<QueuedWorkers> serial = std::make_shared<QueuedWorkers>();
    // The outcome every sync call returns until a test changes it.
    Result<void, Error> next;
    std::vector<std::pair<std::filesystem::path, std::optional<SceneKind>>> calls;
    // What the desktop lookup answers; resetting it stands for a session with no Desktop
    // directory.
    std::optional<std::filesystem::path> desktop = "/home/u/Desktop";
    // Declared after every field its lambdas read, so member order builds those fields before the
    // driver can use them.
    FolderSyncDriver driver{main, serial,
                            [this](const std::filesystem::path& dir, std::optional<SceneKind> scene) {
                                calls.emplace_back(dir, scene);
                                return next;
                            },
                            [this] { return desktop; }};

    // Requests a paint with choice 1 and a reef scene. Running the worker before the main queue
    // lets whatever the sync posts back be applied before the test looks.
    void pass(Result<void, Error> outcome) {
        next = std::move(outcome);
        driver.syncFolders(false, 1, SceneKind::reef);
        serial->runAll();
        main->drain();
    }
};

TEST(FolderSyncDriver, OnlyARefusalOfAccessMarksTheDesktopDenied) {
    struct Case {
        const char* name;
        Result<void, Error> outcome;
        bool deniedAfterDenied, deniedAfterFine;  // starting from denied, and from not denied
        bool logged;
    };
    // Only the three permission refusals turn denial on from a fine state, and they are not
    // logged. The other failures keep a denial that was already there and are logged. Success
    // clears it.
    const Case cases[] = {
        {"success", {}, false, false, false},
        {"EACCES", Error::posix(EACCES, "permission denied"), true, true, false},
        {"EPERM", Error::posix(EPERM, "not permitted"), true, true, false},
        {"GIO permission", Error{Error::Domain::gio, G_IO_ERROR_PERMISSION_DENIED, "denied"}, true, true, false},
        {"missing Desktop", Error::posix(ENOENT, "no such directory"), true, false, true},
        {"I/O error", Error::posix(EIO, "input/output error"), true, false, true},
        {"unsupported back end", Error::own(Error::unsupported, "no metadata"), true, false, true},
        {"GIO not found", Error{Error::Domain::gio, G_IO_ERROR_NOT_FOUND, "gone"}, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool startDenied : {true, false}) {
            Rig rig;
            // Sets the starting state: an EACCES with reason "x" leaves the driver denied, and
            // success leaves it not denied.
            rig.pass(startDenied ? Result<void, Error>(Error::posix(EACCES, "x")) : Result<void, Error>());
            ASSERT_EQ(rig.driver.desktopDenied(), startDenied);
            int changes = 0;
            // Attached after the setup pass, so only the pass under test is counted. The listener
            // must fire exactly once when the state flips, and not at all otherwise.
            rig.driver.onDeniedChanged([&] { ++changes; });
            testing::internal::CaptureStderr();
            rig.pass(c.outcome);
            std::string err = testing::internal::GetCapturedStderr();
            bool expected = startDenied ? c.deniedAfterDenied : c.deniedAfterFine;
            EXPECT_EQ(rig.driver.desktopDenied(), expected);
            EXPECT_EQ(changes, expected != startDenied ? 1 : 0);
            // The help names the directory and the refusal that holds now.
            const auto denial = rig.driver.denial();
            // A refusal carries its own reason. When the outcome is not a refusal, a kept denial
            // still shows "x" from setup; for example, EIO starting from denied gives
            // "/home/u/Desktop: x".
            const std::string reason = c.deniedAfterFine ? c.outcome.error().reason : "x";
            EXPECT_EQ(denial ? denial->directory + ": " + denial->reason : "", expected ? "/home/u/Desktop: " + reason : "");
            EXPECT_EQ(!err.empty(), c.logged) << err;
        }
    }
}

TEST(FolderSyncDriver, TheChoiceDecidesWhetherAndWhatToPaint) {
    Rig rig;
    // Own icons chosen: the first request puts back what a run that ended early may have left.
    rig.driver.syncFolders(false, 0, SceneKind::sea);
    // Traced: request 1 puts back, request 2 does nothing, choice 2 acts as 0 and does nothing,
    // choice 1 paints sea, putBack puts back, and the last paints pond. That makes four calls.
    rig.driver.syncFolders(false, 0, SceneKind::sea);   // then nothing to do
    rig.driver.syncFolders(false, 2, SceneKind::sea);   // an unknown choice is no themed icons either
    rig.driver.syncFolders(false, 1, SceneKind::sea);
    rig.driver.syncFolders(true, 0, SceneKind::sea);    // putting back runs whatever the choice
    rig.driver.syncFolders(false, 1, SceneKind::pond);
    rig.serial->runAll();
    ASSERT_EQ(rig.calls.size(), 4u);
    EXPECT_EQ(rig.calls[0].second, std::nullopt);
    EXPECT_EQ(rig.calls[1].second, SceneKind::sea);
    EXPECT_EQ(rig.calls[2].second, std::nullopt);
    EXPECT_EQ(rig.calls[3].second, SceneKind::pond);
    EXPECT_EQ(rig.calls[0].first, "/home/u/Desktop");
}

// After a paint, or a put-back that failed, own icons are put back at the next request; once that worked,
// not again.
TEST(FolderSyncDriver, OwnIconsArePutBackAfterAPaintOrAFailedPass) {
    Rig rig;
    rig.pass({});  // a paint
    testing::internal::CaptureStderr();
    // After the setup paint, the first put-back fails and runs once, the retry succeeds and runs
    // once, and the third request makes no call.
    const std::pair<bool, size_t> requests[] = {{true, 1}, {false, 1}, {false, 0}};  // fails, passes run
    for (const auto& [fails, passes] : requests) {
        rig.next = fails ? Result<void, Error>(Error::posix(EIO, "cut short")) : Result<void, Error>();
        rig.calls.clear();
        rig.driver.syncFolders(false, 0, SceneKind::reef);
        rig.serial->runAll();
        rig.main->drain();
        ASSERT_EQ(rig.calls.size(), passes);
        if (passes) {
            EXPECT_EQ(rig.calls[0].second, std::nullopt);
        }
    }
    // The failure from the first request is logged; the text is discarded.
    testing::internal::GetCapturedStderr();
}

// Own icons chosen on a session that can keep no folder icons: the put-back at start has nothing to say.
TEST(FolderSyncDriver, PuttingBackWhereNoIconCanBeKeptSaysNothing) {
    Rig rig;
    // The same kind of failure is logged when it comes from a paint (the "unsupported back end"
    // case above), but not from this start-up put-back.
    rig.next = Error::own(Error::unsupported, "no gvfs metadata");
    testing::internal::CaptureStderr();
    rig.driver.syncFolders(false, 0, SceneKind::reef);
    rig.serial->runAll();
    rig.main->drain();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(rig.calls.size(), 1u);
}

TEST(FolderSyncDriver, NoDesktopDirectoryIsNoDenialAndIsSaidOnce) {
    Rig rig;
    // With no Desktop directory there is nothing to sync; the test expects no call and no denial.
    rig.desktop.reset();
    testing::internal::CaptureStderr();
    rig.pass({});
    rig.pass({});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(rig.calls.empty());
    EXPECT_FALSE(rig.driver.desktopDenied());
    size_t first = err.find("no Desktop directory");
    ASSERT_NE(first, std::string::npos) << err;
    // The second search starts past the first hit, so two passes must print the message only once.
    EXPECT_EQ(err.find("no Desktop directory", first + 1), std::string::npos) << err;
}

}  // namespace
