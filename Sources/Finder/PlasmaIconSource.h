#pragma once
// Icon positions of Plasma's desktop (the folder view containment of plasmashell), kept in
// plasma-org.kde.plasma.desktop-appletsrc as [Containments][N][General] positions: a JSON map from the
// screen size to a list of rows, columns per row, then url, row, column for each icon placed. Icons it
// has no place for fill the free cells row by row from the top left, in the order of its sort. Its grid
// stands at the workarea's corner, its cells widened and heightened to share out what the workarea has
// beyond whole cells.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Finder/IconLayoutSource.h"
#include "Graphics/Geometry.h"

class PlasmaIconSource : public IconLayoutSource {
public:
    struct Options {
        std::string configHome;  // $XDG_CONFIG_HOME
        std::string desktop;     // the Desktop directory
        cg::Rect workarea{};     // the primary monitor's workarea, global points; zero when unknown
        cg::Size screen{};       // that monitor's size, which it keeps the places under; zero: the workarea's
    };

    explicit PlasmaIconSource(Options options);

    std::string name() const override { return "Plasma desktop positions"; }
    FinderResult layout() override;
    PrefValue drawsDesktop() override { return {}; }
    std::unique_ptr<SourceWatch> watch(std::function<void()> changed) override;

    // KConfig's groups and keys, the groups named as written ("Containments][1][General").
    using Groups = std::map<std::string, std::map<std::string, std::string>>;
    static Groups parseConfig(const std::string& text);

    struct Cell {
        long row = 0, column = 0;
        friend bool operator==(const Cell&, const Cell&) = default;
    };
    struct Stored {
        long columns = 0;  // per row, as Plasma counted them; 0 when not stored
        std::map<std::string, Cell> cells;  // by file name in the Desktop directory
    };
    // The stored places for the screen size `screen` ("1280x800"), or those of the only size stored;
    // nothing when there are none.
    static std::optional<Stored> positions(const std::string& value, const std::string& screen);
    // The cells of `names`: stored ones where they are, the rest in order on the free cells row by row.
    static std::vector<Cell> arrange(const std::vector<std::string>& names, const Stored& stored, long columns);
    // The icon side for the folder view's "iconSize" setting, 0 to 6.
    static double iconSide(long setting);
    // The centre of the icon in a cell of `size` (cellSize, or as spread over a workarea), from the grid's
    // corner.
    static cg::Point center(const Cell& cell, double icon, cg::Size size);
    // The cells' least size for an icon size and the "labelWidth" setting (0 to 2).
    static cg::Size cellSize(double icon, long labelWidth = 1);
    // The cells' size in a workarea: each of the whole cells that fit takes an equal share, in whole
    // points, of what is left over.
    static cg::Size spreadCell(cg::Size cell, cg::Size area);

private:
    std::string configFile() const;

    Options options_;
};
