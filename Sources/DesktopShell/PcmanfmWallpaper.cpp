#include "DesktopShell/PcmanfmWallpaper.h"

#include "Files/Files.h"

#include <gio/gio.h>
#include <glib.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr const char* kPicture = "wallpaper";
constexpr const char* kMode = "mode";
// What the user had of the profile: "file", "folder" (the folder without the file) or "none". Runs that
// kept no such value knew only users with a file.
constexpr const char* kProfile = "profile";

bool qt(const std::string& program) { return program == "pcmanfm-qt"; }

struct Keys {
    const char *group, *picture, *mode;
};

Keys keys(const std::string& program) {
    return qt(program) ? Keys{"Desktop", "Wallpaper", "WallpaperMode"} : Keys{"*", "wallpaper", "wallpaper_mode"};
}

std::optional<std::string> value(const Wallpaper::Values& values, const char* name) {
    const auto v = std::find_if(values.begin(), values.end(), [&](const auto& e) { return e.first == name; });
    return v == values.end() ? std::nullopt : v->second;
}

// The modes in which PCManFM-Qt draws a picture: a still the size of the screen looks alike in each, so the
// still can go in under the user's own mode, which its command line cannot always set back (it knows no
// "zoom", and up to 1.2 it compares a new mode with the one it read at its start, never the one it shows).
bool qtShowsPicture(const std::optional<std::string>& mode) {
    return mode && (*mode == "stretch" || *mode == "fit" || *mode == "center" || *mode == "tile" || *mode == "zoom");
}

std::optional<std::string> keyFileString(GKeyFile* kf, const Keys& k, const char* key) {
    gchar* v = g_key_file_get_string(kf, k.group, key, nullptr);
    std::optional<std::string> out = v ? std::optional<std::string>(v) : std::nullopt;
    g_free(v);
    return out;
}

bool spawn(const std::vector<std::string>& command) { return PcmanfmWallpaper::runCommand(command, 5000); }

// Whether a process of this user runs `program`: its command line, run with none, would start one itself
// (and never return while it runs).
bool instanceRunning(const std::string& program) {
    std::error_code ec;
    // increment(ec) and no streams: a process that ends while it is listed or read must not throw.
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string pid = it->path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        struct stat st {};
        if (::stat(it->path().c_str(), &st) != 0 || st.st_uid != ::getuid()) continue;
        const auto comm = files::readRegular((it->path() / "comm").string(), 64);
        if (comm && comm->substr(0, comm->find('\n')) == program) return true;
    }
    return false;
}

}  // namespace

std::string PcmanfmWallpaper::configFile(const std::string& program, const std::vector<std::string>& arguments) {
    std::string profile = "default";
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a.rfind("--profile=", 0) == 0)
            profile = a.substr(10);
        else if ((a == "--profile" || a == "-p") && i + 1 < arguments.size())
            profile = arguments[i + 1];
    }
    // A profile name that climbs out of its directory is not one.
    if (profile.empty() || profile.find('/') != std::string::npos || profile == "..") profile = "default";
    const std::string dir = std::string(g_get_user_config_dir()) + "/" + program + "/" + profile;
    return dir + (qt(program) ? "/settings.conf" : "/desktop-items-0.conf");
}

bool PcmanfmWallpaper::runCommand(const std::vector<std::string>& command, int timeoutMs) {
    if (command.empty()) return false;
    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    GPid pid = 0;
    GError* error = nullptr;
    const auto flags = GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD);
    if (!g_spawn_async(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, &pid, &error)) {
        std::fprintf(stderr, "vistamere: cannot run %s: %s\n", command[0].c_str(), error ? error->message : "");
        g_clear_error(&error);
        return false;
    }
    // A command line that finds no instance of its program becomes one and never returns (it may have
    // quit since we looked): it is ended rather than waited for, which would hold the main loop.
    int status = 0;
    const gint64 deadline = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0) return false;
        if (g_get_monotonic_time() >= deadline) {
            std::fprintf(stderr, "vistamere: %s did not return within %d ms: ended\n", command[0].c_str(), timeoutMs);
            kill(pid, SIGTERM);
            for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i) g_usleep(10000);
            if (waitpid(pid, &status, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
            }
            return false;
        }
        g_usleep(5000);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::unique_ptr<PcmanfmWallpaper> PcmanfmWallpaper::make(const std::string& program,
                                                         const std::vector<std::string>& arguments,
                                                         const std::string& stateDir, const std::string& pictureDir,
                                                         Runner run, std::function<bool()> running) {
    if (program != "pcmanfm" && program != "pcmanfm-qt") return nullptr;
    if (!running) {
        if (run)
            running = [] { return true; };
        else
            running = [program] { return instanceRunning(program); };
    }
    if (!run) run = spawn;
    std::unique_ptr<PcmanfmWallpaper> w(new PcmanfmWallpaper(program, configFile(program, arguments),
                                                             stateDir + "/wallpaper-" + program + ".ini", pictureDir,
                                                             std::move(run), std::move(running)));
    if (auto left = loadValues(w->stateFile_); left && !left->empty()) {
        w->saved_ = std::move(*left);
        w->restore();
    }
    return w;
}

PcmanfmWallpaper::PcmanfmWallpaper(std::string program, std::string config, std::string stateFile,
                                   std::string pictureDir, Runner run, std::function<bool()> running)
    : program_(std::move(program)),
      config_(std::move(config)),
      stateFile_(std::move(stateFile)),
      pictureDir_(std::move(pictureDir)),
      run_(std::move(run)),
      running_(std::move(running)) {
    fileSaved_ = std::make_unique<FileSaved>(config_, [this] { profileChanged(); });
}

PcmanfmWallpaper::~PcmanfmWallpaper() {
    fileSaved_.reset();  // nothing of ours to follow while it is put back
    restore();
}

void PcmanfmWallpaper::profileChanged() {
    if (saved_.empty()) return;
    const Keys k = keys(program_);
    GKeyFile* kf = g_key_file_new();
    std::optional<std::string> picture;
    if (g_key_file_load_from_file(kf, config_.c_str(), G_KEY_FILE_NONE, nullptr)) picture = keyFileString(kf, k, k.picture);
    g_key_file_free(kf);
    // Ours (the still, or the plain picture a restore shows), the user's own from before, or none: no pick.
    if (!picture || picture->empty() || picture->rfind(pictureDir_ + "/", 0) == 0 || picture == value(saved_, kPicture))
        return;
    // The user's own pick, which the program shows already and wrote there: it stays, now and on quit.
    saved_.clear();
    forgetValues(stateFile_);
    yielded_ = true;
    if (!tellUserChoice(*picture))
        std::fprintf(stderr, "vistamere: %s's wallpaper was changed to %s; keeping it\n", program_.c_str(),
                     picture->c_str());
}


std::optional<Wallpaper::Values> PcmanfmWallpaper::current() const {
    std::string file = config_;
    std::string profile = "file";
    std::error_code ec;
    if (qt(program_) && !fs::exists(config_, ec)) {
        // PCManFM-Qt reads the system's profile (LXQt puts its defaults under /usr/share, on
        // XDG_CONFIG_DIRS) only where the user has no profile folder at all; a folder without the file
        // gives its built-in defaults: no picture, no mode.
        const fs::path folder = fs::path(config_).parent_path();
        profile = fs::exists(folder, ec) ? "folder" : "none";
        file.clear();
        for (const gchar* const* dir = g_get_system_config_dirs(); profile == "none" && *dir; ++dir) {
            const fs::path system = fs::path(*dir) / program_ / folder.filename();
            if (fs::is_directory(system, ec)) {
                file = (system / "settings.conf").string();
                break;
            }
        }
    }
    const Keys k = keys(program_);
    GKeyFile* kf = g_key_file_new();
    std::optional<Values> out;
    if (!file.empty() && g_key_file_load_from_file(kf, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
        const auto picture = keyFileString(kf, k, k.picture);
        const auto mode = keyFileString(kf, k, k.mode);
        // PCManFM's picture without its mode cannot be put back faithfully; PCManFM-Qt takes no mode as none.
        if (mode || qt(program_)) out = Values{{kPicture, picture}, {kMode, mode}};
    } else if (profile != "file") {
        out = Values{{kPicture, std::nullopt}, {kMode, std::nullopt}};
    }
    g_key_file_free(kf);
    if (out && qt(program_)) out->emplace_back(kProfile, profile);
    return out;
}

bool PcmanfmWallpaper::apply(const Values& values) const {
    std::vector<std::string> command{program_};
    for (const auto& [name, value] : values) {
        if (!value || value->empty()) continue;
        command.push_back((name == kPicture ? "--set-wallpaper=" : "--wallpaper-mode=") + *value);
    }
    return command.size() == 1 || run_(command);
}

bool PcmanfmWallpaper::show(const std::vector<Still>& stills) {
    // Without the program running its command line would start it, desktop-less, in our stead.
    if (yielded_ || stills.empty() || !running_()) return false;
    managerGone_ = false;
    const std::string file = writeStill(pictureDir_, "desktop-still", stills[0].image);
    if (file.empty()) return false;
    if (saved_.empty()) {
        // A setting we cannot read is one we could not give back: leave it alone.
        auto user = current();
        if (!user) {
            std::fprintf(stderr, "vistamere: cannot read the wallpaper of %s from %s\n", program_.c_str(),
                         config_.c_str());
            return false;
        }
        if (!saveValues(stateFile_, *user)) return false;
        saved_ = std::move(*user);
    }
    if (qt(program_) && qtShowsPicture(value(saved_, kMode))) return apply({{kPicture, file}});
    return apply({{kPicture, file}, {kMode, std::string("stretch")}});
}

std::optional<Wallpaper::Values> PcmanfmWallpaper::restoring() const {
    if (!qt(program_)) return Values{{kPicture, value(saved_, kPicture)}, {kMode, value(saved_, kMode)}};
    const auto picture = value(saved_, kPicture);
    std::error_code ec;
    if (qtShowsPicture(value(saved_, kMode)) && picture && !picture->empty() && fs::exists(*picture, ec))
        return Values{{kPicture, picture}};
    // PCManFM-Qt cannot be told to show its colour alone (see qtShowsPicture); a clear picture in the
    // middle of the colour shows just the colour, and it shows the colour where the picture is gone.
    const std::string plain = pictureDir_ + "/desktop-plain.png";
    if (!fs::exists(plain, ec)) {
        fs::create_directories(pictureDir_, ec);
        if (!cg::Image::fromARGB32(1, 1, {0u})->writePNG(plain)) {
            std::fprintf(stderr, "vistamere: cannot write %s\n", plain.c_str());
            return std::nullopt;
        }
    }
    return Values{{kPicture, plain}, {kMode, std::string("center")}};
}

void PcmanfmWallpaper::restore() {
    if (saved_.empty()) return;
    // The program quit (perhaps writing our still into its profile as it went): the profile is put back
    // as the user had it, for its next start, with no command that would start it.
    const bool gone = managerGone_ || !running_();
    const auto request = gone ? std::optional<Values>() : restoring();
    if (!gone && (!request || !apply(*request))) return;  // kept on disk for the next start
    if (!gone && !settled(*request)) {
        std::fprintf(stderr, "vistamere: %s did not write the wallpaper back to %s; it stays saved\n",
                     program_.c_str(), config_.c_str());
        return;
    }
    putBack();
    saved_.clear();
    forgetValues(stateFile_);
    removeStills(pictureDir_);
}

bool PcmanfmWallpaper::settled(const Values& request) const {
    // PCManFM writes its profile a moment after the command returns, PCManFM-Qt before; PCManFM-Qt up to
    // 1.2 never writes a mode it was given.
    const Keys k = keys(program_);
    const auto picture = value(request, kPicture);
    const auto mode = qt(program_) ? std::nullopt : value(request, kMode);
    for (int tries = 0; tries < 100; ++tries) {
        if (tries > 0) g_usleep(50 * 1000);
        GKeyFile* kf = g_key_file_new();
        const bool loaded = g_key_file_load_from_file(kf, config_.c_str(), G_KEY_FILE_NONE, nullptr);
        const bool done = loaded && (!picture || picture->empty() || keyFileString(kf, k, k.picture) == picture) &&
                          (!mode || keyFileString(kf, k, k.mode) == mode);
        g_key_file_free(kf);
        if (done) return true;
    }
    return false;
}

void PcmanfmWallpaper::putBack() const {
    const std::string profile = value(saved_, kProfile).value_or("file");
    const fs::path folder = fs::path(config_).parent_path();
    std::error_code ec;
    if (profile != "file") {
        // The program wrote a profile of its own for the user: without one it reads the system's again. A
        // folder that now holds more than the program's settings (the icons' places) keeps its settings, put
        // back below, or the program would fall back on its built-in defaults rather than the system's.
        const std::vector<std::string> written{"settings.conf", "recent-files.conf"};
        bool onlyWritten = true;
        for (const auto& e : fs::directory_iterator(folder, ec))
            onlyWritten = onlyWritten &&
                          std::find(written.begin(), written.end(), e.path().filename()) != written.end();
        if (profile == "folder" || (onlyWritten && !ec)) {
            fs::remove(config_, ec);
            if (profile == "none") {
                for (const std::string& f : written) fs::remove(folder / f, ec);
                fs::remove(folder, ec);
                fs::remove(folder.parent_path(), ec);  // only when empty
            }
            return;
        }
    }
    const Keys k = keys(program_);
    GKeyFile* kf = g_key_file_new();
    const GKeyFileFlags flags = GKeyFileFlags(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS);
    if (g_key_file_load_from_file(kf, config_.c_str(), flags, nullptr)) {
        bool changed = false;
        // The program cannot be told to forget a picture, and PCManFM-Qt writes its own names of modes.
        for (const auto& [key, name] : {std::pair{k.picture, kPicture}, std::pair{k.mode, kMode}}) {
            const auto want = value(saved_, name);
            if (keyFileString(kf, k, key) == want) continue;
            changed = true;
            if (want)
                g_key_file_set_string(kf, k.group, key, want->c_str());
            else
                g_key_file_remove_key(kf, k.group, key, nullptr);
        }
        GError* error = nullptr;
        if (changed && !g_key_file_save_to_file(kf, config_.c_str(), &error)) {
            std::fprintf(stderr, "vistamere: cannot put the wallpaper back into %s: %s\n", config_.c_str(),
                         error ? error->message : "");
            g_clear_error(&error);
        }
    }
    g_key_file_free(kf);
}
