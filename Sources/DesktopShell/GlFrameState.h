#pragma once
// What the parts of the GL compositor share: textures and render targets as they hold them, the GL
// bindings the batches last made, the frame count and the bytes held on the GPU.

#include "DesktopShell/GlFrameCompositor.h"
#include "DesktopShell/GlShaders.h"
#include "DesktopShell/PixelBox.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace glc {

struct Texture {
    GLuint id = 0;
    int width = 0, height = 0;
    uint64_t bytes = 0;
    bool clearBorder = false;  // the picture's outermost pixels are all transparent
    uint64_t lastUse = 0;
    int page = -1;  // the atlas page holding it, or none (a texture of its own)
    std::array<float, 4> rect = {0, 0, 1, 1};  // where it lies in the texture: x, y, width, height
};

// A framebuffer with its texture.
struct Target {
    GLuint fbo = 0, tex = 0;
    int texWidth = 0, texHeight = 0;
    IBox box;  // device pixels this target holds
};

// Which sampler a draw uses.
enum class Sampling { nearest, linear, box };

struct FrameState {
    // What the batches last bound, so that the next binds only what changed (a driver pays for every
    // call even when it draws nothing new). Anything else that binds forgets it.
    struct Bound {
        GLuint tex[kUnits] = {};
        int sampler[kUnits] = {};
        GLuint fbo = 0;
        int program = 0;
        int blend = 0;
    } bound;
    uint64_t frames = 0;
    GlFrameCompositor::FrameWork work;
    uint64_t textureBytes = 0;

    void forget() {
        std::fill(std::begin(bound.tex), std::end(bound.tex), GLuint(-1));
        std::fill(std::begin(bound.sampler), std::end(bound.sampler), -1);
        forgetTarget();
        bound.blend = -1;
    }
    // Only the framebuffer and the program's target uniform, for what binds another target itself.
    void forgetTarget() {
        bound.fbo = GLuint(-1);
        bound.program = -1;
    }
    // Deleting a bound texture binds 0 in its place.
    void deleteTexture(GLuint& id) {
        for (GLuint& b : bound.tex)
            if (b == id) b = 0;
        glDeleteTextures(1, &id);
    }
    // (Re)makes `t` a w × h framebuffer; false when it is incomplete.
    bool makeTarget(Target& t, int w, int h);
    void dropTarget(Target& t);
};

}  // namespace glc
