#pragma once
// What a frame's walk reads of a layer (internal to the animation layer), copied out of it. A
// snapshot keeps one per layer in painting order, with copies of the layers' laid-out animations:
// while no layer anywhere has changed since, the next capture reads these arrays front to back
// instead of following the tree's pointers (most of which the caches have lost between two frames).

#include "Animation/Layer.h"
#include "Animation/Program.h"

#include <cstdint>
#include <optional>

namespace ca::detail {

// Laid out so that what a frame reads of every layer lies in its first four cache lines (a fifth for a
// layer whose animations turn or scale it: the tail of its transform's parts), and what only some
// layers use (a background's colour, a shadow's) after them, where the frame does not go otherwise.
struct alignas(64) LayerModel {
    const Layer* layer = nullptr;  // for what only a few layers have (shapes, gradients, shadow paths)
    uint64_t id = 0, version = 0;
    Layer::Kind kind = Layer::Kind::plain;
    bool hidden = false;
    bool filled = false;  // a background colour that is not clear
    CompositingFilter filter = CompositingFilter::none;
    ContentsFilter minFilter = ContentsFilter::linear, magFilter = ContentsFilter::linear;
    uint32_t children = 0;  // sublayers
    // Where the layer's laid-out animations start in the snapshot's copies.
    uint32_t nodes = 0, nodeCount = 0, data = 0, curves = 0, pictures = 0;
    double opacity = 1;
    cg::Rect bounds;
    cg::Point position, anchorPoint;
    double beginTime = 0, speed = 1, timeOffset = 0;
    double shadowOpacity = 0;
    double motionStep = 0;
    cg::ImageRef contents;
    cg::Transform transform;
    TransformParts parts;
    // Read only where there is one.
    std::optional<cg::Color> background;
    cg::Color shadowColor;  // with a shadow
    cg::Size shadowOffset;
    double shadowRadius = 0;

    // Copies the layer (the laid-out animations are copied by whoever keeps them).
    void assign(const Layer& l);
};

// The presentation of the layer `m` describes, with its laid-out animations. With `contents`, the picture
// shown is not set into out.contents but pointed at there (in the model, the laid-out pictures or an
// animation's values: valid while they are).
void evaluate(const LayerModel& m, const Program::View& program, double localTime, Presentation& out,
              const cg::ImageRef** contents = nullptr);

// dst = src, without touching the picture's shared count when dst holds it already (most frames):
// that count lives beside the picture, a cache line a frame need not read.
void setImage(cg::ImageRef& dst, const cg::ImageRef& src);

}  // namespace ca::detail
