#pragma once
// The Desktop icons of GNOME Flashback. It keeps no positions: with its placement "auto-arrange-icons"
// (the default) it puts the home folder, the trash and the Desktop's entries, sorted, on a grid centred
// in the workarea, column by column from the top left, and a dragged icon goes back to its place. The
// grid follows its settings (org.gnome.gnome-flashback.desktop.icons).

#include <string>
#include <vector>

#include "Finder/IconLayoutSource.h"
#include "Graphics/Geometry.h"

class FlashbackIconSource : public IconLayoutSource {
public:
    struct Options {
        std::string desktop;     // the Desktop directory
        std::string configHome;  // $XDG_CONFIG_HOME: dconf keeps the settings below it
        cg::Rect workarea{};     // the primary monitor's workarea, global points; zero when unknown: one column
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
        // The centres of `count` icons in a workarea of `area` points, column by column.
        std::vector<cg::Point> centers(size_t count, cg::Size area) const;
    };
    // The line height of labels in a font of `pixels`, as GTK gives the default Cantarell.
    static double lineHeight(double pixels);

private:
    Options options_;
};
