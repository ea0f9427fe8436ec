#pragma once
// Picks the icon layout source from the icon manager that runs in this session.

#include <memory>
#include <string>
#include <vector>

#include "Finder/IconLayoutSource.h"
#include "Graphics/Geometry.h"

class SessionIcons {
public:
    // A monitor and the part of it that the panels leave free (what the window manager's workarea, or
    // GDK's per monitor, says): global points, from the primary monitor's top-left corner, y down.
    struct Monitor {
        cg::Rect frame;
        cg::Rect workarea;
        friend bool operator==(const Monitor&, const Monitor&) = default;
    };

    struct Session {
        std::vector<std::string> commands;  // command lines of this user's processes, arguments joined by spaces
        std::string desktop;                // the Desktop directory
        std::string configHome;             // $XDG_CONFIG_HOME
        // The monitors in the display's order, whose numbers the managers keep per-monitor places by;
        // none when unknown.
        std::vector<Monitor> monitors{};
        double dpi = 96;                    // the X screen's resolution, as its size in millimetres gives it
        std::vector<std::string> configDirs{};  // $XDG_CONFIG_DIRS
        size_t primary = 0;                 // which of the monitors is the primary one
        // The workarea of the whole X screen (_NET_WORKAREA of the current desktop), in the same
        // coordinates: Caja and xfdesktop lay their icons out in it, across the monitors. Zero when
        // unknown: the primary monitor's.
        cg::Rect screenWorkarea{};

        // The primary monitor's workarea, and the screen's; zero rectangles when unknown.
        cg::Rect primaryWorkarea() const;
        cg::Rect wholeWorkarea() const;
    };
    // Whether two sessions have the same monitors and workareas: icon places measured from them change
    // when they do.
    static bool sameScreens(const Session& a, const Session& b);

    // This user's processes from /proc (of those named like an icon manager, only the ones of this session:
    // its program, on our display), the Desktop directory and the configuration directory.
    static Session current();
    // The first icon manager found running: "ding" (the desktop icons extension), "nemo", "caja",
    // "xfdesktop", "pcmanfm", "pcmanfm-qt", "plasma", "flashback", "budgie", or "" for none. A manager
    // started or gone later changes this answer.
    static std::string manager(const Session& session);
    // Whether the manager draws a folder's own icon as the folder icons set it (gvfs metadata::custom-icon),
    // as the real managers were seen to: Caja, Nemo and the desktop icons extension do; xfdesktop, PCManFM,
    // PCManFM-Qt, Plasma, GNOME Flashback and Budgie do not (xfdesktop shows a folder.jpg inside the
    // folder instead, PCManFM-Qt and Plasma the Icon of a .directory file there). With no manager ("")
    // nothing draws the Desktop's icons, and there is nothing to tell.
    static bool showsFolderIcons(const std::string& manager);
    // The source of that manager, else the layout file.
    static std::shared_ptr<IconLayoutSource> choose(const Session& session);
};
