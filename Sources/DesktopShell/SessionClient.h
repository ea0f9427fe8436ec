#pragma once
// Our part in the session's end: the session manager tells its clients that the session ends and waits for
// their answers before it lets the session go, which is when the user's wallpaper must come back. Two ways
// of telling, and which Debian 12 session managers speak them:
// - XSMP (libSM over ICE; SESSION_MANAGER names the manager): xfce4-session, mate-session, gnome-session and
//   Plasma's ksmserver. SaveYourself with shutdown, answered by SaveYourselfDone; then Die, or
//   ShutdownCancelled.
// - D-Bus: org.gnome.SessionManager (gnome-session, and mate-session under the same name) and
//   org.xfce.SessionManager (xfce4-session). RegisterClient gives a client object whose QueryEndSession
//   and EndSession signals are answered by EndSessionResponse; then Stop, or CancelEndSession.
// LXDE's lxsession and LXQt's lxqt-session speak neither: their logout ends the programs they started with
// SIGTERM, or ends the display under them.
// One connection at a time: a manager that speaks both would count us as two clients.

#include <functional>
#include <memory>
#include <string>

class SessionClient {
public:
    // What the session manager said, whichever way it said it.
    enum class Message {
        checkpoint,  // save your state, the session goes on (SaveYourself without shutdown)
        query,       // may the session end? (QueryEndSession)
        ending,      // the session ends: answer once ready to (SaveYourself with shutdown, EndSession)
        cancelled,   // the end was called off (ShutdownCancelled, CancelEndSession)
        stop,        // end now (Die, Stop)
        lost,        // the connection to the manager broke: it ended or failed
    };
    using Listener = std::function<void(Message)>;

    virtual ~SessionClient() = default;
    // The way and the manager, for the log ("XSMP, xfce4-session"); empty until connected.
    virtual std::string describe() const = 0;
    // Tells the manager that a checkpoint, query or ending has been dealt with, so it may go on.
    virtual void answer(Message m) = 0;

    // Who we are to the manager: the application id, the program's path (what a manager would run again;
    // it is told never to), and the id a manager that started us gave us (DESKTOP_AUTOSTART_ID, read before
    // GTK takes it away), or empty.
    struct Identity {
        std::string appId, program, startupId;
    };
    // Connects to the session's manager in the background, the main loop never waiting on it: through
    // org.gnome.SessionManager where its name is owned, else XSMP where SESSION_MANAGER is set, else
    // org.xfce.SessionManager; messages come to `listener` on the main loop. A session without a manager
    // leaves the client unconnected, saying nothing.
    static std::unique_ptr<SessionClient> open(Identity identity, Listener listener);
    // The single ways, for the tests against the real managers.
    enum class Way { gnome, xsmp, xfce };
    static std::unique_ptr<SessionClient> open(Way way, Identity identity, Listener listener);
};
