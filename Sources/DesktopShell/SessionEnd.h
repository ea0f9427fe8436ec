#pragma once
// What the program does with the session manager's messages. The user's wallpaper comes back before the
// manager hears that we are ready for the end, since after that answer the manager may end the session
// (and the display, and the bus that reaches the desktop's settings) at any moment. A logout called off
// shows our still again; a manager that goes away unannounced is taken as the session ending, and our
// still comes back only if the session is still there a while later.

#include "DesktopShell/SessionClient.h"

#include <functional>
#include <memory>

class SessionEnd {
public:
    struct Host {
        // Puts the user's wallpaper back and sets none of ours until `goOn`.
        std::function<void()> putBack;
        // Our still may be the wallpaper again.
        std::function<void()> goOn;
        // Ends the program (its own quit, which also puts the wallpaper back).
        std::function<void()> quit;
        // Runs a function after that many seconds on the main loop.
        std::function<void(double seconds, std::function<void()>)> after;
    };
    // How long after the manager went away unannounced our still comes back, the session still being there.
    static constexpr double kLostGrace = 20;

    explicit SessionEnd(Host host);
    ~SessionEnd();
    SessionEnd(const SessionEnd&) = delete;
    SessionEnd& operator=(const SessionEnd&) = delete;

    // The client whose messages come to handle(); its listener must call handle().
    void attach(std::unique_ptr<SessionClient> client);
    void handle(SessionClient::Message m);
    // The session is ending: the user's wallpaper is back and stays so.
    bool ending() const { return ending_; }
    SessionClient* client() const { return client_.get(); }

private:
    void putBack();

    Host host_;
    std::unique_ptr<SessionClient> client_;
    bool ending_ = false;
    unsigned lostAt_ = 0;  // counts losses, so a grace that ran out after a newer end does nothing
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
