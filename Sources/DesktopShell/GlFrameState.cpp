/*
 * Creates and drops the framebuffer-and-texture render targets of the GL compositor, keeping the
 * shared count of GPU bytes in step.
 */
#include "DesktopShell/GlFrameState.h"

namespace glc {

bool FrameState::makeTarget(Target& t, int w, int h) {
    // Binding a texture and a framebuffer here changes what the batches remember as bound, so that
    // record is cleared first.
    forget();
    if (!t.tex) glGenTextures(1, &t.tex);
    glBindTexture(GL_TEXTURE_2D, t.tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // The old size is replaced by the new one; a fresh target is 0 × 0, so a 100 × 50 one adds
    // 20000 bytes.
    textureBytes -= uint64_t(t.texWidth) * uint64_t(t.texHeight) * 4;
    t.texWidth = w;
    t.texHeight = h;
    textureBytes += uint64_t(w) * uint64_t(h) * 4;
    if (!t.fbo) glGenFramebuffers(1, &t.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.tex, 0);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void FrameState::dropTarget(Target& t) {
    if (t.fbo) glDeleteFramebuffers(1, &t.fbo);
    if (t.tex) glDeleteTextures(1, &t.tex);
    t = {};
}

}  // namespace glc
