#include "AppGui/SessionStart.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <thread>

#include <atk-bridge.h>
#include <gio/gio.h>

namespace appgui::session_start {

namespace {

// How long the main loop may take to act on a signal before the loop is taken to be held. Ending then skips
// putting the user's wallpaper back, so a loop that is only slow must not count: a software renderer compiles
// its shaders and draws the first frames for over a second on a busy machine. A sanitizer build runs several
// times slower still.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto takeUpTime = std::chrono::seconds(8);
#else
constexpr auto takeUpTime = std::chrono::seconds(3);
#endif
constexpr auto endTime = std::chrono::seconds(10);
constexpr int runningBudgetMs = 250;
constexpr int startingBudgetMs = 1500;

std::function<void()> stopHandler;   // main thread only
std::atomic<bool> stopTakenUp{false};  // the main loop ran the handler
bool stopped = false;                  // main thread only

// Entries of the environment that change later in place, so no other thread ever reads a reallocated one:
// the bridge is off until its bus is known, then on.
char noBridge[] = "NO_AT_BRIDGE=1";
char busAddress[1024] = "AT_SPI_BUS_ADDRESS=";
bool bridgeDeferred = false;

enum class Answer { unasked, asking, answered, silent };
Answer files = Answer::unasked;
// While GTK starts, it makes a proxy for the portal's inhibit interface when no session manager owns its
// name, and waits without a bound for the portal to be started and to list the interface's properties. We
// never inhibit anything, and the settings we want from the portal are asked for without waiting.
constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* inhibit = "org.freedesktop.portal.Inhibit";
guint portalDetour = 0;
GDBusConnection* detourBus = nullptr;

// The gvfs daemon's first answer. A daemon that runs answers in milliseconds; one being started by the bus
// takes longer, the more so on a busy machine logging in. Only silence holds gvfs up: any answer, an error
// too, comes as fast to it.
void askFiles(GDBusConnection* bus) {
    files = Answer::asking;
    g_dbus_connection_call(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.gtk.vfs.Daemon"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer) {
            g_autoptr(GVariant) owned = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            gboolean running = FALSE;
            if (owned) g_variant_get(owned, "(b)", &running);
            // The call gvfs makes, unasked, when the first file is named (GTK's theme does that as it starts).
            g_dbus_connection_call(
                G_DBUS_CONNECTION(source), "org.gtk.vfs.Daemon", "/org/gtk/vfs/mounttracker",
                "org.gtk.vfs.MountTracker", "ListMountableInfo", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
                running ? runningBudgetMs : startingBudgetMs, nullptr,
                +[](GObject* source, GAsyncResult* result, gpointer) {
                    g_autoptr(GError) error = nullptr;
                    g_autoptr(GVariant) reply =
                        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                    files = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ? Answer::silent
                                                                                       : Answer::answered;
                },
                nullptr);
        },
        nullptr);
}

// The portal is not started for GTK, and its inhibit interface's properties are asked of the bus itself,
// which says at once that it has none: GTK goes on without the proxy, as it does where there is no portal.
GDBusMessage* detour(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
    if (incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
    GVariant* body = g_dbus_message_get_body(message);
    const char* member = g_dbus_message_get_member(message);
    const gchar* first = nullptr;
    if (body && g_variant_n_children(body) > 0 && g_variant_is_of_type(body, G_VARIANT_TYPE_TUPLE)) {
        g_autoptr(GVariant) child = g_variant_get_child_value(body, 0);
        if (g_variant_is_of_type(child, G_VARIANT_TYPE_STRING)) first = g_variant_get_string(child, nullptr);
    }
    const bool start = g_strcmp0(member, "StartServiceByName") == 0 && g_strcmp0(first, portalName) == 0 &&
                       g_strcmp0(g_dbus_message_get_destination(message), "org.freedesktop.DBus") == 0;
    // GDBus addresses this one to the portal's unique name, so the interface asked about tells it.
    const bool properties = g_strcmp0(member, "GetAll") == 0 && g_strcmp0(first, inhibit) == 0;
    if (!start && !properties) return message;
    GDBusMessage* rerouted = g_dbus_message_copy(message, nullptr);
    g_object_unref(message);
    if (!rerouted) return nullptr;
    if (start)  // a name no service provides: the bus answers at once that it knows none
        g_dbus_message_set_body(rerouted, g_variant_new("(su)", "org.freedesktop.portal.Desktop.NotForGtk", 0u));
    else
        g_dbus_message_set_destination(rerouted, "org.freedesktop.DBus");
    return rerouted;
}

void takeSignals(sigset_t set) {
    bool first = true;
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        // Queued for the main loop: invoking would run it on this thread whenever the loop is not running.
        g_idle_add_full(
            G_PRIORITY_HIGH,
            +[](gpointer) -> gboolean {
                stopTakenUp = true;
                stopped = true;
                if (stopHandler) stopHandler();
                return G_SOURCE_REMOVE;
            },
            nullptr, nullptr);
        if (!first) continue;
        first = false;
        std::thread([sig] {
            std::this_thread::sleep_for(takeUpTime);
            if (!stopTakenUp) {
                std::fputs("vistamere: the main loop is held by a call that does not return: ending without it\n",
                           stderr);
                std::_Exit(128 + sig);
            }
            std::this_thread::sleep_for(endTime - takeUpTime);
            std::fputs("vistamere: still not ended 10 s after the signal: ending now\n", stderr);
            std::_Exit(128 + sig);
        }).detach();
    }
}

void askServices() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return;  // no bus: neither gvfs nor the portal is asked by anyone
    if (const char* vfs = std::getenv("GIO_USE_VFS"); !vfs || !*vfs) askFiles(bus);
    detourBus = bus;
    portalDetour = g_dbus_connection_add_filter(bus, detour, nullptr, nullptr);
}

bool settleServices() {
    while (files == Answer::asking && !stopped) g_main_context_iteration(nullptr, TRUE);
    if (files == Answer::silent) {
        std::fputs("vistamere: the gvfs daemon (org.gtk.vfs.Daemon) does not answer: files are read as plain "
                   "local ones, without the icon positions file managers keep in gvfs metadata\n",
                   stderr);
        g_setenv("GIO_USE_VFS", "local", TRUE);
    }
    return !stopped;
}

}  // namespace

bool prepare() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(takeSignals, set).detach();

    const char* no = std::getenv("NO_AT_BRIDGE");
    const char* address = std::getenv("AT_SPI_BUS_ADDRESS");
    if (!(no && *no) && !(address && *address)) {
        // The bridge asks for its bus with a call that waits 25 s for an answer; we ask without waiting.
        bridgeDeferred = true;
        putenv(noBridge);
        putenv(busAddress);
    }
    askServices();
    return settleServices();
}

void onStop(std::function<void()> stop) { stopHandler = std::move(stop); }

void started() {
    // This process has chosen its file system for good; programs it starts choose their own.
    if (files == Answer::silent) {
        g_vfs_get_default();
        g_unsetenv("GIO_USE_VFS");
    }
    if (detourBus) {
        g_dbus_connection_remove_filter(detourBus, portalDetour);
        g_clear_object(&detourBus);
    }
}

void startAccessibility() {
    if (!bridgeDeferred) return;
    bridgeDeferred = false;
    g_bus_get(
        G_BUS_TYPE_SESSION, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer) {
            GDBusConnection* bus = g_bus_get_finish(result, nullptr);
            if (!bus) return;
            g_dbus_connection_call(
                bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                +[](GObject* source, GAsyncResult* done, gpointer) {
                    g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), done, nullptr);
                    if (!reply) return;  // no accessibility bus: no bridge, as GTK would have it
                    const gchar* address = nullptr;
                    g_variant_get(reply, "(&s)", &address);
                    const std::size_t at = std::strlen("AT_SPI_BUS_ADDRESS=");
                    if (!*address || std::strlen(address) >= sizeof busAddress - at) return;
                    std::strcpy(busAddress + at, address);
                    noBridge[sizeof noBridge - 2] = '0';
                    atk_bridge_adaptor_init(nullptr, nullptr);
                },
                nullptr);
            g_object_unref(bus);
        },
        nullptr);
}

}  // namespace appgui::session_start
