/*
 * Keeps the autostart desktop entry in step with the login-item switch. read() classifies whatever
 * lies at the entry's path as absent, ours, foreign or malformed, and records whether the session
 * would start it and whether its program can run; statusOf turns that into the settings' status.
 * registerItem and unregisterItem both read first and then write or remove only an entry that is
 * absent or ours. The Exec value comes from startablePath and execArgument, and program() parses
 * it back with the shell rules. set makes a change and then reads the status afresh.
 */
#include "Settings/LoginItem.h"

#include "Files/UserDirs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Every key is read and written in this one group; a file without the group counts as malformed.
constexpr const char* kGroup = "Desktop Entry";
// Marker set to true on each entry registerItem writes; only a regular file with it true reads as
// ours.
constexpr const char* kOurs = "X-Vistamere-LoginItem";
// A missing or unreadable value of this key falls back to true in read(), so an entry without it
// counts as started.
constexpr const char* kGnomeEnabled = "X-GNOME-Autostart-enabled";

// These deleters let unique_ptr free GLib key files and errors on every return path, including the
// early returns in read() and registerItem.
struct KeyFileDeleter {
    void operator()(GKeyFile* f) const { g_key_file_free(f); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;

struct ErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

// What lies at the entry's path.
struct Entry {
    // absent: nothing at the path; ours: a regular file carrying the marker; foreign: a loadable
    // entry without the marker, or a link; malformed: a directory, a file that does not load or
    // lacks the group, or a path lstat fails on for another reason.
    enum class Kind { absent, ours, foreign, malformed };
    Kind kind = Kind::absent;
    bool starts = false;         // the session starts it at login
    bool programExists = false;  // the program its Exec line names is there to run
    // Kept so that registerItem can update an entry of ours in place; null when the kind was
    // settled before loading.
    KeyFile keys;
};

// Any GLib error, such as a missing key or a value that is not a Boolean, yields `fallback`.
bool boolean(GKeyFile* keys, const char* key, bool fallback) {
    GError* raw = nullptr;
    const gboolean value = g_key_file_get_boolean(keys, kGroup, key, &raw);
    ErrorPtr error(raw);
    return error ? fallback : value != FALSE;
}

// The program an Exec line runs: its first argument, unquoted, with "%%" read as "%".
std::string program(const std::string& exec) {
    int argc = 0;
    gchar** argv = nullptr;
    // An Exec line that fails shell parsing gives an empty name, and so does one with no
    // arguments; runnable() rejects both.
    if (!g_shell_parse_argv(exec.c_str(), &argc, &argv, nullptr)) return {};
    std::string first = argc > 0 ? argv[0] : "";
    g_strfreev(argv);
    std::string out;
    // Example: an Exec of /opt/a%%b/x --flag parses to /opt/a%%b/x, and this loop collapses it to
    // /opt/a%b/x.
    for (std::size_t i = 0; i < first.size(); ++i) {
        out += first[i];
        if (first[i] == '%' && i + 1 < first.size() && first[i + 1] == '%') ++i;
    }
    return out;
}

// A bare name is looked up on $PATH. A name with a slash must be absolute and name an executable
// regular file, so a relative path such as bin/x is refused.
bool runnable(const std::string& program) {
    if (program.empty()) return false;
    if (program.find('/') == std::string::npos) {
        g_autofree gchar* found = g_find_program_in_path(program.c_str());
        return found != nullptr;
    }
    struct stat st {};
    return program.front() == '/' && ::stat(program.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(program.c_str(), X_OK) == 0;
}

Entry read(const fs::path& file) {
    Entry entry;
    struct stat st {};
    // lstat rather than stat, so that a link is seen as a link and can never read as ours.
    if (::lstat(file.c_str(), &st) != 0) {
        // A directory on the way that is a file means there is no entry either.
        entry.kind = errno == ENOENT || errno == ENOTDIR ? Entry::Kind::absent : Entry::Kind::malformed;
        return entry;
    }
    // Stays malformed until the file loads as a key file with the group; a directory stops here
    // with no keys.
    entry.kind = Entry::Kind::malformed;
    if (S_ISDIR(st.st_mode)) return entry;
    entry.keys.reset(g_key_file_new());
    // Comments and translations are kept so that saving an entry of ours writes them back out.
    if (!g_key_file_load_from_file(entry.keys.get(), file.c_str(),
                                   static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS),
                                   nullptr) ||
        !g_key_file_has_group(entry.keys.get(), kGroup))
        return entry;
    GKeyFile* keys = entry.keys.get();
    // A link is never ours to write through, whatever it points to.
    entry.kind = S_ISREG(st.st_mode) && boolean(keys, kOurs, false) ? Entry::Kind::ours : Entry::Kind::foreign;
    // Started unless Hidden=true or the enabled key is false; missing keys count as started.
    entry.starts = !boolean(keys, "Hidden", false) && boolean(keys, kGnomeEnabled, true);
    g_autofree gchar* exec = g_key_file_get_string(keys, kGroup, "Exec", nullptr);
    // With no Exec key, or a program that cannot be found, programExists is false, which statusOf
    // reports as notFound.
    entry.programExists = exec && runnable(program(exec));
    return entry;
}

// Ours and foreign entries are judged alike, only by whether they start and whether their program
// runs.
LoginItem::Status statusOf(const Entry& entry) {
    switch (entry.kind) {
    case Entry::Kind::absent: return LoginItem::Status::notRegistered;
    case Entry::Kind::malformed: return LoginItem::Status::notFound;
    case Entry::Kind::ours:
    case Entry::Kind::foreign: break;
    }
    if (!entry.starts) return LoginItem::Status::notRegistered;
    return entry.programExists ? LoginItem::Status::enabled : LoginItem::Status::notFound;
}

LoginItemError glibError(const GError* error, const std::string& what) {
    // With a null error there is still a reason: code 0 and "failed".
    return {LoginItemError::Domain::glib, error ? error->code : 0, what + ": " + (error ? error->message : "failed")};
}

}  // namespace

// file_ is built from the member directory_, which is declared first and so already holds the
// moved path.
LoginItem::LoginItem(fs::path directory, std::string id, fs::path executable)
    : directory_(std::move(directory)), file_(directory_ / (id + ".desktop")), executable_(std::move(executable)) {}

LoginItem LoginItem::forThisProgram() { return LoginItem(defaultDirectory(), "vistamere", thisProgram()); }

fs::path LoginItem::defaultDirectory() {
    // An empty config path gives an empty directory, which registerItem then refuses as not
    // absolute.
    const std::string config = user_dirs::orNone(user_dirs::config());
    return config.empty() ? fs::path() : fs::path(config) / "autostart";
}

fs::path LoginItem::thisProgram() {
    std::error_code ec;
    // If the link cannot be read, the result is empty, and registerItem reports that as
    // noExecutable.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return {};
    const char* path = g_getenv("PATH");
    return startablePath(exe.string(), path ? path : "");
}

fs::path LoginItem::startablePath(const std::string& running, const std::string& searchPath) {
    constexpr std::string_view deleted = " (deleted)";
    fs::path program = running;
    bool replaced = false;
    // Example: "/opt/v/app (deleted)" becomes /opt/v/app with replaced set, so the inode
    // comparison below is skipped.
    if (running.size() > deleted.size() && running.compare(running.size() - deleted.size(), deleted.size(), deleted) == 0) {
        program = running.substr(0, running.size() - deleted.size());
        replaced = true;
    }
    // A relative path, or one ending in a slash, is returned as it is, without a search.
    if (!program.is_absolute() || program.filename().empty()) return program;
    struct stat self {};
    // A replaced program is no longer at its path: only the path itself can say it is the same.
    const bool known = !replaced && ::stat(program.c_str(), &self) == 0;
    std::error_code ec;
    // If canonicalising the program fails, ec stays set and the path comparison below is skipped;
    // only the inode test can then match.
    const fs::path canonical = fs::weakly_canonical(program, ec);
    std::size_t start = 0;
    // Splits PATH at each ':'; `start <= size` lets the last entry through, and a trailing colon
    // adds an empty entry. Example: "/usr/bin:/opt/v" checks /usr/bin/app, then /opt/v/app, and
    // stops with start past the end.
    while (start <= searchPath.size()) {
        std::size_t end = searchPath.find(':', start);
        if (end == std::string::npos) end = searchPath.size();
        const fs::path dir = searchPath.substr(start, end - start);
        start = end + 1;
        // Empty and relative entries depend on the directory the session starts in.
        if (!dir.is_absolute()) continue;
        const fs::path candidate = dir / program.filename();
        struct stat st {};
        if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(candidate.c_str(), X_OK) != 0)
            continue;
        // A candidate matches when it is the same inode as the running file, or when both resolve
        // to one canonical path; the first match in PATH order wins.
        const bool sameFile = known && st.st_dev == self.st_dev && st.st_ino == self.st_ino;
        std::error_code cec;
        if (sameFile || (!ec && fs::weakly_canonical(candidate, cec) == canonical && !cec)) return candidate;
    }
    // With no match, the result is the absolute path itself, without any " (deleted)".
    return program;
}

std::string LoginItem::execArgument(const std::string& path) {
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string out;
    // An empty path is quoted so that the Exec line still holds one argument. Example: /home/a
    // b/x%y becomes "/home/a b/x%%y", while /usr/bin/x stays bare.
    const bool quote = path.empty() || path.find_first_of(reserved) != std::string::npos;
    if (quote) out += '"';
    for (char c : path) {
        // Inside quotes, only the double quote, backtick, dollar and backslash take a backslash.
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        out += c;
        if (c == '%') out += '%';
    }
    if (quote) out += '"';
    return out;
}

LoginItem::Status LoginItem::status() const { return statusOf(read(file_)); }

Result<void, LoginItemError> LoginItem::registerItem() {
    // No usable home: nowhere to write, and never below the working directory.
    if (!directory_.is_absolute())
        return LoginItemError{LoginItemError::Domain::posix, ENOENT, "no usable home folder to keep the login item in"};
    // The entry is classified before the executable is checked, so an error about a malformed or
    // foreign file takes precedence.
    Entry entry = read(file_);
    switch (entry.kind) {
    case Entry::Kind::malformed:
        return LoginItemError::own(LoginItemError::malformedEntry,
                                   file_.string() + " is not a desktop entry; it was left as it is");
    case Entry::Kind::foreign:
        // A foreign entry that already starts a runnable program counts as done, and nothing is
        // written.
        if (statusOf(entry) == Status::enabled) return {};
        return LoginItemError::own(LoginItemError::foreignEntry,
                                   file_.string() + " was not written by Vistamere; it was left as it is");
    // An absent entry starts from an empty key file; an entry of ours keeps its loaded keys and
    // comments.
    case Entry::Kind::absent: entry.keys.reset(g_key_file_new()); break;
    case Entry::Kind::ours: break;
    }
    if (executable_.empty() || !executable_.is_absolute())
        return LoginItemError::own(LoginItemError::noExecutable, "the path of this program is unknown");

    GKeyFile* keys = entry.keys.get();
    g_key_file_set_string(keys, kGroup, "Type", "Application");
    g_key_file_set_string(keys, kGroup, "Name", "Vistamere");
    g_key_file_set_string(keys, kGroup, "Comment", "Living scenery that grows around your desktop icons");
    g_key_file_set_string(keys, kGroup, "Exec", execArgument(executable_.string()).c_str());
    g_key_file_set_boolean(keys, kGroup, "Terminal", FALSE);
    // Removing Hidden and setting the enabled key to true makes read() see the entry as started
    // afterwards.
    g_key_file_remove_key(keys, kGroup, "Hidden", nullptr);
    g_key_file_set_boolean(keys, kGroup, kGnomeEnabled, TRUE);
    g_key_file_set_boolean(keys, kGroup, kOurs, TRUE);

    // The mode 0700 applies only to directories created here.
    if (g_mkdir_with_parents(directory_.c_str(), 0700) != 0) {
        const int error = errno;
        return LoginItemError{LoginItemError::Domain::posix, error,
                              "making " + directory_.string() + ": " + std::strerror(error)};
    }
    GError* raw = nullptr;
    // Written to a temporary file and renamed over the old one: never half an entry.
    const bool saved = g_key_file_save_to_file(keys, file_.c_str(), &raw);
    ErrorPtr error(raw);
    if (!saved) return glibError(error.get(), "writing " + file_.string());
    return {};
}

Result<void, LoginItemError> LoginItem::unregisterItem() {
    const Entry entry = read(file_);
    switch (entry.kind) {
    case Entry::Kind::absent:
    case Entry::Kind::malformed: return {};  // the session starts nothing from it
    case Entry::Kind::foreign:
        // A foreign entry the session skips already meets the goal, so this counts as success.
        if (!entry.starts) return {};
        return LoginItemError::own(LoginItemError::foreignEntry,
                                   file_.string() + " was not written by Vistamere; it was left as it is");
    case Entry::Kind::ours: break;
    }
    // ENOENT means the file went away after read(); the goal is met, so that is no error.
    if (::unlink(file_.c_str()) != 0 && errno != ENOENT) {
        const int error = errno;
        return LoginItemError{LoginItemError::Domain::posix, error,
                              "removing " + file_.string() + ": " + std::strerror(error)};
    }
    return {};
}

LoginItem::Status LoginItem::set(bool on) {
    // A failure is only logged. The status returned comes from a fresh read, so the caller sees
    // the state on disk even after a failure.
    if (const auto changed = on ? registerItem() : unregisterItem(); !changed)
        std::fprintf(stderr, "Vistamere: login item change failed: %s\n", changed.error().reason.c_str());
    return status();
}
