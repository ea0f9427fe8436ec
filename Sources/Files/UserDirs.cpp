/*
 * Resolves the user's home and XDG base directories from the environment, falling back to the
 * password database only when HOME is unset or empty. home() feeds resolveHome, and each
 * base-directory getter passes home's result to resolve, so a bad home reaches them only when
 * their own variable is not absolute. orNone turns a failure into an empty string and reports it
 * on stderr once per process.
 */
#include "Files/UserDirs.h"

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace user_dirs {

namespace {

bool absolute(const char* value) { return value && *value == '/'; }

std::string passwordHome() {
    passwd entry{};
    passwd* found = nullptr;
    // With a fixed 16384-byte buffer, an entry that does not fit makes getpwuid_r report an error,
    // and no home is taken from it.
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "";
}

}  // namespace

Result<std::string, Unusable> resolveHome(const char* value, const char* fallback) {
    if (value && *value) {
        if (absolute(value)) return std::string(value);
        return Unusable{"HOME is the relative path \"" + std::string(value) + "\": no home to keep files in"};
    }
    if (absolute(fallback)) return std::string(fallback);
    return Unusable{"HOME is not set and the password database names no home"};
}

Result<std::string, Unusable> resolve(const char* value, const Result<std::string, Unusable>& home, const char* below) {
    if (absolute(value)) return std::string(value);
    if (!home) return home.error();
    return home.value() + "/" + below;
}

Result<std::string, Unusable> home() {
    const char* value = std::getenv("HOME");
    // The database is consulted only when HOME is unset or empty; a relative HOME is refused
    // rather than replaced.
    const std::string fallback = value && *value ? "" : passwordHome();
    return resolveHome(value, fallback.c_str());
}

Result<std::string, Unusable> config() { return resolve(std::getenv("XDG_CONFIG_HOME"), home(), ".config"); }
Result<std::string, Unusable> state() { return resolve(std::getenv("XDG_STATE_HOME"), home(), ".local/state"); }
Result<std::string, Unusable> cache() { return resolve(std::getenv("XDG_CACHE_HOME"), home(), ".cache"); }
Result<std::string, Unusable> data() { return resolve(std::getenv("XDG_DATA_HOME"), home(), ".local/share"); }

std::string orNone(const Result<std::string, Unusable>& dir) {
    if (dir) return dir.value();
    static std::atomic<bool> said = false;
    if (!said.exchange(true)) std::fprintf(stderr, "vistamere: %s; nothing is saved\n", dir.error().why.c_str());
    return "";
}

}  // namespace user_dirs
