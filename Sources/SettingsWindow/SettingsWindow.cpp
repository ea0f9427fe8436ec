/*
 * Builds and runs the settings window: three framed sections in a form, inside a scroller held to
 * the shortest monitor's work area. Widgets holds the host callbacks, the login item and every
 * control; its controls write through Host::apply, and sync() then refreshes them from the host.
 * The window is built on the first open() and only hidden on close, so it keeps its position.
 * sync() sets the controls with `syncing` raised, so the handlers this triggers write nothing, and
 * rebuilds the scene grid only when thumbnails, the current scene or day and night change. Each
 * grid picture owns a Cell, which drawCell paints.
 */
#include "SettingsWindow/SettingsWindow.h"

#include "Settings/SceneGrid.h"

#include <gtk/gtk.h>

#include "SettingsWindow/UserTime.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace {

// With border and row padding on both sides and two column gaps, a column gets (460 − 40 − 24 −
// 20) / 3 = 125 pixels in integer division, so kPictureHeight is 125 × 10 / 16 = 78.
constexpr int kWidth = 460;
constexpr int kBorder = 20;
constexpr int kRowPadding = 12;
constexpr int kSpacing = 10;
// A thumbnail's height for the width a column gets: three columns of the grid's width, ratio 1.6.
constexpr int kPictureHeight = ((kWidth - 2 * kBorder - 2 * kRowPadding - 2 * kSpacing) / 3) * 10 / 16;

// What one cell's picture draws; owned by its drawing area.
struct Cell {
    // Null when the host has no thumbnail for the scene; drawCell then paints a faint placeholder.
    cg::ImageRef image;
    bool selected = false;
};

// Four quarter arcs of radius r, clockwise from the top-right corner, with cairo drawing the
// straight edges between them; as a new sub-path it joins no earlier point.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Returns FALSE so that the default drawing still runs; an area without cell data draws nothing.
gboolean drawCell(GtkWidget* area, cairo_t* cr, gpointer) {
    const auto* cell = static_cast<const Cell*>(g_object_get_data(G_OBJECT(area), "cell"));
    if (!cell) return FALSE;
    const double W = gtk_widget_get_allocated_width(area), H = gtk_widget_get_allocated_height(area);
    // The picture keeps its 1.6 ratio and fits the space, centred.
    double w = W, h = W / 1.6;
    // Example: a 125 × 70 area gives h = 78.1 > 70, so h = 70 and w = 112, which centres the
    // picture 6.5 pixels from each side.
    if (h > H) {
        h = H;
        w = H * 1.6;
    }
    const double x = (W - w) / 2, y = (H - h) / 2;
    GtkStyleContext* style = gtk_widget_get_style_context(area);
    GdkRGBA fg;
    gtk_style_context_get_color(style, gtk_style_context_get_state(style), &fg);

    // The save and restore bound the clip, translation and scale, so the border below is drawn in
    // widget coordinates and unclipped.
    cairo_save(cr);
    roundedRect(cr, x, y, w, h, 6);
    cairo_clip(cr);
    if (cell->image) {
        const cg::Image& img = *cell->image;
        // cg images are Cairo's premultiplied ARGB32 with rows of exactly 4 × width bytes; only read here.
        cairo_surface_t* surface = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(img.data())), CAIRO_FORMAT_ARGB32,
            img.pixelWidth(), img.pixelHeight(), static_cast<int>(img.bytesPerRow()));
        // The translation and scale map the image's pixel grid onto the w × h rectangle at (x, y).
        cairo_translate(cr, x, y);
        cairo_scale(cr, w / img.pixelWidth(), h / img.pixelHeight());
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        // The surface only wraps the image's pixels, which stay with the image; it is released
        // once painted.
        cairo_surface_destroy(surface);
    } else {
        // The secondary colour (the foreground at half strength) at opacity 0.15.
        cairo_set_source_rgba(cr, fg.red, fg.green, fg.blue, fg.alpha * 0.5 * 0.15);
        cairo_paint(cr);
    }
    cairo_restore(cr);

    // The border lies inside the picture's rounded rectangle.
    const double line = cell->selected ? 2.5 : 1.0;
    // Inset by half the line width so that the whole stroke lies inside the picture. Example: a
    // selected cell's 2.5 line gives an inset of 1.25 and a radius of 4.75.
    roundedRect(cr, x + line / 2, y + line / 2, w - line, h - line, 6 - line / 2);
    cairo_set_line_width(cr, line);
    if (cell->selected) {
        // A fixed blue, used unless the lookup finds the theme's selected background colour.
        GdkRGBA accent{0.21, 0.52, 0.89, 1};
        gtk_style_context_lookup_color(style, "theme_selected_bg_color", &accent);
        gdk_cairo_set_source_rgba(cr, &accent);
    } else {
        cairo_set_source_rgba(cr, fg.red, fg.green, fg.blue, fg.alpha * 0.1);
    }
    cairo_stroke(cr);
    return FALSE;
}

GtkWidget* dimLabel(const char* text) {
    GtkWidget* label = gtk_label_new(text);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_LEFT);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 1);  // wrap at the width given, never widen the form
    gtk_widget_set_hexpand(label, TRUE);
    gtk_style_context_add_class(gtk_widget_get_style_context(label), "dim-label");
    return label;
}

// A framed group of rows, like one section of a grouped form.
GtkWidget* group(GtkWidget* parent) {
    // Returns the list box, not the frame; callers that need space above a section set it on the
    // frame through gtk_widget_get_parent.
    GtkWidget* frame = gtk_frame_new(nullptr);
    GtkWidget* list = gtk_list_box_new();
    gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_NONE);
    gtk_container_add(GTK_CONTAINER(frame), list);
    gtk_box_pack_start(GTK_BOX(parent), frame, FALSE, FALSE, 0);
    return list;
}

void addRow(GtkWidget* list, GtkWidget* content) {
    GtkWidget* row = gtk_list_box_row_new();
    // With no selection mode on the list and rows that cannot be activated, a click never
    // highlights a row.
    gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), FALSE);
    gtk_widget_set_margin_start(content, kRowPadding);
    gtk_widget_set_margin_end(content, kRowPadding);
    gtk_widget_set_margin_top(content, 8);
    gtk_widget_set_margin_bottom(content, 8);
    gtk_container_add(GTK_CONTAINER(row), content);
    gtk_container_add(GTK_CONTAINER(list), row);
}

// A row with a title on the leading side and its control on the trailing side.
void addLabelledRow(GtkWidget* list, const char* title, GtkWidget* control) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    GtkWidget* label = gtk_label_new(title);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    gtk_widget_set_valign(control, GTK_ALIGN_CENTER);
    gtk_box_pack_end(GTK_BOX(box), control, FALSE, FALSE, 0);
    addRow(list, box);
}

// The height the form may take: the shortest monitor's work area less the window's title bar and a
// margin, so the whole window fits on any monitor it is moved to.
int roomOnScreen() {
    constexpr int kTitleAndMargin = 96;
    const int height = SettingsWindow::shortestWorkArea();
    // Gives −1 when no monitor reports a height, which leaves the scroller unlimited; otherwise at
    // least 200. Example: a 1040-pixel work area leaves 944.
    return height > 0 ? std::max(200, height - kTitleAndMargin) : -1;
}

// Each option's id is its position as text ("0", "1", …), the integers Preferences stores; the
// widget's name is the preference key the changed handler writes.
GtkWidget* picker(const char* name, std::initializer_list<const char*> options) {
    GtkWidget* combo = gtk_combo_box_text_new();
    gtk_widget_set_name(combo, name);
    int tag = 0;
    for (const char* option : options)
        gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(combo), std::to_string(tag++).c_str(), option);
    return combo;
}

}  // namespace

int SettingsWindow::shortestWorkArea() {
    GdkDisplay* display = gdk_display_get_default();
    const int monitors = display ? gdk_display_get_n_monitors(display) : 0;
    int height = 0;
    for (int i = 0; i < monitors; ++i) {
        GdkRectangle area{};
        gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
        // Monitors reporting no height are skipped; the result is 0 when there is no display or no
        // monitor.
        if (area.height > 0 && (height == 0 || area.height < height)) height = area.height;
    }
    return height;
}

struct SettingsWindow::Widgets {
    Host host;
    LoginItem login;
    // A cached status, read again on build, on focus and after each switch change.
    LoginItem::Status loginStatus = LoginItem::Status::notRegistered;

    GtkWidget* window = nullptr;
    GtkWidget* loginSwitch = nullptr;
    GtkWidget* updates = nullptr;  // none in a build without the update check
    GtkWidget* grid = nullptr;
    GtkWidget* daily = nullptr;
    GtkWidget* lighting = nullptr;
    GtkWidget* folders = nullptr;
    GtkWidget* foldersUnseen = nullptr;

    // Counts thumbnail deliveries; the grid is rebuilt when it moves on, when the selection moves, or when
    // the time of day its pictures show has passed.
    int thumbsTick = 0;
    // Starts at −1, unequal to any tick, so the first sync() always builds the grid.
    int builtTick = -1;
    SceneKind builtCurrent = SceneKind::archipelago;
    bool builtNight = false;

    bool syncing = false;  // set while the controls are made to show stored values: no writes then
    bool placed = false;   // where the user left the window, to show it there again
    // Meaningful only once `placed` is set by the delete-event handler.
    int x = 0, y = 0;

    Widgets(Host h, LoginItem l) : host(std::move(h)), login(std::move(l)) {}

    void build();
    void addShortcuts();
    void buildGrid(SceneKind current);
    void sync();
    void write(const char* key, PreferenceValue value) {
        // Nothing is written while sync() sets the controls, or when the host gives no apply
        // callback; after a write, sync() shows the stored values again.
        if (syncing || !host.apply) return;
        host.apply(key, value);
        sync();
    }
};

void SettingsWindow::Widgets::build() {
    loginStatus = login.status();

    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Vistamere Settings");
    // A dialog's hint keeps window managers from offering to minimise it. It can be resized: on a short
    // screen the form scrolls.
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
    addShortcuts();
    // Returning TRUE stops the window from being destroyed; it is hidden instead, and its position
    // is kept for open() to restore.
    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget* win, GdkEvent*, gpointer data) -> gboolean {
                         auto* self = static_cast<Widgets*>(data);
                         gtk_window_get_position(GTK_WINDOW(win), &self->x, &self->y);
                         self->placed = true;
                         gtk_widget_hide(win);
                         return TRUE;
                     }),
                     this);
    // The login item may have been changed elsewhere while the user was away.
    g_signal_connect(window, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         auto* self = static_cast<Widgets*>(data);
                         self->loginStatus = self->login.status();
                         self->sync();
                         return FALSE;
                     }),
                     this);

    GtkWidget* form = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(form), kBorder);
    gtk_widget_set_size_request(form, kWidth, -1);
    // As tall as the form, but no taller than the screen has room for; the rest scrolls.
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_widget_set_name(scroller, "scroller");
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller), roomOnScreen());
    gtk_container_add(GTK_CONTAINER(scroller), form);
    gtk_container_add(GTK_CONTAINER(window), scroller);

    // Section 1: the login item.
    GtkWidget* first = group(form);
    loginSwitch = gtk_switch_new();
    gtk_widget_set_name(loginSwitch, "startAtLogin");
    addLabelledRow(first, "Start at login", loginSwitch);
    // Skipped while syncing, because sync() sets this switch itself. Otherwise set() writes or
    // removes the entry, and the status it returns, which can disagree with the switch after a
    // failure, is shown by sync().
    g_signal_connect(loginSwitch, "notify::active", G_CALLBACK(+[](GObject* sw, GParamSpec*, gpointer data) {
                         auto* self = static_cast<Widgets*>(data);
                         if (self->syncing) return;
                         self->loginStatus = self->login.set(gtk_switch_get_active(GTK_SWITCH(sw)));
                         self->sync();
                     }),
                     this);
    gtk_box_pack_start(GTK_BOX(form), dimLabel("Opens quietly in the panel when you log in."), FALSE, FALSE, 0);
#ifndef VM_NO_UPDATE_CHECK
    GtkWidget* network = group(form);
    // The margin goes on the frame around the list, the widget packed in the form.
    gtk_widget_set_margin_top(gtk_widget_get_parent(network), 12);
    updates = gtk_switch_new();
    gtk_widget_set_name(updates, "updates");
    addLabelledRow(network, "Check for updates", updates);
    g_signal_connect(updates, "notify::active", G_CALLBACK(+[](GObject* sw, GParamSpec*, gpointer data) {
                         static_cast<Widgets*>(data)->write("updates", bool(gtk_switch_get_active(GTK_SWITCH(sw))));
                     }),
                     this);
    gtk_box_pack_start(GTK_BOX(form),
                       dimLabel("Once a day, asks the program's web site whether a newer version is out, which "
                                "the menu then offers."),
                       FALSE, FALSE, 0);
#endif

    // Section 2: the scene.
    GtkWidget* header = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(header), "<b>Scene</b>");
    gtk_label_set_xalign(GTK_LABEL(header), 0);
    gtk_widget_set_margin_top(header, 12);
    gtk_box_pack_start(GTK_BOX(form), header, FALSE, FALSE, 0);
    GtkWidget* second = group(form);
    grid = gtk_grid_new();
    gtk_widget_set_name(grid, "sceneGrid");
    // Homogeneous columns give each scene a third of the width, which kPictureHeight is reckoned
    // from.
    gtk_grid_set_column_homogeneous(GTK_GRID(grid), TRUE);
    gtk_grid_set_column_spacing(GTK_GRID(grid), kSpacing);
    gtk_grid_set_row_spacing(GTK_GRID(grid), kSpacing);
    gtk_widget_set_halign(grid, GTK_ALIGN_FILL);
    GtkWidget* gridBox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_margin_top(grid, 4);
    gtk_widget_set_margin_bottom(grid, 4);
    gtk_box_pack_start(GTK_BOX(gridBox), grid, FALSE, FALSE, 0);
    addRow(second, gridBox);
    daily = gtk_switch_new();
    gtk_widget_set_name(daily, "daily");
    addLabelledRow(second, "Change Scene Daily", daily);
    g_signal_connect(daily, "notify::active", G_CALLBACK(+[](GObject* sw, GParamSpec*, gpointer data) {
                         static_cast<Widgets*>(data)->write("daily", bool(gtk_switch_get_active(GTK_SWITCH(sw))));
                     }),
                     this);

    // Section 3: lighting and folder icons.
    GtkWidget* third = group(form);
    gtk_widget_set_margin_top(gtk_widget_get_parent(third), 12);
    lighting = picker("lighting", {"Match System", "Day", "Night"});
    folders = picker("folders", {"Original", "Match Scene"});
    addLabelledRow(third, "Lighting", lighting);
    addLabelledRow(third, "Folder Icons", folders);
    // Shared by both pickers: the combo's name is the key and its active id the integer. A null
    // id, meaning nothing is selected, writes nothing.
    auto changed = +[](GtkComboBox* combo, gpointer data) {
        const char* id = gtk_combo_box_get_active_id(combo);
        if (!id) return;
        static_cast<Widgets*>(data)->write(gtk_widget_get_name(GTK_WIDGET(combo)), int64_t{std::stoi(id)});
    };
    g_signal_connect(lighting, "changed", G_CALLBACK(changed), this);
    g_signal_connect(folders, "changed", G_CALLBACK(changed), this);
    gtk_box_pack_start(GTK_BOX(form),
                       dimLabel("Match Scene paints the folders on your Desktop. Folders with an icon, emblem "
                                "or tag of your own are left alone."),
                       FALSE, FALSE, 0);
    foldersUnseen = dimLabel("This desktop does not show folder icons.");
    gtk_widget_set_name(foldersUnseen, "foldersUnseen");
    gtk_widget_set_no_show_all(foldersUnseen, TRUE);  // shown only where sync() says so
    gtk_box_pack_start(GTK_BOX(form), foldersUnseen, FALSE, FALSE, 0);
    // The first sync() sets the controls to the stored values and builds the grid, with writes
    // held off.
    sync();
}

// Escape and Ctrl+W close the window as its close button does; Ctrl+Q quits the program, as in the menu.
void SettingsWindow::Widgets::addShortcuts() {
    // The close closures carry no data, because the accelerated object they receive is the window.
    // gtk_window_close leads to delete-event, so they hide the window as the close button does.
    GtkAccelGroup* keys = gtk_accel_group_new();
    auto close = +[](GtkAccelGroup*, GObject* win, guint, GdkModifierType) -> gboolean {
        gtk_window_close(GTK_WINDOW(win));
        return TRUE;
    };
    gtk_accel_group_connect(keys, GDK_KEY_Escape, GdkModifierType(0), GTK_ACCEL_VISIBLE,
                            g_cclosure_new(G_CALLBACK(close), nullptr, nullptr));
    gtk_accel_group_connect(keys, GDK_KEY_w, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE,
                            g_cclosure_new(G_CALLBACK(close), nullptr, nullptr));
    auto quit = +[](GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) -> gboolean {
        auto* self = static_cast<Widgets*>(data);
        // Without a quit callback it returns FALSE, so the key is not consumed.
        if (!self->host.quit) return FALSE;
        self->host.quit();
        return TRUE;
    };
    gtk_accel_group_connect(keys, GDK_KEY_q, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE,
                            g_cclosure_new(G_CALLBACK(quit), this, nullptr));
    gtk_window_add_accel_group(GTK_WINDOW(window), keys);
    // The window keeps its own reference to the group, so this one is dropped.
    g_object_unref(keys);
}

void SettingsWindow::Widgets::buildGrid(SceneKind current) {
    // Destroying the old children also frees their Cells, through the destroy notify set on each
    // picture.
    g_autoptr(GList) old = gtk_container_get_children(GTK_CONTAINER(grid));
    for (GList* c = old; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));

    // sync() sets builtNight before calling, so the pictures match the state the rebuild was
    // decided on.
    const bool night = builtNight;
    const auto entries = scene_grid::entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Example: with three columns, entry 4 goes to column 1 of row 1.
        const int column = static_cast<int>(i % scene_grid::columns), row = static_cast<int>(i / scene_grid::columns);
        if (!entries[i]) {
            GtkWidget* blank = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
            gtk_widget_set_name(blank, "blank");
            gtk_grid_attach(GTK_GRID(grid), blank, column, row, 1, 1);
            continue;
        }
        const SceneKind kind = *entries[i];
        const bool selected = kind == current;
        const std::string title = scene_grid::title(kind);

        GtkWidget* button = gtk_button_new();
        gtk_widget_set_name(button, std::string(scene_kind::rawValue(kind)).c_str());
        gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
        atk_object_set_name(gtk_widget_get_accessible(button), title.c_str());
        // The scene's position is stored as an integer on the button; the click handler reads it
        // back to index rawValues.
        g_object_set_data(G_OBJECT(button), "kind", GINT_TO_POINTER(static_cast<int>(scene_kind::position(kind))));
        g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* b, gpointer data) {
                             const int position = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "kind"));
                             static_cast<Widgets*>(data)->write(
                                 "scene", std::string(scene_kind::rawValues[static_cast<std::size_t>(position)]));
                         }),
                         this);

        GtkWidget* stack = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
        GtkWidget* picture = gtk_drawing_area_new();
        gtk_widget_set_size_request(picture, -1, kPictureHeight);
        // Without a thumbnail source the image is null, and the cell shows the placeholder.
        auto* cell = new Cell{host.thumbnails ? host.thumbnails->thumb(kind, night) : nullptr, selected};
        // The picture owns the Cell: the destroy notify deletes it when the widget is destroyed on
        // the next rebuild.
        g_object_set_data_full(G_OBJECT(picture), "cell", cell, [](gpointer p) { delete static_cast<Cell*>(p); });
        g_signal_connect(picture, "draw", G_CALLBACK(drawCell), nullptr);
        gtk_box_pack_start(GTK_BOX(stack), picture, FALSE, FALSE, 0);

        GtkWidget* label = gtk_label_new(title.c_str());
        g_autoptr(PangoAttrList) attrs = pango_attr_list_new();
        pango_attr_list_insert(attrs, pango_attr_scale_new(PANGO_SCALE_SMALL));
        gtk_label_set_attributes(GTK_LABEL(label), attrs);
        // Only the selected scene's name is shown at full strength.
        if (!selected) gtk_style_context_add_class(gtk_widget_get_style_context(label), "dim-label");
        gtk_box_pack_start(GTK_BOX(stack), label, FALSE, FALSE, 0);

        gtk_container_add(GTK_CONTAINER(button), stack);
        gtk_grid_attach(GTK_GRID(grid), button, column, row, 1, 1);
    }
    // The grid is rebuilt after the window may already be shown, so its new children are shown
    // here.
    gtk_widget_show_all(grid);
}

void SettingsWindow::Widgets::sync() {
    // Before build() there are no controls to set, so sync() does nothing until the first open().
    if (!window) return;
    syncing = true;
    gtk_switch_set_active(GTK_SWITCH(loginSwitch), loginStatus == LoginItem::Status::enabled);
    // Without the callback, the defaults of Preferences are shown.
    const Preferences prefs = host.preferences ? host.preferences() : Preferences{};
    gtk_switch_set_active(GTK_SWITCH(daily), prefs.daily);
    if (updates) gtk_switch_set_active(GTK_SWITCH(updates), prefs.updates);
    // Stored values outside the choices select nothing, as a picker with no matching tag does.
    gtk_combo_box_set_active_id(GTK_COMBO_BOX(lighting), std::to_string(prefs.lighting).c_str());
    gtk_combo_box_set_active_id(GTK_COMBO_BOX(folders), std::to_string(prefs.folders).c_str());
    // Hidden when the host cannot say whether folder icons are shown.
    gtk_widget_set_visible(foldersUnseen, host.folderIconsShown && !host.folderIconsShown());
    const SceneKind current = host.current ? host.current() : SceneKind::archipelago;
    const bool night = host.night && host.night();
    // A rebuild happens only when something the pictures depend on has changed: a new thumbnail
    // delivery, another current scene, or day turning to night or back.
    if (builtTick != thumbsTick || builtCurrent != current || builtNight != night) {
        builtTick = thumbsTick;
        builtCurrent = current;
        builtNight = night;
        buildGrid(current);
    }
    syncing = false;
}

SettingsWindow::SettingsWindow(Host host, LoginItem login)
    : w_(std::make_unique<Widgets>(std::move(host), std::move(login))) {}

SettingsWindow::~SettingsWindow() {
    // The window is destroyed only if it was ever built.
    if (w_->window) gtk_widget_destroy(w_->window);
}

void SettingsWindow::open() {
    if (!w_->window) {
        w_->build();
        // Centred only on the first showing, then set back to GTK_WIN_POS_NONE so that it stays
        // where the user leaves it.
        gtk_window_set_position(GTK_WINDOW(w_->window), GTK_WIN_POS_CENTER);
        // Stamped before it maps: the window manager decides on focus when it maps the window.
        stampUserTime(w_->window);
        gtk_widget_show_all(w_->window);
        // Centred once: afterwards it stays where the user puts it.
        gtk_window_set_position(GTK_WINDOW(w_->window), GTK_WIN_POS_NONE);
    } else {
        // The lighting may have turned while it was closed.
        w_->sync();
        // Only a hidden window is moved back to where the user closed it; a visible one stays
        // where it is.
        if (!gtk_widget_get_visible(w_->window) && w_->placed) gtk_window_move(GTK_WINDOW(w_->window), w_->x, w_->y);
    }
    // Presented with the stamped user time, whether it was just built or reopened.
    gtk_window_present_with_time(GTK_WINDOW(w_->window), stampUserTime(w_->window));
}


void SettingsWindow::thumbnailsReady() {
    // Advancing the tick makes the next sync() rebuild the grid with the new thumbnails.
    ++w_->thumbsTick;
    w_->sync();
}

// Reflects values that changed outside the window, with writes held off.
void SettingsWindow::preferencesChanged() { w_->sync(); }

// Rereads whether the desktop shows folder icons, along with the other stored values.
void SettingsWindow::desktopChanged() { w_->sync(); }

GtkWidget* SettingsWindow::window() const { return w_->window; }
