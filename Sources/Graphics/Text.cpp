/*
 * Measures and draws text through Pango on cairo. lineHeight and fontDesign each build their own
 * font map and context per call, load the named font, and read either Pango's hinted ascent and
 * descent or the raw hhea and OS/2 values scaled from font units to pixels. showText lays out one
 * unhinted line, cut in the middle, onto a cairo context the caller supplies. No state is shared
 * between calls.
 */
#include "Graphics/Text.h"

#include <cairo.h>
#include <hb.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace cg {

std::optional<double> lineHeight(const std::string& font, double points, double dpi) {
    // Pango keeps sizes in 1/1024 points in an int; past 10 000 points no screen shows a line anyway.
    if (!(points > 0) || !(points <= 10000) || !(dpi > 0) || !(dpi <= 10000)) return {};
    // A font map of its own: the default one belongs to the thread that made it, and this one sees the
    // fontconfig setup as it is now.
    g_autoptr(PangoFontMap) map = pango_cairo_font_map_new();
    const std::unique_ptr<PangoContext, void (*)(gpointer)> held(pango_font_map_create_context(map), g_object_unref);
    PangoContext* context = held.get();
    pango_cairo_context_set_resolution(context, dpi);
    const std::unique_ptr<cairo_font_options_t, void (*)(cairo_font_options_t*)> options(cairo_font_options_create(),
                                                                                        cairo_font_options_destroy);
    // GTK's labels have their metrics hinted: ascent and descent each rounded up to whole pixels.
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(context, options.get());

    g_autoptr(PangoFontDescription) description = pango_font_description_from_string(font.c_str());
    // Pango sizes are in 1/1024 points, so 12 points becomes 12288; the 10 000-point limit keeps
    // this at 10 240 000, well inside an int.
    pango_font_description_set_size(description, static_cast<int>(std::lround(points * PANGO_SCALE)));
    g_autoptr(PangoFont) loaded = pango_context_load_font(context, description);
    if (!loaded) return {};
    PangoFontMetrics* metrics = pango_context_get_metrics(context, description, nullptr);
    if (!metrics) return {};
    // Both values are in Pango units: an ascent of 15360 and a descent of 4096 give 19456,
    // returned as 19 pixels.
    const int height = pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics);
    pango_font_metrics_unref(metrics);
    if (height <= 0) return {};
    return static_cast<double>(height) / PANGO_SCALE;
}

std::optional<FontDesign> fontDesign(const std::string& family, double pixels) {
    if (!(pixels > 0) || !(pixels <= 10000)) return {};
    g_autoptr(PangoFontMap) map = pango_cairo_font_map_new();
    const std::unique_ptr<PangoContext, void (*)(gpointer)> held(pango_font_map_create_context(map), g_object_unref);
    g_autoptr(PangoFontDescription) description = pango_font_description_from_string(family.c_str());
    // An absolute size is in pixels times PANGO_SCALE, so no resolution enters; the table values
    // below are scaled by pixels directly.
    pango_font_description_set_absolute_size(description, pixels * PANGO_SCALE);
    g_autoptr(PangoFont) loaded = pango_context_load_font(held.get(), description);
    if (!loaded) return {};
    hb_face_t* face = hb_font_get_face(pango_font_get_hb_font(loaded));
    const unsigned upem = hb_face_get_upem(face);
    // Units per em divides every table value below, so zero would divide by zero.
    if (upem == 0) return {};
    // Big-endian 16-bit signed values at byte offsets of a table; nothing when the table is too short.
    auto read = [&](hb_tag_t tag, std::initializer_list<unsigned> offsets) -> std::optional<std::vector<double>> {
        hb_blob_t* blob = hb_face_reference_table(face, tag);
        unsigned length = 0;
        const char* data = hb_blob_get_data(blob, &length);
        std::vector<double> out;
        for (unsigned at : offsets) {
            // A missing table gives an empty blob, so a null pointer or a short length stops
            // reading, and the size check below then returns nothing.
            if (!data || at + 2 > length) break;
            const auto v = static_cast<int16_t>((static_cast<uint8_t>(data[at]) << 8) | static_cast<uint8_t>(data[at + 1]));
            // Font units to pixels: an ascender of 1900 in a 2048-unit em at 16 pixels gives 1900
            // * 16 / 2048 = 14.84375.
            out.push_back(v * pixels / upem);
        }
        hb_blob_destroy(blob);
        if (out.size() != offsets.size()) return {};
        return out;
    };
    // In the OpenType hhea table, offsets 4, 6 and 8 hold the ascender, descender and line gap.
    const auto hhea = read(HB_TAG('h', 'h', 'e', 'a'), {4, 6, 8});
    if (!hhea) return {};
    // The descender is stored as a negative value below the baseline, so its sign is flipped to
    // give a positive distance.
    FontDesign d{(*hhea)[0], -(*hhea)[1], (*hhea)[2], 0};
    // OS/2 offset 2 holds xAvgCharWidth; a font without that table keeps averageWidth at 0.
    if (const auto os2 = read(HB_TAG('O', 'S', '/', '2'), {2})) d.averageWidth = (*os2)[0];
    return d;
}

}  // namespace cg

namespace cg::detail {

void showText(cairo_t* cr, const std::string& text, double width, const TextStyle& style) {
    // A non-positive, NaN or infinite size or width draws nothing.
    if (!(style.size > 0) || !std::isfinite(style.size) || !(width > 0) || !std::isfinite(width)) return;
    g_autoptr(PangoLayout) layout = pango_cairo_create_layout(cr);
    if (!layout) return;
    // Unhinted metrics: the same words take the same width at every scale.
    const std::unique_ptr<cairo_font_options_t, void (*)(cairo_font_options_t*)> held(cairo_font_options_create(),
                                                                                     cairo_font_options_destroy);
    cairo_font_options_t* options = held.get();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
    // The layout caches font state taken from its context; without this call the new options would
    // not reach it.
    pango_layout_context_changed(layout);

    g_autoptr(PangoFontDescription) font = pango_font_description_from_string("Sans");
    pango_font_description_set_absolute_size(font, style.size * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);

    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    // Newlines do not start new lines here, so the text stays on one line.
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    // Capping at 1e6 keeps 1e6 * 1024 = 1.024e9 below the int limit; this width is also what the
    // middle ellipsis cuts the text to.
    pango_layout_set_width(layout, static_cast<int>(std::min(width, 1.0e6) * PANGO_SCALE));
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_MIDDLE);
    pango_layout_set_alignment(layout, style.alignment == TextAlignment::center ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT);
    pango_cairo_show_layout(cr, layout);
}

}  // namespace cg::detail
