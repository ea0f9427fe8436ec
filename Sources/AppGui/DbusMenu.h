#pragma once
// A GtkMenu exported as com.canonical.dbusmenu, the menu a status notifier host draws itself: its items
// with their labels, check marks and radio state, enabled and visible state and icon names. Items keep
// their number while they live; a menu filled again gets new numbers, so a click on an item from an older
// layout is refused. Changes are sent on a turn of the loop after them: LayoutUpdated when items came or
// went, ItemsPropertiesUpdated when only what they show changed. Main thread only.

#include <map>
#include <set>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GObject GObject;
typedef struct _GtkMenu GtkMenu;
typedef struct _GtkWidget GtkWidget;
typedef struct _GVariant GVariant;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GError GError;

class DbusMenu {
public:
    // Exports `menu` at `path` on `bus` (both kept for the life of this object).
    DbusMenu(GDBusConnection* bus, const char* path, GtkMenu* menu);
    ~DbusMenu();
    DbusMenu(const DbusMenu&) = delete;
    DbusMenu& operator=(const DbusMenu&) = delete;

    // The layout's revision: it grows with every LayoutUpdated.
    unsigned revision() const { return revision_; }

private:
    struct Node {
        GtkWidget* widget = nullptr;
        GVariant* properties = nullptr;  // a{sv}, owned
        std::vector<int> children;
    };

    static void methodCall(GDBusConnection*, const char* sender, const char* path, const char* interface,
                           const char* method, GVariant* parameters, GDBusMethodInvocation* invocation, void* self);
    static GVariant* property(GDBusConnection*, const char* sender, const char* path, const char* interface,
                              const char* name, GError** error, void* self);

    // The menu as it is now, numbered; sends what changed since the last look.
    void refresh();
    void later();
    void snapshot(GtkWidget* shell, int id, std::map<int, Node>& into);
    int idOf(GtkWidget* widget);
    GVariant* layout(int id, int depth, const std::set<std::string>& names) const;
    static GVariant* filtered(GVariant* properties, const std::set<std::string>& names);
    static void gone(void* self, GObject* widget);
    void clear();

    GDBusConnection* bus_;
    std::string path_;
    GtkMenu* menu_;
    unsigned registration_ = 0;
    unsigned revision_ = 1;
    unsigned pending_ = 0;
    int nextId_ = 1;
    std::map<int, Node> nodes_;
    std::set<GObject*> watched_;
};
