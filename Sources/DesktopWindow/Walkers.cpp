/*
 * Builds a walker: an ActorLayer that shows frame i while standing at path point i, stepping one
 * frame and one point per beat and looping. It also hands the layer its frames, its path, its beat
 * and two halves of `shade`, which the layer keeps as its own state.
 */
#include "DesktopWindow/Walkers.h"

#include "Animation/AnimationGroup.h"
#include "Animation/KeyframeAnimation.h"
#include "DesktopWindow/LayerHelpers.h"

std::shared_ptr<ActorLayer> Walkers::act(const Sprite& s) {
    auto layer = std::make_shared<ActorLayer>();
    SpriteLayers::imageLayer(s, nullptr, *layer);
    const auto& pictures = s.frames;
    const size_t n = pictures.size();
    if (s.path.empty() || s.path.size() != n) return layer;  // stands still and ignores clicks

    layer->frames = pictures;
    layer->way = s.path;
    layer->tick = s.beat;
    const size_t half = s.shade.size() / 2;
    // The first and last halves of `shade` are taken. With an odd count, the middle picture
    // belongs to neither half.
    layer->turns = {std::vector<cg::ImageRef>(s.shade.begin(), s.shade.begin() + static_cast<std::ptrdiff_t>(half)),
                    std::vector<cg::ImageRef>(s.shade.end() - static_cast<std::ptrdiff_t>(half), s.shade.end())};

    const double period = s.beat * static_cast<double>(n);
    ca::KeyframeAnimation steps("contents");
    steps.values.assign(pictures.begin(), pictures.end());
    steps.calculationMode = ca::CalculationMode::discrete;
    steps.duration = period;
    ca::KeyframeAnimation walk("position");
    walk.values.assign(s.path.begin(), s.path.end());
    // Repeating the first point lets the position track return to the start at the end of the
    // period.
    walk.values.emplace_back(s.path.front());
    walk.duration = period;
    ca::AnimationGroup motion;
    motion.add(steps);
    motion.add(walk);
    layer->add(SpriteLayers::looped(s, motion, period), "motion");
    return layer;
}
