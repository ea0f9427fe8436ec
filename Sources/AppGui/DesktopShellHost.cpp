/*
 * Lets the application core drive the desktop shell's per-monitor windows by index and reports
 * each window's visibility back through the occlusion handler. buildWindows() marks the set it
 * hands out with a shared flag; attach() or a later build sets that flag to false, so callbacks
 * and renders from older sets are ignored. hold() freezes animation, recording what the core asks
 * for meanwhile so release restores it.
 */
#include "AppGui/DesktopShellHost.h"

#include <cstdio>

#include "AppGui/ShellWindow.h"

// Silences outstanding windows and drops visibility handlers while the shell is still reachable.
DesktopShellHost::~DesktopShellHost() { attach(nullptr); }

void DesktopShellHost::attach(DesktopShell* shell) {
    // Adapters of the old set go quiet, so a late render never lands on a window that is gone or that
    // took their index.
    if (current_) *current_ = false;
    current_.reset();
    if (shell_)
        for (size_t i = 0; i < shell_->screens(); ++i)
            if (DesktopSurface* surface = shell_->surface(i)) surface->setVisibilityHandler({});
    shell_ = shell;
}

std::vector<std::shared_ptr<SceneWindow>> DesktopShellHost::buildWindows() {
    if (current_) *current_ = false;
    current_ = std::make_shared<bool>(true);
    if (!shell_) return {};
    for (size_t i = 0; i < shell_->screens(); ++i) {
        DesktopSurface* surface = shell_->surface(i);
        if (!surface) continue;
        // The weak_ptr lets a handler outlive its set without keeping the flag alive; it reports
        // only while the flag is alive and true.
        surface->setVisibilityHandler([this, i, current = std::weak_ptr<const bool>(current_)](bool visible) {
            const auto still = current.lock();
            if (still && *still && occlusion_) occlusion_(i, visible);
        });
    }
    return ShellWindow::all(*shell_, current_);
}

void DesktopShellHost::setAnimating(size_t index, bool animating) {
    if (!shell_) return;
    // While held, a request is only recorded (new indices default to true) and the window stays
    // still.
    if (held_) {
        if (wanted_.size() <= index) wanted_.resize(index + 1, true);
        wanted_[index] = animating;
        animating = false;
    }
    DesktopWindow* window = shell_->window(index);
    if (!window || window->animating() == animating) return;
    window->setAnimating(animating);
    // Sprites that stand still are then explained in the session's log.
    std::fprintf(stderr, "vistamere: animation %s on monitor %zu\n", animating ? "resumed" : "paused", index);
}

bool DesktopShellHost::anyVisible() const {
    if (!shell_) return false;
    for (size_t i = 0; i < shell_->screens(); ++i) {
        const DesktopSurface* surface = shell_->surface(i);
        const DesktopWindow* window = shell_->window(i);
        if (surface && window && surface->mapped() && window->isVisible()) return true;
    }
    return false;
}

void DesktopShellHost::fadeOut(double seconds) {
    if (!shell_) return;
    for (size_t i = 0; i < shell_->screens(); ++i)
        if (DesktopWindow* window = shell_->window(i)) window->fadeWindow(0, seconds);
}

void DesktopShellHost::hold(bool held) {
    if (!shell_ || held == held_) return;
    if (held) {
        // Remembers each window's state at the moment of holding, so release restores it unless
        // the core asked otherwise meanwhile.
        wanted_.clear();
        for (size_t i = 0; i < shell_->screens(); ++i)
            wanted_.push_back(shell_->window(i) && shell_->window(i)->animating());
        held_ = true;
        for (size_t i = 0; i < shell_->screens(); ++i) setAnimating(i, false);
    } else {
        held_ = false;
        // Indices beyond the current screens or the recorded wants are left as they are.
        for (size_t i = 0; i < shell_->screens() && i < wanted_.size(); ++i) setAnimating(i, wanted_[i]);
    }
}

void DesktopShellHost::holdAt(double seconds) {
    if (!shell_) return;
    // Holds even if already held, then sets every window to the same instant.
    hold(true);
    for (size_t i = 0; i < shell_->screens(); ++i)
        if (DesktopWindow* window = shell_->window(i)) window->holdAt(seconds);
}
