#include "App/StatusMenu.h"

#include "Finder/SessionIcons.h"
#include "Settings/SceneGrid.h"

namespace {

MenuEntry header(const char* title) {
    MenuEntry e;
    e.kind = MenuEntry::Kind::header;
    e.title = title;
    return e;
}
MenuEntry separator() {
    MenuEntry e;
    e.kind = MenuEntry::Kind::separator;
    return e;
}
MenuEntry item(std::string title, MenuAction action, bool on = false) {
    MenuEntry e;
    e.title = std::move(title);
    e.action = action;
    e.on = on;
    return e;
}
MenuEntry tagged(const char* title, MenuAction action, int64_t tag, int64_t stored) {
    MenuEntry e = item(title, action, stored == tag);
    e.tag = tag;
    return e;
}

}  // namespace

std::vector<MenuEntry> StatusMenu::build(const State& state) {
    std::vector<MenuEntry> menu;
    menu.push_back(header("Scene"));
    for (SceneKind kind : scene_kind::allCases) {
        MenuEntry e = item(scene_grid::title(kind), MenuAction::pickScene, kind == state.scene);
        e.represented = std::string(scene_kind::rawValue(kind));
        if (state.thumb) e.image = state.thumb(kind);
        menu.push_back(std::move(e));
    }
    menu.push_back(item("Change Scene Daily", MenuAction::toggleDaily, state.daily));
    if (state.scenePaused) {
        menu.push_back(header(scenePaused));
        menu.back().kind = MenuEntry::Kind::note;
        menu.push_back(item("Show the Scene Again", MenuAction::showScene));
    }
    menu.push_back(separator());

    menu.push_back(header("Lighting"));
    menu.push_back(tagged("Match System", MenuAction::pickLighting, 0, state.lighting));
    menu.push_back(tagged("Day", MenuAction::pickLighting, 1, state.lighting));
    menu.push_back(tagged("Night", MenuAction::pickLighting, 2, state.lighting));
    menu.push_back(separator());

    menu.push_back(header("Folder Icons"));
    menu.push_back(tagged("Original", MenuAction::pickFolders, 0, state.folders));
    menu.push_back(tagged("Match Scene", MenuAction::pickFolders, 1, state.folders));
    menu.back().toolTip = foldersToolTip;
    // The folders are painted all the same, for the file managers that show them.
    if (!SessionIcons::showsFolderIcons(state.iconManager)) {
        menu.push_back(header(foldersUnseen));
        menu.back().kind = MenuEntry::Kind::note;
    }
    if (state.desktopDenied) menu.push_back(item("Allow Desktop Access\u2026", MenuAction::openFilesSettings));
    menu.push_back(separator());

    // The keys are made as strings first: GCC 12 warns falsely (-Wrestrict) on a literal assigned here.
    MenuEntry settings = item("Settings\u2026", MenuAction::openSettings);
    settings.key = std::string(1, ',');
    menu.push_back(std::move(settings));
    // Nothing is refused here, there is nothing to allow: the icon layout could not be read, and the dialog
    // says where it came from and what to do.
    if (state.finderDenied) menu.push_back(item("Icon Layout Problem\u2026", MenuAction::openAutomationSettings));
#ifndef VM_NO_UPDATE_CHECK
    if (state.update) menu.push_back(item("Update Available (" + *state.update + ")\u2026", MenuAction::openDownloads));
#endif
    menu.push_back(item("About Vistamere", MenuAction::about));
    MenuEntry quit = item("Quit Vistamere", MenuAction::terminate);
    quit.key = std::string(1, 'q');
    menu.push_back(std::move(quit));
    return menu;
}
