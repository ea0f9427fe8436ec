/*
 * Turns each session-manager message into the Host's actions. putBack runs before an ending or a
 * stop is answered. A cancel clears the ending and calls goOn. A lost connection puts the
 * wallpaper back and schedules goOn after kLostGrace. ending_ keeps putBack to one run per end,
 * and lostAt_ numbers events so that a stale grace does nothing.
 */
#include "DesktopShell/SessionEnd.h"

#include <cstdio>

using Message = SessionClient::Message;

SessionEnd::SessionEnd(Host host) : host_(std::move(host)) {}

// Grace callbacks hold only a weak_ptr to alive_, so once this object and its share are gone their
// lock() fails and they return.
SessionEnd::~SessionEnd() { *alive_ = false; }

void SessionEnd::attach(std::unique_ptr<SessionClient> client) { client_ = std::move(client); }

void SessionEnd::putBack() {
    if (ending_) return;
    ending_ = true;
    if (host_.putBack) host_.putBack();
}

void SessionEnd::handle(Message m) {
    switch (m) {
        case Message::checkpoint:
        case Message::query:
            // Nothing of ours is worth keeping the session for, and nothing changes yet: the end may be
            // called off by another client.
            if (client_) client_->answer(m);
            break;
        case Message::ending:
            std::fprintf(stderr, "vistamere: the session ends: putting the user's wallpaper back\n");
            putBack();
            if (client_) client_->answer(m);
            break;
        case Message::cancelled:
            ++lostAt_;
            if (!ending_) break;
            std::fprintf(stderr, "vistamere: the session goes on after all\n");
            ending_ = false;
            if (host_.goOn) host_.goOn();
            break;
        case Message::stop:
            ++lostAt_;
            putBack();
            if (host_.quit) host_.quit();
            break;
        case Message::lost: {
            if (ending_) break;  // it went once we had answered, as it may
            std::fprintf(stderr, "vistamere: the session manager went away: putting the user's wallpaper back\n");
            putBack();
            // Cancelled and stop bump lostAt_ too: after lost (at = 1) and then cancelled (lostAt_
            // = 2), the grace finds 1 ≠ 2 and changes nothing.
            const unsigned at = ++lostAt_;
            if (host_.after)
                host_.after(kLostGrace, [this, at, alive = std::weak_ptr<bool>(alive_)] {
                    if (!alive.lock() || at != lostAt_ || !ending_) return;
                    ending_ = false;
                    if (host_.goOn) host_.goOn();
                });
            break;
        }
    }
}
