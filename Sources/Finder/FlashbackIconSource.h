#pragma once
// The Desktop icons of GNOME Flashback. It keeps no positions: with its placement "auto-arrange-icons"
// (the default) it puts the home folder, the trash and the Desktop's entries, sorted, on a grid centred
// in each monitor's workarea, column by column from the top left, the primary monitor's first, and a
// dragged icon goes back to its place. The grid follows its settings
// (org.gnome.gnome-flashback.desktop.icons) and the height of its labels' font.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Finder/IconLayoutSource.h"
#include "Graphics/Geometry.h"

class FlashbackIconSource : public IconLayoutSource {
public:
    struct Options {
        std::string desktop;     // the Desktop directory
        std::string configHome;  // $XDG_CONFIG_HOME: dconf keeps the settings below it
        // Each monitor's workarea, global points, the primary monitor's first: the icons fill its grid,
        // then the next one's. None (or one of no size) when unknown: one column from the corner.
        std::vector<cg::Rect> workareas{};
        bool xsettings = false;  // a settings daemon hands GTK the interface font (else GTK's "Sans 10")
        // The line height of a font (a Pango description without its size, and the size in points at 96
        // dots per inch) in pixels; empty measures the font as Pango resolves it through fontconfig.
        std::function<std::optional<double>(const std::string& font, double points)> lineHeight{};
    };

    explicit FlashbackIconSource(Options options);

    std::string name() const override { return "GNOME Flashback desktop"; }
    FinderResult layout() override;
    PrefValue drawsDesktop() override;
    std::unique_ptr<SourceWatch> watch(std::function<void()> changed) override;

    struct Grid {
        double icon = 48, textHeight = 17;  // the label's line height
        double extraTextWidth = 48, columnSpacing = 10, rowSpacing = 2;
        cg::Size cell() const;
        // The centres of up to `count` icons in a workarea, column by column from its corner; as many as
        // its cells hold. A workarea of no size holds them all in one column.
        std::vector<cg::Point> centers(size_t count, const cg::Rect& area) const;
    };

private:
    Options options_;
};
