#include "DesktopShell/SessionClient.h"

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

using Message = SessionClient::Message;

namespace {

// A session manager that takes longer than this to register us is not waited for.
constexpr int kRegisterMs = 5000;

// ---- XSMP ----------------------------------------------------------------------------------------------

// libICE's and libSM's own handlers end the process on a broken connection; ours are told by
// IceProcessMessages instead, and a session manager that goes away is only a message.
void iceIoError(IceConn) {}
void smcError(SmcConn, Bool, int, unsigned long, int, int, SmPointer) {}

class XsmpClient final : public SessionClient {
public:
    XsmpClient(Identity id, Listener listener, std::function<void()> failed)
        : state_(std::make_shared<State>()) {
        state_->listener = std::move(listener);
        state_->failed = std::move(failed);
        static std::once_flag once;
        std::call_once(once, [] {
            // Before any other ICE call: the connection is opened on a thread of its own.
            IceInitThreads();
            IceSetIOErrorHandler(iceIoError);
            SmcSetErrorHandler(smcError);
        });
        // The handshake waits on the manager without a bound: never on the main loop.
        std::thread([state = state_, id = std::move(id)] { connect(state, id); }).detach();
    }

    ~XsmpClient() override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->gone = true;
        close(*state_);
    }

    std::string describe() const override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->conn ? "XSMP, " + state_->vendor : std::string();
    }

    void answer(Message m) override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->conn && (m == Message::checkpoint || m == Message::ending) && state_->saving) {
            state_->saving = false;
            SmcSaveYourselfDone(state_->conn, True);
            IceFlush(SmcGetIceConnection(state_->conn));
        }
    }

private:
    struct State {
        std::mutex mutex;
        SmcConn conn = nullptr;
        guint watch = 0;
        bool gone = false;    // the client was destroyed: a connection that comes late is closed
        bool saving = false;  // a SaveYourself waits for its answer
        bool shutdown = false;  // the last SaveYourself was to end the session
        std::string vendor;
        Listener listener;
        std::function<void()> failed;
    };

    static void close(State& s) {
        if (s.watch) g_source_remove(s.watch);
        s.watch = 0;
        if (s.conn) SmcCloseConnection(s.conn, 0, nullptr);
        s.conn = nullptr;
    }

    static void tell(State* s, Message m) {
        if (s->listener) s->listener(m);
    }

    static void connect(const std::shared_ptr<State>& state, const Identity& id) {
        SmcCallbacks callbacks{};
        callbacks.save_yourself.callback = +[](SmcConn, SmPointer data, int, Bool shutdown, int, Bool) {
            auto* s = static_cast<State*>(data);
            s->saving = true;
            s->shutdown = shutdown;
            tell(s, shutdown ? Message::ending : Message::checkpoint);
        };
        callbacks.save_yourself.client_data = state.get();
        callbacks.die.callback = +[](SmcConn, SmPointer data) { tell(static_cast<State*>(data), Message::stop); };
        callbacks.die.client_data = state.get();
        // A save that was to end the session completes instead of ending in Die: it was called off.
        // xfce4-session 4.18 tells it so, turning the shutdown into a checkpoint; it sends ShutdownCancelled
        // only to the clients waiting to ask their user something.
        callbacks.save_complete.callback = +[](SmcConn, SmPointer data) {
            auto* s = static_cast<State*>(data);
            if (!std::exchange(s->shutdown, false)) return;
            tell(s, Message::cancelled);
        };
        callbacks.save_complete.client_data = state.get();
        callbacks.shutdown_cancelled.callback = +[](SmcConn, SmPointer data) {
            auto* s = static_cast<State*>(data);
            s->saving = false;  // the manager no longer waits for the answer
            s->shutdown = false;
            tell(s, Message::cancelled);
        };
        callbacks.shutdown_cancelled.client_data = state.get();
        char* clientId = nullptr;
        char error[256] = "";
        SmcConn conn = SmcOpenConnection(
            nullptr, state.get(), SmProtoMajor, SmProtoMinor,
            SmcSaveYourselfProcMask | SmcDieProcMask | SmcSaveCompleteProcMask | SmcShutdownCancelledProcMask, &callbacks,
            id.startupId.empty() ? nullptr : id.startupId.c_str(), &clientId, sizeof error, error);
        // The rest on the main loop, which alone reads the connection from now on.
        struct Opened {
            std::shared_ptr<State> state;
            SmcConn conn;
            std::string clientId, error, program;
        };
        auto* opened = new Opened{state, conn, clientId ? clientId : "", error, id.program};
        free(clientId);
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            +[](gpointer data) -> gboolean {
                auto* o = static_cast<Opened*>(data);
                State& s = *o->state;
                std::unique_lock<std::mutex> lock(s.mutex);
                if (s.gone) {
                    if (o->conn) SmcCloseConnection(o->conn, 0, nullptr);
                    return G_SOURCE_REMOVE;
                }
                if (!o->conn) {
                    std::fprintf(stderr, "vistamere: no XSMP session manager: %s\n", o->error.c_str());
                    lock.unlock();
                    if (s.failed) s.failed();
                    return G_SOURCE_REMOVE;
                }
                s.conn = o->conn;
                char* vendor = SmcVendor(s.conn);
                s.vendor = vendor ? vendor : "";
                free(vendor);
                setProperties(s.conn, o->program);
                s.watch = g_unix_fd_add(IceConnectionNumber(SmcGetIceConnection(s.conn)), G_IO_IN,
                                        +[](int, GIOCondition, gpointer data) -> gboolean {
                                            return readMessages(static_cast<State*>(data));
                                        },
                                        &s);
                std::fprintf(stderr, "vistamere: a client of the session manager %s over XSMP\n", s.vendor.c_str());
                return G_SOURCE_REMOVE;
            },
            opened, +[](gpointer data) { delete static_cast<Opened*>(data); });
    }

    // Callbacks run inside IceProcessMessages, on the main loop, with the lock released: they may answer.
    static gboolean readMessages(State* s) {
        std::unique_lock<std::mutex> lock(s->mutex);
        if (!s->conn) return G_SOURCE_REMOVE;
        IceConn ice = SmcGetIceConnection(s->conn);
        lock.unlock();
        const IceProcessMessagesStatus status = IceProcessMessages(ice, nullptr, nullptr);
        if (status != IceProcessMessagesIOError) return G_SOURCE_CONTINUE;
        lock.lock();
        s->watch = 0;  // removed by returning so
        if (s->conn) SmcCloseConnection(s->conn, 0, nullptr);
        s->conn = nullptr;
        lock.unlock();
        tell(s, Message::lost);
        return G_SOURCE_REMOVE;
    }

    // What XSMP requires of a client. The program is started by the desktop's autostart, never by a saved
    // session: a manager that saved it would start a second one at the next login.
    static void setProperties(SmcConn conn, const std::string& program) {
        std::string user = std::to_string(getuid());
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name) user = pw->pw_name;
        const std::string pid = std::to_string(getpid());
        char never = SmRestartNever;
        SmPropValue programValue{int(program.size()), const_cast<char*>(program.data())};
        SmPropValue userValue{int(user.size()), user.data()};
        SmPropValue pidValue{int(pid.size()), const_cast<char*>(pid.data())};
        SmPropValue hintValue{1, &never};
        SmProp props[] = {
            {const_cast<char*>(SmProgram), const_cast<char*>(SmARRAY8), 1, &programValue},
            {const_cast<char*>(SmRestartCommand), const_cast<char*>(SmLISTofARRAY8), 1, &programValue},
            {const_cast<char*>(SmCloneCommand), const_cast<char*>(SmLISTofARRAY8), 1, &programValue},
            {const_cast<char*>(SmUserID), const_cast<char*>(SmARRAY8), 1, &userValue},
            {const_cast<char*>(SmProcessID), const_cast<char*>(SmARRAY8), 1, &pidValue},
            {const_cast<char*>(SmRestartStyleHint), const_cast<char*>(SmCARD8), 1, &hintValue},
        };
        SmProp* list[std::size(props)];
        for (size_t i = 0; i < std::size(props); ++i) list[i] = &props[i];
        SmcSetProperties(conn, int(std::size(props)), list);
    }

    std::shared_ptr<State> state_;
};

// ---- D-Bus ---------------------------------------------------------------------------------------------

struct Bus {
    const char *service, *path, *interface, *client;
};
constexpr Bus kGnome{"org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager",
                     "org.gnome.SessionManager.ClientPrivate"};
constexpr Bus kXfce{"org.xfce.SessionManager", "/org/xfce/SessionManager", "org.xfce.Session.Manager",
                    "org.xfce.Session.Client"};

class DbusClient final : public SessionClient {
public:
    DbusClient(const Bus& bus, Identity id, Listener listener, std::function<void()> failed)
        : state_(std::make_shared<State>()) {
        state_->bus = bus;
        state_->listener = std::move(listener);
        state_->failed = std::move(failed);
        state_->conn = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!state_->conn) {
            fail(state_);
            return;
        }
        // Asked first, so that a name nobody owns is not started by the bus.
        auto* ctx = new Ctx{state_, std::move(id)};
        g_dbus_connection_call(state_->conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", g_variant_new("(s)", bus.service), G_VARIANT_TYPE("(b)"),
                               G_DBUS_CALL_FLAGS_NONE, kRegisterMs, nullptr, owned, ctx);
    }

    ~DbusClient() override {
        State& s = *state_;
        s.gone = true;
        if (!s.conn) return;
        if (s.signals) g_dbus_connection_signal_unsubscribe(s.conn, s.signals);
        if (s.watch) g_bus_unwatch_name(s.watch);
        if (!s.path.empty()) {
            g_dbus_connection_call(s.conn, s.bus.service, s.bus.path, s.bus.interface, "UnregisterClient",
                                   g_variant_new("(o)", s.path.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 1000,
                                   nullptr, nullptr, nullptr);
            g_dbus_connection_flush(s.conn, nullptr, nullptr, nullptr);
        }
        g_object_unref(s.conn);
    }

    std::string describe() const override {
        return state_->path.empty() ? std::string() : std::string("D-Bus, ") + state_->bus.service;
    }

    void answer(Message m) override {
        State& s = *state_;
        if (s.path.empty() || (m != Message::query && m != Message::ending)) return;
        g_dbus_connection_call(s.conn, s.bus.service, s.path.c_str(), s.bus.client, "EndSessionResponse",
                               g_variant_new("(bs)", TRUE, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kRegisterMs, nullptr,
                               nullptr, nullptr);
        g_dbus_connection_flush(s.conn, nullptr, nullptr, nullptr);
    }

private:
    struct State {
        Bus bus{};
        GDBusConnection* conn = nullptr;
        std::string path;  // our client object; empty until registered
        guint signals = 0, watch = 0;
        bool gone = false;
        Listener listener;
        std::function<void()> failed;
    };
    struct Ctx {
        std::shared_ptr<State> state;
        Identity id;
    };

    static void fail(const std::shared_ptr<State>& s) {
        if (!s->gone && s->failed) s->failed();
    }

    static void owned(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Ctx> ctx(static_cast<Ctx*>(data));
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        gboolean has = FALSE;
        if (reply) {
            g_variant_get(reply, "(b)", &has);
            g_variant_unref(reply);
        }
        State& s = *ctx->state;
        if (s.gone) return;
        if (!has) {
            fail(ctx->state);
            return;
        }
        GVariant* args = g_variant_new("(ss)", ctx->id.appId.c_str(), ctx->id.startupId.c_str());
        g_dbus_connection_call(s.conn, s.bus.service, s.bus.path, s.bus.interface, "RegisterClient", args,
                               G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kRegisterMs, nullptr, registered,
                               ctx.release());
    }

    static void registered(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Ctx> ctx(static_cast<Ctx*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        State& s = *ctx->state;
        if (!reply) {
            if (!s.gone)
                std::fprintf(stderr, "vistamere: %s did not register us: %s\n", s.bus.service,
                             error ? error->message : "");
            g_clear_error(&error);
            fail(ctx->state);
            return;
        }
        const gchar* path = nullptr;
        g_variant_get(reply, "(&o)", &path);
        s.path = path;
        g_variant_unref(reply);
        if (s.gone) {
            // Registered after all, by a client that is no more: the manager must not wait for it.
            g_dbus_connection_call(G_DBUS_CONNECTION(source), s.bus.service, s.bus.path, s.bus.interface,
                                   "UnregisterClient", g_variant_new("(o)", s.path.c_str()), nullptr,
                                   G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr, nullptr);
            return;
        }
        // Raw pointers to the state: both subscriptions end in the destructor, before the state can go.
        s.signals = g_dbus_connection_signal_subscribe(
            s.conn, s.bus.service, s.bus.client, nullptr, s.path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GVariant*,
                gpointer data) {
                auto* st = static_cast<State*>(data);
                const std::string signal = name ? name : "";
                std::optional<Message> m;
                if (signal == "QueryEndSession") m = Message::query;
                else if (signal == "EndSession") m = Message::ending;
                else if (signal == "CancelEndSession") m = Message::cancelled;
                else if (signal == "Stop") m = Message::stop;
                if (m && st->listener) st->listener(*m);
            },
            &s, nullptr);
        s.watch = g_bus_watch_name_on_connection(
            s.conn, s.bus.service, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
            +[](GDBusConnection*, const gchar*, gpointer data) {
                auto* st = static_cast<State*>(data);
                if (st->path.empty()) return;
                st->path.clear();
                if (st->listener) st->listener(Message::lost);
            },
            &s, nullptr);
        // xfce4-session saves its D-Bus clients into the session to start them again at the next login, where
        // the desktop's autostart starts the program too: it is told never to.
        if (std::string(s.bus.service) == kXfce.service) {
            GVariantBuilder props;
            g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
            g_variant_builder_add(&props, "{sv}", SmRestartStyleHint, g_variant_new_byte(SmRestartNever));
            g_dbus_connection_call(s.conn, s.bus.service, s.path.c_str(), s.bus.client, "SetSmProperties",
                                   g_variant_new("(a{sv})", &props), nullptr, G_DBUS_CALL_FLAGS_NONE, kRegisterMs,
                                   nullptr, nullptr, nullptr);
        }
        std::fprintf(stderr, "vistamere: a client of the session manager over D-Bus (%s)\n", s.bus.service);
    }

    std::shared_ptr<State> state_;
};

// ---- The first way that connects -----------------------------------------------------------------------

class Chain final : public SessionClient {
public:
    Chain(std::vector<Way> ways, Identity id, Listener listener)
        : ways_(std::move(ways)), id_(std::move(id)), listener_(std::move(listener)) {
        // xfce4-session 4.18 tells few of its clients that a logout was called off (over XSMP only those
        // waiting to ask their user something, over D-Bus another client than the one registered), but says
        // so on its own object, whichever way we joined it.
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (bus_)
            cancels_ = g_dbus_connection_signal_subscribe(
                bus_, kXfce.service, kXfce.interface, "ShutdownCancelled", kXfce.path, nullptr,
                G_DBUS_SIGNAL_FLAGS_NONE,
                +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer self) {
                    auto* chain = static_cast<Chain*>(self);
                    if (chain->current_ && !chain->current_->describe().empty() && chain->listener_)
                        chain->listener_(Message::cancelled);
                },
                this, nullptr);
        next();
    }
    std::string describe() const override { return current_ ? current_->describe() : std::string(); }
    void answer(Message m) override {
        if (current_) current_->answer(m);
    }

private:
    void next() {
        current_.reset();
        if (ways_.empty()) return;
        const Way way = ways_.front();
        ways_.erase(ways_.begin());
        // Tried one after another, each once the one before has failed (on the main loop).
        auto failed = [this, alive = std::weak_ptr<bool>(alive_)] {
            if (!alive.lock()) return;
            g_idle_add_full(
                G_PRIORITY_DEFAULT,
                +[](gpointer data) -> gboolean {
                    auto* w = static_cast<std::pair<Chain*, std::weak_ptr<bool>>*>(data);
                    if (w->second.lock()) w->first->next();
                    return G_SOURCE_REMOVE;
                },
                new std::pair<Chain*, std::weak_ptr<bool>>(this, alive_),
                +[](gpointer data) { delete static_cast<std::pair<Chain*, std::weak_ptr<bool>>*>(data); });
        };
        current_ = make(way, id_, listener_, failed);
    }

    std::vector<Way> ways_;
    Identity id_;
    Listener listener_;
    std::unique_ptr<SessionClient> current_;
    GDBusConnection* bus_ = nullptr;
    guint cancels_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

public:
    ~Chain() override {
        *alive_ = false;
        if (cancels_) g_dbus_connection_signal_unsubscribe(bus_, cancels_);
        if (bus_) g_object_unref(bus_);
    }
    static std::unique_ptr<SessionClient> make(Way way, const Identity& id, const Listener& listener,
                                               std::function<void()> failed) {
        switch (way) {
            case Way::gnome: return std::make_unique<DbusClient>(kGnome, id, listener, std::move(failed));
            case Way::xfce: return std::make_unique<DbusClient>(kXfce, id, listener, std::move(failed));
            case Way::xsmp: {
                // libSM reads it itself; without it there is no XSMP manager to try.
                const char* address = std::getenv("SESSION_MANAGER");
                if (!address || !*address) {
                    failed();
                    return nullptr;
                }
                return std::make_unique<XsmpClient>(id, listener, std::move(failed));
            }
        }
        return nullptr;
    }
};

}  // namespace

std::unique_ptr<SessionClient> SessionClient::open(Identity identity, Listener listener) {
    return std::make_unique<Chain>(std::vector<Way>{Way::gnome, Way::xsmp, Way::xfce}, std::move(identity),
                                   std::move(listener));
}

std::unique_ptr<SessionClient> SessionClient::open(Way way, Identity identity, Listener listener) {
    return std::make_unique<Chain>(std::vector<Way>{way}, std::move(identity), std::move(listener));
}
