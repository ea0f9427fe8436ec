#pragma once
// PCManFM-Qt's Desktop icons: the positions it keeps for the icons dropped somewhere
// (pcmanfm-qt/<profile>/desktop-items-0.conf, "pos=@Point(x y)", the top-left corner of the icon's cell on
// the screen, written as it quits) and its own column-by-column layout for the rest, in cells sized by its
// icon size, cell margins and the font of its labels, on a grid from the workarea's corner that the kept
// corners snap to.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Finder/IconLayoutSource.h"
#include "Graphics/Geometry.h"
#include "Graphics/Text.h"

class PcmanfmQtIconSource : public IconLayoutSource {
public:
    struct Options {
        std::string configHome;               // $XDG_CONFIG_HOME
        std::vector<std::string> configDirs;  // $XDG_CONFIG_DIRS: the profile's defaults where the user has none
        std::string profile = "default";     // its --profile
        std::string desktop;                  // the Desktop directory
        cg::Rect workarea{};                  // the primary monitor's workarea, global points; zero when unknown: one column
        double dpi = 96;                      // the resolution Qt sets its fonts at
        // The proportions of a font family at a size in pixels; empty reads them through fontconfig.
        std::function<std::optional<cg::FontDesign>(const std::string& family, double pixels)> font{};
    };

    explicit PcmanfmQtIconSource(Options options);

    std::string name() const override;
    FinderResult layout() override;
    PrefValue drawsDesktop() override;
    std::unique_ptr<SourceWatch> watch(std::function<void()> changed) override;

    // A font as Qt writes one ("Sans,11,-1,5,50,0,0,0,0,0"): the family and its size in points, or in
    // pixels where the points are -1. Nothing for any other text.
    struct Font {
        std::string family;
        double points = 0;
        int pixels = -1;
    };
    static std::optional<Font> parseFont(const std::string& text);
    // A point as Qt's settings keep one ("@Point(12 345)").
    static std::optional<cg::Point> parsePoint(const std::string& text);

    // The cells of its grid, in whole pixels.
    struct Cells {
        int icon = 48;
        int marginX = 3, marginY = 1;      // around each cell's contents
        int lineSpacing = 14, charWidth = 6;  // of the labels' font
        int width() const;
        int height() const;
        // From a cell's top-left corner to its icon's centre.
        cg::Point center(const cg::Point& corner) const;
    };
    // The vertical margin it settles on for cells in an `area` that many pixels high (the workarea less its
    // margins): it stretches the margin so that the last row of cells ends near the bottom.
    static int bottomGapMargin(Cells cells, double area);
    // The corners of `count` icons laid out column by column from the top left of `area` (the workarea
    // less its margins; no height: no end), passing over the cells the `fixed` corners take.
    static std::vector<cg::Point> flow(size_t count, const Cells& cells, const cg::Rect& area,
                                       const std::vector<cg::Point>& fixed);

private:
    // The profile folder it reads: the user's, else the first of the system's that exists.
    std::string profileDir() const;
    FinderError failure(std::string reason) const;

    Options options_;
};
