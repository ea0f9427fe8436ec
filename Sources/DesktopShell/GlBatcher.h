#pragma once
// The GL compositor's batches: quads (one instance each) gathered while they share a blend mode, a
// program and room among the texture units, written into a ring that stays mapped where the driver
// offers one, and drawn in one call; and colour dodge, which reads what lies beneath each quad.

#include "DesktopShell/GlFrameCompositor.h"
#include "DesktopShell/GlFrameState.h"

#include "Graphics/Context.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace glc {

// The ring of quads that stays mapped: segments of this many, each reused once the GPU has drawn
// what it held a lap before. A batch never runs past the end of a segment. The archipelago's frame
// (519 sprites) takes 600 quads: the ring (1 MiB) holds a dozen frames, where the GPU is one or two
// behind; a frame that crosses a segment's end takes one draw call more.
constexpr size_t kSegmentQuads = 2048;
constexpr int kSegments = 4;

// One quad (see kQuadVertex), a whole number of 16-byte stores.
struct Instance {
    float x0, y0, x1, y1;          // corners (x0, y0) and (x1, y0), device pixels
    float x2, y2, u0, v0;          // corner (x0, y1); texture coordinates at (x0, y0)
    float u1, v1, alpha, mix;      // texture coordinates at (x1, y1); opacity; cross-fade (−1: none)
    int32_t unit, fromUnit, pad[2];
    float edges0[4], edges1[4];    // device pixels to the left, bottom, right and top edges, for pictures cut there
    float rect[4], fromRect[4];    // where the pictures lie in their textures
};
static_assert(sizeof(Instance) == 128);

// The length of (a, b): exact for the axis-aligned transforms of most layers, and within an ulp of
// hypot for the others (what it decides, margins and samplers, needs no more; hypot costs several
// times as much, for each corner of every turned picture).
inline double length(double a, double b) {
    if (b == 0) return std::fabs(a);
    if (a == 0) return std::fabs(b);
    const double sq = a * a + b * b;
    return sq > 1e-280 && sq < 1e280 ? std::sqrt(sq) : std::hypot(a, b);
}

struct Batcher {
    explicit Batcher(FrameState& state) : fs(state) {}
    Batcher(const Batcher&) = delete;
    Batcher& operator=(const Batcher&) = delete;

    struct Unit {
        GLuint tex;
        int sampler;
    };
    // A quad: the bounds-space rectangle `r` mapped by `m` to device pixels, sampling `tex` over
    // [u0, u1] × [v0, v1] (v0 at r's top), widened by a device pixel so that the filter's fringe beyond
    // the edges is drawn.
    struct Quad {
        cg::Transform m;
        double lx = 1, ly = 1;  // the lengths of m's columns: device pixels per unit along r's sides
        cg::Rect r;
        float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
        GLuint tex = 0;
        std::array<float, 4> rect = {0, 0, 1, 1};  // where the picture lies in tex
        Sampling sampling = Sampling::linear;
        GLuint fromTex = 0;  // a cross-fade from this texture (same placement)
        std::array<float, 4> fromRect = {0, 0, 1, 1};
        double mix = -1;
        double alpha = 1;
        bool widen = true;
        bool cut = false;  // clipped at r (antialiased), sampling the edge texels up to it
    };


    FrameState& fs;
    // Pictures, and pictures drawn much smaller (a shader that averages many taps: kept apart so that
    // the common case stays cheap on software renderers).
    GLuint quadPrograms[2] = {0, 0}, dodgeProgram = 0, presentProgram = 0;
    GLint quadTargets[2] = {-1, -1};
    bool batchBox = false;
    // Whether pictures drawn much smaller get a program of their own (a software renderer), or all
    // pictures share the one that can average (a GPU, where the other kind of draw costs nothing).
    bool splitPrograms = true;
    GLint dodgeTarget = -1, dodgeOrigin = -1, presentAlpha = -1;
    GLuint vao = 0, vbo = 0, emptyVao = 0;
    GLuint samplers[3] = {0, 0, 0};  // nearest, linear, box
    GLuint backdrop = 0;
    int backdropWidth = 0, backdropHeight = 0;
    std::vector<Target*> targets;   // the stack being drawn into
    // The batch being built: its quads go straight into the mapped ring where the driver offers one
    // (persistent mapping: no copy by the driver, no fresh store when it fills), else into `batch`,
    // handed to the driver when drawn.
    std::vector<Instance> batch;
    size_t batchStart = 0, batchQuads = 0;  // in the ring
    // The batch's textures by unit. A texture that an earlier batch (or the last frame) left bound
    // keeps its unit, so that batches that share pictures bind few: the driver checks every bound
    // texture again at the next draw.
    struct Units {
        std::array<Unit, kUnits> slot{};
        uint32_t mask = 0;  // the units this batch uses
        int count = 0;
        void clear() { mask = 0, count = 0; }
    } units;
    std::array<uint64_t, kUnits> unitClaimed{};  // when each unit was last given a texture
    uint64_t unitClock = 0;
    cg::BlendMode batchBlend = cg::BlendMode::normal;
    // One buffer of quads written front to back through a frame; given a fresh store when full.
    size_t streamCapacity = 0, streamUsed = 0;  // quads
    Instance* mapped = nullptr;
    GLsync segmentDone[kSegments] = {};  // set when the writing left a segment
    int writing = -1;                    // the segment being written
    int unitLimit = kUnits;  // textures a batch may sample


    // The programs, the vertex array and the samplers; `atlas`: pictures may lie on atlas pages.
    bool setup(const GlFrameCompositor::Options& options, bool atlas, std::string& why);
    // Deletes what setup made (the context is current).
    void release();

    // The vertex array's attributes read the quads from quad `first` of the buffer (bound): GL 3.3 has
    // no first instance to draw from.
    void pointAt(size_t first);
    size_t batchSize() const { return mapped ? batchQuads : batch.size(); }
    // Draws the batch into the target on top of the stack.
    void flush();
    // Whether the batch has no room for another quad (in the ring: its segment ends there).
    bool batchFull() const {
        if (!mapped) return batch.size() >= kSegmentQuads;
        return batchQuads > 0 && (batchStart + batchQuads) % kSegmentQuads == 0;
    }
    void draw(const Quad& q, cg::BlendMode blend);

private:
    void drawQuads();
    size_t streamBatch();
    void add(const Instance& quad);
    int unitFor(GLuint tex, int sampler, int limit);
    void drawDodge(const Instance& q);
};

}  // namespace glc
