/*
 * Builds warzone painters over hand-made terrain grids, so battlefield tests control the heights
 * and solid ground exactly. spec fills in a warzone SceneSpec, and canvas makes the matching
 * bitmap. synthetic samples the height function into the terrain grid and hands the terrain, the
 * keep rectangles and any earlier placements to a new Art. clearOf checks a box against keep
 * rectangles.
 */
#pragma once
// Warzone painters over synthetic terrains (a height function, everything open ground unless said), each
// drawing into its own transparent bitmap.

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "Art/Art.h"
#include "Art/Battlefield.h"
#include "Graphics/CgTestSupport.h"
#include "Graphics/Context.h"

namespace wartest {

struct Painter {
    std::unique_ptr<cg::Context> bitmap;
    std::unique_ptr<Art> art;
    // A fresh Battlefield over the same Art on every call; anything stored in the Art, such as
    // placed paths and sprites, is shared between them.
    Art::Battlefield field() const { return Art::Battlefield(*art); }
};

inline SceneSpec spec(double w, double h, bool night = false, double scale = 1) {
    SceneSpec s;
    s.size = {w, h};
    s.scale = scale;
    s.iconSize = 48;
    s.textSize = 10;
    s.kind = SceneKind::warzone;
    s.night = night;
    return s;
}

// Pixel size is the scene size times scale, rounded up; for example 300 × 130 at scale 3 gives 900
// × 390.
inline std::unique_ptr<cg::Context> canvas(const SceneSpec& s) {
    return cg::Context::makeBitmap(static_cast<int>(std::ceil(s.size.width * s.scale)),
                                   static_cast<int>(std::ceil(s.size.height * s.scale)), s.scale);
}

// Height from `height` at every grid node (scene points 4c, 4r); the solid body is `body` everywhere.
inline Painter synthetic(const SceneSpec& s, const std::function<float(double, double)>& height,
                         std::vector<cg::Rect> keep = {}, PlacementMap before = {}, float body = 0) {
    const int64_t cols = Terrain::columnsFor(s.size.width), rows = Terrain::rowsFor(s.size.height);
    Terrain t;
    t.v = std::make_shared<Grid>(cols, rows, 0.0f);
    for (int64_t r = 0; r < rows; ++r)
        for (int64_t c = 0; c < cols; ++c) t.v->at(c, r) = height(4.0 * c, 4.0 * r);
    // Body, shade, depth and texture are uniform; only the height grid varies, and only body can
    // be set by the caller.
    t.body = std::make_shared<Grid>(cols, rows, body);
    t.shade = std::make_shared<Grid>(cols, rows, 0.0f);
    t.depth = std::make_shared<Grid>(cols, rows, 0.0f);
    t.tex = std::make_shared<Grid>(cols, rows, 0.0f);
    Painter p;
    p.bitmap = canvas(s);
    p.art = std::make_unique<Art>(p.bitmap.get(), s, std::move(t), std::move(keep), Look(s.kind, s.night, float(s.size.height)),
                                  std::move(before));
    return p;
}

// True when the box touches none of the rectangles, and so always true for an empty list.
inline bool clearOf(const std::vector<cg::Rect>& keep, const cg::Rect& box) {
    for (const cg::Rect& r : keep)
        if (box.intersects(r)) return false;
    return true;
}

}  // namespace wartest
