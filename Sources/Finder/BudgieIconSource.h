#pragma once
// The Desktop icons of Budgie (budgie-desktop-view). It keeps no positions: it lays the home folder, the
// trash, then the Desktop's folders and files (each sorted by name) out in a grid from the top left of
// the primary monitor's workarea, column by column, as many rows as its item height allows. Its
// settings (org.buddiesofbudgie.budgie-desktop-view) switch the icons on and pick one of four sizes.

#include <string>
#include <vector>

#include "Finder/IconLayoutSource.h"
#include "Graphics/Geometry.h"

class BudgieIconSource : public IconLayoutSource {
public:
    struct Options {
        std::string desktop;     // the Desktop directory
        std::string home;        // the home folder, whose name labels its icon
        std::string configHome;  // $XDG_CONFIG_HOME: dconf keeps the settings below it
        // The primary monitor's workarea, global points, where it puts its window (below a top panel);
        // zero when unknown: one column from the corner.
        cg::Rect workarea{};
        bool xsettings = false;  // a settings daemon hands GTK the interface font (else GTK's "Sans 10")
    };

    explicit BudgieIconSource(Options options);

    std::string name() const override { return "Budgie desktop"; }
    FinderResult layout() override;
    PrefValue drawsDesktop() override;
    std::unique_ptr<SourceWatch> watch(std::function<void()> changed) override;

    // One of its item sizes ("small", "normal", "large", "massive") with the label font in pixels (the
    // two larger sizes set their own). Its cells hold a label of a fixed number of characters.
    struct Grid {
        double icon = 48;
        double fontPixels = 10.0 * 96 / 72;
        long labelChars = 12;
        bool largerText = false;  // 14-pixel labels
        double maxItemWidth = 90;  // what it counts an item as when it limits how many show
        static Grid forSize(const std::string& size, double interfacePixels);
        double labelPixels() const { return largerText ? 14 : fontPixels; }
        double columnWidth() const;
        double lineHeight() const;
        // The centres of items whose labels take `lines[i]` lines (1 or 2), in a workarea of `area`.
        std::vector<cg::Point> centers(const std::vector<int>& lines, cg::Size area) const;
        // How many rows a column holds, and how many items show at most (then the Desktop's last ones
        // stay off).
        long rows(cg::Size area) const;
        long capacity(cg::Size area) const;
    };
    // Whether a label of `name` wraps to a second line in a cell of `chars` characters.
    static bool wraps(const std::string& name, long chars);

private:
    Options options_;
};
