#include "DesktopShell/GlFrameCompositor.h"

#include "DesktopShell/GlCompositorImpl.h"
#include "DesktopShell/GlProbe.h"
#include "DesktopShell/WaylandLayer.h"

#include "Animation/Layer.h"
#include "Graphics/Context.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

// GL 3.3 core rather than GLES 3.0: pictures drawn unclipped must sample transparent beyond their
// edges (clamp to a transparent border, which GLES 3.0 lacks), and cg's native-endian ARGB pixels
// upload and read back as BGRA without a conversion pass.

bool GlFrameCompositor::Impl::init(const Options& options, std::string& why, std::string& renderer) {
    if (!open(why, renderer)) return false;
    // A software renderer compiles a shader variant for every mix of sampler states a draw binds:
    // with sixteen units the mixes never end. Two (a cross-fade's) keep them few.
    if (glc::softwareRenderer(renderer)) unitLimit = 2;
    atlas = options.atlas == Options::Atlas::byRenderer ? !glc::softwareRenderer(renderer)
                                                        : options.atlas == Options::Atlas::on;
    splitPrograms = options.programs == Options::Programs::byRenderer ? glc::softwareRenderer(renderer)
                                                                      : options.programs == Options::Programs::split;
    if (!setup(options, atlas, why)) return false;
    // A frame texture of the window's size must be possible; it is made only once a frame is
    // drawn off the window (see `window`).
    if (!makeTarget(main, pw, ph) || !makeTarget(main, 1, 1)) {
        why = "no framebuffer of the window's size";
        return false;
    }
    main.box = {0, 0, pw, ph};
    window.box = main.box;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    if (glGetError() != GL_NO_ERROR) {
        why = "the GL setup reported an error";
        return false;
    }
    return true;
}

void GlFrameCompositor::Impl::releaseGl() {
    if (context == EGL_NO_CONTEXT) return;
    if (current()) {
        deleteTextures();
        dropTarget(main);
        for (Target& t : groupPool) dropTarget(t);
        if (overlayTex.id) glDeleteTextures(1, &overlayTex.id);
        release();
    }
    TextureStore::clear();
    groupPool.clear();
    overlayTex = {};
    overlayStale = true;
    textureBytes = 0;
    stats.gpuBytes = 0;
    close();
}

GlFrameCompositor::Impl::~Impl() {
    if (pendingFallback) g_source_remove(pendingFallback);
    if (pendingFrame) g_source_remove(pendingFrame);
    if (area) {
        g_signal_handlers_disconnect_by_data(area, this);
        g_object_unref(area);
    }
    releaseGl();
    if (box) g_object_unref(box);
}

void GlFrameCompositor::Impl::makeWidget() {
    box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    g_object_ref_sink(box);
    area = gtk_drawing_area_new();
    g_object_ref_sink(area);
    gtk_widget_set_size_request(area, width, height);
    // GL draws the window: GTK must not paint it first.
    gtk_widget_set_app_paintable(area, TRUE);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_widget_set_double_buffered(area, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_box_pack_start(GTK_BOX(box), area, TRUE, TRUE, 0);
    g_signal_connect(area, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer self) {
                         static_cast<Impl*>(self)->realized(w);
                     }),
                     this);
    g_signal_connect(area, "unrealize", G_CALLBACK(+[](GtkWidget*, gpointer self) { static_cast<Impl*>(self)->detach(); }),
                     this);
    g_signal_connect(area, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer self) -> gboolean {
                         static_cast<Impl*>(self)->redraw();
                         return TRUE;
                     }),
                     this);
}

void GlFrameCompositor::Impl::realized(GtkWidget* w) {
    if (context == EGL_NO_CONTEXT || surface != EGL_NO_SURFACE || !target->windowOnRealize()) return;
    // Not while GTK realizes the widget that the fallback removes.
    if (!attach(target->nativeWindow(w)) && !pendingFallback)
        pendingFallback = g_idle_add(+[](gpointer self) -> gboolean {
            auto* s = static_cast<Impl*>(self);
            s->pendingFallback = 0;
            s->fallBack("the window takes no GL surface");
            return G_SOURCE_REMOVE;
        }, this);
}

// A target whose native window comes after the widget is realized: asked once the widget is mapped,
// until it has one.
void GlFrameCompositor::Impl::attachLate() {
    if (surface != EGL_NO_SURFACE || target->windowOnRealize() || !area || !gtk_widget_get_mapped(area)) return;
    void* native = target->nativeWindow(area);
    if (!native) return;
    if (!attach(native)) {
        fallBack("the window takes no GL surface");
        return;
    }
    // The new surface shows once the window's own surface is committed again: GTK does that when it
    // repaints the window.
    gtk_widget_queue_draw(area);
}

// A frame that waited shows once the target takes one: the tree may not change again for a while (a
// held or paused scene), so no later update would show it. Asked often at first, then seldom (a covered
// surface may wait for long).
void GlFrameCompositor::Impl::waitForTarget(unsigned interval) {
    if (pendingFrame && interval == 16) return;
    pendingFrame = g_timeout_add(interval, +[](gpointer self) -> gboolean {
        auto* s = static_cast<Impl*>(self);
        if (!s->cairo && !s->target->readyForFrame()) {
            if (++s->framePolls != 30) return G_SOURCE_CONTINUE;
            s->waitForTarget(250);
            return G_SOURCE_REMOVE;
        }
        s->pendingFrame = 0;
        s->framePolls = 0;
        s->redraw();
        return G_SOURCE_REMOVE;
    }, this);
}

void GlFrameCompositor::Impl::fallBack(const char* why) {
    if (cairo) return;
    std::fprintf(stderr, "vistamere: compositing with Cairo from now on: %s\n", why);
    releaseGl();
    cairo = std::make_unique<CairoFrameCompositor>(width, height, scale);
    cairo->setOverlay(overlay);
    const bool realized = area && gtk_widget_get_realized(area);
    if (area) {
        g_signal_handlers_disconnect_by_data(area, this);
        gtk_container_remove(GTK_CONTAINER(box), area);
        g_object_unref(area);
        area = nullptr;
    }
    gtk_box_pack_start(GTK_BOX(box), cairo->widget(), TRUE, TRUE, 0);
    if (realized) gtk_widget_show(cairo->widget());
}

void GlFrameCompositor::Impl::setOverlay(std::shared_ptr<IconOverlay> o) {
    if (o == overlay) return;
    overlay = std::move(o);
    if (cairo) {
        cairo->setOverlay(overlay);
        return;
    }
    overlayStale = true;
    overlayBoxes.clear();
    full = true;
}

// Brings the overlay's texture up to date (the context is current); drops it with the overlay.
void GlFrameCompositor::Impl::syncOverlay() {
    if (!overlay) {
        if (overlayTex.id) dropTexture(overlayTex);
        overlayBoxes.clear();
        return;
    }
    const int w = overlay->width(), h = overlay->height();
    if (!overlayStale && overlayBoxes.empty() && overlayTex.width == w && overlayTex.height == h) return;
    forget();
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(overlay->stride()));
    if (overlayStale || !overlayTex.id || overlayTex.width != w || overlayTex.height != h) {
        if (!overlayTex.id) glGenTextures(1, &overlayTex.id);
        glBindTexture(GL_TEXTURE_2D, overlayTex.id);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, overlay->pixels());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        textureBytes -= overlayTex.bytes;
        overlayTex.width = w, overlayTex.height = h;
        overlayTex.bytes = uint64_t(w) * uint64_t(h) * 4;
        textureBytes += overlayTex.bytes;
        work.uploads += 1;
        overlayStale = false;
    } else {
        glBindTexture(GL_TEXTURE_2D, overlayTex.id);
        for (const IconOverlay::Box& b : overlayBoxes) {
            const uint32_t* first = overlay->pixels() + size_t(b.y) * overlay->stride() + size_t(b.x);
            glTexSubImage2D(GL_TEXTURE_2D, 0, b.x, b.y, b.width, b.height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                            first);
        }
        work.uploads += overlayBoxes.size();
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    overlayBoxes.clear();
}

// Draws the snapshot `snap` into the window when there is one (toWindow), else into `main`.
void GlFrameCompositor::Impl::render(bool toWindow) {
    frames += 1;
    work = {};
    syncOverlay();
    // The textures and samplers the last frame left bound stay known (whatever binds others
    // forgets them); the target is bound here.
    forgetTarget();
    if (!toWindow && (main.texWidth != pw || main.texHeight != ph)) makeTarget(main, pw, ph);
    Target& into = toWindow ? window : main;
    targets.assign(1, &into);
    windowDrawn = toWindow;
    mainStale = toWindow;
    glBindFramebuffer(GL_FRAMEBUFFER, into.fbo);
    glViewport(0, 0, pw, ph);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (!snap->entries().empty()) drawLayer(0, {});
    // Its top row at the window's top; the window's fade, applied when presenting, takes it too.
    if (overlay && overlayTex.id && !overlay->empty()) composite(overlayTex, 0, ph - overlayTex.height, {});
    flush();
    drawn = true;
    dropGoneLarge();
    const uint64_t bound = glc::memoryBound(pw, ph);
    if (frames % 30 == 0 || textureBytes > bound) noteUses();
    if (frames % 30 == 0) evict();
    // Over the bound: keep only what this frame drew.
    if (textureBytes > bound) evict(0);
    stats.gpuBytes = textureBytes;
}

// Shows the frame just drawn into the window, faded from black by the window's alpha. `isCurrent`:
// the caller has made the context current.
void GlFrameCompositor::Impl::present(bool isCurrent) {
    if (!windowDrawn || surface == EGL_NO_SURFACE || !(isCurrent || current())) return;
    const double a = std::clamp(alpha, 0.0, 1.0);
    if (a < 1) {
        // The frame times a: the blender's constant, whatever the strip's colour.
        forget();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, pw, ph);
        glDisable(GL_SCISSOR_TEST);
        glEnable(GL_BLEND);
        glBlendColor(float(a), float(a), float(a), 1);
        glBlendFunc(GL_ZERO, GL_CONSTANT_COLOR);
        glUseProgram(presentProgram);
        glUniform1f(presentAlpha, 0);
        glBindVertexArray(emptyVao);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    windowDrawn = false;  // the swap leaves the back buffer undefined
    if (swap()) swapped = true;
    else fallBack("the GL context was lost");
}

// The last snapshot drawn and shown again (an expose).
void GlFrameCompositor::Impl::redraw() {
    if (!drawn || cairo) return;
    attachLate();
    if (cairo || !hasWindow()) return;
    snap = &now;
    render(true);
    snap = nullptr;
    present();
}

// Whether anything on screen differs between two snapshots. The whole frame is redrawn either
// way, so this stops at the first difference instead of collecting damage.
bool GlFrameCompositor::Impl::changed(std::span<const ca::Snapshot::Entry> a, std::span<const ca::Snapshot::Entry> b,
                    const cg::Rect& viewport) {
    auto shows = [&](const ca::Snapshot::Entry& e) {
        return e.visible && !e.ownBounds.isNull() && e.ownBounds.intersects(viewport);
    };
    const size_t n = std::max(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (i >= a.size() || i >= b.size() || a[i].id != b[i].id) {
            if ((i < a.size() && shows(a[i])) || (i < b.size() && shows(b[i]))) return true;
            continue;
        }
        const ca::Snapshot::Entry &x = a[i], &y = b[i];
        if (!x.visible && !y.visible) continue;
        const ca::Snapshot::Shown &p = x.pres, &q = y.pres;
        const bool same =
            x.visible == y.visible && x.version == y.version && x.toDevice == y.toDevice && x.alpha == y.alpha &&
            x.outerAlpha == y.outerAlpha && x.outerFilter == y.outerFilter && x.rigid == y.rigid &&
            p.contents == q.contents && p.inTransition == q.inTransition &&
            (!p.inTransition || (p.transitionFrom == q.transitionFrom && p.transitionProgress == q.transitionProgress)) &&
            (x.kind != ca::Layer::Kind::shape ||
             (p.lineWidth == q.lineWidth && p.hasPath == q.hasPath && p.path == q.path));
        if (!same && (shows(x) || shows(y))) return true;
    }
    return false;
}

bool GlFrameCompositor::Impl::update(const ca::Layer& root, double t, double a) {
    if (cairo) return cairo->update(root, t, a);
    if (target->overWindow() && area) a *= gtk_widget_get_opacity(gtk_widget_get_toplevel(area));
    const auto start = std::chrono::steady_clock::now();
    stats.updates += 1;
    now.capture(root, t, userToDevice);
    stats.replays += now.replayed();
    const cg::Rect viewport(0, 0, pw, ph);
    if (full || !drawn) {
        rects.assign(1, viewport);
    } else {
        rects.clear();
        if (changed(now.previousEntries(), now.entries(), viewport)) rects.push_back(viewport);
    }
    if (overlay) {
        // The boxes wait for the next render, which has the context current.
        const std::vector<IconOverlay::Box> boxes = overlay->takeChanged();
        if (!boxes.empty()) {
            overlayBoxes.insert(overlayBoxes.end(), boxes.begin(), boxes.end());
            rects.assign(1, viewport);
        }
    }
    full = false;
    auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    stats.treeSeconds += seconds();
    const bool fading = a != alpha;
    alpha = a;
    if (rects.empty() && !fading) {
        stats.seconds += seconds();
        return false;
    }
    if (!current() || lost()) {
        fallBack("the GL context was lost");
        stats.seconds += seconds();
        full = true;
        return cairo->update(root, t, a);
    }
    attachLate();
    if (cairo) return cairo->update(root, t, a);
    if (surface != EGL_NO_SURFACE && !target->readyForFrame()) {
        // The last frame is not on screen yet (or the compositor shows none of ours now): this one
        // waits, and the next draws the whole frame.
        full = true;
        waitForTarget();
        stats.seconds += seconds();
        return false;
    }
    // A window's back buffer holds nothing after a swap: a fade step draws the frame again.
    const bool toWindow = surface != EGL_NO_SURFACE;  // the context is current (above)
    if (!rects.empty() || toWindow) {
        snap = &now;
        render(toWindow);
        snap = nullptr;
        stats.pixels += uint64_t(pw) * uint64_t(ph);
        stats.rasters += work.rasters;
    }
    stats.frames += 1;
    present(true);
    stats.seconds += seconds();
    return true;
}

cg::ImageRef GlFrameCompositor::Impl::frame() {
    if (cairo) return cairo->frame();
    if (!current()) return nullptr;
    // A frame that went to the window is drawn again where it can be read (as is the empty
    // frame, before any).
    if (!drawn || mainStale) {
        snap = &now;
        render(false);
        snap = nullptr;
    }
    std::vector<uint32_t> up(size_t(pw) * size_t(ph));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, main.fbo);
    glReadPixels(0, 0, pw, ph, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, up.data());
    std::vector<uint32_t> down(up.size());
    for (int y = 0; y < ph; ++y)
        std::memcpy(&down[size_t(ph - 1 - y) * size_t(pw)], &up[size_t(y) * size_t(pw)], size_t(pw) * 4);
    return cg::Image::fromARGB32(pw, ph, std::move(down));
}

GlFrameCompositor::GlFrameCompositor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GlFrameCompositor::~GlFrameCompositor() = default;

std::unique_ptr<GlFrameCompositor> GlFrameCompositor::create(int width, int height, int scale,
                                                             std::unique_ptr<GlWindowTarget> target,
                                                             const Options& options, std::string& why,
                                                             std::string& renderer) {
    auto impl = std::make_unique<Impl>();
    impl->width = std::max(width, 1);
    impl->height = std::max(height, 1);
    impl->scale = std::max(scale, 1);
    impl->pw = impl->width * impl->scale;
    impl->ph = impl->height * impl->scale;
    impl->target = std::move(target);
    if (impl->target) impl->target->setFrameSize(impl->pw, impl->ph, impl->scale);
    if (!impl->target || !impl->init(options, why, renderer)) {
        if (why.empty()) why = "no window target";
        return nullptr;
    }
    if (auto probe = cg::Context::makeBitmap(1, 1, impl->scale)) impl->userToDevice = probe->ctm();
    // Slow movers redraw only every few frames, as with the Cairo back end (and the same pixels).
    impl->now.setMotionTolerance(CairoFrameCompositor::kMotionTolerance);
    impl->makeWidget();
    return std::unique_ptr<GlFrameCompositor>(new GlFrameCompositor(std::move(impl)));
}

_GtkWidget* GlFrameCompositor::widget() { return impl_->box; }
bool GlFrameCompositor::update(const ca::Layer& root, double t, double alpha) { return impl_->update(root, t, alpha); }
void GlFrameCompositor::setOverlay(std::shared_ptr<IconOverlay> overlay) { impl_->setOverlay(std::move(overlay)); }
void GlFrameCompositor::invalidate() {
    if (impl_->cairo) impl_->cairo->invalidate();
    impl_->full = true;
}
cg::ImageRef GlFrameCompositor::frame() const { return impl_->frame(); }
bool GlFrameCompositor::onScreen() { return impl_->cairo || (impl_->swapped && impl_->target->frameShown()); }
const ca::Snapshot* GlFrameCompositor::lastSnapshot() const {
    return impl_->cairo ? impl_->cairo->lastSnapshot() : &impl_->now;
}
const FrameCompositor::Stats& GlFrameCompositor::stats() const {
    return impl_->cairo ? impl_->cairo->stats() : impl_->stats;
}
const GlFrameCompositor::FrameWork& GlFrameCompositor::frameWork() const { return impl_->work; }
uint64_t GlFrameCompositor::textureBound(int pixelWidth, int pixelHeight) {
    return glc::memoryBound(pixelWidth, pixelHeight);
}
bool GlFrameCompositor::fellBack() const { return impl_->cairo != nullptr; }
void GlFrameCompositor::loseContextForTesting() { impl_->fallBack("the GL context was lost"); }

namespace {
// How long the child that opens OpenGL may take to answer: a driver's first start compiles shaders and
// reads caches, slower still under the sanitizers.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kProbeSeconds = 20;
#else
constexpr double kProbeSeconds = 5;
#endif
}  // namespace

std::unique_ptr<FrameCompositor> makeFrameCompositor(int width, int height, int scale) {
    // One line per distinct choice and size: several monitors alike say it once.
    static std::set<std::string> told;
    auto say = [&](const std::string& what) {
        const std::string line = "vistamere: " + std::to_string(width) + " x " + std::to_string(height) + " desktop " + what;
        if (told.insert(line).second) std::fprintf(stderr, "%s\n", line.c_str());
    };
    const char* env = std::getenv("VM_COMPOSITOR");
    const std::string choice = env ? env : "";
    if (choice == "cairo") {
        say("composited with Cairo (VM_COMPOSITOR=cairo)");
        return std::make_unique<CairoFrameCompositor>(width, height, scale);
    }
    if (choice != "gl" && glc::probeAnswered()) {
        // Asked once: every monitor shares the display, and its driver does not change under us.
        static const std::optional<glc::ProbeAnswer> probe = glc::probeInChild(kProbeSeconds);
        if (probe && !probe->opened) {
            say("composited with Cairo: " + probe->text);
            return std::make_unique<CairoFrameCompositor>(width, height, scale);
        }
        if (probe && glc::softwareRenderer(probe->text)) {
            say("composited with Cairo: the OpenGL renderer " + probe->text + " is a software rasteriser");
            return std::make_unique<CairoFrameCompositor>(width, height, scale);
        }
    }
    const char* fail = std::getenv("VM_GL_FAIL");
    GlFrameCompositor::Options options;
    options.breakShader = fail && std::string(fail) == "shader";
    std::string why, renderer;
    auto target = wayland::isWayland(gdk_display_get_default()) ? makeWaylandGlTarget() : makeX11GlTarget();
    auto gl = GlFrameCompositor::create(width, height, scale, std::move(target), options, why, renderer);
    if (!gl) {
        say("composited with Cairo: " + why);
        return std::make_unique<CairoFrameCompositor>(width, height, scale);
    }
    const bool software = glc::softwareRenderer(renderer);
    if (choice == "gl") {
        say("composited with OpenGL on " + renderer + " (VM_COMPOSITOR=gl)");
        return gl;
    }
    if (software) {
        say("composited with Cairo: the OpenGL renderer " + renderer + " is a software rasteriser");
        return std::make_unique<CairoFrameCompositor>(width, height, scale);
    }
    say("composited with OpenGL on " + renderer);
    return gl;
}
