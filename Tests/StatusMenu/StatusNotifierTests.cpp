// The status item as a status notifier host sees it, on the test's own session bus: a fake watcher and
// host on a connection of their own register the item, read its properties and its dbusmenu, and click.

#include <gtest/gtest.h>

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "App/AppTestSupport.h"
#include "App/PanelShade.h"
#include "AppGui/MenuView.h"
#include "AppGui/StatusItem.h"

namespace {

constexpr const char* watcherXml = R"xml(<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <signal name="StatusNotifierHostRegistered"/>
</interface></node>)xml";

// org.kde.StatusNotifierWatcher with a host or none, on a bus connection of its own (a panel's).
struct FakeWatcher {
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        g_getenv("DBUS_SESSION_BUS_ADDRESS"),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    bool host;
    std::vector<std::string> items;
    unsigned object = 0, name = 0;

    explicit FakeWatcher(bool withHost) : host(withHost) {
        static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(watcherXml, nullptr);
        static const GDBusInterfaceVTable vtable = {
            +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* args,
                GDBusMethodInvocation* call, gpointer self) {
                const char* item = nullptr;
                g_variant_get(args, "(&s)", &item);
                static_cast<FakeWatcher*>(self)->items.push_back(item);
                g_dbus_method_invocation_return_value(call, nullptr);
            },
            +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                gpointer self) -> GVariant* { return g_variant_new_boolean(static_cast<FakeWatcher*>(self)->host); },
            nullptr,
            {}};
        object = g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable, this,
                                                   nullptr, nullptr);
        name = g_bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                            nullptr, nullptr, nullptr);
    }
    ~FakeWatcher() {
        g_bus_unown_name(name);
        g_dbus_connection_unregister_object(bus, object);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    void hostComes() {
        host = true;
        g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                      "StatusNotifierHostRegistered", nullptr, nullptr);
    }
    // A call to the registered item, as its host makes it; null on an error, which goes to `error`. The
    // item answers on this thread's main loop, which runs meanwhile.
    GVariant* call(const char* path, const char* interface, const char* method, GVariant* args,
                   std::string* error = nullptr) {
        struct Result {
            bool done = false;
            GVariant* reply = nullptr;
            GError* error = nullptr;
        } result;
        g_dbus_connection_call(
            bus, items.at(0).c_str(), path, interface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            +[](GObject* source, GAsyncResult* done, gpointer data) {
                auto* r = static_cast<Result*>(data);
                r->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), done, &r->error);
                r->done = true;
            },
            &result);
        runUntil([&] { return result.done; }, 10);
        if (result.error) {
            if (error) *error = result.error->message;
            g_error_free(result.error);
        }
        return result.reply;
    }
    GVariant* itemProperty(const char* property) {
        g_autoptr(GVariant) reply = call(StatusItem::itemPath, "org.freedesktop.DBus.Properties", "Get",
                                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", property));
        GVariant* value = nullptr;
        if (reply) g_variant_get(reply, "(v)", &value);
        return value;
    }
};

// Watchers come and go in each case: the item shows where the session lets it, and moves when it changes.
TEST(StatusNotifier, ShowsInTheTrayUntilAHostComesAndMovesBack) {
    TempDir dir;
    struct Case {
        const char* what;
        bool watcher, host;            // at the start
        StatusItem::Shown first;
    } const cases[] = {
        {"no watcher", false, false, StatusItem::Shown::tray},
        {"a watcher without a host", true, false, StatusItem::Shown::tray},
        {"a watcher with a host", true, true, StatusItem::Shown::host},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<FakeWatcher> watcher;
        if (c.watcher) watcher = std::make_unique<FakeWatcher>(c.host);
        StatusItem item(dir.path() + "/icons");
        EXPECT_TRUE(runUntil([&] { return item.shown() == c.first; })) << int(item.shown());
        // Give a late answer the time to come, as a wrong one would.
        runUntil([] { return false; }, 0.3);
        EXPECT_EQ(item.shown(), c.first);
        // A host comes (on a watcher that starts now, where there was none).
        if (!watcher) watcher = std::make_unique<FakeWatcher>(false);
        watcher->hostComes();
        ASSERT_TRUE(runUntil([&] { return item.shown() == StatusItem::Shown::host; })) << int(item.shown());
        ASSERT_FALSE(watcher->items.empty());
        EXPECT_EQ(watcher->items.back(), item.busName());
        // The panel goes away with its watcher: back to the tray.
        watcher.reset();
        EXPECT_TRUE(runUntil([&] { return item.shown() == StatusItem::Shown::tray; })) << int(item.shown());
    }
}

// The pixel at (x, y) of an IconPixmap entry, as its bytes A R G B.
std::vector<int> argbAt(GVariant* pixmaps, int size, int x, int y) {
    GVariantIter it;
    g_variant_iter_init(&it, pixmaps);
    gint32 w = 0, h = 0;
    GVariant* bytes = nullptr;
    std::vector<int> out;
    while (g_variant_iter_next(&it, "(ii@ay)", &w, &h, &bytes)) {
        gsize n = 0;
        const auto* data = static_cast<const unsigned char*>(g_variant_get_fixed_array(bytes, &n, 1));
        if (w == size && h == size && n == gsize(w) * h * 4)
            out = {data[(y * w + x) * 4], data[(y * w + x) * 4 + 1], data[(y * w + x) * 4 + 2], data[(y * w + x) * 4 + 3]};
        g_variant_unref(bytes);
    }
    return out;
}

TEST(StatusNotifier, TheHostReadsTheItemsIcon) {
    TempDir dir;
    FakeWatcher watcher(true);
    StatusItem item(dir.path() + "/icons");
    ASSERT_TRUE(runUntil([&] { return !watcher.items.empty(); }));
    auto text = [&](const char* property) {
        g_autoptr(GVariant) v = watcher.itemProperty(property);
        return v && g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) ? std::string(g_variant_get_string(v, nullptr))
                                                                    : std::string("(none)");
    };
    EXPECT_EQ(text("Id"), "vistamere");
    EXPECT_EQ(text("Status"), "Active");
    EXPECT_EQ(text("IconName"), item.iconName());
    // The host finds the named icon in the theme path.
    EXPECT_TRUE(g_file_test((text("IconThemePath") + "/" + item.iconName() + ".png").c_str(), G_FILE_TEST_IS_REGULAR));
    g_autoptr(GVariant) menu = watcher.itemProperty("Menu");
    ASSERT_TRUE(menu);
    EXPECT_STREQ(g_variant_get_string(menu, nullptr), StatusItem::menuPath);
    // The pixmap: transparent in the corner, the peak opaque in the icon's own colour, byte for byte.
    g_autoptr(GVariant) pixmaps = watcher.itemProperty("IconPixmap");
    ASSERT_TRUE(pixmaps);
    const panel_shade::Rgb colour =
        std::string(item.iconName()) == "vistamere-status-light" ? panel_shade::kLightIcon : panel_shade::kDarkIcon;
    const std::vector<int> peak = {255, int(colour.r * 255 + 0.5), int(colour.g * 255 + 0.5), int(colour.b * 255 + 0.5)};
    for (int size : {22, 64}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(argbAt(pixmaps, size, 0, 0), std::vector<int>({0, 0, 0, 0}));
        EXPECT_EQ(argbAt(pixmaps, size, size * 24 / 64, size * 40 / 64), peak);
    }
    // The theme turned dark (or back): the host hears of a new icon, of the other shade.
    int newIcons = 0;
    const unsigned listening = g_dbus_connection_signal_subscribe(
        watcher.bus, nullptr, "org.kde.StatusNotifierItem", "NewIcon", StatusItem::itemPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer count) {
            ++*static_cast<int*>(count);
        },
        &newIcons, nullptr);
    const std::string was = item.iconName();
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", !dark, nullptr);
    EXPECT_TRUE(runUntil([&] { return newIcons > 0; }));
    EXPECT_NE(text("IconName"), was);
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
    g_dbus_connection_signal_unsubscribe(watcher.bus, listening);
}

// The session's scheme changes while the item shows: Plasma rewrites kdeglobals (with only the scheme's name
// at first), Xfce's settings service switches the panel's dark mode. The host hears of the other shade.
TEST(StatusNotifier, FollowsPlasmasSchemeAndXfcesDarkModeWhileRunning) {
    TempDir dir;
    const std::string config = dir.path() + "/config", data = dir.path() + "/data";
    dir.write("data/color-schemes/BreezeDark.colors", "[Colors:Window]\nBackgroundNormal=42,46,50\n");
    dir.write("config/kdeglobals", "[Colors:Window]\nBackgroundNormal=239,240,241\n");
    // xfconfd, started by the bus, keeps its settings in the test's directory.
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariantBuilder env;
    g_variant_builder_init(&env, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&env, "{ss}", "XDG_CONFIG_HOME", config.c_str());
    g_variant_builder_add(&env, "{ss}", "XDG_CONFIG_DIRS", config.c_str());
    g_autoptr(GVariant) updated = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "UpdateActivationEnvironment",
        g_variant_new("(a{ss})", &env), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    ASSERT_TRUE(updated);
    for (auto [name, value] : {std::pair{"XDG_CONFIG_HOME", config}, {"XDG_DATA_HOME", data}, {"XDG_DATA_DIRS", data},
                               {"XDG_CURRENT_DESKTOP", std::string("KDE")}})
        g_setenv(name, value.c_str(), TRUE);
    FakeWatcher watcher(true);
    std::unique_ptr<StatusItem> item = std::make_unique<StatusItem>(dir.path() + "/icons");
    ASSERT_TRUE(runUntil([&] { return !watcher.items.empty(); }));
    int newIcons = 0;
    const unsigned listening = g_dbus_connection_signal_subscribe(
        watcher.bus, nullptr, "org.kde.StatusNotifierItem", "NewIcon", StatusItem::itemPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer count) {
            ++*static_cast<int*>(count);
        },
        &newIcons, nullptr);
    EXPECT_STREQ(item->iconName(), "vistamere-status-dark");
    // Written elsewhere and moved in, as KDE's settings are.
    dir.write("kdeglobals.new", "[General]\nColorScheme=BreezeDark\n");
    std::filesystem::rename(dir.path() + "/kdeglobals.new", config + "/kdeglobals");
    EXPECT_TRUE(runUntil([&] { return newIcons > 0; }));
    EXPECT_STREQ(item->iconName(), "vistamere-status-light");

    g_setenv("XDG_CURRENT_DESKTOP", "XFCE", TRUE);
    item.reset();
    item = std::make_unique<StatusItem>(dir.path() + "/icons");
    ASSERT_TRUE(runUntil([&] { return watcher.items.size() > 1; }));
    EXPECT_STREQ(item->iconName(), "vistamere-status-dark");
    for (bool dark : {true, false}) {
        newIcons = 0;
        g_autoptr(GVariant) set = g_dbus_connection_call_sync(
            bus, "org.xfce.Xfconf", "/org/xfce/Xfconf", "org.xfce.Xfconf", "SetProperty",
            g_variant_new("(ssv)", "xfce4-panel", "/panels/dark-mode", g_variant_new_boolean(dark)), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
        ASSERT_TRUE(set) << "xfconfd did not start";
        EXPECT_TRUE(runUntil([&] { return newIcons > 0; })) << dark;
        EXPECT_STREQ(item->iconName(), dark ? "vistamere-status-light" : "vistamere-status-dark");
    }
    g_dbus_connection_signal_unsubscribe(watcher.bus, listening);
    item.reset();
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP"}) g_unsetenv(name);
}

// A click as each host makes it: Plasma calls Activate and opens the dbusmenu only when that fails; a host
// without a menu of its own calls ContextMenu and gets the program's menu at the mouse.
TEST(StatusNotifier, ClicksLeadToTheMenu) {
    TempDir dir;
    FakeWatcher watcher(true);
    StatusItem item(dir.path() + "/icons");
    ASSERT_TRUE(runUntil([&] { return !watcher.items.empty(); }));
    GtkWidget* entry = gtk_menu_item_new_with_label("Settings\u2026");
    gtk_menu_shell_append(GTK_MENU_SHELL(item.menu()), entry);
    gtk_widget_show(entry);
    struct Case {
        const char* method;
        bool fails, popsUp;
    } const cases[] = {{"Activate", true, false}, {"SecondaryActivate", false, false}, {"ContextMenu", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        std::string error;
        g_autoptr(GVariant) reply =
            watcher.call(StatusItem::itemPath, "org.kde.StatusNotifierItem", c.method, g_variant_new("(ii)", 10, 10), &error);
        EXPECT_EQ(!reply, c.fails) << error;
        EXPECT_EQ(bool(gtk_widget_get_visible(GTK_WIDGET(item.menu()))), c.popsUp);
        gtk_menu_popdown(item.menu());
    }
}

// One item of a GetLayout reply: its id and the properties the test looks at, as text.
struct Item {
    int id;
    std::map<std::string, std::string> properties;
};
std::vector<Item> children(GVariant* reply) {
    g_autoptr(GVariant) root = g_variant_get_child_value(reply, 1);
    g_autoptr(GVariant) list = g_variant_get_child_value(root, 2);
    std::vector<Item> out;
    for (gsize i = 0; i < g_variant_n_children(list); ++i) {
        g_autoptr(GVariant) boxed = g_variant_get_child_value(list, i);
        g_autoptr(GVariant) child = g_variant_get_variant(boxed);
        Item item;
        g_autoptr(GVariant) props = nullptr;
        g_variant_get(child, "(i@a{sv}av)", &item.id, &props, nullptr);
        GVariantIter it;
        g_variant_iter_init(&it, props);
        const char* key = nullptr;
        GVariant* value = nullptr;
        while (g_variant_iter_next(&it, "{&sv}", &key, &value)) {
            g_autofree gchar* shown = g_variant_print(value, FALSE);
            item.properties[key] = shown;
            g_variant_unref(value);
        }
        out.push_back(item);
    }
    return out;
}

TEST(StatusNotifier, TheHostDrawsTheMenuAndAClickChooses) {
    TempDir dir;
    FakeWatcher watcher(true);
    StatusItem item(dir.path() + "/icons");
    ASSERT_TRUE(runUntil([&] { return !watcher.items.empty(); }));
    auto entry = [](MenuEntry::Kind kind, const char* title, MenuAction action, bool on) {
        MenuEntry e;
        e.kind = kind;
        e.title = title;
        e.action = action;
        e.on = on;
        return e;
    };
    using K = MenuEntry::Kind;
    const std::vector<MenuEntry> entries = {
        entry(K::header, "Scenes", MenuAction::none, false),
        entry(K::item, "Canyon", MenuAction::pickScene, true),
        entry(K::item, "Pond", MenuAction::pickScene, false),
        entry(K::separator, "", MenuAction::none, false),
        entry(K::item, "Change_Daily", MenuAction::toggleDaily, false),
        entry(K::item, "Quit", MenuAction::terminate, false),
    };
    std::vector<std::string> chosen;
    MenuView::fill(item.menu(), entries, [&](const MenuEntry& e) { chosen.push_back(e.title); }, 0, false);
    const char* menuPath = StatusItem::menuPath;
    auto layout = [&] {
        return watcher.call(menuPath, "com.canonical.dbusmenu", "GetLayout",
                            g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    };
    g_autoptr(GVariant) reply = layout();
    ASSERT_TRUE(reply);
    const std::vector<Item> got = children(reply);
    // Each entry as the host draws it: "-" where the property is left at its default.
    struct Want {
        const char *type, *label, *toggleType, *toggleState, *enabled;
    } const want[] = {
        {"-", "'Scenes'", "-", "-", "false"},
        {"-", "'Canyon'", "'radio'", "1", "-"},
        {"-", "'Pond'", "'radio'", "0", "-"},
        {"'separator'", "-", "-", "-", "-"},
        {"-", "'Change__Daily'", "'checkmark'", "0", "-"},
        {"-", "'Quit'", "-", "-", "-"},
    };
    ASSERT_EQ(got.size(), std::size(want));
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        auto shown = [&](const char* key) {
            const auto found = got[i].properties.find(key);
            return found == got[i].properties.end() ? std::string("-") : found->second;
        };
        EXPECT_EQ(shown("type"), want[i].type);
        EXPECT_EQ(shown("label"), want[i].label);
        EXPECT_EQ(shown("toggle-type"), want[i].toggleType);
        EXPECT_EQ(shown("toggle-state"), want[i].toggleState);
        EXPECT_EQ(shown("enabled"), want[i].enabled);
    }
    // What the host hears of changes.
    std::vector<std::string> heard;
    const unsigned listening = g_dbus_connection_signal_subscribe(
        watcher.bus, nullptr, "com.canonical.dbusmenu", nullptr, menuPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant* args,
            gpointer heard) {
            g_autofree gchar* text = g_variant_print(args, FALSE);
            static_cast<std::vector<std::string>*>(heard)->push_back(std::string(signal) + " " + text);
        },
        &heard, nullptr);
    // A click on Pond chooses it, as the program's menu would.
    std::string error;
    g_autoptr(GVariant) clicked = watcher.call(menuPath, "com.canonical.dbusmenu", "Event",
                                               g_variant_new("(isvu)", got[2].id, "clicked", g_variant_new_int32(0), 0u), &error);
    EXPECT_TRUE(clicked) << error;
    EXPECT_TRUE(runUntil([&] { return !chosen.empty(); }));
    EXPECT_EQ(chosen, std::vector<std::string>({"Pond"}));
    // Pond's own mark changed as it was clicked: only its properties are sent again.
    EXPECT_TRUE(runUntil([&] { return !heard.empty(); }));
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0], "ItemsPropertiesUpdated ([(" + std::to_string(got[2].id) + ", {'toggle-state': <1>})], [])");
    // Filled again, the menu is a new layout, and a click on an item of the old one is refused.
    heard.clear();
    MenuView::fill(item.menu(), entries, [&](const MenuEntry& e) { chosen.push_back(e.title); }, 0, false);
    EXPECT_TRUE(runUntil([&] { return !heard.empty(); }));
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0].rfind("LayoutUpdated (", 0), 0u) << heard[0];
    g_autoptr(GVariant) stale = watcher.call(menuPath, "com.canonical.dbusmenu", "Event",
                                             g_variant_new("(isvu)", got[2].id, "clicked", g_variant_new_int32(0), 0u));
    EXPECT_FALSE(stale);
    g_autoptr(GVariant) fresh = layout();
    ASSERT_TRUE(fresh);
    guint32 before = 0, after = 0;
    g_variant_get_child(reply, 0, "u", &before);
    g_variant_get_child(fresh, 0, "u", &after);
    EXPECT_GT(after, before);
    g_dbus_connection_signal_unsubscribe(watcher.bus, listening);
}

}  // namespace
