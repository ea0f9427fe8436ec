#include "AppGui/StatusItem.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include <unistd.h>

#include <cairo.h>
#include <glib/gstdio.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "AppGui/DbusMenu.h"
#include "Desktops/Desktops.h"

namespace {

// One icon per shade: the panel's colour picks which the item shows.
constexpr const char* darkIcon = "vistamere-status-dark";
constexpr const char* lightIcon = "vistamere-status-light";

// Two filled peaks in a 64-unit square.
cairo_surface_t* peaks(int size, panel_shade::Rgb colour) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, size / 64.0, size / 64.0);
    cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, 1);
    cairo_move_to(cr, 2, 54);
    cairo_line_to(cr, 24, 14);
    cairo_line_to(cr, 36, 34);
    cairo_line_to(cr, 44, 22);
    cairo_line_to(cr, 62, 54);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_destroy(cr);
    return surface;
}

bool writeIcon(const std::string& path, panel_shade::Rgb colour) {
    cairo_surface_t* surface = peaks(64, colour);
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (!ok) std::fprintf(stderr, "vistamere: writing the status icon %s failed\n", path.c_str());
    return ok;
}

std::optional<panel_shade::Rgb> gtkBackground() {
    // A window that is never shown, styled by the theme the panels of a GTK session use as well.
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GdkRGBA bg{};
    const bool found = gtk_style_context_lookup_color(gtk_widget_get_style_context(window), "theme_bg_color", &bg);
    gtk_widget_destroy(window);
    if (!found) return std::nullopt;
    return panel_shade::Rgb{bg.red, bg.green, bg.blue};
}

// The window background of the dark variant of the session's theme, which a panel in dark mode paints.
std::optional<panel_shade::Rgb> gtkDarkBackground() {
    g_autofree gchar* theme = nullptr;
    if (GtkSettings* settings = gtk_settings_get_default()) g_object_get(settings, "gtk-theme-name", &theme, nullptr);
    GtkCssProvider* dark = gtk_css_provider_get_named(theme ? theme : "Adwaita", "dark");
    if (!dark) return std::nullopt;
    GtkStyleContext* style = gtk_style_context_new();
    GtkWidgetPath* path = gtk_widget_path_new();
    gtk_widget_path_append_type(path, GTK_TYPE_WINDOW);
    gtk_style_context_set_path(style, path);
    gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(dark), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    GdkRGBA bg{};
    const bool found = gtk_style_context_lookup_color(style, "theme_bg_color", &bg);
    gtk_widget_path_unref(path);
    g_object_unref(style);
    if (!found) return std::nullopt;
    return panel_shade::Rgb{bg.red, bg.green, bg.blue};
}

// xfce4-panel's dark mode, from its settings service (which runs in an Xfce session).
bool xfcePanelDark() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.xfce.Xfconf", "/org/xfce/Xfconf", "org.xfce.Xfconf",
                                                  "GetProperty", g_variant_new("(ss)", "xfce4-panel", "/panels/dark-mode"),
                                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply) return false;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    const bool dark = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    if (value) g_variant_unref(value);
    g_variant_unref(reply);
    return dark;
}

// Read from the environment each time, not GLib's cache of it, so that a session's own directories count.
std::string fromEnvironment(const char* variable, const char* underHome) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : g_get_home_dir()) + underHome;
}

std::string kdeglobalsPath() { return fromEnvironment("XDG_CONFIG_HOME", "/.config") + "/kdeglobals"; }

std::string plasmarcPath() { return fromEnvironment("XDG_CONFIG_HOME", "/.config") + "/plasmarc"; }

// The directories of a colon-separated list, or those of `fallback` when it is unset.
std::vector<std::string> searchPath(const char* variable, const char* fallback) {
    std::vector<std::string> out;
    const char* value = std::getenv(variable);
    g_auto(GStrv) dirs = g_strsplit(value && *value ? value : fallback, ":", -1);
    for (gchar** dir = dirs; *dir; ++dir)
        if (**dir) out.emplace_back(*dir);
    return out;
}

std::optional<panel_shade::Rgb> kdeWindow() {
    std::vector<std::string> dataDirs = {fromEnvironment("XDG_DATA_HOME", "/.local/share")};
    for (std::string& dir : searchPath("XDG_DATA_DIRS", "/usr/local/share:/usr/share")) dataDirs.push_back(std::move(dir));
    return panel_shade::plasmaPanelColour(fromEnvironment("XDG_CONFIG_HOME", "/.config"),
                                          searchPath("XDG_CONFIG_DIRS", "/etc/xdg"), dataDirs);
}

bool inSearchPath(GtkIconTheme* theme, const std::string& directory) {
    gchar** path = nullptr;
    gint count = 0;
    gtk_icon_theme_get_search_path(theme, &path, &count);
    bool found = false;
    for (gint i = 0; i < count && !found; ++i) found = directory == path[i];
    g_strfreev(path);
    return found;
}

}  // namespace

panel_shade::Session StatusItem::session() {
    panel_shade::Session s;
    if (const char* desktop = std::getenv("XDG_CURRENT_DESKTOP")) s.currentDesktop = desktop;
    s.gtkBackground = gtkBackground();
    s.kdeWindow = kdeWindow();
    // Only Xfce's panel follows the dark variant; elsewhere its colour is not read.
    if (desktops::panelFor(s.currentDesktop) == desktops::PanelKind::xfce) {
        s.xfcePanelDark = xfcePanelDark();
        if (s.xfcePanelDark) s.gtkDarkBackground = gtkDarkBackground();
    }
    return s;
}

const char* StatusItem::iconName() const { return iconName_; }

void StatusItem::shade() {
    const panel_shade::Rgb icon = panel_shade::iconColour(panel_shade::panelColour(session()));
    const char* name = icon == panel_shade::kDarkIcon ? darkIcon : lightIcon;
    if (iconName_ == name) return;
    iconName_ = name;
    if (bus_ && registration_)
        g_dbus_connection_emit_signal(bus_, nullptr, itemPath, "org.kde.StatusNotifierItem", "NewIcon", nullptr,
                                      nullptr);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (tray_) gtk_status_icon_set_from_icon_name(tray_, name);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

std::vector<unsigned char> StatusItem::pixmap(const char* iconName, int size) {
    const panel_shade::Rgb colour = iconName == std::string(lightIcon) ? panel_shade::kLightIcon : panel_shade::kDarkIcon;
    cairo_surface_t* surface = peaks(size, colour);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<unsigned char> out;
    out.reserve(std::size_t(size) * size * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Cairo's pixels are premultiplied and in the machine's byte order.
            const uint32_t p = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
            const unsigned a = p >> 24;
            auto plain = [a](unsigned c) { return a ? (unsigned char)((c * 255 + a / 2) / a) : (unsigned char)0; };
            out.push_back((unsigned char)a);
            out.push_back(plain((p >> 16) & 0xff));
            out.push_back(plain((p >> 8) & 0xff));
            out.push_back(plain(p & 0xff));
        }
    cairo_surface_destroy(surface);
    return out;
}

namespace {

constexpr const char* itemIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

constexpr const char* watcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* watcherPath = "/StatusNotifierWatcher";

// Either button on the tray icon opens the menu: at the click that opened it, which the menu takes as its
// own; without one, at the mouse.
void fromTray(StatusItem* item) {
    if (g_autoptr(GdkEvent) event = gtk_get_current_event()) {
        gtk_menu_popup_at_pointer(item->menu(), event);
        return;
    }
    item->popUp();
}

// A call that failed because the item went away: its callback must not touch it.
bool cancelled(GError* error) { return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

}  // namespace

StatusItem::StatusItem(const std::string& iconDirectory) : iconDirectory_(iconDirectory) {
    g_mkdir_with_parents(iconDirectory.c_str(), 0700);
    writeIcon(iconDirectory + "/" + darkIcon + ".png", panel_shade::kDarkIcon);
    writeIcon(iconDirectory + "/" + lightIcon + ".png", panel_shade::kLightIcon);
    // The tray icon finds ours by name in the icon theme.
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    if (theme && !inSearchPath(theme, iconDirectory)) gtk_icon_theme_append_search_path(theme, iconDirectory.c_str());
    iconName_ = darkIcon;
    shade();
    // A theme switched from light to dark (or back) repaints the GTK panels: the icon follows.
    GtkSettings* settings = gtk_settings_get_default();
    auto changed = +[](GObject*, GParamSpec*, gpointer self) { static_cast<StatusItem*>(self)->shade(); };
    if (settings) {
        themeHandlers_[0] = g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(changed), this);
        themeHandlers_[1] =
            g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(changed), this);
    }
    // Plasma's colour scheme and its style, changed in its settings, are rewritten into kdeglobals and plasmarc.
    const std::string kdeFiles[] = {kdeglobalsPath(), plasmarcPath()};
    for (size_t i = 0; i < std::size(kdeFiles); ++i) {
        g_autoptr(GFile) file = g_file_new_for_path(kdeFiles[i].c_str());
        kdeFiles_[i] = g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
        if (kdeFiles_[i])
            g_signal_connect(kdeFiles_[i], "changed",
                             G_CALLBACK(+[](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer self) {
                                 static_cast<StatusItem*>(self)->shade();
                             }),
                             this);
    }
    menu_ = gtk_menu_new();
    g_object_ref_sink(menu_);
    gtk_widget_show_all(menu_);

    cancel_ = g_cancellable_new();
    g_autoptr(GError) error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_) {
        std::fprintf(stderr, "vistamere: no session bus (%s): the status item can only go to the tray\n",
                     error->message);
        show(Shown::tray);
        return;
    }
    // Xfce's panel dark mode and its theme, switched in its settings, which tell of it on the bus.
    xfconfSignals_ = g_dbus_connection_signal_subscribe(
        bus_, nullptr, "org.xfce.Xfconf", "PropertyChanged", "/org/xfce/Xfconf", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* args, gpointer self) {
            const char *channel = nullptr, *property = nullptr;
            if (!g_variant_is_of_type(args, G_VARIANT_TYPE("(ssv)"))) return;
            g_variant_get(args, "(&s&sv)", &channel, &property, nullptr);
            const std::string changed = std::string(channel) + property;
            if (changed == "xfce4-panel/panels/dark-mode" || changed == "xsettings/Net/ThemeName")
                static_cast<StatusItem*>(self)->shade();
        },
        this, nullptr);
    static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(itemIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
            GDBusMethodInvocation* invocation, gpointer data) {
            auto* self = static_cast<StatusItem*>(data);
            const std::string name = method;
            // The item is its menu, and has nothing of its own to do on a click. Plasma calls Activate on a
            // click whatever ItemIsMenu says, and opens the item's dbusmenu only when that fails.
            if (name == "Activate") {
                g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED,
                                                      "the item is a menu: open %s", menuPath);
                return;
            }
            // A host that draws no menu itself asks for ours.
            if (name == "ContextMenu") self->popUp();
            g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
            gpointer data) -> GVariant* {
            auto* self = static_cast<StatusItem*>(data);
            const std::string name = property;
            if (name == "Category") return g_variant_new_string("ApplicationStatus");
            if (name == "Id") return g_variant_new_string(id);
            if (name == "Title") return g_variant_new_string("Vistamere");
            if (name == "Status") return g_variant_new_string("Active");
            if (name == "WindowId") return g_variant_new_int32(0);
            if (name == "IconName") return g_variant_new_string(self->iconName_);
            if (name == "IconThemePath") return g_variant_new_string(self->iconDirectory_.c_str());
            if (name == "IconPixmap") {
                // For hosts that do not look in IconThemePath.
                GVariantBuilder b;
                g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
                for (int size : {16, 22, 24, 32, 48, 64}) {
                    const std::vector<unsigned char> pixels = pixmap(self->iconName_, size);
                    g_variant_builder_add(&b, "(ii@ay)", size, size,
                                          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixels.data(), pixels.size(), 1));
                }
                return g_variant_builder_end(&b);
            }
            if (name == "OverlayIconName" || name == "AttentionIconName") return g_variant_new_string("");
            if (name == "ToolTip") return g_variant_new("(sa(iiay)ss)", "", nullptr, "Vistamere", "");
            if (name == "ItemIsMenu") return g_variant_new_boolean(TRUE);
            if (name == "Menu") return g_variant_new_object_path(menuPath);
            return nullptr;
        },
        nullptr,
        {}};
    registration_ = g_dbus_connection_register_object(bus_, itemPath, info->interfaces[0], &vtable, this, nullptr, &error);
    if (!registration_) std::fprintf(stderr, "vistamere: the status item could not be exported: %s\n", error->message);
    dbusMenu_ = std::make_unique<DbusMenu>(bus_, menuPath, GTK_MENU(menu_));
    // The name hosts know the item by, as the protocol has it: one per process and item.
    static int serial = 0;
    busName_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    nameOwner_ = g_bus_own_name_on_connection(
        bus_, busName_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        +[](GDBusConnection*, const gchar*, gpointer self) {
            auto* item = static_cast<StatusItem*>(self);
            item->nameOwned_ = true;
            item->follow();
        },
        +[](GDBusConnection*, const gchar* name, gpointer self) {
            auto* item = static_cast<StatusItem*>(self);
            if (!item->nameOwned_) std::fprintf(stderr, "vistamere: the bus name %s could not be had\n", name);
            item->nameOwned_ = false;
            item->follow();
        },
        this, nullptr);
    watcherWatch_ = g_bus_watch_name_on_connection(
        bus_, watcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar* owner, gpointer self) {
            static_cast<StatusItem*>(self)->watcherAppeared(owner);
        },
        +[](GDBusConnection*, const gchar*, gpointer self) { static_cast<StatusItem*>(self)->watcherVanished(); },
        this, nullptr);
}

void StatusItem::watcherAppeared(const char* owner) {
    watcherUp_ = true;
    if (watcherSignals_) g_dbus_connection_signal_unsubscribe(bus_, watcherSignals_);
    // A host that comes or goes (its own signals, or the property's change) is asked about again.
    watcherSignals_ = g_dbus_connection_signal_subscribe(
        bus_, owner, nullptr, nullptr, watcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant*, gpointer self) {
            const std::string name = signal;
            if (name == "StatusNotifierHostRegistered" || name == "StatusNotifierHostUnregistered" ||
                name == "PropertiesChanged")
                static_cast<StatusItem*>(self)->follow();
        },
        this, nullptr);
    follow();
}

void StatusItem::watcherVanished() {
    watcherUp_ = false;
    if (watcherSignals_) g_dbus_connection_signal_unsubscribe(bus_, std::exchange(watcherSignals_, 0u));
    show(Shown::tray);
}

void StatusItem::follow() {
    if (!watcherUp_) return;
    if (!nameOwned_) {
        show(Shown::tray);
        return;
    }
    g_dbus_connection_call(
        bus_, watcherName, watcherPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", watcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, cancel_,
        +[](GObject* source, GAsyncResult* done, gpointer self) {
            g_autoptr(GError) error = nullptr;
            g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), done, &error);
            if (cancelled(error)) return;
            auto* item = static_cast<StatusItem*>(self);
            g_autoptr(GVariant) value = nullptr;
            if (reply) g_variant_get(reply, "(v)", &value);
            const bool host =
                value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
            if (!host) {
                item->show(Shown::tray);
                return;
            }
            // Registered again each time a host comes: a watcher forgets items it saw no host for, or
            // that it had before it restarted.
            g_dbus_connection_call(
                item->bus_, watcherName, watcherPath, watcherName, "RegisterStatusNotifierItem",
                g_variant_new("(s)", item->busName_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000,
                item->cancel_,
                +[](GObject* source, GAsyncResult* done, gpointer self) {
                    g_autoptr(GError) error = nullptr;
                    g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), done, &error);
                    if (cancelled(error)) return;
                    auto* item = static_cast<StatusItem*>(self);
                    if (!reply)
                        std::fprintf(stderr, "vistamere: the status notifier watcher refused the item: %s\n",
                                     error->message);
                    item->show(reply ? Shown::host : Shown::tray);
                },
                item);
        },
        this);
}

void StatusItem::show(Shown where) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    // The tray exists on X11 only; elsewhere there is nowhere to fall back to.
    if (where == Shown::tray && !GDK_IS_X11_DISPLAY(gdk_display_get_default())) where = Shown::nowhere;
    shown_ = where;
    if (where != Shown::tray) {
        if (tray_) g_object_unref(std::exchange(tray_, nullptr));
        return;
    }
    if (tray_) return;
    // GtkStatusIcon is the XEmbed tray icon GTK 3 has, deprecated for the status notifier protocol this
    // item speaks first: it serves only the panels that have nothing else.
    tray_ = gtk_status_icon_new_from_icon_name(iconName_);
    gtk_status_icon_set_title(tray_, "Vistamere");
    gtk_status_icon_set_tooltip_text(tray_, "Vistamere");
    gtk_status_icon_set_name(tray_, id);
    auto open = +[](GtkStatusIcon*, gpointer self) { fromTray(static_cast<StatusItem*>(self)); };
    g_signal_connect(tray_, "activate", G_CALLBACK(open), this);
    auto context = +[](GtkStatusIcon*, guint, guint, gpointer self) { fromTray(static_cast<StatusItem*>(self)); };
    g_signal_connect(tray_, "popup-menu", G_CALLBACK(context), this);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

GtkMenu* StatusItem::menu() const { return GTK_MENU(menu_); }

bool StatusItem::popUp() {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return false;
    GdkScreen* screen = nullptr;
    GdkRectangle under{0, 0, 1, 1};
    gdk_device_get_position(pointer, &screen, &under.x, &under.y);
    GdkWindow* root = screen ? gdk_screen_get_root_window(screen) : gdk_get_default_root_window();
    // No click opened it (a timer or a second launch did): GTK still wants an event that tells it which
    // pointer grabs the menu, or it complains on every pop-up. A button press of no button, "now", says
    // just that, and no release of a real button mistakes it for its own.
    g_autoptr(GdkEvent) trigger = gdk_event_new(GDK_BUTTON_PRESS);
    trigger->button.window = GDK_WINDOW(g_object_ref(root));
    trigger->button.time = GDK_CURRENT_TIME;
    trigger->button.button = 0;
    trigger->button.x_root = under.x;
    trigger->button.y_root = under.y;
    gdk_event_set_device(trigger, pointer);
    // Placed against the root window, below and right of the mouse where it fits (GTK flips or slides it
    // otherwise).
    gtk_menu_popup_at_rect(GTK_MENU(menu_), root, &under, GDK_GRAVITY_SOUTH_EAST, GDK_GRAVITY_NORTH_WEST, trigger);
    return gtk_widget_get_visible(menu_);
}

GdkPixbuf* StatusItem::logo(int size) {
    cairo_surface_t* surface = peaks(size, {0.45, 0.45, 0.45});
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
    cairo_surface_destroy(surface);
    return pixbuf;
}

StatusItem::~StatusItem() {
    if (GtkSettings* settings = gtk_settings_get_default())
        for (unsigned long handler : themeHandlers_)
            if (handler) g_signal_handler_disconnect(settings, handler);
    for (GFileMonitor*& monitor : kdeFiles_)
        if (monitor) {
            g_signal_handlers_disconnect_by_data(monitor, this);
            g_object_unref(monitor);
            monitor = nullptr;
        }
    if (xfconfSignals_) g_dbus_connection_signal_unsubscribe(bus_, xfconfSignals_);
    g_cancellable_cancel(cancel_);
    g_object_unref(cancel_);
    if (watcherWatch_) g_bus_unwatch_name(watcherWatch_);
    if (watcherSignals_) g_dbus_connection_signal_unsubscribe(bus_, watcherSignals_);
    if (nameOwner_) g_bus_unown_name(nameOwner_);
    if (registration_) g_dbus_connection_unregister_object(bus_, registration_);
    dbusMenu_.reset();
    if (tray_) g_object_unref(tray_);
    if (bus_) g_object_unref(bus_);
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
}

void StatusItem::askHostPresent(std::function<void(bool)> answer) {
    using Answer = std::function<void(bool)>;
    // A watcher that is slow to answer is as good as none for the start-up message; it starts no service.
    g_bus_get(
        G_BUS_TYPE_SESSION, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) {
            auto* answer = static_cast<Answer*>(data);
            GDBusConnection* bus = g_bus_get_finish(result, nullptr);
            if (!bus) {
                (*answer)(false);
                delete answer;
                return;
            }
            g_dbus_connection_call(
                bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties",
                "Get", g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
                G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr,
                +[](GObject* source, GAsyncResult* done, gpointer data) {
                    std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
                    g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), done, nullptr);
                    g_autoptr(GVariant) value = nullptr;
                    if (reply) g_variant_get(reply, "(v)", &value);
                    (*answer)(value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) &&
                              g_variant_get_boolean(value));
                },
                answer);
            g_object_unref(bus);
        },
        new Answer(std::move(answer)));
}
