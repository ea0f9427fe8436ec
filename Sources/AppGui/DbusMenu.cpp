/*
 * Publishes a GtkMenu over D-Bus under the com.canonical.dbusmenu interface, answering calls from
 * a status notifier host out of a numbered snapshot of the menu rather than from live widgets. The
 * constructor registers the object and takes the first snapshot. Widget signals then call later(),
 * which queues one idle refresh(). refresh() rebuilds the snapshot, compares it with the previous
 * one and emits either LayoutUpdated or ItemsPropertiesUpdated. Incoming method calls first flush
 * any queued refresh, so replies and the signals already sent describe the same state.
 */
#include "AppGui/DbusMenu.h"

#include <cstdio>
#include <string>
#include <utility>

#include <gtk/gtk.h>

namespace {

// Introspection data for the exported interface; the constructor parses it once and registers its
// first and only interface.
constexpr const char* introspection = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)xml";

// Key under which idOf stores each item's number on the widget itself, so a widget keeps its
// number across snapshots for as long as it lives.
GQuark idQuark() { return g_quark_from_static_string("vm-dbusmenu-id"); }

// The first widget of `type` at or below `widget`, depth first.
GtkWidget* findBelow(GtkWidget* widget, GType type) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    g_autoptr(GList) children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c; c = c->next)
        if (GtkWidget* found = findBelow(GTK_WIDGET(c->data), type)) return found;
    return nullptr;
}

// dbusmenu labels take "_" as the mnemonic mark, as GTK's do where they use it; a literal one is doubled.
std::string dbusLabel(GtkLabel* label) {
    const char* text = gtk_label_get_label(label);
    std::string out;
    for (const char* c = text ? text : ""; *c; ++c) {
        out += *c;
        if (*c == '_' && !gtk_label_get_use_underline(label)) out += '_';
    }
    return out;
}

// An item's properties as dbusmenu names them, defaults left out as the protocol allows.
GVariant* propertiesOf(GtkWidget* widget, bool root) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
    if (root) {
        g_variant_builder_add(&b, "{sv}", "children-display", g_variant_new_string("submenu"));
        return g_variant_builder_end(&b);
    }
    if (GTK_IS_SEPARATOR_MENU_ITEM(widget)) {
        g_variant_builder_add(&b, "{sv}", "type", g_variant_new_string("separator"));
    } else {
        if (GTK_IS_CHECK_MENU_ITEM(widget)) {
            auto* check = GTK_CHECK_MENU_ITEM(widget);
            const int state = gtk_check_menu_item_get_inconsistent(check) ? -1 : gtk_check_menu_item_get_active(check);
            g_variant_builder_add(&b, "{sv}", "toggle-state", g_variant_new_int32(state));
            g_variant_builder_add(&b, "{sv}", "toggle-type",
                                  g_variant_new_string(gtk_check_menu_item_get_draw_as_radio(check) ? "radio" : "checkmark"));
        }
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
        if (GtkWidget* label = child ? findBelow(child, GTK_TYPE_LABEL) : nullptr)
            g_variant_builder_add(&b, "{sv}", "label", g_variant_new_string(dbusLabel(GTK_LABEL(label)).c_str()));
        if (GtkWidget* image = child ? findBelow(child, GTK_TYPE_IMAGE) : nullptr;
            image && gtk_image_get_storage_type(GTK_IMAGE(image)) == GTK_IMAGE_ICON_NAME) {
            const char* name = nullptr;
            gtk_image_get_icon_name(GTK_IMAGE(image), &name, nullptr);
            if (name) g_variant_builder_add(&b, "{sv}", "icon-name", g_variant_new_string(name));
        }
        if (!gtk_widget_get_sensitive(widget)) g_variant_builder_add(&b, "{sv}", "enabled", g_variant_new_boolean(FALSE));
        if (gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget)))
            g_variant_builder_add(&b, "{sv}", "children-display", g_variant_new_string("submenu"));
    }
    if (!gtk_widget_get_visible(widget)) g_variant_builder_add(&b, "{sv}", "visible", g_variant_new_boolean(FALSE));
    return g_variant_builder_end(&b);
}

// Collects the strings of an "as" value into a set; duplicates collapse.
std::set<std::string> names(GVariant* strv) {
    std::set<std::string> out;
    GVariantIter it;
    g_variant_iter_init(&it, strv);
    const char* name = nullptr;
    while (g_variant_iter_next(&it, "&s", &name)) out.insert(name);
    return out;
}

// Reply used for an unknown item id, and also by GetProperty for an unknown property name.
void noSuchItem(GDBusMethodInvocation* invocation, int id) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no menu item %d", id);
}

}  // namespace

DbusMenu::DbusMenu(GDBusConnection* bus, const char* path, GtkMenu* menu)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))), path_(path), menu_(GTK_MENU(g_object_ref(menu))) {
    // Parsed once and shared by every instance; user data carries `this` to the static handlers.
    static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(introspection, nullptr);
    static const GDBusInterfaceVTable vtable = {
        reinterpret_cast<GDBusInterfaceMethodCallFunc>(&DbusMenu::methodCall),
        reinterpret_cast<GDBusInterfaceGetPropertyFunc>(&DbusMenu::property), nullptr, {}};
    g_autoptr(GError) error = nullptr;
    registration_ = g_dbus_connection_register_object(bus_, path, info->interfaces[0], &vtable, this, nullptr, &error);
    // A failed export is only logged, and the object goes on to build its snapshot anyway.
    if (!registration_) std::fprintf(stderr, "vistamere: the status menu could not be exported: %s\n", error->message);
    // The first refresh finds every node new, so it counts as a layout change: the revision goes
    // from 1 to 2 and LayoutUpdated is emitted.
    refresh();
}

DbusMenu::~DbusMenu() {
    // The queued idle must go first; otherwise it could run refresh on a destroyed object.
    if (pending_) g_source_remove(pending_);
    if (registration_) g_dbus_connection_unregister_object(bus_, registration_);
    // watched_ holds only widgets still alive, because gone() drops finalized ones; that makes
    // disconnecting and removing the weak ref valid for each entry.
    for (GObject* widget : watched_) {
        g_signal_handlers_disconnect_by_data(widget, this);
        g_object_weak_unref(widget, reinterpret_cast<GWeakNotify>(&DbusMenu::gone), this);
    }
    clear();
    g_object_unref(menu_);
    g_object_unref(bus_);
}

void DbusMenu::clear() {
    // Node does not free its own properties, so they are released here before the map is emptied.
    for (auto& [id, node] : nodes_) g_variant_unref(node.properties);
    nodes_.clear();
}

// Weak-ref callback: forgets a finalized widget so the destructor does not touch it.
void DbusMenu::gone(void* self, GObject* widget) { static_cast<DbusMenu*>(self)->watched_.erase(widget); }

// Merges any number of notify, add, remove or insert signals into a single refresh on the next
// idle turn. A nonzero pending_ means one is already queued.
void DbusMenu::later() {
    if (pending_) return;
    pending_ = g_idle_add(
        +[](gpointer self) -> gboolean {
            auto* menu = static_cast<DbusMenu*>(self);
            menu->pending_ = 0;
            menu->refresh();
            return G_SOURCE_REMOVE;
        },
        this);
}

// Numbers start at 1, because 0 is the root; the stored pointer is therefore never null, and null
// qdata means "not numbered yet". A widget that is destroyed and replaced gets a new number.
int DbusMenu::idOf(GtkWidget* widget) {
    if (void* id = g_object_get_qdata(G_OBJECT(widget), idQuark())) return GPOINTER_TO_INT(id);
    const int id = nextId_++;
    g_object_set_qdata(G_OBJECT(widget), idQuark(), GINT_TO_POINTER(id));
    return id;
}

void DbusMenu::snapshot(GtkWidget* shell, int id, std::map<int, Node>& into) {
    // Each widget is hooked only once, as the set insert reports. Any property change queues a
    // refresh, and menu shells also queue one when children are added, removed or inserted.
    auto watch = [this](GtkWidget* widget) {
        if (!watched_.insert(G_OBJECT(widget)).second) return;
        g_object_weak_ref(G_OBJECT(widget), reinterpret_cast<GWeakNotify>(&DbusMenu::gone), this);
        auto changed = +[](GObject*, GParamSpec*, gpointer self) { static_cast<DbusMenu*>(self)->later(); };
        g_signal_connect(widget, "notify", G_CALLBACK(changed), this);
        if (GTK_IS_MENU_SHELL(widget)) {
            auto moved = +[](GtkWidget*, GtkWidget*, gpointer self) { static_cast<DbusMenu*>(self)->later(); };
            g_signal_connect(widget, "add", G_CALLBACK(moved), this);
            g_signal_connect(widget, "remove", G_CALLBACK(moved), this);
            g_signal_connect(widget, "insert", G_CALLBACK(+[](GtkWidget*, GtkWidget*, int, gpointer self) {
                                 static_cast<DbusMenu*>(self)->later();
                             }),
                             this);
        }
    };
    watch(shell);
    // std::map references stay valid across the insertions made by recursion, so `node` can take
    // children after each recursive call.
    Node& node = into[id];
    node.widget = shell;
    node.properties = g_variant_ref_sink(propertiesOf(shell, id == 0));
    // The root is the menu itself; for any other item, its children come from its submenu, if it
    // has one.
    GtkWidget* submenu = id == 0 ? shell : gtk_menu_item_get_submenu(GTK_MENU_ITEM(shell));
    if (!submenu) return;
    if (submenu != shell) watch(submenu);
    g_autoptr(GList) items = gtk_container_get_children(GTK_CONTAINER(submenu));
    for (GList* c = items; c; c = c->next) {
        // Children that are not menu items are not exported.
        if (!GTK_IS_MENU_ITEM(c->data)) continue;
        GtkWidget* item = GTK_WIDGET(c->data);
        const int child = idOf(item);
        node.children.push_back(child);
        snapshot(item, child, into);
    }
}

void DbusMenu::refresh() {
    // A direct refresh cancels the queued one, which would otherwise repeat the same work.
    if (pending_) g_source_remove(std::exchange(pending_, 0u));
    std::map<int, Node> fresh;
    snapshot(GTK_WIDGET(menu_), 0, fresh);
    // A layout change is any change in node count, a new id, or a node whose ordered children
    // differ; the removal of an item shows up as its parent's changed children.
    bool moved = fresh.size() != nodes_.size();
    GVariantBuilder updated, removed;
    g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
    g_variant_builder_init(&removed, G_VARIANT_TYPE("a(ias)"));
    bool changed = false;
    for (const auto& [id, node] : fresh) {
        const auto was = nodes_.find(id);
        // New or re-parented nodes get no property diff, because a layout change makes clients
        // fetch everything again.
        if (was == nodes_.end() || was->second.children != node.children) {
            moved = true;
            continue;
        }
        if (g_variant_equal(was->second.properties, node.properties)) continue;
        // Example: item 3's "enabled" goes from false to unset and its label changes. `now` gets
        // {label: new} and `gone` gets ["enabled"], producing (3, {label}) in updated and (3,
        // ["enabled"]) in removed. A node with only removals still adds an empty dict to updated.
        changed = true;
        // What is new or different, and what is no longer set.
        GVariantBuilder now, gone;
        g_variant_builder_init(&now, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_init(&gone, G_VARIANT_TYPE_STRING_ARRAY);
        GVariantIter it;
        const char* key = nullptr;
        GVariant* value = nullptr;
        g_variant_iter_init(&it, node.properties);
        while (g_variant_iter_next(&it, "{&sv}", &key, &value)) {
            g_autoptr(GVariant) before = g_variant_lookup_value(was->second.properties, key, nullptr);
            if (!before || !g_variant_equal(before, value)) g_variant_builder_add(&now, "{sv}", key, value);
            g_variant_unref(value);
        }
        bool unset = false;
        g_variant_iter_init(&it, was->second.properties);
        while (g_variant_iter_next(&it, "{&sv}", &key, &value)) {
            g_autoptr(GVariant) after = g_variant_lookup_value(node.properties, key, nullptr);
            if (!after) {
                g_variant_builder_add(&gone, "s", key);
                unset = true;
            }
            g_variant_unref(value);
        }
        g_variant_builder_add(&updated, "(i@a{sv})", id, g_variant_builder_end(&now));
        if (unset)
            g_variant_builder_add(&removed, "(i@as)", id, g_variant_builder_end(&gone));
        else
            g_variant_builder_clear(&gone);
    }
    // The old properties are freed only now, since the diff above reads them.
    clear();
    nodes_ = std::move(fresh);
    // A layout change supersedes the property diffs: they are dropped, the revision goes up, and
    // LayoutUpdated names the root (0) as the parent.
    if (moved) {
        g_variant_builder_clear(&updated);
        g_variant_builder_clear(&removed);
        ++revision_;
        g_dbus_connection_emit_signal(bus_, nullptr, path_.c_str(), "com.canonical.dbusmenu", "LayoutUpdated",
                                      g_variant_new("(ui)", revision_, 0), nullptr);
    } else if (changed) {
        g_dbus_connection_emit_signal(bus_, nullptr, path_.c_str(), "com.canonical.dbusmenu", "ItemsPropertiesUpdated",
                                      g_variant_new("(a(ia{sv})a(ias))", &updated, &removed), nullptr);
    } else {
        g_variant_builder_clear(&updated);
        g_variant_builder_clear(&removed);
    }
}

// An empty name list means all properties. Either way the caller gets its own reference to unref.
GVariant* DbusMenu::filtered(GVariant* properties, const std::set<std::string>& names) {
    if (names.empty()) return g_variant_ref(properties);
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
    GVariantIter it;
    const char* key = nullptr;
    GVariant* value = nullptr;
    g_variant_iter_init(&it, properties);
    while (g_variant_iter_next(&it, "{&sv}", &key, &value)) {
        if (names.count(key)) g_variant_builder_add(&b, "{sv}", key, value);
        g_variant_unref(value);
    }
    return g_variant_ref_sink(g_variant_builder_end(&b));
}

// depth -1 means the whole subtree, 0 means the node with an empty children array, and n means n
// levels below it. Example: (0, 1) gives the root with its items, each with no children. Child ids
// always exist because they come from the same snapshot; callers check the starting id.
GVariant* DbusMenu::layout(int id, int depth, const std::set<std::string>& names) const {
    const Node& node = nodes_.at(id);
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (depth != 0)
        for (int child : node.children)
            g_variant_builder_add(&children, "v", layout(child, depth < 0 ? -1 : depth - 1, names));
    g_autoptr(GVariant) properties = filtered(node.properties, names);
    return g_variant_new("(i@a{sv}av)", id, properties, &children);
}

void DbusMenu::methodCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                          GVariant* parameters, GDBusMethodInvocation* invocation, void* data) {
    // A queued change is applied before the call is answered.
    auto* self = static_cast<DbusMenu*>(data);
    // Asked while a change waits for its turn of the loop: the answer is the menu as it is.
    if (self->pending_) self->refresh();
    const std::string name = method;
    if (name == "GetLayout") {
        gint32 parent = 0, depth = 0;
        g_autoptr(GVariant) wanted = nullptr;
        g_variant_get(parameters, "(ii@as)", &parent, &depth, &wanted);
        // The protocol's parent id must exist in the current snapshot, otherwise the reply is
        // InvalidArgs.
        if (!self->nodes_.count(parent)) return noSuchItem(invocation, parent);
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(u@(ia{sv}av))", self->revision_, self->layout(parent, depth, names(wanted))));
    } else if (name == "GetGroupProperties") {
        g_autoptr(GVariant) ids = nullptr;
        g_autoptr(GVariant) wanted = nullptr;
        g_variant_get(parameters, "(@ai@as)", &ids, &wanted);
        const std::set<std::string> keys = names(wanted);
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
        auto add = [&](int id) {
            const auto node = self->nodes_.find(id);
            if (node == self->nodes_.end()) return;
            g_autoptr(GVariant) properties = filtered(node->second.properties, keys);
            g_variant_builder_add(&b, "(i@a{sv})", id, properties);
        };
        // An empty id list asks for every item; ids not in the snapshot are silently skipped.
        if (g_variant_n_children(ids) == 0)
            for (const auto& entry : self->nodes_) add(entry.first);
        for (gsize i = 0; i < g_variant_n_children(ids); ++i) {
            gint32 id = 0;
            g_variant_get_child(ids, i, "i", &id);
            add(id);
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &b));
    } else if (name == "GetProperty") {
        gint32 id = 0;
        const char* key = nullptr;
        g_variant_get(parameters, "(i&s)", &id, &key);
        const auto node = self->nodes_.find(id);
        g_autoptr(GVariant) value =
            node == self->nodes_.end() ? nullptr : g_variant_lookup_value(node->second.properties, key, nullptr);
        // A missing item and a missing property return the same error; default-valued properties
        // are absent, so asking for one also fails.
        if (!value) return noSuchItem(invocation, id);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    } else if (name == "Event" || name == "EventGroup") {
        // Only a click does something; opening and closing, hovering change nothing here.
        auto act = [self](int id, const char* event) {
            // Returns false only for an unknown id, which includes ids from an older layout whose
            // widgets are gone. Clicks on the root, on separators or on insensitive items are
            // accepted and do nothing.
            const auto node = self->nodes_.find(id);
            if (node == self->nodes_.end()) return false;
            GtkWidget* item = node->second.widget;
            if (std::string(event) == "clicked" && id != 0 && !GTK_IS_SEPARATOR_MENU_ITEM(item) &&
                gtk_widget_is_sensitive(item))
                gtk_menu_item_activate(GTK_MENU_ITEM(item));
            return true;
        };
        if (name == "Event") {
            gint32 id = 0;
            const char* event = nullptr;
            // The event's data and timestamp are skipped.
            g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
            if (!act(id, event)) return noSuchItem(invocation, id);
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        // Events run in order; the reply lists the ids that were not found, and it is empty when
        // all were found.
        g_autoptr(GVariantIter) events = nullptr;
        g_variant_get(parameters, "(a(isvu))", &events);
        GVariantBuilder errors;
        g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
        gint32 id = 0;
        const char* event = nullptr;
        while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr))
            if (!act(id, event)) g_variant_builder_add(&errors, "i", id);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    } else if (name == "AboutToShow") {
        // The menu is kept current as it changes: nothing to do before it shows.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (name == "AboutToShowGroup") {
        // Nothing needs updating and no ids are in error: two empty arrays.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai@ai)",
                                                                        g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                                                        g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    } else {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                              method);
    }
}

// Version 3 of the protocol. Direction follows GTK's default text direction; the icon theme path
// list is empty.
GVariant* DbusMenu::property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                             void*) {
    const std::string key = name;
    if (key == "Version") return g_variant_new_uint32(3);
    if (key == "TextDirection")
        return g_variant_new_string(gtk_widget_get_default_direction() == GTK_TEXT_DIR_RTL ? "rtl" : "ltr");
    if (key == "Status") return g_variant_new_string("normal");
    if (key == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    return nullptr;
}
