#pragma once
// The desktop program's start in a session whose services may be slow or never answer (a hung portal,
// keyring, gvfs or accessibility bus): nothing on the main thread waits on them before the scene shows,
// and a signal to end is acted on whatever is waiting.

#include <functional>

namespace appgui::session_start {

// Before any other thread starts. SIGTERM and SIGINT go to a thread of their own from here on; the
// accessibility bridge waits for its bus's address; GTK, as it starts, neither starts the desktop portal nor
// waits for it. The gvfs daemon is asked whether it answers, and waited for on the main loop for at most a
// quarter of a second when it runs (a second and a half when the bus has to start it): one that has not
// answered by then is left out of this run (files are read as plain local ones). False when a stop came
// meanwhile.
bool prepare();

// What SIGTERM and SIGINT do, on a turn of the main loop. Should the loop not take a signal up within a
// second (a call that never returns holds it), or the program not end within ten, it ends at once.
void onStop(std::function<void()> stop);

// GTK has started: calls to the portal go out as they are again, and programs started from here on use
// gvfs again.
void started();

// Once GTK is up: asks for the accessibility bus and starts the bridge when (if) it is told.
void startAccessibility();

}  // namespace appgui::session_start
