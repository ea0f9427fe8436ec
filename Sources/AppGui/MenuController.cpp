/*
 * Keeps the GTK status menu filled from the host's hooks and carries out its items. Preference and
 * thumbnail notices and refresh calls are coalesced into one idle rebuild that refills the menu
 * from entries(). choose writes preferences through host_.apply or opens the settings window, the
 * About dialog or a help dialog. Callbacks that may outlive the controller hold a weak copy of
 * alive_ and do nothing once it no longer locks. poppingUp turns keyboard shortcuts on and
 * arranges for them to go again when the menu is deactivated.
 */
#include "AppGui/MenuController.h"

#include <functional>
#include <utility>

#include <gtk/gtk.h>

#include "App/Defaults.h"
#include "App/StatusMenu.h"
#include "App/Thumbnails.h"
#include "AppGui/MenuView.h"
#include "AppGui/StatusItem.h"
#include "Finder/LayoutFileSource.h"
#include "Finder/SessionIcons.h"
#include "Files/UserDirs.h"
#include "SettingsWindow/SettingsWindow.h"
#include "Update/Product.h"

namespace {

constexpr const char* credits = "Living scenery that grows around your desktop icons.";
// As the package's copyright file says.
constexpr const char* copyright = "\u00A9 2026 The Vistamere developers";
constexpr const char* licence =
    "All rights reserved. This program may be installed and used as it is; no other right is granted.";

// Lets the settings window take thumbnails from a Thumbnails that may be absent; with none, every
// thumb is null.
class ThumbnailsOf : public ThumbnailSource {
public:
    explicit ThumbnailsOf(Thumbnails* thumbnails) : thumbnails_(thumbnails) {}
    cg::ImageRef thumb(SceneKind kind, bool night) const override {
        return thumbnails_ ? thumbnails_->thumb(kind, night) : nullptr;
    }

private:
    Thumbnails* thumbnails_;
};

// Opening is not checked: a desktop without a handler for the address simply shows nothing.
void open(const std::string& uri) { g_app_info_launch_default_for_uri(uri.c_str(), nullptr, nullptr); }

}  // namespace

MenuController::MenuController(GtkMenu* menu, Host host) : menu_(menu), host_(std::move(host)) {
    // The weak copy locks only while the controller's alive_ is still owned, so notices arriving
    // after destruction do nothing.
    std::weak_ptr<bool> alive = alive_;
    // Each of the five preferences the menu shows refreshes it and tells an open settings window;
    // the ids are kept for removal in the destructor.
    if (host_.defaults)
        for (Defaults::Key key : {Defaults::Key::scene, Defaults::Key::daily, Defaults::Key::lighting,
                                  Defaults::Key::folders, Defaults::Key::updates})
            preferenceHandlers_.push_back(host_.defaults->onChange(key, [this, alive] {
                if (!alive.lock()) return;
                refresh();
                if (settings_) settings_->preferencesChanged();
            }));
    if (host_.thumbnails)
        thumbnailHandler_ = host_.thumbnails->onReady([this, alive] {
            if (!alive.lock()) return;
            refresh();
            if (settings_) settings_->thumbnailsReady();
        });
    rebuild();
}

MenuController::~MenuController() {
    *alive_ = false;
    // A pending idle rebuild would call into a destroyed object, so it is removed.
    if (rebuildIdle_) g_source_remove(rebuildIdle_);
    if (host_.defaults)
        for (int id : preferenceHandlers_) host_.defaults->removeHandler(id);
    if (host_.thumbnails && thumbnailHandler_ >= 0) host_.thumbnails->removeHandler(thumbnailHandler_);
    // The About dialog is owned here; help dialogs destroy themselves.
    if (about_) gtk_widget_destroy(about_);
}

std::vector<MenuEntry> MenuController::entries() const {
    // Hooks left empty leave their fields at the state's defaults; night counts as false without
    // its hook.
    StatusMenu::State state;
    if (host_.scene) state.scene = host_.scene();
    if (const Defaults* d = host_.defaults) {
        state.daily = d->daily();
        state.lighting = d->lighting();
        state.folders = d->folders();
    }
    state.desktopDenied = host_.desktopProblem && host_.desktopProblem().has_value();
    state.finderDenied = host_.finderProblem && host_.finderProblem().has_value();
    if (host_.update) state.update = host_.update();
    if (host_.iconManager) state.iconManager = host_.iconManager();
    state.scenePaused = host_.scenePaused && host_.scenePaused();
    if (host_.thumbnails) {
        const bool night = host_.night && host_.night();
        Thumbnails* thumbnails = host_.thumbnails;
        // The lookup captures this fill's night flag, so thumbnails match the lighting at build
        // time.
        state.thumb = [thumbnails, night](SceneKind kind) { return thumbnails->thumb(kind, night); };
    }
    return StatusMenu::build(state);
}

void MenuController::refresh() {
    // At most one idle is pending: many refreshes before it runs cause a single rebuild.
    if (rebuildIdle_) return;
    rebuildIdle_ = g_idle_add(
        +[](gpointer self) -> gboolean {
            auto* me = static_cast<MenuController*>(self);
            // Cleared before rebuilding, so a refresh during the rebuild schedules a new idle
            // instead of being dropped.
            me->rebuildIdle_ = 0;
            me->rebuild();
            // The theme may have turned light or dark: the window's thumbnails show the lighting in use.
            if (me->settings_) me->settings_->preferencesChanged();
            return G_SOURCE_REMOVE;
        },
        this);
}

void MenuController::iconManagerChanged() {
    refresh();
    if (settings_) settings_->desktopChanged();
}

void MenuController::rebuild() {
    std::weak_ptr<bool> alive = alive_;
    // A little room is left for the menu's own frame and shadow.
    const int screen = MenuView::screenHeight();
    MenuView::fill(
        menu_, entries(),
        [this, alive](const MenuEntry& entry) {
            if (alive.lock()) choose(entry);
        },
        screen > 0 ? screen - 16 : 0, shortcuts_);
}

void MenuController::poppingUp() {
    // The first pop-up with shortcuts off cancels any pending idle and fills the menu at once, so
    // it opens showing them.
    if (!shortcuts_) {
        shortcuts_ = true;
        if (rebuildIdle_) g_source_remove(std::exchange(rebuildIdle_, 0u));
        rebuild();
    }
    static constexpr const char* key = "vm-popped";
    // The flag on the menu object connects the deactivate handler only once per menu, however
    // often it pops up.
    if (g_object_get_data(G_OBJECT(menu_), key)) return;
    g_object_set_data(G_OBJECT(menu_), key, GINT_TO_POINTER(1));
    std::weak_ptr<bool> alive = alive_;
    // The panel's copy of the menu leaves the keys out again once ours has closed.
    auto* closed = new std::function<void()>([this, alive] {
        if (!alive.lock() || !shortcuts_) return;
        shortcuts_ = false;
        refresh();
    });
    // The heap-allocated closure belongs to the signal, whose destroy notify deletes it when the
    // handler goes.
    g_signal_connect_data(menu_, "deactivate", G_CALLBACK(+[](GtkMenuShell*, gpointer data) {
                              (*static_cast<std::function<void()>*>(data))();
                          }),
                          closed, [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
                          GConnectFlags(0));
}

void MenuController::choose(const MenuEntry& entry) {
    auto apply = [this](const std::string& key, const PreferenceValue& value) {
        if (host_.apply) host_.apply(key, value);
    };
    switch (entry.action) {
        case MenuAction::none: break;
        case MenuAction::pickScene: apply("scene", entry.represented); break;
        // Writes the opposite of the current daily setting; with no defaults that is true.
        case MenuAction::toggleDaily: apply("daily", !(host_.defaults && host_.defaults->daily())); break;
        case MenuAction::pickLighting: apply("lighting", entry.tag); break;
        case MenuAction::pickFolders: apply("folders", entry.tag); break;
        case MenuAction::openFilesSettings: {
            const auto problem = host_.desktopProblem ? host_.desktopProblem() : std::nullopt;
            if (!problem) break;
            // An empty where means no folder was named and no Open Folder button is offered;
            // otherwise the text names the folder and a chmod for it and its subfolders.
            std::string secondary =
                problem->where.empty()
                    ? "The session names no Desktop folder (" + problem->reason + ")."
                    : "Changing the folder icons in " + problem->where + " was refused: " + problem->reason +
                          ".\n\nTo fix it, give your user read and write access to that folder and to the folders "
                          "in it, for example with\n    chmod u+rwx \"" + problem->where + "\" \"" + problem->where +
                          "\"/*/\nVistamere tries again with the next change of scene or lighting.";
            explain("Allow Desktop Access", "Vistamere cannot paint the folders on your Desktop", secondary,
                    problem->where);
            break;
        }
        case MenuAction::openAutomationSettings: {
            const auto problem = host_.finderProblem ? host_.finderProblem() : std::nullopt;
            if (!problem) break;
            // The fallback layout file under the user's config directory, named in the help text.
            const std::string file = LayoutFileSource::pathIn(user_dirs::orNone(user_dirs::config()));
            explain("Icon Layout Problem", "Vistamere cannot read where your Desktop icons are",
                    "Icon source: " + problem->where + "\nError: " + problem->reason +
                        "\n\nVistamere reads the icon positions from the desktop icon manager of your session "
                        "(the GNOME desktop icons extension, Nemo, Caja, xfdesktop or PCManFM). When none of them "
                        "runs, it reads the file " + file +
                        ", which a helper or you can write:\n"
                        "    {\"centers\": [[x, y], ...], \"iconSize\": 64, \"textSize\": 12,\n"
                        "     \"labelPosition\": \"bottom\"}\n"
                        "Start your icon manager, or write that file; the scenery then keeps clear of your icons.",
                    "");
            break;
        }
        case MenuAction::openDownloads: open(Update::rootPage(Update::website())); break;
        case MenuAction::about: about(); break;
        case MenuAction::openSettings: openSettings(); break;
        case MenuAction::showScene:
            if (host_.showScene) host_.showScene();
            refresh();
            break;
        case MenuAction::terminate:
            // Returns before the closing refresh, as the program is ending.
            if (host_.quit) host_.quit();
            else if (GApplication* app = g_application_get_default()) g_application_quit(app);
            return;
    }
    // GTK flipped the chosen item's mark on its own; a choice that changed nothing must not leave it so.
    refresh();
}

void MenuController::openSettings() {
    // Built once and kept; later calls only open the same window.
    if (!settings_) {
        SettingsWindow::Host host;
        // Without a scene hook the window is told the archipelago scene.
        host.current = [this] { return host_.scene ? host_.scene() : SceneKind::archipelago; };
        host.night = [this] { return host_.night && host_.night(); };
        host.preferences = [this] {
            Preferences p;
            if (const Defaults* d = host_.defaults) {
                p.daily = d->daily();
                p.lighting = d->lighting();
                p.folders = d->folders();
                p.updates = d->updates();
            }
            return p;
        };
        host.apply = [this](const std::string& key, const PreferenceValue& value) {
            if (host_.apply) host_.apply(key, value);
        };
        host.thumbnails = std::make_shared<ThumbnailsOf>(host_.thumbnails);
        host.folderIconsShown = [this] {
            return SessionIcons::showsFolderIcons(host_.iconManager ? host_.iconManager() : std::string());
        };
        host.quit = [this] {
            if (host_.quit) host_.quit();
            else if (GApplication* app = g_application_get_default()) g_application_quit(app);
        };
        settings_ = std::make_unique<SettingsWindow>(std::move(host), LoginItem::forThisProgram());
    }
    settings_->open();
}

void MenuController::about() {
    // Built on the first call; later calls only present it again.
    if (!about_) {
        about_ = gtk_about_dialog_new();
        GtkAboutDialog* dialog = GTK_ABOUT_DIALOG(about_);
        gtk_about_dialog_set_program_name(dialog, "Vistamere");
        gtk_about_dialog_set_version(dialog, std::string(Update::runningVersion()).c_str());
        gtk_about_dialog_set_comments(dialog, credits);
        gtk_about_dialog_set_copyright(dialog, copyright);
        gtk_about_dialog_set_license(dialog, licence);
        gtk_about_dialog_set_wrap_license(dialog, TRUE);
        const std::string site = Update::rootPage(Update::website());
        gtk_about_dialog_set_website(dialog, site.c_str());
        // The address without its scheme and final slash.
        gtk_about_dialog_set_website_label(dialog, site.substr(8, site.size() - 9).c_str());
        // The application's own colour icon where it is installed; run from the build tree, the status
        // item's peaks.
        if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), VM_APP_ID))
            gtk_about_dialog_set_logo_icon_name(dialog, VM_APP_ID);
        else if (g_autoptr(GdkPixbuf) logo = StatusItem::logo(96))
            gtk_about_dialog_set_logo(dialog, logo);
        // Kept for the next time: closing only hides it.
        g_signal_connect(about_, "response", G_CALLBACK(gtk_widget_hide), nullptr);
        // gtk_widget_hide_on_delete hides the window and returns TRUE, which stops the close from
        // destroying it.
        g_signal_connect(about_, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
    }
    gtk_window_present(GTK_WINDOW(about_));
}

void MenuController::explain(const char* title, const std::string& primary, const std::string& secondary,
                             const std::string& folderToOpen) {
    // Unlike About, each call makes a new dialog that destroys itself on any response.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                                               GTK_BUTTONS_NONE, "%s", primary.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", secondary.c_str());
    // A positive id, apart from GTK's negative built-in responses such as Close.
    constexpr int openFolder = 1;
    if (!folderToOpen.empty()) gtk_dialog_add_button(GTK_DIALOG(dialog), "Open Folder", openFolder);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Close", GTK_RESPONSE_CLOSE);
    gchar* uri = folderToOpen.empty() ? nullptr : g_filename_to_uri(folderToOpen.c_str(), nullptr, nullptr);
    // The dialog owns the URI and frees it with g_free when destroyed; it is null when there is no
    // folder.
    g_object_set_data_full(G_OBJECT(dialog), "uri", uri, g_free);
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer) {
                         const auto* target = static_cast<const char*>(g_object_get_data(G_OBJECT(d), "uri"));
                         // Only Open Folder opens anything; Close, the window's close button and
                         // every other response just destroy the dialog.
                         if (response == openFolder && target) open(target);
                         gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     nullptr);
    gtk_window_present(GTK_WINDOW(dialog));
}
