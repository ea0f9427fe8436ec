#pragma once
// The GL compositor's EGL side: the display of the window target's platform, an OpenGL 3.3 core
// context (robust where the driver offers it), and the window surface once the widget is realized.
// Frames are drawn without a surface until then.

#include "DesktopShell/GlFrameCompositor.h"

#include <epoxy/egl.h>

#include <memory>
#include <string>

namespace glc {

// Whether GL_RENDERER names one of Mesa's software rasterisers.
bool softwareRenderer(const std::string& renderer);

struct Context {
    std::unique_ptr<GlWindowTarget> target;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
    // What the context was last made current with (by current() or bindSurface()).
    EGLSurface boundSurface = EGL_NO_SURFACE;
    bool surfaceBound = false;
    bool robust = false;

    // The display, a context and a configuration for the target's windows, made current without a
    // surface; `renderer` gets GL_RENDERER. VM_GL_FAIL=display or context fails that step (tests).
    bool open(std::string& why, std::string& renderer);

    bool current() {
        if (context == EGL_NO_CONTEXT) return false;
        // Already current (every frame but the first, with one desktop window): the driver's
        // eglMakeCurrent validates its drawable even then, at a cost every frame. Only this code binds
        // the context, so where it is current it draws into what was bound last. (Each EGL call takes
        // the dispatcher's lock and asks the kernel for the process id.)
        if (surfaceBound && boundSurface == surface && eglGetCurrentContext() == context) return true;
        return bindSurface(surface);
    }
    // Makes the context current with `s` (none: no surface), and records it.
    bool bindSurface(EGLSurface s) {
        surfaceBound = eglMakeCurrent(display, s, s, context) == EGL_TRUE;
        boundSurface = s;
        return surfaceBound;
    }
    bool hasWindow() { return surface != EGL_NO_SURFACE && current(); }

    // A window surface on the target's native window (none: no surface), made current; false when it
    // takes none.
    bool attach(void* native);
    // Drops the window surface (the widget is unrealized).
    void detach();
    // Releases the context and the surface. The display stays initialised: other windows' compositors
    // share it.
    void close();
    // Whether the driver reports the context lost.
    bool lost() const;
    // Shows the back buffer; false when that found the context lost.
    bool swap();
};

}  // namespace glc
