/*
 * Fetches the update manifest with libcurl and judges the answer. The transfer runs on the curl
 * multi interface so that the owner can interrupt it: the worker publishes its multi handle in
 * `Shared`, the destructor sets `stopping` and wakes that handle, and the worker then returns no
 * response, so no completion runs. `judge` is separate from the transfer, so its order of checks
 * can be tried on a made-up Response. `checked` turns a stop into an undelivered result and any
 * exception into a `failed` error.
 */
#include "Update/UpdateCheck.h"

#include "Background/Background.h"
#include "Update/Version.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

namespace Update {

// Shared by the owner and its worker; the worker's lambda holds its own reference, so it stays
// valid as long as the worker runs.
struct UpdateCheck::Shared {
    std::mutex mutex;
    CURLM* multi = nullptr;  // the running transfer's, so the owner can wake it to stop
    bool stopping = false;
    // Set by `start` with exchange, so two starts cannot both see it clear; it is cleared under
    // `mutex` so the destructor's wait cannot miss the change.
    std::atomic<bool> running{false};
    std::condition_variable finished;  // notified when a check clears `running`
};

namespace {

void globalInit() {
    // curl_global_init runs at most once per process, however many checks or threads call this.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
    std::string body;
    bool tooLarge = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    // Written as a subtraction so no sum can overflow; body.size() never exceeds largestBody,
    // since a chunk is appended only when it fits, so it cannot wrap. Example: 4000 bytes held and
    // a 200-byte chunk: 200 > 95, so the flag is set, and returning 0, fewer bytes than given,
    // makes libcurl end the transfer with a write error.
    if (n > UpdateCheck::largestBody - sink->body.size()) {
        sink->tooLarge = true;
        return 0;  // cuts the transfer off: nothing past the cap is ever read
    }
    sink->body.append(data, n);
    return n;
}

// Every response of a redirect chain starts with its status line; only the last one's body counts.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    // A status line starts a new response, so the body collected so far belongs to an earlier one
    // in the chain and is dropped.
    if (n >= 5 && std::string_view(data, 5) == "HTTP/") sink->body.clear();
    return n;
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

CheckResult failure(CheckError::Code code, std::string reason) {
    return CheckError::own(code, std::move(reason));
}

// Runs the transfer; with `shared`, the owner may stop it, and then nothing is returned.
std::optional<UpdateCheck::Response> transfer(const UpdateCheck::Options& options, UpdateCheck::Shared* shared) {
    globalInit();
    UpdateCheck::Response response;
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    // Reported as a transport failure: judge sees the non-zero transportCode.
    if (!easy || !multi) {
        response.transportCode = CURLE_FAILED_INIT;
        response.transportReason = "no curl handle";
        return response;
    }
    Sink sink;
    char error[CURL_ERROR_SIZE] = {};
    // The same list for the first request and every redirect, so outside tests a redirect can only
    // go to https.
    const char* protocols = options.plainHttpForTests ? "http,https" : "https";
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, options.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, options.maxRedirects);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals, which a background thread must not receive; without it,
    // its name-lookup timeout may raise one.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &sink);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
    // Ignores any proxy set in the environment, so a test's plain-HTTP server is reached directly.
    if (options.plainHttpForTests) curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    curl_multi_add_handle(multi.get(), e);

    if (shared) {
        std::lock_guard lock(shared->mutex);
        // Checked and published under one lock: either the destructor has already asked to stop
        // and nothing is sent, or it will find `multi` and wake it.
        if (shared->stopping) return std::nullopt;
        shared->multi = multi.get();
    }
    auto stopped = [&] {
        if (!shared) return false;
        std::lock_guard lock(shared->mutex);
        return shared->stopping;
    };
    int active = 0;
    CURLMcode status = curl_multi_perform(multi.get(), &active);
    while (status == CURLM_OK && active > 0) {
        // Waits at most a second, so a stop is seen within that time; curl_multi_wakeup from the
        // destructor ends the wait sooner.
        status = curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
        if (stopped()) break;
        if (status == CURLM_OK) status = curl_multi_perform(multi.get(), &active);
    }
    if (shared) {
        std::lock_guard lock(shared->mutex);
        // Unpublished before the handles are freed on return, so the destructor never wakes a
        // handle that no longer exists.
        shared->multi = nullptr;
        if (shared->stopping) {
            curl_multi_remove_handle(multi.get(), e);
            return std::nullopt;
        }
    }

    CURLcode code = CURLE_OK;
    if (status != CURLM_OK) {
        // A multi-interface failure has no CURLcode of its own; it is reported as
        // CURLE_FAILED_INIT with the multi error's text.
        code = CURLE_FAILED_INIT;
        response.transportReason = curl_multi_strerror(status);
    } else {
        int left = 0;
        // Reads every queued message; only the DONE message for this easy handle carries the
        // transfer's result.
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) code = msg->data.result;
    }
    // Taken even after a failure; libcurl leaves it 0 when no response arrived.
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &response.status);
    curl_multi_remove_handle(multi.get(), e);
    response.transportCode = static_cast<int>(code);
    if (code != CURLE_OK && response.transportReason.empty())
        response.transportReason = error[0] ? error : curl_easy_strerror(code);
    response.tooLarge = sink.tooLarge;
    response.body = std::move(sink.body);
    return response;
}

CheckResult checked(const UpdateCheck::Options& options, UpdateCheck::Shared* shared, bool& delivered) {
    // Only a stopped transfer leaves `delivered` false; every other outcome, an exception
    // included, is a result to hand over.
    delivered = true;
    try {
        const auto response = transfer(options, shared);
        if (!response) {
            delivered = false;
            return failure(CheckError::failed, "stopped");
        }
        return UpdateCheck::judge(*response, options.runningVersion);
    } catch (const std::exception& e) {
        return failure(CheckError::failed, e.what());
    } catch (...) {
        return failure(CheckError::failed, "unexpected failure");
    }
}

}  // namespace

CheckResult UpdateCheck::judge(const Response& r, std::string_view running) {
    // Size comes first: a cut-off transfer also ends with a transport error, and this order
    // reports it as tooLarge. The size test also covers a Response built without the flag.
    if (r.tooLarge || r.body.size() > largestBody)
        return failure(CheckError::tooLarge, "the manifest is larger than " + std::to_string(largestBody) + " bytes");
    if (r.transportCode != 0)
        return CheckError{CheckError::Domain::transport, r.transportCode, r.transportReason};
    if (r.status != 200)
        return CheckError{CheckError::Domain::http, static_cast<int>(r.status), "status " + std::to_string(r.status)};
    try {
        // Parsed without exceptions: a malformed body becomes a discarded value, tested next.
        const nlohmann::json doc = nlohmann::json::parse(r.body, nullptr, false);
        if (doc.is_discarded()) return failure(CheckError::notJson, "the manifest is not JSON");
        if (!doc.is_object()) return failure(CheckError::notObject, "the manifest is not a JSON object");
        const auto member = doc.find("version");
        if (member == doc.end()) return failure(CheckError::noVersion, "the manifest has no \"version\"");
        if (!member->is_string()) return failure(CheckError::versionNotString, "\"version\" is not a string");
        const std::string& version = member->get_ref<const std::string&>();
        // Example with running version 1.2: "1.10" passes both tests, "1.2.0" fails as notNewer,
        // and "v1.3" fails here as invalidVersion.
        if (!parts(version)) return failure(CheckError::invalidVersion, "\"" + version + "\" is not a version");
        if (!isNewer(version, running))
            return failure(CheckError::notNewer, version + " is not newer than " + std::string(running));
        return version;
    } catch (const std::exception& e) {
        return failure(CheckError::failed, e.what());
    }
}

CheckResult UpdateCheck::fetch(const Options& options) {
    bool delivered = false;
    // Called without Shared, so nothing can stop this transfer and it always produces a result.
    return checked(options, nullptr, delivered);
}

UpdateCheck::UpdateCheck(Options options) : options_(std::move(options)), shared_(std::make_shared<Shared>()) {
    // Runs curl's global set-up on the constructing thread, before any worker of this object calls
    // libcurl.
    globalInit();
}

UpdateCheck::~UpdateCheck() {
    // Stopping is set under the lock that transfer uses to publish its handle, so the worker
    // either sees it before starting or is woken. The wait also covers `done`, which the worker
    // calls before clearing `running`.
    std::unique_lock lock(shared_->mutex);
    shared_->stopping = true;
    if (shared_->multi) curl_multi_wakeup(shared_->multi);
    shared_->finished.wait(lock, [&] { return !shared_->running.load(); });
}

bool UpdateCheck::start(Completion done) {
    // exchange sets the flag and gives its old value: true means a check is still running.
    if (shared_->running.exchange(true)) return false;
    // The lambda copies the options and holds its own reference to Shared, so the worker reads
    // nothing from this object.
    background::run([options = options_, shared = shared_, done = std::move(done)] {
        bool delivered = false;
        CheckResult result = checked(options, shared.get(), delivered);
        if (delivered && done) done(std::move(result));
        {
            std::lock_guard lock(shared->mutex);
            // Cleared under the mutex so the destructor cannot test its predicate between this
            // store and the notification and then sleep with no wakeup left.
            shared->running = false;
        }
        shared->finished.notify_all();
    });
    return true;
}

namespace {

struct Delivery {
    std::weak_ptr<UpdateCheck::Shared> owner;
    UpdateCheck::Completion done;
    CheckResult result;
};

}  // namespace

bool UpdateCheck::start(GMainContext* context, Completion done) {
    // Only a weak reference goes to the worker; the delivery finds out at the last moment whether
    // the owner still exists.
    std::weak_ptr<Shared> owner = shared_;
    // Held until the completion has been handed over, or dropped with it when nothing starts.
    std::shared_ptr<GMainContext> target(context ? g_main_context_ref(context) : nullptr,
                                         [](GMainContext* c) { if (c) g_main_context_unref(c); });
    return start([target, owner, done = std::move(done)](CheckResult result) mutable {
        // Heap-held because it crosses threads; the destroy notify given to
        // g_main_context_invoke_full deletes it once GLib is done with it.
        auto* delivery = new Delivery{owner, std::move(done), std::move(result)};
        // With a null `target`, GLib uses the default main context; if the calling thread owns the
        // context the callback runs at once, otherwise it is queued there.
        g_main_context_invoke_full(
            target.get(), G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* d = static_cast<Delivery*>(data);
                // The owner lives on this thread, so once it is found here it stays while `done` runs.
                const auto shared = d->owner.lock();
                bool live = false;
                // `stopping` is read as well as the weak pointer: the destructor sets it before it
                // waits, while Shared itself still exists in the worker's copy.
                if (shared) {
                    std::lock_guard lock(shared->mutex);
                    live = !shared->stopping;
                }
                if (live && d->done) d->done(std::move(d->result));
                return G_SOURCE_REMOVE;
            },
            delivery, [](gpointer data) { delete static_cast<Delivery*>(data); });
    });
}

}  // namespace Update
