// Owns the bus names a desktop session's services go by and never answers a method call made to them: a
// keyring, portal or session manager that hangs. Usage:
//   silent-services [NAME...]   (no names: the usual ones of a desktop session)
// Prints "ready" once every name is ours, then runs until it is ended. With G_DBUS_DEBUG unset it says
// nothing else; each call it swallows is written to standard error, so a test can tell what was asked.
#include <gio/gio.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* const sessionNames[] = {
    "org.freedesktop.portal.Desktop", "org.freedesktop.secrets", "org.gnome.keyring", "org.gnome.SessionManager",
    "org.xfce.SessionManager", "org.freedesktop.Notifications", "org.kde.StatusNotifierWatcher",
    "org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver", "org.cinnamon.ScreenSaver", "org.mate.ScreenSaver",
    "org.xfce.ScreenSaver", "org.freedesktop.FileManager1", "org.gtk.vfs.Daemon", "org.gtk.vfs.Metadata",
    "org.gtk.vfs.UDisks2VolumeMonitor", "org.a11y.Bus", "ca.desrt.dconf", "org.xfce.Xfconf",
};

// Calls to us vanish unanswered; the caller waits for its own timeout.
GDBusMessage* swallow(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
    std::fprintf(stderr, "silent-services: %s %s.%s from %s\n", g_dbus_message_get_destination(message),
                 g_dbus_message_get_interface(message) ? g_dbus_message_get_interface(message) : "-",
                 g_dbus_message_get_member(message), g_dbus_message_get_sender(message));
    g_object_unref(message);
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> names(argv + 1, argv + argc);
    if (names.empty()) names.assign(std::begin(sessionNames), std::end(sessionNames));
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::fprintf(stderr, "silent-services: no session bus: %s\n", error->message);
        return 1;
    }
    g_dbus_connection_add_filter(bus, swallow, nullptr, nullptr);
    for (const std::string& name : names) {
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", name.c_str(), 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        guint32 outcome = 0;
        if (reply) g_variant_get(reply, "(u)", &outcome);
        if (reply) g_variant_unref(reply);
        if (outcome != 1 /* PRIMARY_OWNER */) {
            std::fprintf(stderr, "silent-services: %s is not ours: %s\n", name.c_str(),
                         error ? error->message : "owned by another");
            return 1;
        }
    }
    std::printf("ready\n");
    std::fflush(stdout);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
}
