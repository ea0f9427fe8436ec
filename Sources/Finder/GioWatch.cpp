/*
 * Gathers change notices from file monitors, the gvfs metadata D-Bus signal, the volume monitor
 * and GSettings schemas into one callback. Each connected handler gets its own heap copy of the
 * shared_ptr to State, which GLib frees through drop or dropPlain when that handler goes, so State
 * outlives this object until every handler is released. The destructor clears alive first, then
 * disconnects and unrefs each source; any notice dispatched afterwards finds alive false and does
 * nothing. Sources are added after construction, in any order.
 */
#include "Finder/GioWatch.h"

#include <gio/gio.h>
#include <vector>

struct GioWatch::State {
    std::function<void()> changed;
    bool alive = true;  // cleared first thing on destruction: a notice already queued then does nothing
    std::vector<GFileMonitor*> monitors;
    GDBusConnection* bus = nullptr;
    guint subscription = 0;
    GVolumeMonitor* volumes = nullptr;
    std::vector<GSettings*> settings;

    void fire() {
        if (alive && changed) changed();
    }
};

namespace {

using Hold = std::shared_ptr<GioWatch::State>;

// Each call allocates a fresh shared_ptr copy, so every connection holds State on its own; the
// matching delete comes from GLib, never from this code.
gpointer hold(const Hold& state) { return new Hold(state); }
// drop has the closure-notify signature for g_signal_connect_data, dropPlain the plain
// destroy-notify one that the D-Bus subscription takes.
void drop(gpointer data, GClosure*) { delete static_cast<Hold*>(data); }
void dropPlain(gpointer data) { delete static_cast<Hold*>(data); }

void onMonitor(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer data) {
    // Notices that the watched location's mount is going away are dropped; every other event,
    // created, deleted or moved included, fires.
    if (event == G_FILE_MONITOR_EVENT_PRE_UNMOUNT || event == G_FILE_MONITOR_EVENT_UNMOUNTED) return;
    (*static_cast<Hold*>(data))->fire();
}

void onMount(GVolumeMonitor*, GMount*, gpointer data) { (*static_cast<Hold*>(data))->fire(); }

void onSettings(GSettings*, const gchar*, gpointer data) { (*static_cast<Hold*>(data))->fire(); }

void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer data) {
    (*static_cast<Hold*>(data))->fire();
}

}  // namespace

GioWatch::GioWatch(std::function<void()> changed) : state_(std::make_shared<State>()) {
    state_->changed = std::move(changed);
}

GioWatch::~GioWatch() {
    state_->alive = false;
    for (GFileMonitor* m : state_->monitors) {
        // Cancelling first stops further events from this monitor before its handler and last
        // reference go.
        g_file_monitor_cancel(m);
        g_signal_handlers_disconnect_matched(m, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                             reinterpret_cast<gpointer>(&onMonitor), nullptr);
        g_object_unref(m);
    }
    for (GSettings* s : state_->settings) {
        g_signal_handlers_disconnect_matched(s, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, reinterpret_cast<gpointer>(&onSettings),
                                             nullptr);
        g_object_unref(s);
    }
    if (state_->volumes) {
        g_signal_handlers_disconnect_matched(state_->volumes, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                             reinterpret_cast<gpointer>(&onMount), nullptr);
        g_object_unref(state_->volumes);
    }
    if (state_->bus) {
        if (state_->subscription) g_dbus_connection_signal_unsubscribe(state_->bus, state_->subscription);
        g_object_unref(state_->bus);
    }
}

// On failure nothing is kept and false is returned; on success state->monitors owns the monitor's
// reference until destruction. The same path added twice gets two monitors and so two notices per
// change.
static bool addMonitor(const std::shared_ptr<GioWatch::State>& state, const std::string& path, bool directory) {
    g_autoptr(GFile) f = g_file_new_for_path(path.c_str());
    // WATCH_MOVES reports an atomic replace (write to a temporary, rename over) as one change.
    GFileMonitor* m = directory ? g_file_monitor_directory(f, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr)
                                : g_file_monitor_file(f, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
    if (!m) return false;
    g_signal_connect_data(m, "changed", G_CALLBACK(onMonitor), hold(state), drop, GConnectFlags(0));
    state->monitors.push_back(m);
    return true;
}

bool GioWatch::file(const std::string& path) { return addMonitor(state_, path, false); }

bool GioWatch::directory(const std::string& path) { return addMonitor(state_, path, true); }

bool GioWatch::metadata() {
    // A second call is a no-op that reports success.
    if (state_->subscription) return true;
    // The bus connection is kept even if subscribing fails, so a later call reuses it instead of
    // connecting again.
    if (!state_->bus) state_->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!state_->bus) return false;
    state_->subscription = g_dbus_connection_signal_subscribe(
        state_->bus, nullptr, "org.gtk.vfs.Metadata", "AttributeChanged", "/org/gtk/vfs/metadata", nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, onSignal, hold(state_), dropPlain);
    // GLib returns 0 when the subscription fails; that value also keeps the check above from
    // treating it as done.
    return state_->subscription != 0;
}

bool GioWatch::mounts() {
    // Like metadata(), a repeated call does nothing more; the monitor's reference is released in
    // the destructor.
    if (state_->volumes) return true;
    state_->volumes = g_volume_monitor_get();
    if (!state_->volumes) return false;
    for (const char* signal : {"mount-added", "mount-removed", "mount-changed"})
        g_signal_connect_data(state_->volumes, signal, G_CALLBACK(onMount), hold(state_), drop, GConnectFlags(0));
    return true;
}

// Not guarded against repeats: the same schema added twice gets two GSettings objects and double
// notices.
bool GioWatch::settings(const std::string& schemaId) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return false;
    g_autoptr(GSettingsSchema) schema = g_settings_schema_source_lookup(source, schemaId.c_str(), TRUE);
    if (!schema) return false;
    GSettings* s = g_settings_new_full(schema, nullptr, nullptr);
    g_signal_connect_data(s, "changed", G_CALLBACK(onSettings), hold(state_), drop, GConnectFlags(0));
    state_->settings.push_back(s);
    // GSettings promises a change notice only for keys read since the handler was connected.
    g_auto(GStrv) keys = g_settings_schema_list_keys(schema);
    // Each value is read only to arm its change notice and is released at once.
    for (char** k = keys; *k; ++k) g_variant_unref(g_settings_get_value(s, *k));
    return true;
}
