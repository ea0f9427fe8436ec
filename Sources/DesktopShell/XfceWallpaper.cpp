#include "DesktopShell/XfceWallpaper.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstdio>
#include <set>

namespace {

constexpr const char* kService = "org.xfce.Xfconf";
constexpr const char* kPath = "/org/xfce/Xfconf";
constexpr const char* kChannel = "xfce4-desktop";
constexpr const char* kPicture = "/last-image";
constexpr const char* kStyle = "/image-style";
constexpr int kStretched = 3;  // xfdesktop's image styles; 0 shows no picture at all

GDBusConnection* conn(void* p) { return static_cast<GDBusConnection*>(p); }

bool endsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// "HDMI-1" from /backdrop/screen0/monitorHDMI-1/workspace0/last-image.
std::string monitorOf(const std::string& property) {
    const size_t at = property.find("/monitor");
    if (at == std::string::npos) return {};
    const size_t from = at + 8, to = property.find('/', from);
    return property.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

std::string printed(GVariant* v) {
    gchar* s = g_variant_print(v, TRUE);
    std::string out = s;
    g_free(s);
    return out;
}

}  // namespace

std::unique_ptr<XfceWallpaper> XfceWallpaper::make(const std::string& stateDir, const std::string& pictureDir) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return nullptr;
    std::unique_ptr<XfceWallpaper> w(new XfceWallpaper(bus, stateDir + "/wallpaper-xfconf.ini", pictureDir));
    if (!w->properties()) return nullptr;
    if (auto left = loadValues(w->stateFile_); left && !left->empty()) {
        w->saved_ = std::move(*left);
        w->restore();
    }
    return w;
}

XfceWallpaper::XfceWallpaper(void* bus, std::string stateFile, std::string pictureDir)
    : bus_(bus), stateFile_(std::move(stateFile)), pictureDir_(std::move(pictureDir)) {
    subscription_ = g_dbus_connection_signal_subscribe(
        conn(bus_), kService, kService, "PropertyChanged", kPath, kChannel, G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* args, gpointer self) {
            const gchar* property = nullptr;
            GVariant* value = nullptr;
            g_variant_get(args, "(&s&sv)", nullptr, &property, &value);
            static_cast<XfceWallpaper*>(self)->changed(property ? property : "", value);
            if (value) g_variant_unref(value);
        },
        this, nullptr);
}

XfceWallpaper::~XfceWallpaper() {
    g_dbus_connection_signal_unsubscribe(conn(bus_), subscription_);
    restore();
    cancelPending();
    g_object_unref(conn(bus_));
}

std::optional<std::map<std::string, std::string>> XfceWallpaper::properties() const {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        conn(bus_), kService, kPath, kService, "GetAllProperties", g_variant_new("(ss)", kChannel, "/backdrop"),
        G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    std::map<std::string, std::string> out;
    if (!reply) {
        // xfconf's own errors (an empty channel) mean no properties; the bus's mean no xfconf.
        gchar* name = g_dbus_error_get_remote_error(error);
        const bool xfconf = name && std::string(name).rfind("org.xfce.Xfconf.", 0) == 0;
        g_free(name);
        g_clear_error(&error);
        if (xfconf) return out;
        return std::nullopt;
    }
    GVariantIter* it = nullptr;
    g_variant_get(reply, "(a{sv})", &it);
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_loop(it, "{&sv}", &key, &value)) out[key] = printed(value);
    g_variant_iter_free(it);
    g_variant_unref(reply);
    return out;
}

bool XfceWallpaper::set(const std::string& property, const std::optional<std::string>& value) const {
    GVariant* args;
    if (value) {
        GVariant* v = g_variant_parse(nullptr, value->c_str(), nullptr, nullptr, nullptr);
        if (!v) return false;
        args = g_variant_new("(ssv)", kChannel, property.c_str(), v);
        g_variant_unref(v);  // parsed values are not floating: the tuple took its own reference
    } else {
        args = g_variant_new("(ssb)", kChannel, property.c_str(), FALSE);
    }
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(conn(bus_), kService, kPath, kService, value ? "SetProperty" : "ResetProperty",
                                    args, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply) {
        // Removing what is already gone is done.
        gchar* name = g_dbus_error_get_remote_error(error);
        const bool gone = !value && name && std::string(name) == "org.xfce.Xfconf.Error.PropertyNotFound";
        g_free(name);
        if (!gone)
            std::fprintf(stderr, "vistamere: xfconf refused %s: %s\n", property.c_str(), error ? error->message : "");
        g_clear_error(&error);
        return gone;
    }
    g_variant_unref(reply);
    return true;
}

void XfceWallpaper::changed(const std::string& property, GVariant* value) {
    if (saved_.empty() || !endsWith(property, kPicture) || !value || !g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
        return;
    if (std::none_of(saved_.begin(), saved_.end(), [&](const auto& s) { return s.first == property; })) return;
    const std::string picture = g_variant_get_string(value, nullptr);
    if (picture.rfind(pictureDir_ + "/desktop-still", 0) == 0) return;  // ours, announced late
    // A change announced late that was overwritten since (our own restore before a show) is no pick.
    const auto props = properties();
    if (!props || !props->count(property) || props->at(property) != printed(value)) return;
    // The user's own pick, on one monitor and workspace: what still shows our stills gets the user's
    // earlier pictures and styles back; what the user changed stays, now and on quit.
    cancelPending();
    const auto ours = [&](const std::string& p) {
        auto v = props->find(p);
        return v != props->end() && v->second.find(pictureDir_ + "/desktop-still") != std::string::npos;
    };
    for (const auto& [p, v] : saved_) {
        if (!endsWith(p, kPicture) || !ours(p)) continue;
        (void)set(p, v);
        const std::string style = p.substr(0, p.size() - std::string(kPicture).size()) + kStyle;
        for (const auto& [s, sv] : saved_)
            if (s == style) (void)set(s, sv);
    }
    saved_.clear();
    forgetValues(stateFile_);
    yielded_ = true;
    if (!tellUserChoice(picture))
        std::fprintf(stderr, "vistamere: xfdesktop's wallpaper was changed to %s; keeping it\n", picture.c_str());
}

bool XfceWallpaper::show(const std::vector<Still>& stills) {
    if (yielded_ || stills.empty() || !stills[0].image) return false;
    const int64_t quietUntil = lastChange_ + int64_t(kLoadSeconds * 1e6), now = g_get_monotonic_time();
    if (lastChange_ == 0 || now >= quietUntil) {
        cancelPending();
        return showNow(stills);
    }
    // Nothing changes until then; the user's values are saved by then, or were already.
    pending_ = stills;
    if (!timer_)
        timer_ = g_timeout_add_full(
            G_PRIORITY_DEFAULT, guint((quietUntil - now + 999) / 1000),
            +[](gpointer self) -> gboolean {
                auto* w = static_cast<XfceWallpaper*>(self);
                w->timer_ = 0;
                const auto stills = std::move(w->pending_);
                w->pending_.clear();
                if (!w->showNow(stills)) std::fprintf(stderr, "vistamere: xfdesktop's picture could not be changed\n");
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    return true;
}

void XfceWallpaper::cancelPending() {
    if (timer_) g_source_remove(timer_);
    timer_ = 0;
    pending_.clear();
}

bool XfceWallpaper::showNow(const std::vector<Still>& stills) {
    const auto props = properties();
    if (!props) return false;

    // Every picture xfdesktop keeps (each monitor and workspace), and workspace 0 of each of our monitors
    // that has none yet. Keys without a workspace are the old layout (distributions still ship defaults
    // in it), which xfdesktop no longer reads.
    std::vector<std::string> pictures;
    std::set<std::string> covered;
    for (const auto& [key, value] : *props)
        if (endsWith(key, kPicture) && !monitorOf(key).empty() && key.find("/workspace") != std::string::npos) {
            pictures.push_back(key);
            covered.insert(monitorOf(key));
        }
    for (size_t i = 0; i < stills.size(); ++i) {
        const std::string name = stills[i].monitor.empty() ? std::to_string(i) : stills[i].monitor;
        if (covered.insert(name).second)
            pictures.push_back("/backdrop/screen0/monitor" + name + "/workspace0" + kPicture);
    }

    // One file per monitor; monitors xfdesktop names but we do not know get the first still.
    std::map<std::string, std::string> files;
    std::string first;
    for (size_t i = 0; i < stills.size(); ++i) {
        const std::string name = stills[i].monitor.empty() ? std::to_string(i) : stills[i].monitor;
        const std::string file = writeStill(pictureDir_, "desktop-still-" + name, stills[i].image);
        if (file.empty()) return false;
        files[name] = file;
        if (first.empty()) first = file;
    }

    std::vector<std::pair<std::string, std::string>> changes;  // property, printed value
    for (const std::string& p : pictures) {
        auto f = files.find(monitorOf(p));
        GVariant* file = g_variant_ref_sink(g_variant_new_string(f == files.end() ? first.c_str() : f->second.c_str()));
        changes.emplace_back(p, printed(file));
        g_variant_unref(file);
        // A style of "none" would hide the picture.
        const std::string style = p.substr(0, p.size() - std::string(kPicture).size()) + kStyle;
        auto s = props->find(style);
        if (s == props->end() || s->second == "0") changes.emplace_back(style, std::to_string(kStretched));
    }

    // The user's values first, kept on disk before anything changes.
    bool added = false;
    for (const auto& [property, value] : changes) {
        const bool known =
            std::any_of(saved_.begin(), saved_.end(), [&](const auto& s) { return s.first == property; });
        if (known) continue;
        auto current = props->find(property);
        saved_.emplace_back(property, current == props->end() ? std::nullopt : std::optional(current->second));
        added = true;
    }
    if (added && !saveValues(stateFile_, saved_)) {
        restore();
        return false;
    }
    // Pictures before styles: while a style shows no picture, a new picture loads nothing, so only the
    // last change starts a load.
    lastChange_ = g_get_monotonic_time();
    bool ok = true;
    for (const auto& [property, value] : changes) ok = set(property, value) && ok;
    return ok;
}

void XfceWallpaper::restore() {
    cancelPending();
    if (saved_.empty()) return;
    if (lastChange_) {
        const int64_t left = lastChange_ + int64_t(kLoadSeconds * 1e6) - g_get_monotonic_time();
        if (left > 0) g_usleep(gulong(left));
    }
    // Styles first, the reverse of show: a style going back to none ends our picture without loading
    // the user's picture under the style we set only to have it cancelled by the next change.
    Values order = saved_;
    std::stable_partition(order.begin(), order.end(), [](const auto& v) { return endsWith(v.first, kStyle); });
    bool ok = true;
    for (const auto& [property, value] : order) ok = set(property, value) && ok;
    lastChange_ = g_get_monotonic_time();
    // What could not be put back stays on disk for the next start.
    if (!ok) return;
    saved_.clear();
    forgetValues(stateFile_);
    removeStills(pictureDir_);
}
