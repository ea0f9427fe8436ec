#pragma once
// Icon positions kept as gvfs metadata on the entries of the Desktop directory, as the GNOME Shell desktop
// icons extension, Nemo and Caja keep them. All entries are read in one enumeration. Nemo and Caja also
// show their own links and an icon for each mounted volume, placed in their desktop-metadata key file.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Finder/IconLayoutSource.h"
#include "Graphics/Geometry.h"

class GvfsIconSource : public IconLayoutSource {
public:
    enum class Manager { desktopIcons, nemo, caja };

    // A mount as the session's volume monitor lists it.
    struct Mount {
        std::string name;       // its volume's name, or its own where it belongs to no volume
        bool shadowed = false;  // another mount stands for it: the managers give it no icon
    };

    struct Options {
        std::string desktop;     // the Desktop directory
        std::string configHome;  // $XDG_CONFIG_HOME: Nemo's and Caja's desktop-metadata live below it
        // Device pixels per point; 0 takes the session's scaling factor (1 where it has none).
        double scale = 0;
        // Where the manager measures the positions it keeps from, global points: Nemo keeps them per
        // monitor from the corner of each monitor's workarea (a position on a monitor not listed here is
        // left out), Caja from the corner of the X screen's workarea (the first one here). Below a top
        // panel and right of a left one, that is; the extension keeps global positions.
        std::vector<cg::Point> monitors{{0, 0}};
        // The icons the manager shows beside the Desktop's entries: for the desktop icons extension their
        // URIs (the home folder, the trash), for Nemo and Caja their groups in its desktop-metadata
        // ("computer", "home", "trash", "network"). Those its settings show where unset.
        std::optional<std::vector<std::string>> specials;
        // The mounts beside them; where unset, those of the session's volume monitor, read when the source
        // is made and again whenever its watch sees a change.
        std::optional<std::vector<Mount>> mounts{};
    };

    // The home folder and the trash, each where the extension's settings (or their defaults) show it.
    static std::vector<std::string> desktopIconsSpecials();
    // Nemo's or Caja's own icons that its settings (or its defaults) show, by their desktop-metadata groups.
    static std::vector<std::string> desktopLinks(Manager manager);
    // The desktop-metadata groups of the mount icons Nemo or Caja shows, if its settings show them: each
    // unshadowed mount's name with any "/" made "-" and ".volume" added, then ".2", ".3"... where an earlier
    // mount took that group.
    static std::vector<std::string> mountGroups(Manager manager, const std::vector<Mount>& mounts);
    // The mounts of the session's volume monitor, in its order. On the main thread only, as the monitor
    // is not safe to use from others.
    static std::vector<Mount> currentMounts();

    GvfsIconSource(Manager manager, Options options);

    // The metadata key that holds the manager's "x,y" positions.
    static std::string attribute(Manager manager);

    std::string name() const override;
    FinderResult layout() override;
    PrefValue drawsDesktop() override;
    std::unique_ptr<SourceWatch> watch(std::function<void()> changed) override;

    // The manager's icon size in points on the first monitor, from its settings or its own default.
    double iconSize() const;
    // The icon size on each monitor of the options (Nemo keeps a zoom level per monitor).
    std::vector<double> iconSizes() const;
    // The label text size in points from the manager's font, or nothing where it sets none.
    std::optional<double> textSize() const;

private:
    double scale() const;
    // The stored "x,y" of one file, read on its own (the home folder, the trash); nothing when unset.
    static std::optional<std::string> storedPosition(const std::string& uri, const std::string& key);
    // The centres of Nemo's or Caja's own icons, from the positions it keeps in its desktop-metadata.
    void addLinks(DeskLayout& out, const std::vector<double>& icons, double scale) const;
    // The icon centre in global points for one stored position, or nothing when it cannot be placed;
    // `icons` holds the icon size on each monitor.
    std::optional<cg::Point> center(double x, double y, long monitor, const std::vector<double>& icons,
                                    double cellWidth, double scale) const;

    // The volume monitor's mounts as last read on the main thread, for the reads on a worker thread.
    struct MountList;

    Manager manager_;
    Options options_;
    std::shared_ptr<MountList> mounts_;
};
