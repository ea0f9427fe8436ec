#include "App/Defaults.h"

#include "App/GlibMainQueue.h"
#include "Files/JsonLimits.h"
#include "App/WorkerPool.h"
#include "Files/Files.h"
#include "Files/UserDirs.h"
#include "Result/Result.h"

#include <gio/gio.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <chrono>
#include <map>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr std::array<Defaults::Key, Defaults::keyCount> allKeys = {
    Defaults::Key::scene, Defaults::Key::daily, Defaults::Key::lighting, Defaults::Key::folders,
    Defaults::Key::welcomed, Defaults::Key::updates};

void say(const std::string& line) { std::fprintf(stderr, "vistamere: %s\n", line.c_str()); }

bool differs(const Defaults::Values& a, const Defaults::Values& b, Defaults::Key key) {
    switch (key) {
        case Defaults::Key::scene: return a.scene != b.scene;
        case Defaults::Key::daily: return a.daily != b.daily;
        case Defaults::Key::lighting: return a.lighting != b.lighting;
        case Defaults::Key::folders: return a.folders != b.folders;
        case Defaults::Key::welcomed: return a.welcomed != b.welcomed;
        case Defaults::Key::updates: return a.updates != b.updates;
    }
    return false;
}

bool inRange(Defaults::Key key, int64_t value) {
    if (key == Defaults::Key::lighting) return value >= 0 && value <= 2;
    if (key == Defaults::Key::folders) return value == 0 || value == 1;
    return true;
}

// Reads what can be read; a value of the wrong type or out of range keeps its default and is named in `bad`.
Defaults::Values read(const nlohmann::json& doc, std::string& bad) {
    Defaults::Values v;
    auto note = [&](Defaults::Key key) { bad += (bad.empty() ? "" : ", ") + std::string(Defaults::name(key)); };
    auto noteValue = [&](Defaults::Key key, int64_t value) {
        bad += (bad.empty() ? "" : ", ") + std::string(Defaults::name(key)) + " " + std::to_string(value) +
               " out of range";
    };
    auto get = [&](Defaults::Key key) -> const nlohmann::json* {
        auto it = doc.find(Defaults::name(key));
        return it == doc.end() ? nullptr : &*it;
    };
    if (auto* j = get(Defaults::Key::scene)) {
        if (j->is_string()) v.scene = j->get<std::string>();
        else note(Defaults::Key::scene);
    }
    for (auto [key, flag] : {std::pair{Defaults::Key::daily, &v.daily}, std::pair{Defaults::Key::welcomed, &v.welcomed},
                             std::pair{Defaults::Key::updates, &v.updates}}) {
        auto* j = get(key);
        if (!j) continue;
        if (!j->is_boolean()) {
            note(key);
            continue;
        }
        *flag = j->get<bool>();
    }
    for (auto key : {Defaults::Key::lighting, Defaults::Key::folders}) {
        auto* j = get(key);
        if (!j) continue;
        // Unsigned values past the signed range are unreadable too, not wrapped.
        if (!j->is_number_integer() || (j->is_number_unsigned() && j->get<uint64_t>() > INT64_MAX)) {
            note(key);
            continue;
        }
        const int64_t value = j->get<int64_t>();
        if (!inRange(key, value)) {
            noteValue(key, value);
            continue;
        }
        (key == Defaults::Key::lighting ? v.lighting : v.folders) = value;
    }
    return v;
}

// How deep a document nests, walked with a stack of our own: a document too deep to walk recursively is
// exactly the one to find.
size_t depthOf(const nlohmann::json& doc, size_t limit) {
    std::vector<std::pair<const nlohmann::json*, size_t>> todo{{&doc, 1}};
    size_t deepest = 0;
    while (!todo.empty()) {
        const auto [j, depth] = todo.back();
        todo.pop_back();
        if (!j->is_structured()) continue;
        deepest = std::max(deepest, depth);
        if (deepest > limit) return deepest;
        for (const auto& child : *j) todo.emplace_back(&child, depth + 1);
    }
    return deepest;
}

// The text of the file to write. Bytes that are not UTF-8 (a scene name set from anywhere) are written as
// U+FFFD rather than refused, and a document nested too deep keeps only our own keys.
std::string serialise(nlohmann::json& doc, const Defaults::Values& v) {
    if (!doc.is_object() || depthOf(doc, Defaults::maxDepth) > Defaults::maxDepth) {
        say("the preferences held data nested too deep to keep; writing only the program's own values");
        doc = nlohmann::json::object();
        doc["scene"] = v.scene;
        doc["daily"] = v.daily;
        doc["lighting"] = v.lighting;
        doc["folders"] = v.folders;
        doc["welcomed"] = v.welcomed;
        doc["updates"] = v.updates;
    }
    return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// What a file read gave: its text, nothing there, or why it could not be used.
struct FileRead {
    std::optional<std::string> text;
    std::string error;  // empty when the text was read or no file is there
};

FileRead readFile(const std::string& path) {
    FileRead r;
    auto read = files::readRegular(path, Defaults::maxBytes);
    if (read)
        r.text = std::move(read).value();
    else if (!read.error().missing())
        r.error = read.error().why;
    return r;
}

// Whether the text reads as a file caught while it is being written: JSON that stops before it is done, or
// that runs into the zeros a writer reserved ahead of its data. Broken JSON of any other kind stays broken.
bool unfinished(const FileRead& file) {
    if (!file.text || json_limits::nesting(*file.text, Defaults::maxDepth) > Defaults::maxDepth) return false;
    const std::string& text = *file.text;
    try {
        const nlohmann::json doc = nlohmann::json::parse(text);
        return false;
    } catch (const nlohmann::json::parse_error& e) {
        return e.byte > text.size() || (e.byte >= 1 && text[e.byte - 1] == '\0');
    } catch (const nlohmann::json::exception&) {
        return false;  // whole but unusable, such as a number past every range
    }
}

// Why a step of saving failed, in the system's words.
struct SaveError {
    std::string why;
};

// Moves an unreadable file to the first free name of path.bad, path.bad.1, ...: a file kept aside earlier
// is never written over. A link is moved itself, never the file it points to: nothing outside the
// preferences' own directory is renamed.
Result<std::string, SaveError> keepAside(const std::string& path) {
    for (int n = 0; n < 1000; ++n) {
        std::string aside = path + ".bad";
        if (n > 0) aside += '.' + std::to_string(n);
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
        if (errno == EEXIST) continue;
        // A file system that cannot refuse to replace: look first, and take the small race.
        if (errno == EINVAL) {
            if (files::mayExist(aside)) continue;
            if (std::rename(path.c_str(), aside.c_str()) == 0) return aside;
        }
        return SaveError{std::strerror(errno)};
    }
    return SaveError{"no free name for it"};
}

// Where a save goes so that a symlinked file (a dotfile manager's) stays a link: the end of its chain of
// links, which need not exist yet. A path that is no link, or whose links cannot be followed (a loop), is its
// own target.
std::string saveTarget(const std::string& path) {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        g_autofree gchar* next = g_file_read_link(at.c_str(), nullptr);
        if (!next) return at;
        if (g_path_is_absolute(next)) {
            at = next;
        } else {
            g_autofree gchar* dir = g_path_get_dirname(at.c_str());
            g_autofree gchar* joined = g_build_filename(dir, next, nullptr);
            at = joined;
        }
    }
    return path;
}

// A save's temporary file is `target`.saving-PID-XXXXXX: the process that wrote it is named, so one left by
// a save that was killed can be told from one another instance is writing right now.
constexpr const char* savingInfix = ".saving-";

// `mode`: the permissions of the file this one replaces when that is no longer at `target` (it was kept
// aside); else the target's own, or private for a new file.
Result<void, SaveError> save(const std::string& target, const std::string& text, std::optional<mode_t> mode) {
    std::string temp = target + savingInfix + std::to_string(::getpid()) + "-XXXXXX";
    const int fd = g_mkstemp_full(temp.data(), O_WRONLY | O_CLOEXEC, 0600);
    // Named by the target, not the temporary name: a failure that repeats reads the same and is said once.
    if (fd < 0) return SaveError{"cannot write " + target + ": " + std::strerror(errno)};
    // A file the user made private (or shared) keeps its permissions.
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) mode = st.st_mode;
    if (mode) (void)::fchmod(fd, *mode & 07777);
    size_t done = 0;
    int err = 0;
    while (done < text.size() && !err) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n >= 0) done += static_cast<size_t>(n);
        else if (errno != EINTR) err = errno;
    }
    if (!err && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    if (!err && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
    if (!err) return {};
    ::unlink(temp.c_str());
    return SaveError{"cannot write " + target + ": " + std::strerror(err)};
}

// Removes the temporary files of saves killed before their rename, beside `target`: those whose process
// is gone. Another instance's save in flight is left alone.
void removeLeftovers(const std::string& target) {
    namespace fs = std::filesystem;
    const fs::path at(target);
    const std::string prefix = at.filename().string() + savingInfix;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(at.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        const std::string rest = name.substr(prefix.size());  // PID-XXXXXX
        const size_t dash = rest.find('-');
        if (dash == 0 || dash == std::string::npos || rest.size() - dash - 1 != 6) continue;
        if (!std::all_of(rest.begin(), rest.begin() + static_cast<long>(dash), [](char c) { return c >= '0' && c <= '9'; }) ||
            !std::all_of(rest.begin() + static_cast<long>(dash) + 1, rest.end(), [](char c) { return g_ascii_isalnum(c); }))
            continue;
        const long pid = std::strtol(rest.c_str(), nullptr, 10);
        if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        std::error_code status;
        if (entry.symlink_status(status).type() == fs::file_type::regular) ::unlink(entry.path().c_str());
    }
}

}  // namespace

struct Defaults::State {
    std::string directory, path;
    Values values;
    nlohmann::json doc = nlohmann::json::object();  // the file as last read or written: unknown keys survive
    bool fileUnreadable = false;                     // the file on disk could not be parsed at all
    std::string lastComplaint;
    std::map<int, std::pair<Key, Handler>> handlers;
    int nextId = 1;
    bool alive = true;
    GFileMonitor* monitor = nullptr;
    std::shared_ptr<GlibMainQueue> main;
    int outstanding = 0;  // writes queued and not yet reported back
    bool reloadAfterWrites = false;  // a notice came while our writes ran: it may have been an outside edit
    Timers::Id reloadTimer = 0;      // a read waiting for a burst of change notices to end
    std::chrono::steady_clock::time_point burstStart;
    // The newest text to write: queued writes collapse into it, so a burst of setter calls costs one write.
    struct Pending {
        std::mutex lock;
        std::optional<std::string> text;
        bool keepAside = false;
    };
    std::shared_ptr<Pending> pending = std::make_shared<Pending>();

    void complain(const std::string& line) {
        if (line == lastComplaint) return;  // once, not on every change notice
        lastComplaint = line;
        say(line);
    }

    // Parses one snapshot of the file. No text means no file: every value reads as its default.
    void absorb(const FileRead& file, const char* keeping) {
        if (!file.error.empty()) {
            // Not a file we can take (a FIFO, a huge one, one we may not read): keep what we have, and on the
            // next write keep it aside rather than write over it.
            fileUnreadable = true;
            complain("cannot read " + path + ": " + file.error + "; " + keeping);
            return;
        }
        const std::optional<std::string>& text = file.text;
        Values next;
        if (text) {
            // Checked on the text: a document nested this deep could be parsed, but never written back.
            if (json_limits::nesting(*text, maxDepth) > maxDepth) {
                fileUnreadable = true;
                complain("cannot read the preferences in " + path + ": nested more than " + std::to_string(maxDepth) +
                         " deep; " + keeping);
                return;
            }
            nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
            if (j.is_discarded() || !j.is_object()) {
                // A half-saved or broken file: keep every value we have rather than fall back to defaults.
                fileUnreadable = true;
                complain("cannot read the preferences in " + path + "; " + keeping);
                return;
            }
            fileUnreadable = false;
            doc = std::move(j);
            std::string bad;
            next = read(doc, bad);
            if (!bad.empty()) complain("unreadable preference values in " + path + " (" + bad + "); using their defaults");
            else lastComplaint.clear();
        } else {
            fileUnreadable = false;
            doc = nlohmann::json::object();
            lastComplaint.clear();
        }
        change(next);
    }

    void change(const Values& next) {
        Values old = std::exchange(values, next);
        for (Key key : allKeys) {
            if (!differs(old, values, key)) continue;
            // Copy first: a handler may add or remove handlers.
            std::vector<Handler> calls;
            for (auto& [id, h] : handlers)
                if (h.first == key) calls.push_back(h.second);
            for (auto& call : calls) call();
        }
    }
};

namespace {

using Hold = std::shared_ptr<Defaults::State>;

// Reads the file now, unless our own writes are under way: the file will hold our newer values, and a read
// follows once they are done.
void reloadNow(const Hold& s) {
    if (!s->alive) return;
    if (s->outstanding > 0) {
        s->reloadAfterWrites = true;
        return;
    }
    s->absorb(readFile(s->path), "keeping the values in use");
}

// A change notice starts a short wait; more notices within it push the read back, up to a longest wait,
// so an editor's or a script's burst of saves costs one read and one change of each value.
void scheduleReload(const Hold& s) {
    const auto now = std::chrono::steady_clock::now();
    if (s->reloadTimer) {
        if (now - s->burstStart >= std::chrono::duration<double>(Defaults::longestWaitSeconds)) return;
        s->main->cancel(std::exchange(s->reloadTimer, 0));
    } else {
        s->burstStart = now;
    }
    std::weak_ptr<Defaults::State> weak = s;
    s->reloadTimer = s->main->after(Defaults::quietSeconds, [weak] {
        const Hold state = weak.lock();
        if (!state) return;
        state->reloadTimer = 0;
        reloadNow(state);
    });
}

void onMonitor(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer data) {
    if (event == G_FILE_MONITOR_EVENT_PRE_UNMOUNT || event == G_FILE_MONITOR_EVENT_UNMOUNTED ||
        event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED)
        return;
    Hold& s = *static_cast<Hold*>(data);
    if (s->alive) scheduleReload(s);
}

}  // namespace

#ifdef VM_UPDATES_BY_DEFAULT
const bool Defaults::updatesByDefault = true;
#else
const bool Defaults::updatesByDefault = false;
#endif

const char* Defaults::name(Key key) {
    switch (key) {
        case Key::scene: return "scene";
        case Key::daily: return "daily";
        case Key::lighting: return "lighting";
        case Key::folders: return "folders";
        case Key::welcomed: return "welcomed";
        case Key::updates: return "updates";
    }
    return "";
}

std::string Defaults::standardDirectory() {
    const std::string config = user_dirs::orNone(user_dirs::config());
    return config.empty() ? "" : config + "/vistamere";
}

Defaults::Defaults(std::string directory)
    : state_(std::make_shared<State>()), writer_(std::make_unique<WorkerPool>(1, "preferences")) {
    state_->main = std::make_shared<GlibMainQueue>();
    state_->directory = std::move(directory);
    // No directory (no usable home): the values live in memory only, and nothing is written.
    if (state_->directory.empty()) return;
    g_autofree gchar* path = g_build_filename(state_->directory.c_str(), "defaults.json", nullptr);
    state_->path = path;
    // The first read happens once at start-up, before anything is shown: the first render needs the values.
    // A file caught half-written (an editor or a sync tool still at it) is read again for up to a second
    // before it counts as broken, and is kept aside on the first write.
    FileRead first = readFile(state_->path);
    for (int i = 0; i < 5 && unfinished(first); ++i) {
        g_usleep(200 * 1000);
        first = readFile(state_->path);
    }
    state_->absorb(first, "using the defaults");
    removeLeftovers(state_->path);
    if (const std::string target = saveTarget(state_->path); target != state_->path) removeLeftovers(target);
    g_autoptr(GError) error = nullptr;
    g_autoptr(GFile) file = g_file_new_for_path(state_->path.c_str());
    state_->monitor = g_file_monitor_file(file, G_FILE_MONITOR_NONE, nullptr, &error);
    if (state_->monitor) {
        g_signal_connect_data(state_->monitor, "changed", G_CALLBACK(onMonitor), new Hold(state_),
                              [](gpointer p, GClosure*) { delete static_cast<Hold*>(p); }, GConnectFlags(0));
    } else {
        state_->complain(std::string("cannot watch the preferences for outside edits: ") +
                         (error ? error->message : "unknown error"));
    }
}

Defaults::~Defaults() {
    state_->alive = false;
    state_->handlers.clear();
    if (state_->reloadTimer) state_->main->cancel(std::exchange(state_->reloadTimer, 0));
    if (state_->monitor) {
        g_file_monitor_cancel(state_->monitor);
        g_object_unref(state_->monitor);  // drops the signal's hold on the state
        state_->monitor = nullptr;
    }
    // Waits for the writes still queued: a value set just before quitting reaches the disk.
    writer_.reset();
}

void Defaults::write(std::string text, bool keepAside) {
    State& s = *state_;
    if (s.directory.empty()) return;
    ++s.outstanding;
    {
        std::lock_guard lock(s.pending->lock);
        s.pending->text = std::move(text);
        s.pending->keepAside = s.pending->keepAside || keepAside;
    }
    std::weak_ptr<State> weak = state_;
    writer_->run([weak, main = s.main, dir = s.directory, path = s.path, pending = s.pending] {
        std::string why;
        std::optional<std::string> text;
        bool keepAside = false;
        {
            std::lock_guard lock(pending->lock);
            text = std::exchange(pending->text, std::nullopt);
            keepAside = std::exchange(pending->keepAside, false);
        }
        // An earlier job already wrote these values: nothing newer to write.
        std::optional<mode_t> mode;
        if (text && keepAside) {
            // The new file takes the permissions of the one (a link's target) kept aside.
            if (struct stat st {}; ::stat(path.c_str(), &st) == 0) mode = st.st_mode;
            const auto aside = ::keepAside(path);
            if (aside) say("the unreadable preferences file was kept as " + aside.value());
            else if (files::mayExist(path)) say("cannot keep the unreadable preferences file aside: " + aside.error().why);
        }
        // Looked up after a link was kept aside: the new file is then a file of its own in our directory.
        const std::string target = text ? saveTarget(path) : path;
        if (text) g_mkdir_with_parents(dir.c_str(), 0700);
        // A temporary file beside the target renamed over it: a reader never sees half a file. The one
        // writer thread keeps the writes in order, so the newest values are the last on disk.
        if (text) {
            if (auto saved = save(target, *text, mode); !saved) why = saved.error().why;
        }
        main->post([weak, why] {
            auto state = weak.lock();
            if (!state) return;
            --state->outstanding;
            if (!why.empty()) state->complain("cannot save the preferences: " + why);
            if (state->alive && state->outstanding == 0 && std::exchange(state->reloadAfterWrites, false))
                scheduleReload(state);
        });
    });
}

const std::string& Defaults::scene() const { return state_->values.scene; }
SceneKind Defaults::sceneKind() const {
    return scene_kind::fromRawValue(state_->values.scene).value_or(SceneKind::archipelago);
}
bool Defaults::daily() const { return state_->values.daily; }
int64_t Defaults::lighting() const { return state_->values.lighting; }
int64_t Defaults::folders() const { return state_->values.folders; }
bool Defaults::welcomed() const { return state_->values.welcomed; }
bool Defaults::updates() const { return state_->values.updates; }
const std::string& Defaults::path() const { return state_->path; }

void Defaults::setScene(std::string value) {
    Values next = state_->values;
    next.scene = std::move(value);
    set(next);
}
void Defaults::setDaily(bool value) {
    Values next = state_->values;
    next.daily = value;
    set(next);
}
void Defaults::setLighting(int64_t value) {
    Values next = state_->values;
    next.lighting = value;
    set(next);
}
void Defaults::setFolders(int64_t value) {
    Values next = state_->values;
    next.folders = value;
    set(next);
}
void Defaults::setWelcomed(bool value) {
    Values next = state_->values;
    next.welcomed = value;
    set(next);
}

void Defaults::setUpdates(bool value) {
    Values next = state_->values;
    next.updates = value;
    set(next);
}

void Defaults::set(const Values& requested) {
    State& s = *state_;
    Values next = requested;
    if (s.fileUnreadable) {
        // Read the file once more before keeping it aside: it may have been caught half-written and be whole
        // by now. The setter's change then goes on top of what it holds.
        const Values before = s.values;
        s.absorb(readFile(s.path), "keeping the values in use");
        if (!s.fileUnreadable) {
            next = s.values;
            if (requested.scene != before.scene) next.scene = requested.scene;
            if (requested.daily != before.daily) next.daily = requested.daily;
            if (requested.lighting != before.lighting) next.lighting = requested.lighting;
            if (requested.folders != before.folders) next.folders = requested.folders;
            if (requested.welcomed != before.welcomed) next.welcomed = requested.welcomed;
            if (requested.updates != before.updates) next.updates = requested.updates;
        }
    }
    if (next == s.values) return;
    // Keep a broken file for the user instead of writing over it.
    const bool keepAside = std::exchange(s.fileUnreadable, false);
    // Only the keys that were written change in the file; anything else in it stays as it was.
    nlohmann::json& doc = s.doc;
    if (next.scene != s.values.scene) doc["scene"] = next.scene;
    if (next.daily != s.values.daily) doc["daily"] = next.daily;
    if (next.lighting != s.values.lighting) doc["lighting"] = next.lighting;
    if (next.folders != s.values.folders) doc["folders"] = next.folders;
    if (next.welcomed != s.values.welcomed) doc["welcomed"] = next.welcomed;
    if (next.updates != s.values.updates) doc["updates"] = next.updates;
    write(serialise(doc, next), keepAside);
    s.change(next);
}

int Defaults::onChange(Key key, Handler handler) {
    int id = state_->nextId++;
    state_->handlers.emplace(id, std::make_pair(key, std::move(handler)));
    return id;
}

void Defaults::removeHandler(int id) { state_->handlers.erase(id); }
