// session-probe WAY LOG: joins the session's manager one way (xsmp, gnome or xfce), as the program does, and
// writes to LOG, one line each with the wall-clock milliseconds, whom it joined and what it was told. An
// ending is answered only a second later, as a slow restore would be: the session manager must wait for it.
// Ends on stop, or after two minutes. A session that offers the way not at all leaves only "started".
// session-probe cancel LOG: an XSMP client that calls the first logout off, as a program whose user
// answers "Cancel" to its question does (an interaction that cancels the shutdown).

#include "DesktopShell/SessionClient.h"

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <glib-unix.h>
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

FILE* logFile = nullptr;

void note(const std::string& what) {
    std::fprintf(logFile, "%lld %s\n", static_cast<long long>(g_get_real_time() / 1000), what.c_str());
    std::fflush(logFile);
}

const char* name(SessionClient::Message m) {
    switch (m) {
        case SessionClient::Message::checkpoint: return "checkpoint";
        case SessionClient::Message::query: return "query";
        case SessionClient::Message::ending: return "ending";
        case SessionClient::Message::cancelled: return "cancelled";
        case SessionClient::Message::stop: return "stop";
        case SessionClient::Message::lost: return "lost";
    }
    return "?";
}

// The client that calls the first logout off, with libSM itself: the program never asks to interact.
int cancelFirstLogout() {
    SmcCallbacks callbacks{};
    static bool cancelled = false;
    callbacks.save_yourself.callback = +[](SmcConn conn, SmPointer, int, Bool shutdown, int style, Bool) {
        if (!shutdown || cancelled || style == SmInteractStyleNone) {
            note(shutdown ? "ending: answered" : "checkpoint");
            SmcSaveYourselfDone(conn, True);
            return;
        }
        note("ending: asks to interact");
        SmcInteractRequest(conn, SmDialogNormal, +[](SmcConn c, SmPointer) {
            cancelled = true;
            note("interacting: calls the logout off");
            SmcInteractDone(c, True);
            SmcSaveYourselfDone(c, True);
        }, nullptr);
    };
    callbacks.die.callback = +[](SmcConn, SmPointer) {
        note("stop");
        std::exit(0);
    };
    callbacks.save_complete.callback = +[](SmcConn, SmPointer) {};
    callbacks.shutdown_cancelled.callback = +[](SmcConn, SmPointer) { note("cancelled"); };
    char* id = nullptr;
    char error[256] = "";
    SmcConn conn = SmcOpenConnection(nullptr, nullptr, SmProtoMajor, SmProtoMinor,
                                     SmcSaveYourselfProcMask | SmcDieProcMask | SmcSaveCompleteProcMask |
                                         SmcShutdownCancelledProcMask,
                                     &callbacks, nullptr, &id, sizeof error, error);
    if (!conn) {
        note(std::string("no XSMP manager: ") + error);
        return 1;
    }
    free(id);
    note("joined");
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_unix_fd_add(IceConnectionNumber(SmcGetIceConnection(conn)), G_IO_IN, +[](int, GIOCondition, gpointer c) -> gboolean {
        return IceProcessMessages(SmcGetIceConnection(static_cast<SmcConn>(c)), nullptr, nullptr) ==
               IceProcessMessagesIOError ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    }, conn);
    g_timeout_add_seconds(120, +[](gpointer l) -> gboolean { return g_main_loop_quit(static_cast<GMainLoop*>(l)), G_SOURCE_REMOVE; }, loop);
    g_main_loop_run(loop);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: session-probe xsmp|gnome|xfce|cancel LOG\n");
        return 2;
    }
    const std::string w = argv[1];
    if (w == "cancel") {
        logFile = std::fopen(argv[2], "a");
        if (!logFile) return 2;
        note("started");
        return cancelFirstLogout();
    }
    const auto way = w == "xsmp" ? SessionClient::Way::xsmp : w == "gnome" ? SessionClient::Way::gnome
                                                                              : SessionClient::Way::xfce;
    logFile = std::fopen(argv[2], "a");
    if (!logFile) return 2;
    note("started");
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::unique_ptr<SessionClient> client;
    client = SessionClient::open(way, {"app.vistamere.SessionProbe." + w, argv[0], ""},
                                 [&](SessionClient::Message m) {
                                     note(name(m));
                                     switch (m) {
                                         case SessionClient::Message::ending:
                                             g_usleep(1'000'000);
                                             note("answered");
                                             client->answer(m);
                                             break;
                                         case SessionClient::Message::stop: g_main_loop_quit(loop); break;
                                         case SessionClient::Message::lost: break;
                                         default: client->answer(m);
                                     }
                                 });
    bool said = false;
    g_timeout_add(100, +[](gpointer data) -> gboolean {
        auto* c = static_cast<std::pair<std::unique_ptr<SessionClient>*, bool*>*>(data);
        if (*c->second || !*c->first || (*c->first)->describe().empty()) return G_SOURCE_CONTINUE;
        *c->second = true;
        note("joined " + (*c->first)->describe());
        return G_SOURCE_CONTINUE;
    }, new std::pair<std::unique_ptr<SessionClient>*, bool*>(&client, &said));
    g_timeout_add_seconds(120, +[](gpointer l) -> gboolean { return g_main_loop_quit(static_cast<GMainLoop*>(l)), G_SOURCE_REMOVE; }, loop);
    g_main_loop_run(loop);
    note("ends");
    client.reset();
    return 0;
}
