#pragma once
// xfdesktop 4.20's icon places: xfce4/desktop/icons.screen0.yaml, a list of configs, each with a level
// (0 for the primary monitor, 1 a secondary one, 2 any other), the monitors it was used on (an id, a name
// and the geometry in points) and the icons' cells in that monitor's grid ("<path or uri>": {row, col}).
// xfdesktop 4.18 kept them in icons.screen0-<W>x<H>.rc instead, which 4.20 reads only to migrate them:
// where there is no YAML file, or the .rc was written after it, the reading is left to the source given
// for those.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Finder/IconLayoutSource.h"
#include "Graphics/Geometry.h"
#include "Result/Result.h"

class XfdesktopYamlIconSource : public IconLayoutSource {
public:
    struct Options {
        std::string configHome;  // $XDG_CONFIG_HOME
        std::string desktop;     // the Desktop directory: hidden files there show only when xfdesktop shows them
        std::string home;        // the home directory, which the file names for the Home icon
        // The workarea of each monitor, global points, the primary first; none when unknown: then the grid
        // of the primary monitor's config fills that monitor as the file gives it.
        std::vector<cg::Rect> workareas;
        // The identifiers xfdesktop gives the volumes there are now (UUIDs, mount points, names), as a
        // volume's place stays in the file after it is gone; none given: the session's volume monitor's.
        std::optional<std::vector<std::string>> volumes{};
    };

    XfdesktopYamlIconSource(Options options, std::shared_ptr<IconLayoutSource> older);

    std::string name() const override;
    FinderResult layout() override;
    PrefValue drawsDesktop() override;
    std::unique_ptr<SourceWatch> watch(std::function<void()> changed) override;

    // The file as xfdesktop writes it.
    struct Monitor {
        std::string id, name;
        cg::Rect geometry;
    };
    struct Icon {
        std::string id;  // a path, or a URI (the trash), or a volume's identifier
        long row = 0, col = 0;
    };
    struct Config {
        long level = 0;
        std::vector<Monitor> monitors;
        std::vector<Icon> icons;
    };
    // The configs of a file, or why xfdesktop itself would refuse it (with the line), as it refuses a
    // file that is not YAML, misses a key it needs or holds a value of the wrong kind. Keys it does not
    // know are passed over, so that a later version's additions do not hide the icons.
    static Result<std::vector<Config>, std::string> parse(const std::string& text);

    // The config xfdesktop uses on each monitor with the workarea given, and the workarea its grid fills:
    // of the configs not yet taken, the one that was used on a monitor whose geometry holds the workarea,
    // the level nearest to the monitor's (the primary's 0, then 1, then 2) before the others. With no
    // workarea, or none any config was used on, the config of the lowest level fills its first monitor.
    struct Use {
        const Config* config = nullptr;
        cg::Rect workarea;
    };
    static std::vector<Use> assign(const std::vector<Config>& configs, const std::vector<cg::Rect>& workareas);

    // xfdesktop 4.20's grid over a workarea: square slots of 1.9 icon widths and 6 points of padding on
    // each side, as many as fit inside an 8-point margin, the rest shared out in whole points between the
    // slots and the two edges.
    struct Grid {
        double slot = 0;
        int rows = 0, columns = 0;
        int xSpacing = 0, ySpacing = 0, xMargin = 0, yMargin = 0;
        // The centre of the icon in cell (row, col), from the workarea's corner, at whole points as drawn.
        cg::Point center(long row, long col, double icon) const;
    };
    static Grid grid(cg::Size workarea, double icon);

    // The identifiers xfdesktop would give each volume and mount of the session's volume monitor. On the
    // main thread only, as the monitor is not safe to use from others.
    static std::vector<std::string> currentVolumes();

private:
    struct VolumeList;
    FinderError failure(std::string reason) const;
    // The layout file xfdesktop 4.20 wrote, or nothing when there is none or 4.18's is newer.
    std::optional<std::string> yamlFile() const;

    Options options_;
    std::shared_ptr<IconLayoutSource> older_;
    std::shared_ptr<VolumeList> volumes_;
};
