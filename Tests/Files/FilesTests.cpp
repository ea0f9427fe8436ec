/*
 * Tests the file helpers against real filesystem objects, made in a temporary directory, and
 * against real child processes. readRegular must read regular files up to a byte limit and refuse
 * anything else with a reason and the system's error number. commandLine must return a process's
 * arguments, or an empty list once the process is gone or never was. mayExist must say false only
 * when the system reports a certain absence, and the user directory getters must accept only
 * absolute environment values. The cases built on mode-000 entries run while a
 * WithoutFileOverrides object is alive.
 */
#include "Files/Files.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

#include "Files/UserDirs.h"
#include "Files/WithoutFileOverrides.h"
#include "Finder/TempDir.h"

namespace {

namespace fs = std::filesystem;

double secondsSince(std::chrono::steady_clock::time_point start) {
    // Measured on the steady clock, so a change of the system time during a read cannot distort
    // the bound below.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The limit used below is 16 bytes: "exact" holds 16 and must be read, while "over" holds 17 and
// must be refused. "loop" points at itself and must give ELOOP, and "link" must be followed to
// "small".
TEST(Files, ReadsRegularFilesAndRefusesEverythingElseAtOnce) {
    TempDir dir;
    const std::string root = dir.path();
    dir.write("small", "hello");
    dir.write("exact", std::string(16, 'x'));
    dir.write("over", std::string(17, 'x'));
    dir.write("empty", "");
    ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0600), 0);
    fs::create_directory(root + "/folder");
    fs::create_symlink(root + "/loop", root + "/loop");
    fs::create_symlink(root + "/small", root + "/link");
    dir.write("locked", "secret");
    ::chmod((root + "/locked").c_str(), 0);

    struct Case {
        const char* name;
        std::string path;
        std::optional<std::string> text;
        // A prefix is enough, since the system's text may be followed by more detail.
        std::string error;  // the start of the reason when refused
        // Stays 0 where the refusal is the reader's own (too large, not a regular file) rather
        // than a failed system call.
        int code = 0;       // the system's number for it, if any
    };
    const Case cases[] = {
        {"a small file", root + "/small", "hello", ""},
        {"exactly the limit", root + "/exact", std::string(16, 'x'), ""},
        {"an empty file", root + "/empty", "", ""},
        {"a symlink to a file", root + "/link", "hello", ""},
        {"one byte over the limit", root + "/over", std::nullopt, "larger than 16 bytes"},
        {"missing", root + "/none", std::nullopt, "No such file or directory", ENOENT},
        {"below a file", root + "/small/x", std::nullopt, "Not a directory", ENOTDIR},
        {"a FIFO without a writer", root + "/fifo", std::nullopt, "not a regular file"},
        {"a directory", root + "/folder", std::nullopt, "not a regular file"},
        {"a symlink loop", root + "/loop", std::nullopt, "Too many levels of symbolic links", ELOOP},
        {"a character device", "/dev/zero", std::nullopt, "not a regular file"},
        {"mode 000", root + "/locked", std::nullopt, "Permission denied", EACCES},
    };
    WithoutFileOverrides asAUser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        const auto got = files::readRegular(c.path, 16);
        // The five-second bound shows that a FIFO with no writer is refused at once rather than
        // waited on.
        EXPECT_LT(secondsSince(start), 5);
        ASSERT_EQ(got.ok(), c.text.has_value()) << (got ? "" : got.error().why);
        if (c.text) {
            EXPECT_EQ(*got, *c.text);
        } else {
            // rfind with position 0 can only match at the start, so this is a prefix test.
            EXPECT_EQ(got.error().why.rfind(c.error, 0), 0u) << got.error().why;
            EXPECT_EQ(got.error().code, c.code);
            // missing() is true exactly for ENOENT and ENOTDIR, so a path below a file counts as
            // absent while a loop or a denied file does not.
            EXPECT_EQ(got.error().missing(), c.code == ENOENT || c.code == ENOTDIR);
        }
    }
}

TEST(Files, AFileTheSystemReportsAsEmptyIsReadToTheEnd) {
    // /proc files report a size of 0 and hold text all the same.
    const auto status = files::readRegular("/proc/self/status", 1 << 20);
    ASSERT_TRUE(status) << status.error().why;
    EXPECT_NE(status->find("Pid:"), std::string::npos);
    // ...and the limit still holds for them.
    const auto limited = files::readRegular("/proc/self/status", 8);
    ASSERT_FALSE(limited);
    // The message names the limit, 8, not the file's real length.
    EXPECT_EQ(limited.error().why, "larger than 8 bytes");
}

// A child shell that waits 30 s, with an empty and a spaced argument (the ":" keeps the shell from
// replacing itself by the sleep).
pid_t sleeper() {
    // In the child, "" becomes the shell's $0 and "x y" its $1, so the read command line has five
    // entries, one of them empty and one with a space.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);  // its own group, so that the sleep goes with it
        ::execl("/bin/sh", "/bin/sh", "-c", "sleep 30; :", "", "x y", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid > 0) ::setpgid(pid, pid);  // here too, so that a kill sent at once finds the group
    return pid;
}

// Polls up to 200 times, 10 ms apart (about 2 s), until the child shows its own arguments after
// exec.
TEST(Files, ACommandLineIsReadWhileTheProcessRunsAndIsEmptyOnceItHasEnded) {
    const std::vector<std::string> kArgs{"/bin/sh", "-c", "sleep 30; :", "", "x y"};
    const pid_t running = sleeper();
    ASSERT_GT(running, 0);
    // The arguments are the child's own once it has gone through exec.
    std::vector<std::string> args;
    for (int i = 0; i < 200 && args != kArgs; ++i) {
        ::usleep(10000);
        args = files::commandLine(running);
    }
    // Killed and waited on with WNOWAIT, so it stays a zombie with its process entry still
    // present; its arguments must read as empty.
    const pid_t zombie = sleeper();
    ASSERT_GT(zombie, 0);
    ::kill(-zombie, SIGKILL);
    siginfo_t info{};
    ::waitid(P_PID, zombie, &info, WEXITED | WNOWAIT);  // ended, not yet reaped
    // Killed and reaped, so no process with this number remains.
    const pid_t reaped = sleeper();
    ASSERT_GT(reaped, 0);
    ::kill(-reaped, SIGKILL);
    ::waitpid(reaped, nullptr, 0);

    struct Case {
        const char* name;
        long pid;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"a running process, empty and spaced arguments kept apart", running, kArgs},
        {"a process that has ended but is not reaped", zombie, {}},
        {"a process that is gone", reaped, {}},
        {"no process", 0, {}},
        {"a negative number", -1, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(files::commandLine(c.pid), c.args) << c.name;
    // The test's own process must show its binary path first.
    const auto self = files::commandLine(::getpid());
    ASSERT_FALSE(self.empty());
    EXPECT_NE(self[0].find("files_tests"), std::string::npos) << self[0];

    ::kill(-running, SIGKILL);
    ::waitpid(running, nullptr, 0);
    ::waitpid(zombie, nullptr, 0);
}

// dangling, loop, loop/x and both paths under the mode-000 directory may still hold something, so
// they give true. Only "none" and a path below a plain file give a certain false.
TEST(Files, OnlyACertainAbsenceCountsAsNothingThere) {
    TempDir dir;
    const std::string root = dir.path();
    dir.write("file", "x");
    fs::create_symlink(root + "/loop", root + "/loop");
    fs::create_symlink(root + "/nowhere", root + "/dangling");
    fs::create_directory(root + "/shut");
    dir.write("shut/inside", "x");
    ::chmod((root + "/shut").c_str(), 0);
    const std::pair<std::string, bool> cases[] = {
        {root + "/file", true},        {root + "/none", false},       {root + "/file/x", false},
        {root + "/dangling", true},    {root + "/loop", true},        {root + "/loop/x", true},
        {root + "/shut/inside", true}, {root + "/shut/absent", true},
    };
    WithoutFileOverrides asAUser;
    for (const auto& [path, there] : cases) EXPECT_EQ(files::mayExist(path), there) << path;
    ::chmod((root + "/shut").c_str(), 0700);
}

TEST(UserDirs, RelativeValuesAreIgnored) {
    using Dir = Result<std::string, user_dirs::Unusable>;
    // Each variable with its getter and the path expected under HOME=/h when the variable is
    // unusable.
    const std::tuple<const char*, Dir (*)(), const char*> dirs[] = {
        {"XDG_CONFIG_HOME", user_dirs::config, "/h/.config"},
        {"XDG_STATE_HOME", user_dirs::state, "/h/.local/state"},
        {"XDG_CACHE_HOME", user_dirs::cache, "/h/.cache"},
        {"XDG_DATA_HOME", user_dirs::data, "/h/.local/share"},
    };
    const char* home = std::getenv("HOME");
    const std::string savedHome = home ? home : "";
    for (const auto& [variable, get, fallback] : dirs) {
        SCOPED_TRACE(variable);
        const char* was = std::getenv(variable);
        const std::string saved = was ? was : "";
        ::setenv("HOME", "/h", 1);
        // Relative values, "./x", a tilde path (no expansion is done) and the empty string are all
        // ignored in favour of the HOME-based fallback.
        for (const char* value : {"relative", "./x", "~/x", ""}) {
            ::setenv(variable, value, 1);
            EXPECT_EQ(get(), Dir(std::string(fallback))) << value;
        }
        ::setenv(variable, "/abs", 1);
        EXPECT_EQ(get(), Dir(std::string("/abs")));
        ::setenv("HOME", "rel", 1);
        ::unsetenv(variable);
        // With the variable unset and HOME relative too, there is no usable base and the getter
        // returns an error.
        EXPECT_FALSE(get());
        // Puts back the variable as it was before the test, set or unset.
        was ? ::setenv(variable, saved.c_str(), 1) : ::unsetenv(variable);
    }
    home ? ::setenv("HOME", savedHome.c_str(), 1) : ::unsetenv("HOME");
}

}  // namespace
