/*
 * Turns quads into instanced GL draws for the compositor. setup links the programs, ties each
 * sampler array element to its texture unit and makes the vertex array, which reads either a
 * persistently mapped ring or a buffer refilled per batch. draw converts a Quad into an Instance,
 * claims texture units for it and flushes the batch first whenever the blend mode, program, units
 * or room would change. flush binds the top target's framebuffer, program, blend state and
 * textures, skipping what fs.bound records as bound already, then issues one instanced call. A
 * colour-dodge quad is always drawn alone, through drawDodge.
 */
#include "DesktopShell/GlBatcher.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace glc {

namespace {

// A quad into the mapped ring, past the caches: the ring is far larger than a frame's quads, so the
// lines it writes are never cached, and ordinary stores would read each in before writing it (the
// driver's mapping may be write-combined, which streaming stores suit as well).
void storeStreaming(Instance* to, const Instance& from) {
#if defined(__SSE2__)
    // Streaming stores need a 16-byte aligned destination; every Instance is 128 bytes, so the
    // ring's base alignment decides this for all of its quads alike.
    if (reinterpret_cast<uintptr_t>(to) % 16 == 0) {
        auto* d = reinterpret_cast<__m128i*>(to);
        const auto* s = reinterpret_cast<const __m128i*>(&from);
        // Eight 16-byte stores per quad; the source may be unaligned, hence the unaligned loads.
        for (size_t i = 0; i < sizeof(Instance) / 16; ++i) _mm_stream_si128(d + i, _mm_loadu_si128(s + i));
        return;
    }
#endif
    std::memcpy(to, &from, sizeof from);
}


}  // namespace

bool Batcher::setup(const GlFrameCompositor::Options& options, bool atlas, std::string& why) {
    // Where every picture goes through the averaging program the plain one would never be used: it is not
    // made (a linked program keeps its compiled code in the driver, megabytes with sixteen units).
    for (int box = splitPrograms ? 0 : 1; box < 2; ++box) {
        quadPrograms[box] = link(kQuadVertex, quadFragment(atlas, box != 0, unitLimit, options.breakShader), why);
        if (!quadPrograms[box]) return false;
    }
    dodgeProgram = link(kQuadVertex, dodgeFragment(atlas), why);
    if (!dodgeProgram) return false;
    presentProgram = link(kPresentVertex, kPresentFragment, why);
    if (!presentProgram) return false;
    // quadPrograms[0] stays 0 when the programs are not split, hence the skip; element uTex[i] is
    // tied to unit i, so the unit number in an Instance picks its texture.
    for (GLuint p : {quadPrograms[0], quadPrograms[1], dodgeProgram}) {
        if (!p) continue;
        glUseProgram(p);
        for (int i = 0; i < (p == dodgeProgram ? kDodgeUnits : unitLimit); ++i)
            glUniform1i(glGetUniformLocation(p, ("uTex[" + std::to_string(i) + "]").c_str()), i);
    }
    for (int box = 0; box < 2; ++box)
        if (quadPrograms[box]) quadTargets[box] = glGetUniformLocation(quadPrograms[box], "uTarget");
    dodgeTarget = glGetUniformLocation(dodgeProgram, "uTarget");
    dodgeOrigin = glGetUniformLocation(dodgeProgram, "uBackdropOrigin");
    glUseProgram(dodgeProgram);
    // The backdrop copy sits on unit kDodgeUnits, one past the last unit the dodge program samples
    // pictures from.
    glUniform1i(glGetUniformLocation(dodgeProgram, "uBackdrop"), kDodgeUnits);
    glUseProgram(presentProgram);
    glUniform1i(glGetUniformLocation(presentProgram, "uFrame"), 0);
    presentAlpha = glGetUniformLocation(presentProgram, "uAlpha");

    glGenVertexArrays(1, &vao);
    glGenVertexArrays(1, &emptyVao);
    glGenBuffers(1, &vbo);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    // Without the option or the extension, mapped stays null and streamCapacity 0, so quads
    // collect in `batch` and streamBatch allocates the buffer at the first draw; 2048 × 4 quads ×
    // 128 bytes make the 1 MiB ring.
    if (options.mapVertices && epoxy_has_gl_extension("GL_ARB_buffer_storage")) {
        const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
        const auto bytes = GLsizeiptr(kSegmentQuads * kSegments * sizeof(Instance));
        glBufferStorage(GL_ARRAY_BUFFER, bytes, nullptr, flags);
        mapped = static_cast<Instance*>(glMapBufferRange(GL_ARRAY_BUFFER, 0, bytes, flags));
        if (mapped) streamCapacity = kSegmentQuads * kSegments;
    }
    // Divisor 1 advances every attribute once per instance, so all four vertices of a strip read
    // the same Instance.
    for (GLuint k = 0; k < 8; ++k) {
        glEnableVertexAttribArray(k);
        glVertexAttribDivisor(k, 1);
    }
    pointAt(0);

    glGenSamplers(3, samplers);
    const float clear[4] = {0, 0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const GLuint s = samplers[i];
        // Beyond a texture's edge it samples as transparent (the shaders cut pictures at their
        // rects themselves, atlas pages being larger than their pictures).
        const GLint wrap = GL_CLAMP_TO_BORDER;
        glSamplerParameteri(s, GL_TEXTURE_WRAP_S, wrap);
        glSamplerParameteri(s, GL_TEXTURE_WRAP_T, wrap);
        glSamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, clear);
        // Indexed by Sampling (nearest, linear, box): only the nearest sampler filters with
        // GL_NEAREST; box filters linearly, its averaging done by its own program.
        const int kind = i % 3;
        const GLint mag = kind == int(Sampling::nearest) ? GL_NEAREST : GL_LINEAR;
        const GLint min = kind == int(Sampling::nearest) ? GL_NEAREST : GL_LINEAR;
        glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, mag);
        glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, min);
    }
    return true;
}

void Batcher::release() {
    if (backdrop) glDeleteTextures(1, &backdrop);
    glDeleteSamplers(3, samplers);
    for (GLsync& f : segmentDone)
        if (f) glDeleteSync(f), f = nullptr;
    // glUnmapBuffer acts on the bound buffer, so the ring is bound again and unmapped before it is
    // deleted.
    if (mapped) {
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glUnmapBuffer(GL_ARRAY_BUFFER);
        mapped = nullptr;
    }
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glDeleteVertexArrays(1, &emptyVao);
    glDeleteProgram(quadPrograms[0]);
    glDeleteProgram(quadPrograms[1]);
    glDeleteProgram(dodgeProgram);
    glDeleteProgram(presentProgram);
}

void Batcher::pointAt(size_t first) {
    // Each attribute's offset moves by whole Instances: first = 2048 starts every attribute 262144
    // bytes further in.
    auto at = [first](size_t offset) { return reinterpret_cast<void*>(first * sizeof(Instance) + offset); };
    const GLsizei n = sizeof(Instance);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, n, at(offsetof(Instance, x0)));
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, n, at(offsetof(Instance, x2)));
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, n, at(offsetof(Instance, u1)));
    // Read as integers so that the unit numbers and the flag bits ORed into them reach the shader
    // exact.
    glVertexAttribIPointer(3, 2, GL_INT, n, at(offsetof(Instance, unit)));
    glVertexAttribPointer(4, 4, GL_FLOAT, GL_FALSE, n, at(offsetof(Instance, edges0)));
    glVertexAttribPointer(5, 4, GL_FLOAT, GL_FALSE, n, at(offsetof(Instance, edges1)));
    glVertexAttribPointer(6, 4, GL_FLOAT, GL_FALSE, n, at(offsetof(Instance, rect)));
    glVertexAttribPointer(7, 4, GL_FLOAT, GL_FALSE, n, at(offsetof(Instance, fromRect)));
}

void Batcher::flush() {
    // An empty batch makes no GL calls at all.
    if (batchSize() == 0) return;
    Target& t = *targets.back();
    if (fs.bound.fbo != t.fbo) {
        glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        glViewport(0, 0, t.box.width(), t.box.height());
        fs.bound.fbo = t.fbo;
        // Resetting the program forces uTarget to be uploaded again for the new target, even when
        // the program itself is unchanged.
        fs.bound.program = -1;  // the target's uniform changes with it
    }
    if (fs.bound.program != int(batchBox)) {
        glUseProgram(quadPrograms[batchBox]);
        glUniform4f(quadTargets[batchBox], float(t.box.x0), float(t.box.y0), float(t.box.width()),
                    float(t.box.height()));
        fs.bound.program = int(batchBox);
    }
    // plusLighter adds (one, one); every other mode draws premultiplied over (one, one minus
    // source alpha). GL_BLEND is enabled only here, when the recorded state differs, so anything
    // that disables blending must leave fs.bound.blend different from both values.
    const int blend = batchBlend == cg::BlendMode::plusLighter ? 1 : 0;
    if (fs.bound.blend != blend) {
        glEnable(GL_BLEND);
        if (blend) {
            glBlendFunc(GL_ONE, GL_ONE);
        } else {
            glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        }
        fs.bound.blend = blend;
    }
    // Walks the set bits lowest first: mask 0b1010 visits units 1 then 3, binding only textures
    // and samplers that differ from what fs.bound records.
    for (uint32_t m = units.mask; m; m &= m - 1) {
        const int i = std::countr_zero(m);
        const Unit& u = units.slot[size_t(i)];
        if (fs.bound.tex[i] != u.tex) {
            glActiveTexture(GLenum(GL_TEXTURE0 + i));
            glBindTexture(GL_TEXTURE_2D, u.tex);
            fs.bound.tex[i] = u.tex;
            fs.work.binds += 1;
        }
        if (fs.bound.sampler[i] != u.sampler) {
            glBindSampler(GLuint(i), samplers[u.sampler]);
            fs.bound.sampler[i] = u.sampler;
        }
    }
    drawQuads();
    fs.work.draws += 1;
    // The next batch starts with no units claimed, while fs.bound still records what is bound, for
    // unitFor to reuse.
    units.clear();
}

// The batch's quads, each an instance of a strip of four vertices, and a fresh batch.
void Batcher::drawQuads() {
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    const size_t n = batchSize();
    // In the ring the quads already lie at batchStart; otherwise streamBatch copies them into the
    // buffer first.
    pointAt(mapped ? batchStart : streamBatch());
#if defined(__SSE2__)
    if (mapped) _mm_sfence();  // the quads' streaming stores are done before the draw that reads them
#endif
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, GLsizei(n));
    if (mapped) {
        // The next batch in the ring begins right after this one.
        streamUsed = batchStart + batchQuads;
        batchQuads = 0;
    }
    batch.clear();
}

// Puts `batch` in the buffer (bound), and returns where its first quad lies.
size_t Batcher::streamBatch() {
    // When the batch does not fit, a fresh store (at least 4096 quads and never smaller than the
    // batch) replaces the buffer and writing restarts at 0: capacity 4096, used 4000 and a batch
    // of 200 returns 0, leaving 200 used.
    if (streamUsed + batch.size() > streamCapacity) {
        streamCapacity = std::max<size_t>({streamCapacity, batch.size(), 4096});
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(streamCapacity * sizeof(Instance)), nullptr, GL_STREAM_DRAW);
        streamUsed = 0;
    }
    glBufferSubData(GL_ARRAY_BUFFER, GLintptr(streamUsed * sizeof(Instance)),
                    GLsizeiptr(batch.size() * sizeof(Instance)), batch.data());
    const size_t first = streamUsed;
    streamUsed += batch.size();
    return first;
}

// Adds a quad to the batch.
void Batcher::add(const Instance& quad) {
    if (!mapped) {
        batch.push_back(quad);
        return;
    }
    if (batchQuads == 0) {
        // A batch starts where the last ended, or at the next segment's start.
        size_t at = streamUsed == streamCapacity ? 0 : streamUsed;
        // Segments hold 2048 quads each: a batch starting at quad 4100 lies in segment 2.
        const int next = int(at / kSegmentQuads);
        if (next != writing) {
            // Leaving a segment: the GPU is done with it once it passes this point. Entering one:
            // wait until it is done with what the segment held a lap ago (long since, at 30 frames
            // a second).
            if (writing >= 0) segmentDone[writing] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            if (GLsync& f = segmentDone[next]) {
                // Waits at most one second (1e9 ns), then drops the fence either way.
                glClientWaitSync(f, GL_SYNC_FLUSH_COMMANDS_BIT, GLuint64(1e9));
                glDeleteSync(f);
                f = nullptr;
            }
            writing = next;
        }
        // batchStart is fixed at a batch's first quad; batchFull ends the batch at its segment's
        // end (start 2040 is full after 8 quads), so no batch writes into a segment whose fence it
        // has not waited on.
        batchStart = at;
    }
    storeStreaming(mapped + batchStart + batchQuads, quad);
    batchQuads += 1;
}

// The unit of `tex` with `sampler` in this batch, among the first `limit` (the batch has room).
int Batcher::unitFor(GLuint tex, int sampler, int limit) {
    // A texture already in this batch with the same sampler shares its unit.
    for (uint32_t m = units.mask; m; m &= m - 1) {
        const int i = std::countr_zero(m);
        if (units.slot[size_t(i)].tex == tex && units.slot[size_t(i)].sampler == sampler) return i;
    }
    // Where it is bound already; else the free unit given a texture longest ago.
    int pick = -1;
    for (int i = 0; i < limit; ++i) {
        if (units.mask >> i & 1) continue;
        if (fs.bound.tex[i] == tex && fs.bound.sampler[i] == sampler) {
            pick = i;
            break;
        }
        // Among free units below `limit`, one that already has this texture and sampler bound
        // wins; otherwise the unit with the smallest claim time, i.e. claimed longest ago.
        if (pick < 0 || unitClaimed[size_t(i)] < unitClaimed[size_t(pick)]) pick = i;
    }
    units.slot[size_t(pick)] = {tex, sampler};
    units.mask |= 1u << pick;
    units.count += 1;
    unitClaimed[size_t(pick)] = ++unitClock;
    return pick;
}

void Batcher::draw(const Quad& q, cg::BlendMode blend) {
    // A fully transparent quad draws nothing, except under colour dodge, which is still drawn.
    if (q.alpha <= 0 && blend != cg::BlendMode::colorDodge) return;
    const bool dodge = blend == cg::BlendMode::colorDodge;
    // Modes other than plusLighter are batched as normal; colour dodge is drawn by drawDodge on
    // its own.
    const cg::BlendMode mode = blend == cg::BlendMode::plusLighter ? blend : cg::BlendMode::normal;
    const size_t need = (q.fromTex ? 2 : 1);
    // Without split programs every quad uses program 1, the only one setup links then.
    const bool box = q.sampling == Sampling::box || !splitPrograms;
    // Dodge always flushes first, so its quad is alone in the batch and its units start empty; a
    // cross-fade needs two units, so the unit check counts both.
    if (dodge || mode != batchBlend || box != batchBox || units.count + int(need) > unitLimit || batchFull())
        flush();
    batchBlend = mode;
    batchBox = box;
    const int sampler = int(q.sampling);
    const int flag = (q.sampling == Sampling::box ? kUnitBox : 0) | (q.cut ? kUnitCut : 0);
    const int limit = dodge ? kDodgeUnits : unitLimit;
    const int a = unitFor(q.tex, sampler, limit) | flag;
    // Without a cross-fade both unit fields name the same texture.
    const int b = (q.fromTex ? unitFor(q.fromTex, sampler, limit) : a) | flag;
    double sx = 0, sy = 0;
    double mx = 0, my = 0;
    const cg::Rect r = q.r.standardized();
    const double width = r.size.width, height = r.size.height;
    if (q.widen) {
        sx = q.lx, sy = q.ly;
        // The margin is one device pixel in bounds units: at 2 device pixels per unit, mx = 0.5.
        if (sx > 0 && sy > 0) {
            mx = width > 0 ? 1.0 / sx : 0;
            my = height > 0 ? 1.0 / sy : 0;
        }
    }
    // Texture coordinates are extrapolated over the margin at the same rate, so the picture is not
    // stretched: width 100, u 0…1 and mx 0.5 give u from −0.005 to 1.005.
    const double du = width > 0 ? (q.u1 - q.u0) / width : 0;
    const double dv = height > 0 ? (q.v1 - q.v0) / height : 0;
    const std::array<float, 4>& from = q.fromTex ? q.fromRect : q.rect;
    const double minX = r.origin.x, minY = r.origin.y, maxX = minX + width, maxY = minY + height;
    const double x0 = minX - mx, x1 = maxX + mx, y0 = minY - my, y1 = maxY + my;
    // Only three corners are stored; the fourth is p10 + p01 − p00.
    const cg::Point p00 = q.m.apply(cg::Point{x0, y0}), p10 = q.m.apply(cg::Point{x1, y0}),
                    p01 = q.m.apply(cg::Point{x0, y1});
    Instance quad;
    quad.x0 = float(p00.x), quad.y0 = float(p00.y), quad.x1 = float(p10.x), quad.y1 = float(p10.y);
    quad.x2 = float(p01.x), quad.y2 = float(p01.y);
    // v runs down from the top edge.
    quad.u0 = float(q.u0 + (x0 - minX) * du), quad.v0 = float(q.v0 + (maxY - y0) * dv);
    quad.u1 = float(q.u0 + (x1 - minX) * du), quad.v1 = float(q.v0 + (maxY - y1) * dv);
    quad.alpha = float(std::clamp(q.alpha, 0.0, 1.0));
    quad.mix = float(q.mix);
    quad.unit = a, quad.fromUnit = b, quad.pad[0] = quad.pad[1] = 0;
    if (q.cut) {
        // Each corner's device-pixel distances to r's left, bottom, right and top: with sx = 2 and
        // mx = 0.5 the left distance at x0 is −1, one pixel outside.
        const float e0[4] = {float((x0 - minX) * sx), float((y0 - minY) * sy), float((maxX - x0) * sx),
                             float((maxY - y0) * sy)};
        const float e1[4] = {float((x1 - minX) * sx), float((y1 - minY) * sy), float((maxX - x1) * sx),
                             float((maxY - y1) * sy)};
        std::copy(e0, e0 + 4, quad.edges0);
        std::copy(e1, e1 + 4, quad.edges1);
    } else {
        // Distances of a million pixels put every edge far from any pixel drawn, so uncut quads
        // are never trimmed.
        std::fill(quad.edges0, quad.edges0 + 4, 1e6f);
        std::fill(quad.edges1, quad.edges1 + 4, 1e6f);
    }
    std::copy(q.rect.begin(), q.rect.end(), quad.rect);
    std::copy(from.begin(), from.end(), quad.fromRect);
    add(quad);
    fs.work.quads += 1;
    if (dodge) drawDodge(quad);
}

// Colour dodge reads what lies beneath: a copy of the covered pixels, then one draw that writes the
// whole result.
void Batcher::drawDodge(const Instance& q) {
    // drawDodge binds framebuffer, textures, samplers, program and blending directly, so the
    // recorded bindings no longer hold.
    fs.forget();
    Target& t = *targets.back();
    // The fourth corner of the parallelogram; the cover is the bounding box of all four.
    const double x3 = double(q.x1) + double(q.x2) - double(q.x0), y3 = double(q.y1) + double(q.y2) - double(q.y0);
    const double xs[] = {q.x0, q.x1, q.x2, x3}, ys[] = {q.y0, q.y1, q.y2, y3};
    const cg::Rect cover(*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4),
                         *std::max_element(xs, xs + 4) - *std::min_element(xs, xs + 4),
                         *std::max_element(ys, ys + 4) - *std::min_element(ys, ys + 4));
    const IBox box = roundOut(cover, t.box);
    if (box.empty()) {
        // Nothing beneath to dodge: the quad is dropped unseen.
        if (mapped) {
            // The quad already written to the ring is marked used and skipped, so the next batch
            // starts beyond it.
            streamUsed = batchStart + batchQuads;
            batchQuads = 0;
        }
        batch.clear();
        units.clear();
        return;
    }
    // The backdrop only grows, in steps of 256 pixels per side: a 300 × 120 box makes it 512 ×
    // 256, and textureBytes follows its size.
    if (backdropWidth < box.width() || backdropHeight < box.height()) {
        if (!backdrop) glGenTextures(1, &backdrop);
        fs.textureBytes -= uint64_t(backdropWidth) * uint64_t(backdropHeight) * 4;
        backdropWidth = std::max(backdropWidth, (box.width() + 255) / 256 * 256);
        backdropHeight = std::max(backdropHeight, (box.height() + 255) / 256 * 256);
        fs.textureBytes += uint64_t(backdropWidth) * uint64_t(backdropHeight) * 4;
        glBindTexture(GL_TEXTURE_2D, backdrop);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, backdropWidth, backdropHeight, 0, GL_BGRA,
                     GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
        // With a single level the texture is complete without mipmaps.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glActiveTexture(GL_TEXTURE0 + kDodgeUnits);
    glBindTexture(GL_TEXTURE_2D, backdrop);
    // Sampler 0 unbinds any sampler object, so the backdrop uses its own texture parameters.
    glBindSampler(kDodgeUnits, 0);
    // The copy and scissor work in the target's own pixels, relative to its box origin.
    const int lx = box.x0 - t.box.x0, ly = box.y0 - t.box.y0;
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, lx, ly, box.width(), box.height());
    glViewport(0, 0, t.box.width(), t.box.height());
    glUseProgram(dodgeProgram);
    glUniform4f(dodgeTarget, float(t.box.x0), float(t.box.y0), float(t.box.width()), float(t.box.height()));
    glUniform2i(dodgeOrigin, lx, ly);
    // The dodge program computes the whole result from the backdrop, so blending is off and the
    // scissor keeps its writes to the copied box.
    glDisable(GL_BLEND);
    glEnable(GL_SCISSOR_TEST);
    glScissor(lx, ly, box.width(), box.height());
    for (uint32_t m = units.mask; m; m &= m - 1) {
        const int i = std::countr_zero(m);
        glActiveTexture(GLenum(GL_TEXTURE0 + i));
        glBindTexture(GL_TEXTURE_2D, units.slot[size_t(i)].tex);
        glBindSampler(GLuint(i), samplers[units.slot[size_t(i)].sampler]);
    }
    drawQuads();
    fs.work.draws += 1;
    // Counts every picture unit bound plus the backdrop, since none of these binds was checked
    // against fs.bound.
    fs.work.binds += uint64_t(units.count) + 1;
    glDisable(GL_SCISSOR_TEST);
    units.clear();
}

}  // namespace glc
