#include "DesktopShell/GlContext.h"

#include "Result/Result.h"

#include <dlfcn.h>
#include <epoxy/gl.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace glc {

bool softwareRenderer(const std::string& renderer) {
    return renderer.find("llvmpipe") != std::string::npos || renderer.find("softpipe") != std::string::npos ||
           renderer.find("swrast") != std::string::npos;
}

namespace {

// The client extension rather than EGL 1.5's entry point: libepoxy cannot tell the version
// before a display exists.
EGLDisplay platformDisplay(unsigned platform, void* native) {
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_base")) return EGL_NO_DISPLAY;
    return eglGetPlatformDisplayEXT(platform, native, nullptr);
}

// libepoxy opens the EGL and GL libraries on its first call and ends the process when one is missing,
// so they are looked for first: EGL, then desktop GL from the vendor-neutral library or, failing that,
// the GLX one (libepoxy's order). A library found stays loaded, as libepoxy would keep it.
Result<void, std::string> glLibrariesPresent() {
    auto present = [](const char* soname) {
        return dlopen(soname, RTLD_LAZY | RTLD_NOLOAD) != nullptr || dlopen(soname, RTLD_LAZY) != nullptr;
    };
    if (!present("libEGL.so.1")) return std::string("libEGL.so.1 cannot be loaded");
    if (!present("libOpenGL.so.0") && !present("libGL.so.1"))
        return std::string("neither libOpenGL.so.0 nor libGL.so.1 can be loaded");
    return {};
}

}  // namespace

}  // namespace glc

namespace {

class X11GlTarget : public GlWindowTarget {
public:
    unsigned platform() const override { return EGL_PLATFORM_X11_KHR; }
    void* nativeDisplay() const override {
        GdkDisplay* d = gdk_display_get_default();
        return d && GDK_IS_X11_DISPLAY(d) ? gdk_x11_display_get_xdisplay(d) : nullptr;
    }
    int nativeVisual() const override {
        GdkScreen* s = gdk_screen_get_default();
        GdkVisual* v = s ? gdk_screen_get_system_visual(s) : nullptr;
        return v ? int(XVisualIDFromVisual(gdk_x11_visual_get_xvisual(v))) : 0;
    }
    void* nativeWindow(GtkWidget* realized) override {
        GdkWindow* w = gtk_widget_get_window(realized);
        if (!w || !gdk_window_ensure_native(w)) return nullptr;
        window_ = gdk_x11_window_get_xid(w);
        return &window_;
    }

private:
    Window window_ = 0;
};

}  // namespace

std::unique_ptr<GlWindowTarget> makeX11GlTarget() { return std::make_unique<X11GlTarget>(); }

namespace glc {

bool Context::open(std::string& why, std::string& renderer) {
    if (auto libraries = glLibrariesPresent(); !libraries) {
        why = libraries.error();
        return false;
    }
    const char* fail = std::getenv("VM_GL_FAIL");
    const std::string forced = fail ? fail : "";
    void* native = target->nativeDisplay();
    display = forced == "display" || !native ? EGL_NO_DISPLAY
                                             : platformDisplay(target->platform(), native);
    if (display == EGL_NO_DISPLAY) {
        why = "no EGL display";
        return false;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        why = "EGL did not initialise";
        return false;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        why = "EGL offers no desktop OpenGL";
        return false;
    }
    const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                 EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
    EGLint count = 0;
    eglChooseConfig(display, attributes, nullptr, 0, &count);
    std::vector<EGLConfig> configs(size_t(std::max(count, 0)));
    if (count > 0) eglChooseConfig(display, attributes, configs.data(), count, &count);
    const int visual = target->nativeVisual();
    for (EGLConfig c : configs) {
        EGLint id = 0;
        eglGetConfigAttrib(display, c, EGL_NATIVE_VISUAL_ID, &id);
        if (!config || (visual && id == visual)) config = c;
        if (visual && id == visual) break;
    }
    if (!config) {
        why = "no EGL configuration for a window";
        return false;
    }
    robust = epoxy_has_egl_extension(display, "EGL_EXT_create_context_robustness");
    std::vector<EGLint> ctx = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT};
    if (robust) {
        ctx.push_back(EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY_EXT);
        ctx.push_back(EGL_LOSE_CONTEXT_ON_RESET_EXT);
    }
    ctx.push_back(EGL_NONE);
    context = forced == "context" ? EGL_NO_CONTEXT : eglCreateContext(display, config, EGL_NO_CONTEXT, ctx.data());
    if (context == EGL_NO_CONTEXT && robust && forced != "context") {
        robust = false;
        ctx.resize(6);
        ctx.push_back(EGL_NONE);
        context = eglCreateContext(display, config, EGL_NO_CONTEXT, ctx.data());
    }
    if (context == EGL_NO_CONTEXT) {
        why = "no OpenGL 3.3 core context";
        return false;
    }
    // Until the window exists the frames are drawn without a surface.
    if (!current()) {
        why = "the context cannot be made current without a window";
        return false;
    }
    if (const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) renderer = r;
    return true;
}

bool Context::attach(void* native) {
    if (native) surface = eglCreatePlatformWindowSurfaceEXT(display, config, native, nullptr);
    if (surface == EGL_NO_SURFACE || !current()) return false;
    // Frames follow the display where the driver offers it (or the target paces them); the surface's
    // timer still paces them too.
    eglSwapInterval(display, target->swapInterval());
    return true;
}

void Context::detach() {
    if (context == EGL_NO_CONTEXT || surface == EGL_NO_SURFACE) return;
    bindSurface(EGL_NO_SURFACE);
    eglDestroySurface(display, surface);
    surface = EGL_NO_SURFACE;
    target->releaseWindow();
}

void Context::close() {
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    surfaceBound = false;
    if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
    // A subsurface left with our last frame would cover what the Cairo back end draws after a fallback.
    target->releaseWindow();
    eglDestroyContext(display, context);
    surface = EGL_NO_SURFACE;
    context = EGL_NO_CONTEXT;
}

bool Context::lost() const {
    if (!robust) return false;
    return glGetGraphicsResetStatus() != GL_NO_ERROR;
}

bool Context::swap() {
    target->beforeSwap();
    return eglSwapBuffers(display, surface) || eglGetError() != EGL_CONTEXT_LOST;
}

}  // namespace glc
