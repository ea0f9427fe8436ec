// The update check against a server of the test's own on 127.0.0.1: the body cap, the status, the manifest's
// shape, redirects, time-outs, and delivery into a GLib main context.

#include <gtest/gtest.h>

#include "Update/LocalServer.h"
#include "Update/Product.h"
#include "Update/UpdateCheck.h"

#include <curl/curl.h>
#include <glib.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace {

using testing_support::LocalServer;
using Update::CheckError;
using Update::CheckResult;
using Update::UpdateCheck;
using Domain = CheckError::Domain;

// A manifest object of exactly `size` bytes announcing `version`.
std::string manifest(const std::string& version, size_t size) {
    // size must be at least head.size() + tail.size(), because the filler count is an unsigned
    // subtraction; for "2.0" the head is 26 bytes and the tail 2, so manifest("2.0", 4095) pads
    // with 4067 'x's.
    const std::string head = "{\"version\":\"" + version + "\",\"notes\":\"";
    const std::string tail = "\"}";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// The test server speaks plain http, so every request these options make needs plainHttpForTests;
// five seconds is the limit unless a test lowers it.
UpdateCheck::Options local(const LocalServer& server, const std::string& path) {
    UpdateCheck::Options options;
    options.url = server.url(path);
    options.runningVersion = "1.0";
    options.timeout = std::chrono::milliseconds(5000);
    options.plainHttpForTests = true;
    return options;
}

// A set `newer` means success announcing that version; when it is empty, domain and code name the
// error expected.
struct Expect {
    std::optional<std::string> newer;
    Domain domain = Domain::manifest;
    int code = 0;
};

// A success is compared with e.newer, so an unexpected success fails as a value against nullopt;
// domain and code are checked only when a failure was expected; `what` labels every message.
void expectResult(const CheckResult& r, const Expect& e, const std::string& what) {
    if (r) {
        EXPECT_EQ(r.value(), e.newer) << what;
        return;
    }
    EXPECT_FALSE(e.newer) << what << ": " << r.error().reason;
    if (!e.newer) {
        EXPECT_EQ(r.error().domain, e.domain) << what << ": " << r.error().reason;
        EXPECT_EQ(r.error().code, e.code) << what << ": " << r.error().reason;
    }
}

// 4095 bytes passes and 4096 fails, which places the size cap between the two.
TEST(UpdateCheck, JudgesWhatTheServerSends) {
    const std::string exact = manifest("2.0", 4095);
    ASSERT_EQ(exact.size(), 4095u);
    LocalServer server({
        {"/exact", LocalServer::reply(200, exact)},
        {"/over", LocalServer::reply(200, manifest("2.0", 4096))},
        {"/stream", LocalServer::reply(200, manifest("2.0", 1 << 20), "", false)},
        {"/missing", LocalServer::reply(404, "{\"version\":\"2.0\"}")},
        {"/array", LocalServer::reply(200, "[\"2.0\"]")},
        {"/number", LocalServer::reply(200, "{\"version\":1.2}")},
        {"/null", LocalServer::reply(200, "{\"version\":null}")},
        {"/no-version", LocalServer::reply(200, "{\"latest\":\"2.0\"}")},
        {"/broken", LocalServer::reply(200, "{\"version\":\"2.0\"")},
        {"/empty", LocalServer::reply(200, "")},
        {"/same", LocalServer::reply(200, "{\"version\":\"1.0.0\"}")},
        {"/older", LocalServer::reply(200, "{\"version\":\"0.9\"}")},
        {"/beta", LocalServer::reply(200, "{\"version\":\"1.1-beta\"}")},
        {"/extra", LocalServer::reply(200, "{\"name\":\"x\",\"version\":\"1.10\",\"url\":[1,2]}")},
        {"/moved", LocalServer::redirect(302, "/exact")},
        {"/moved-twice", LocalServer::redirect(301, "/moved")},
        {"/moved-to-missing", LocalServer::redirect(307, "/missing")},
        {"/moved-with-body", LocalServer::redirect(302, "/extra", std::string(8000, 'r'))},
        {"/loop", LocalServer::redirect(302, "/loop")},
        {"/redirect-only", LocalServer::redirect(302, "")},
    });
    // Stops the test early if the server could not bind, instead of reporting every case as a
    // transport error.
    ASSERT_TRUE(server.listening());
    struct Case {
        const char* path;
        Expect expect;
    };
    // Redirect cases mirror their targets' results, while a redirect loop fails in the transport
    // domain with curl's too-many-redirects code.
    const Case cases[] = {
        {"/exact", {"2.0"}},
        {"/over", {std::nullopt, Domain::manifest, CheckError::tooLarge}},
        {"/stream", {std::nullopt, Domain::manifest, CheckError::tooLarge}},
        {"/missing", {std::nullopt, Domain::http, 404}},
        {"/array", {std::nullopt, Domain::manifest, CheckError::notObject}},
        {"/number", {std::nullopt, Domain::manifest, CheckError::versionNotString}},
        {"/null", {std::nullopt, Domain::manifest, CheckError::versionNotString}},
        {"/no-version", {std::nullopt, Domain::manifest, CheckError::noVersion}},
        {"/broken", {std::nullopt, Domain::manifest, CheckError::notJson}},
        {"/empty", {std::nullopt, Domain::manifest, CheckError::notJson}},
        {"/same", {std::nullopt, Domain::manifest, CheckError::notNewer}},
        {"/older", {std::nullopt, Domain::manifest, CheckError::notNewer}},
        {"/beta", {std::nullopt, Domain::manifest, CheckError::invalidVersion}},
        {"/extra", {"1.10"}},
        // Redirects are followed, a few at most; the final response is the one judged.
        {"/moved", {"2.0"}},
        {"/moved-twice", {"2.0"}},
        {"/moved-to-missing", {std::nullopt, Domain::http, 404}},
        {"/moved-with-body", {"1.10"}},
        {"/loop", {std::nullopt, Domain::transport, CURLE_TOO_MANY_REDIRECTS}},
        {"/redirect-only", {std::nullopt, Domain::http, 302}},
    };
    // fetch runs synchronously, so each case is over before the next starts.
    for (const Case& c : cases) expectResult(UpdateCheck::fetch(local(server, c.path)), c.expect, c.path);
}

// The server always announces 1.2, and only the running version changes from case to case.
TEST(UpdateCheck, ComparesWithTheRunningVersion) {
    LocalServer server({{"/latest.json", LocalServer::reply(200, "{\"version\":\"1.2\"}")}});
    ASSERT_TRUE(server.listening());
    struct Case {
        const char* running;
        Expect expect;
    };
    const Case cases[] = {
        {"1.1", {"1.2"}},
        {"1.2", {std::nullopt, Domain::manifest, CheckError::notNewer}},
        {"1.3", {std::nullopt, Domain::manifest, CheckError::notNewer}},
        {"1.0b", {std::nullopt, Domain::manifest, CheckError::notNewer}},  // an invalid running version
        {"0", {"1.2"}},                                                   // no version built in
    };
    // Each case gets fresh options so that a running version does not carry over into the next
    // one.
    for (const Case& c : cases) {
        auto options = local(server, "/latest.json");
        options.runningVersion = c.running;
        expectResult(UpdateCheck::fetch(options), c.expect, c.running);
    }
}

TEST(UpdateCheck, GivesUpAfterItsTimeout) {
    LocalServer server({{"/slow", LocalServer::hanging()}});
    ASSERT_TRUE(server.listening());
    auto options = local(server, "/slow");
    // Lowered from the five seconds local() sets, so the time bounds below show which limit
    // governs.
    options.timeout = std::chrono::milliseconds(300);
    const auto start = std::chrono::steady_clock::now();
    const CheckResult r = UpdateCheck::fetch(options);
    const auto took = std::chrono::steady_clock::now() - start;
    expectResult(r, {std::nullopt, Domain::transport, CURLE_OPERATION_TIMEDOUT}, "/slow");
    // Not less than the 300 ms timeout, and well under three seconds, so the hanging server
    // neither ends the call early nor holds it.
    EXPECT_GE(took, std::chrono::milliseconds(250));
    EXPECT_LT(took, std::chrono::seconds(3));
}

TEST(UpdateCheck, RefusesPlainHttpOutsideTests) {
    LocalServer server({{"/latest.json", LocalServer::reply(200, "{\"version\":\"2.0\"}")}});
    ASSERT_TRUE(server.listening());
    auto options = local(server, "/latest.json");
    options.plainHttpForTests = false;
    expectResult(UpdateCheck::fetch(options), {std::nullopt, Domain::transport, CURLE_UNSUPPORTED_PROTOCOL}, "http");
    // Zero requests shows the http URL is refused before any connection is made.
    EXPECT_EQ(server.requests(), 0);
    // Defaults: the manifest on the configured web site, the full 20 s, https only.
    const UpdateCheck::Options defaults;
    EXPECT_EQ(defaults.url, Update::manifestUrl(Update::website()));
    EXPECT_EQ(defaults.url.rfind("https://", 0), 0u);
    EXPECT_EQ(defaults.timeout, std::chrono::seconds(20));
    EXPECT_FALSE(defaults.plainHttpForTests);
}

// Runs `context` until `done` or five seconds have passed.
void runUntil(GMainContext* context, const std::atomic<bool>& done) {
    // Polls with non-blocking iterations and 5 ms sleeps until `done` is set or the five-second
    // deadline passes.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done && std::chrono::steady_clock::now() < end) {
        g_main_context_iteration(context, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The private context is pushed as this thread's default, and the callback must run on the test
// thread that iterates it.
TEST(UpdateCheck, DeliversInTheGivenMainContext) {
    LocalServer server({{"/latest.json", LocalServer::reply(200, "{\"version\":\"3.1\"}")}});
    ASSERT_TRUE(server.listening());
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    std::atomic<bool> done = false;
    std::optional<std::string> update;
    std::thread::id deliveredOn;
    {
        // The inner scope destroys the check before the assertions, so delivery has to have
        // happened while it was alive.
        UpdateCheck check(local(server, "/latest.json"));
        ASSERT_TRUE(check.start(context, [&](CheckResult r) {
            if (r) update = r.value();
            deliveredOn = std::this_thread::get_id();
            done = true;
        }));
        runUntil(context, done);
    }
    EXPECT_TRUE(done);
    EXPECT_EQ(update, "3.1");
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());
    // Popped before it is unreferenced, undoing the push above.
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

TEST(UpdateCheck, OneCheckAtATimeAndNothingAfterItsOwnerIsGone) {
    LocalServer server({{"/slow", LocalServer::hanging()}, {"/latest.json", LocalServer::reply(200, "{\"version\":\"2\"}")}});
    ASSERT_TRUE(server.listening());
    std::atomic<int> calls = 0;
    auto check = std::make_unique<UpdateCheck>(local(server, "/slow"));
    ASSERT_TRUE(check->start([&](CheckResult) { ++calls; }));
    // A second start while the first transfer is still running returns false and never calls back.
    EXPECT_FALSE(check->start([&](CheckResult) { ++calls; }));
    // Gives the first transfer time to reach the hanging server before the check is destroyed.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = std::chrono::steady_clock::now();
    check.reset();  // the 5 s transfer is cut off at once
    // Destruction finishes in under 500 ms even though the server never answers.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(calls, 0);

    // A result already on its way to the main context is dropped when the owner goes first.
    GMainContext* context = g_main_context_new();
    std::atomic<bool> finished = false;
    check = std::make_unique<UpdateCheck>(local(server, "/latest.json"));
    ASSERT_TRUE(check->start(context, [&](CheckResult) { ++calls; }));
    // The worker hands the result over before it finishes; wait for that without running the context.
    for (int i = 0; i < 500 && !g_main_context_pending(context); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(g_main_context_pending(context));
    // The check is destroyed while its result is still queued and not yet dispatched.
    check.reset();
    while (g_main_context_iteration(context, FALSE)) finished = true;
    EXPECT_TRUE(finished);
    EXPECT_EQ(calls, 0);
    // This context was never pushed as thread default, so there is nothing to pop.
    g_main_context_unref(context);
}

TEST(UpdateCheck, StartsAgainOnceTheLastCheckIsOver) {
    LocalServer server({{"/latest.json", LocalServer::reply(200, "{\"version\":\"1.1\"}")}});
    ASSERT_TRUE(server.listening());
    UpdateCheck check(local(server, "/latest.json"));
    for (int round = 0; round < 3; ++round) {
        std::atomic<bool> done = false;
        std::optional<std::string> update;
        // The worker clears its running flag right after the completion: retry briefly.
        bool started = false;
        // Retries for up to 200 × 5 ms = 1 s, because start may return false just after the
        // previous completion.
        for (int i = 0; i < 200 && !started; ++i) {
            started = check.start([&](CheckResult r) {
                if (r) update = r.value();
                done = true;
            });
            if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(started) << round;
        // Waits for up to 500 × 10 ms = 5 s for the callback to run on the worker's side.
        for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(update, "1.1") << round;
    }
    // Three rounds make three requests, so no round was skipped or repeated.
    EXPECT_EQ(server.requests(), 3);
}

TEST(UpdateProduct, TheManifestAndTheMenusPageLieAtTheRootOfTheSite) {
    struct Case {
        const char* site;
        const char* manifest;
        const char* root;
    };
    const Case cases[] = {
        {"https://vistamere.app", "https://vistamere.app/latest.json", "https://vistamere.app/"},
        {"https://vistamere.app/", "https://vistamere.app/latest.json", "https://vistamere.app/"},
        {"https://example.org:8443/downloads/page.html", "https://example.org:8443/latest.json",
         "https://example.org:8443/"},
        {"https://example.org?ref=menu", "https://example.org/latest.json", "https://example.org/"},
        {"https://example.org#top", "https://example.org/latest.json", "https://example.org/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Update::manifestUrl(c.site), c.manifest) << c.site;
        EXPECT_EQ(Update::rootPage(c.site), c.root) << c.site;
    }
    EXPECT_EQ(Update::runningVersion(), PROJECT_VERSION_FOR_TESTS);
}

}  // namespace

namespace {

// The checks run in order: the first that fails decides, whatever else is wrong.
TEST(UpdateCheck, TheFirstFailedCheckDecides) {
    // judge is fed a ready-made Response, so the order of its checks is tested without a network.
    struct Case {
        const char* what;
        UpdateCheck::Response response;
        Expect expect;
    };
    const std::string good = "{\"version\":\"2.0\"}";
    // In the first case tooLarge wins over the write error and the good body, so the leading flag
    // is weighed before the transfer code; a byte-order mark or surrounding whitespace is
    // tolerated, while trailing bytes are not.
    const Case cases[] = {
        {"cut off and timed out", {true, CURLE_WRITE_ERROR, "cut", 200, good}, {std::nullopt, Domain::manifest, CheckError::tooLarge}},
        {"a body past the cap", {false, 0, "", 200, std::string(4096, ' ') + good}, {std::nullopt, Domain::manifest, CheckError::tooLarge}},
        {"a transfer error with a good body", {false, CURLE_RECV_ERROR, "reset", 200, good}, {std::nullopt, Domain::transport, CURLE_RECV_ERROR}},
        {"no response", {false, CURLE_COULDNT_CONNECT, "refused", 0, ""}, {std::nullopt, Domain::transport, CURLE_COULDNT_CONNECT}},
        {"404 with a good body", {false, 0, "", 404, good}, {std::nullopt, Domain::http, 404}},
        {"a byte-order mark", {false, 0, "", 200, "\xEF\xBB\xBF" + good}, {"2.0"}},
        {"surrounding space", {false, 0, "", 200, " \n" + good + "\n"}, {"2.0"}},
        {"trailing garbage", {false, 0, "", 200, good + "x"}, {std::nullopt, Domain::manifest, CheckError::notJson}},
        {"invalid UTF-8", {false, 0, "", 200, "{\"version\":\"2.0\xff\"}"}, {std::nullopt, Domain::manifest, CheckError::notJson}},
        {"an empty version", {false, 0, "", 200, "{\"version\":\"\"}"}, {std::nullopt, Domain::manifest, CheckError::invalidVersion}},
        {"a nested version", {false, 0, "", 200, "{\"app\":{\"version\":\"2.0\"}}"}, {std::nullopt, Domain::manifest, CheckError::noVersion}},
        {"deep nesting", {false, 0, "", 200, std::string(2000, '[') + std::string(2000, ']')}, {std::nullopt, Domain::manifest, CheckError::notObject}},
    };
    // Every case is judged against running version "1.0", so the 2.0 manifests count as newer.
    for (const Case& c : cases) expectResult(UpdateCheck::judge(c.response, "1.0"), c.expect, c.what);
}

}  // namespace
