#include "AppGui/StatusItem.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include <cairo.h>
#include <glib/gstdio.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

namespace {

// One icon per shade: the panel's colour picks which the indicator shows.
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

std::optional<panel_shade::Rgb> kdeWindow() {
    g_autoptr(GKeyFile) file = g_key_file_new();
    g_autofree gchar* path = g_build_filename(g_get_user_config_dir(), "kdeglobals", nullptr);
    if (!g_key_file_load_from_file(file, path, G_KEY_FILE_NONE, nullptr)) return std::nullopt;
    g_autofree gchar* value = g_key_file_get_value(file, "Colors:Window", "BackgroundNormal", nullptr);
    return value ? panel_shade::parseKdeColour(value) : std::nullopt;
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
    if (s.currentDesktop.find("XFCE") != std::string::npos) {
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
    app_indicator_set_icon_full(indicator_, name, "Vistamere");
}

StatusItem::StatusItem(const std::string& iconDirectory) {
    g_mkdir_with_parents(iconDirectory.c_str(), 0700);
    writeIcon(iconDirectory + "/" + darkIcon + ".png", panel_shade::kDarkIcon);
    writeIcon(iconDirectory + "/" + lightIcon + ".png", panel_shade::kLightIcon);
    if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
        // Without a status host the library falls back to a tray icon, which exists on X11 only: on
        // Wayland that fallback fails loudly, so there is none.
        auto* type = static_cast<AppIndicatorClass*>(g_type_class_ref(APP_INDICATOR_TYPE));
        type->fallback = nullptr;
        type->unfallback = nullptr;
        g_type_class_unref(type);
    }
    // With no status host the library falls back to a tray icon and looks for the icon directory in the
    // icon theme's search path. Its search goes on past the list's end while it has not found it (read out
    // of bounds; under AddressSanitizer a crash in one start in many). Already there, the search ends in time.
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    if (theme && !inSearchPath(theme, iconDirectory)) gtk_icon_theme_append_search_path(theme, iconDirectory.c_str());
    // What app_indicator_new does, which the library marks deprecated from 0.5.94 (Debian 13) on; the
    // category goes by its name.
    indicator_ = APP_INDICATOR(
        g_object_new(APP_INDICATOR_TYPE, "id", id, "category", "ApplicationStatus", "icon-name", darkIcon, nullptr));
    app_indicator_set_icon_theme_path(indicator_, iconDirectory.c_str());
    iconName_ = darkIcon;
    app_indicator_set_icon_full(indicator_, darkIcon, "Vistamere");
    shade();
    // A theme switched from light to dark (or back) repaints the GTK panels: the icon follows.
    GtkSettings* settings = gtk_settings_get_default();
    auto changed = +[](GObject*, GParamSpec*, gpointer self) { static_cast<StatusItem*>(self)->shade(); };
    if (settings) {
        themeHandlers_[0] = g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(changed), this);
        themeHandlers_[1] =
            g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(changed), this);
    }
    app_indicator_set_title(indicator_, "Vistamere");
    // An indicator without a menu is never shown.
    menu_ = gtk_menu_new();
    g_object_ref_sink(menu_);
    gtk_widget_show_all(menu_);
    app_indicator_set_menu(indicator_, GTK_MENU(menu_));
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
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
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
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
