#pragma once
// The user's base directories for our own files. The environment is read on every call (GLib's answers are
// fixed at their first use), and a relative value is ignored as the XDG base directory rules ask: it would
// put the files wherever the program happened to be started. GLib's g_get_user_*_dir take it as it is.

#include <string>

#include "Result/Result.h"

namespace user_dirs {

// Why no directory can be named: no absolute home to fall back on.
struct Unusable {
    std::string why;
    friend bool operator==(const Unusable&, const Unusable&) = default;
};

// $HOME when absolute; the password database's entry when HOME is unset or empty; none when it is relative.
Result<std::string, Unusable> home();
Result<std::string, Unusable> config();  // $XDG_CONFIG_HOME, or ~/.config
Result<std::string, Unusable> state();   // $XDG_STATE_HOME, or ~/.local/state
Result<std::string, Unusable> cache();   // $XDG_CACHE_HOME, or ~/.cache
Result<std::string, Unusable> data();    // $XDG_DATA_HOME, or ~/.local/share

// The rules themselves, on given values (null when unset): HOME's, with the password database's `fallback`,
// and a base directory's, `below` the home when `value` is not an absolute path.
Result<std::string, Unusable> resolveHome(const char* value, const char* fallback);
Result<std::string, Unusable> resolve(const char* value, const Result<std::string, Unusable>& home, const char* below);

// The directory, or "" after saying once on stderr why there is none.
std::string orNone(const Result<std::string, Unusable>& dir);

}  // namespace user_dirs
