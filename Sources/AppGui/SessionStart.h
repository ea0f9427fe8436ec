#pragma once
// The desktop program's start in a session whose services may be slow or never answer (a hung portal,
// keyring, gvfs or accessibility bus): nothing on the main thread waits on them before the scene shows,
// and a signal to end is acted on whatever is waiting.

#include <functional>

namespace appgui::session_start {

// Before any thread starts. SIGTERM and SIGINT go to a thread of their own from here on; the accessibility
// bridge waits for its bus's address; the gvfs daemon is asked whether it answers.
void prepare();

// What SIGTERM and SIGINT do, on a turn of the main loop. Should the loop not take a signal up within half a
// second (a call that never returns holds it), or the program not end within ten, it ends at once.
void onStop(std::function<void()> stop);

// Waits, on the main loop, for the gvfs daemon's and the portal's answers, for at most half a second from
// `prepare()`. A gvfs daemon that has not answered by then is left out of this run: files are read as plain
// local ones. A silent portal is not asked again while GTK starts. False when a stop came meanwhile.
bool settleServices();

// GTK has started: the portal is asked as usual again.
void started();

// Once GTK is up: asks for the accessibility bus and starts the bridge when (if) it is told.
void startAccessibility();

}  // namespace appgui::session_start
