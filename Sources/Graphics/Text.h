#pragma once
// How a line of text is set: the user interface's sans-serif face at a size in points, one line, cut in
// the middle with an ellipsis when it does not fit.

#include <optional>
#include <string>

#include "Graphics/Color.h"

typedef struct _cairo cairo_t;

namespace cg {

enum class TextAlignment { left, center };

struct TextStyle {
    double size = 12;  // points of the context's user space
    Color color = Color::white();
    TextAlignment alignment = TextAlignment::center;
};

// The height of a line of `font`, a Pango description without a size ("Sans", "DejaVu Sans Bold"), at
// `points` points on a screen of `dpi` dots per inch: its ascent plus descent in pixels as Pango gives
// them to a GTK widget, the family resolved through fontconfig and the metrics hinted to whole pixels.
// Nothing for a size no font can take or when no font loads.
std::optional<double> lineHeight(const std::string& font, double points, double dpi = 96);

// A font's own proportions at a size in pixels, unrounded, as its hhea and OS/2 tables give them: what
// toolkits that round on their own (Qt) build their line spacing and average character width from.
struct FontDesign {
    double ascent = 0, descent = 0, lineGap = 0;  // descent as a positive distance
    double averageWidth = 0;                       // OS/2 xAvgCharWidth; 0 where the font has none
};
// `family` as fontconfig resolves it, at `pixels` pixels; nothing when no font loads or it has no hhea table.
std::optional<FontDesign> fontDesign(const std::string& family, double pixels);

namespace detail {
// Lays out and shows `text` on `cr`, whose user space has its origin at the top left of a box `width`
// points wide, y growing downward. Cairo's source and operator are the caller's.
void showText(cairo_t* cr, const std::string& text, double width, const TextStyle& style);
}  // namespace detail

}  // namespace cg
