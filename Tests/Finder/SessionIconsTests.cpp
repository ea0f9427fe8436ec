// Which processes count as this session's icon manager: a process of the same user that only calls itself
// one, or draws on another display, must not change the layout here.

#include "Files/Files.h"
#include "Finder/SessionIcons.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(SessionIcons, OnlyAManagerOfThisSessionCounts) {
    // A program that is what it is called: a copy of sleep named caja.
    const fs::path bin = fs::temp_directory_path() / ("vm-session-icons-" + std::to_string(::getpid()));
    fs::create_directories(bin);
    fs::copy_file("/bin/sleep", bin / "caja", fs::copy_options::overwrite_existing);
    ::setenv("DISPLAY", ":77", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    struct Case {
        const char* what;
        std::string program;
        const char* display;
        const char* manager;
    };
    const Case cases[] = {
        {"caja on our display", (bin / "caja").string(), "DISPLAY=:77", "caja"},
        {"on our display, another screen", (bin / "caja").string(), "DISPLAY=:77.1", "caja"},
        {"on another display", (bin / "caja").string(), "DISPLAY=:78", ""},
        {"with no display", (bin / "caja").string(), "HOME=/", ""},
        {"only named caja", "/bin/sleep", "DISPLAY=:77", ""},
    };
    for (const Case& c : cases) {
        gchar* argv[] = {const_cast<gchar*>(c.program.c_str()), const_cast<gchar*>("caja"),
                         const_cast<gchar*>("30"), nullptr};
        gchar* envp[] = {const_cast<gchar*>(c.display), nullptr};
        GPid pid = 0;
        ASSERT_TRUE(g_spawn_async(nullptr, argv, envp, GSpawnFlags(G_SPAWN_FILE_AND_ARGV_ZERO | G_SPAWN_DO_NOT_REAP_CHILD),
                                  nullptr, nullptr, &pid, nullptr));
        // Until it has become the program: before, it is a copy of this one.
        for (int i = 0; i < 500 && files::commandLine(pid) != std::vector<std::string>{"caja", "30"}; ++i)
            ::usleep(10000);
        EXPECT_EQ(SessionIcons::manager(SessionIcons::current()), c.manager) << c.what;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    fs::remove_all(bin);
}
