/*
 * Runs blocking GET requests on libcurl's multi interface without a thread of its own: a transfer
 * advances only while the caller is inside https_get or read. A request sets up the handles,
 * follows redirects one hop at a time under a single deadline, and returns once the final headers
 * are in. While pump runs, libcurl's callbacks record headers and fill the body buffer; read
 * drains that buffer and pumps again when it is empty. A full buffer pauses the transfer until the
 * reader has caught up.
 */
#include "platform/linux/network/curl_network.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

#include "support/network_module.hpp"
#include "support/text_rules.hpp"

namespace qel::platform::network {

using namespace support;

namespace {

using Clock = std::chrono::steady_clock;

// Body bytes received beyond this are left with libcurl (the transfer pauses) until the reader takes some.
constexpr std::size_t pause_threshold = 256 * 1024;
// libcurl's receive buffer: larger than its 16 KiB default, which costs throughput on fast links.
constexpr long receive_buffer_bytes = 128 * 1024;
// The longest single wait for socket activity; the deadline is checked between waits.
constexpr int poll_slice_ms = 200;

// The static's initialiser runs once even when several threads arrive together, and its answer,
// failure included, holds for the rest of the process. A libcurl built without TLS counts as a
// failure.
bool global_init_ok() {
    static const bool ok = [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return false;
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        return info != nullptr && (info->features & CURL_VERSION_SSL) != 0;
    }();
    return ok;
}

HttpsError error(HttpsErrorKind kind, std::string message) { return HttpsError{kind, std::move(message)}; }

// Header lines arrive with their line ending, so the back is also stripped of CR and LF: "
// /next\r\n" becomes "/next".
std::string_view trim_spaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// Keeps the value at 1 or more, because libcurl does not take a timeout of 0 as "at once" but as
// no limit or its default.
long clamp_ms(std::chrono::milliseconds value) {
    return static_cast<long>(std::max<std::chrono::milliseconds::rep>(1, value.count()));
}

}  // namespace

// One request with its hops: the libcurl handles, the headers seen for the current hop and the body bytes not
// yet read. It lives on the heap, since libcurl's callbacks hold its address.
struct CurlTransfer final : HttpsTransfer {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* request_headers = nullptr;
    curl_slist* connect_to = nullptr;
    // True while the easy handle is in the multi handle; detach relies on it.
    bool attached = false;

    // Set once per request and shared by all hops and by the reading of the body.
    Clock::time_point deadline;
    Url url;

    // The current hop.
    bool headers_done = false;
    // The hop has ended, well or badly; only then does result mean anything. Unread bytes may
    // still be in body.
    bool finished = false;
    CURLcode result = CURLE_OK;
    std::optional<std::string> location;
    bool paused = false;

    // The bytes from body_pos to the end are the unread ones; body_pos never passes body.size().
    std::string body;
    std::size_t body_pos = 0;

    CurlTransfer() = default;
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;
    // The easy handle leaves the multi handle before either is freed. The lists go last, since
    // libcurl keeps pointers to them instead of copies.
    ~CurlTransfer() override {
        detach();
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
        curl_slist_free_all(request_headers);
        curl_slist_free_all(connect_to);
    }

    // An easy handle must be out of the multi handle before it can be added again for the next
    // hop. The flag makes a second call do nothing.
    void detach() {
        if (attached) curl_multi_remove_handle(multi, easy);
        attached = false;
    }

    // Must run before the handle is added again: a headers_done left over from a redirect would
    // end the next hop's wait at once. The address, deadline and handles stay.
    void start_hop() {
        headers_done = false;
        finished = false;
        result = CURLE_OK;
        location.reset();
        paused = false;
        body.clear();
        body_pos = 0;
    }

    // Negative once the deadline has passed. Fractions are cut off, so 0.4 ms left gives 0, which
    // request treats as passed.
    std::chrono::milliseconds remaining() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    }

    // Called by libcurl with one complete header line at a time. For a 103 followed by a 302, the
    // 103's blank line leaves headers_done false, the 302's status line drops any location seen so
    // far, and the 302's blank line ends the wait. Returning anything but the full size would
    // abort the transfer.
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self_pointer) {
        auto& self = *static_cast<CurlTransfer*>(self_pointer);
        const std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            self.location.reset();  // a new response (after an interim one) starts its own headers
        } else if (line == "\r\n" || line == "\n") {
            long code = 0;
            curl_easy_getinfo(self.easy, CURLINFO_RESPONSE_CODE, &code);
            if (code >= 200) self.headers_done = true;  // interim 1xx responses are passed over
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            if (equals_ascii_ignoring_case(line.substr(0, colon), "location")) {
                self.location = std::string(trim_spaces(line.substr(colon + 1)));
            }
        }
        return size * count;
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self_pointer) {
        auto& self = *static_cast<CurlTransfer*>(self_pointer);
        // Only unread bytes count, and the test comes before the append: with 262,143 unread the
        // whole chunk is still added, with 262,144 the transfer pauses. The buffer can thus pass
        // the threshold by less than one chunk.
        if (self.body.size() - self.body_pos >= pause_threshold) {
            self.paused = true;
            return CURL_WRITEFUNC_PAUSE;  // libcurl keeps this chunk and hands it over again on resume
        }
        self.body.append(data, size * count);
        return size * count;
    }

    // Lets libcurl work for at most one slice of time; records the end of the hop when it comes.
    void pump() {
        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        // The result is copied out at once, because the message does not outlive the handle's
        // removal from the multi handle.
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                finished = true;
                result = message->data.result;
            }
        }
        if (finished) return;
        // Tested after the messages, so a transfer that completed in this very call counts as
        // complete even if the deadline has just gone by.
        if (Clock::now() >= deadline) {
            // libcurl keeps the same deadline; this only guards against a wait it does not notice.
            finished = true;
            result = CURLE_OPERATION_TIMEDOUT;
            return;
        }
        if (paused) return;  // nothing to wait for until the reader takes bytes
        // With 50 ms left the wait is 50 ms, not 200; with less than 1 ms left it is 1 ms.
        const long wait = std::min<long>(poll_slice_ms, clamp_ms(remaining()));
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait), nullptr);
    }

    // Call only when result is not CURLE_OK; both callers test that first. Timeouts keep their own
    // kind, and other codes become transfer errors.
    HttpsError failure() const {
        if (result == CURLE_OPERATION_TIMEDOUT) return error(HttpsErrorKind::timed_out, curl_easy_strerror(result));
        return error(HttpsErrorKind::transfer, curl_easy_strerror(result));
    }

    int status() const override {
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        return static_cast<int>(code);
    }

    const Url& final_url() const override { return url; }

    std::optional<std::uint64_t> content_length() const override {
        curl_off_t length = -1;
        // libcurl reports -1 when the length is unknown, which keeps that case apart from a body
        // of 0 bytes.
        if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
            return std::nullopt;
        return static_cast<std::uint64_t>(length);
    }

    HttpsResult<std::size_t> read(std::span<char> buffer) override {
        try {
            return read_body(buffer);
        } catch (...) {
            return std::unexpected(error(HttpsErrorKind::transfer, "the body could not be kept"));
        }
    }

    // Blocks until bytes are buffered or the hop has ended; 0 means the end of the body. Buffered
    // bytes go out before an error: if the connection breaks after 1,000 bytes, those are read
    // first and the failure comes with the next call.
    HttpsResult<std::size_t> read_body(std::span<char> buffer) {
        while (body_pos == body.size()) {
            body.clear();
            body_pos = 0;
            if (finished) {
                if (result != CURLE_OK) return std::unexpected(failure());
                return 0;
            }
            if (paused) {
                // Cleared before the call, since on_body may run inside curl_easy_pause and set it
                // again; clearing it afterwards would lose that second pause. The loop then looks
                // at the buffer before it pumps.
                paused = false;
                curl_easy_pause(easy, CURLPAUSE_CONT);  // may hand the kept chunk over at once
                continue;
            }
            pump();
        }
        // With 10 unread bytes and a buffer of 4, three calls give 4, 4 and 2.
        const std::size_t count = std::min(buffer.size(), body.size() - body_pos);
        std::memcpy(buffer.data(), body.data() + body_pos, count);
        body_pos += count;
        return count;
    }
};

class CurlNetwork final : public NetworkModule {
public:
    bool https_available() override { return global_init_ok(); }
    HttpsResult<std::unique_ptr<HttpsTransfer>> https_get(const HttpsClientOptions& options, std::string_view address,
                                                          const HttpHeaders& headers) override {
        // Preparing a request allocates and may throw; the caller gets an error value instead, and
        // the half-built transfer is freed on the way out.
        try {
            return request(options, address, headers);
        } catch (...) {
            return std::unexpected(error(HttpsErrorKind::setup, "the request could not be prepared"));
        }
    }

private:
    static HttpsResult<std::unique_ptr<HttpsTransfer>> request(const HttpsClientOptions& options,
                                                               std::string_view address, const HttpHeaders& headers);
};

// Each early return frees whatever has been set up so far through the transfer's destructor.
HttpsResult<std::unique_ptr<HttpsTransfer>> CurlNetwork::request(const HttpsClientOptions& options,
                                                                std::string_view address, const HttpHeaders& headers) {
    if (!global_init_ok()) return std::unexpected(error(HttpsErrorKind::setup, "libcurl with TLS is unavailable"));
    auto transfer = std::make_unique<CurlTransfer>();
    transfer->deadline = Clock::now() + options.total_timeout;
    const char* scheme = options.plain_http ? "http" : "https";
    auto first = parse_url(address);
    if (!first || first->scheme != scheme) {
        return std::unexpected(error(HttpsErrorKind::setup, "not an address of the client's scheme"));
    }
    transfer->url = std::move(*first);

    transfer->multi = curl_multi_init();
    transfer->easy = curl_easy_init();
    if (!transfer->multi || !transfer->easy) return std::unexpected(error(HttpsErrorKind::setup, "libcurl handle"));
    for (const auto& [name, value] : headers) {
        const std::string line = name + ": " + value;
        // On failure the append returns null and leaves the old list intact, so the member is
        // replaced only after the test and the old list is still freed.
        curl_slist* grown = curl_slist_append(transfer->request_headers, line.c_str());
        if (!grown) return std::unexpected(error(HttpsErrorKind::setup, "header list"));
        transfer->request_headers = grown;
    }
    for (const auto& entry : options.connect_to) {
        curl_slist* grown = curl_slist_append(transfer->connect_to, entry.c_str());
        if (!grown) return std::unexpected(error(HttpsErrorKind::setup, "connect-to list"));
        transfer->connect_to = grown;
    }

    CURL* easy = transfer->easy;
    bool ok = true;
    // After the first refusal the remaining options are skipped, so one test of ok covers the
    // whole group. Numbers are passed as long because curl_easy_setopt is variadic and does not
    // convert them.
    const auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK; };
    set(CURLOPT_PROTOCOLS_STR, scheme);
    set(CURLOPT_REDIR_PROTOCOLS_STR, scheme);
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_BUFFERSIZE, receive_buffer_bytes);
    set(CURLOPT_HTTPGET, 1L);
    // A proxy's answer to CONNECT must not pass for the server's headers.
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_HEADERFUNCTION, &CurlTransfer::on_header);
    set(CURLOPT_HEADERDATA, static_cast<void*>(transfer.get()));
    set(CURLOPT_WRITEFUNCTION, &CurlTransfer::on_body);
    set(CURLOPT_WRITEDATA, static_cast<void*>(transfer.get()));
    if (transfer->request_headers) set(CURLOPT_HTTPHEADER, transfer->request_headers);
    if (options.ca_file) set(CURLOPT_CAINFO, options.ca_file->c_str());
    if (transfer->connect_to) {
        set(CURLOPT_CONNECT_TO, transfer->connect_to);
        set(CURLOPT_PROXY, "");
    }
    if (!ok) return std::unexpected(error(HttpsErrorKind::setup, "libcurl option refused"));

    std::vector<Url> visited;
    while (true) {
        transfer->start_hop();
        // Each hop gets only what is left: with 30 s in total and 4 s spent on a redirect, the
        // next hop has 26 s, and a connect timeout of 60 s is cut to 26 s.
        const auto remaining = transfer->remaining();
        if (remaining.count() <= 0) return std::unexpected(error(HttpsErrorKind::timed_out, "deadline passed"));
        const std::string href = transfer->url.href();
        set(CURLOPT_URL, href.c_str());
        set(CURLOPT_TIMEOUT_MS, clamp_ms(remaining));
        if (options.connect_timeout) set(CURLOPT_CONNECTTIMEOUT_MS, clamp_ms(std::min(*options.connect_timeout, remaining)));
        if (!ok) return std::unexpected(error(HttpsErrorKind::setup, "libcurl option refused"));
        if (curl_multi_add_handle(transfer->multi, easy) != CURLM_OK)
            return std::unexpected(error(HttpsErrorKind::setup, "libcurl multi handle"));
        transfer->attached = true;

        while (!transfer->headers_done && !transfer->finished) transfer->pump();
        // A hop that failed after its headers is no error here; its result is kept and read
        // reports it.
        if (!transfer->headers_done) {
            if (transfer->result == CURLE_OK) return std::unexpected(error(HttpsErrorKind::transfer, "no response"));
            return std::unexpected(transfer->failure());
        }

        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        // The response is final without a policy, with a status that is no redirect, or with a
        // redirect that names no location.
        if (!options.redirect_policy || !is_redirect_status(static_cast<int>(code)) || !transfer->location) break;
        // A target that does not parse cannot be followed: the redirect is answered as it stands.
        auto next = parse_url(*transfer->location, transfer->url);
        if (!next) break;
        // Added before the policy is asked, so going from A to B to C the policy judges C with A
        // and B in the list.
        visited.push_back(transfer->url);
        if (auto decision = (*options.redirect_policy)(*next, visited); !decision) {
            return std::unexpected(error(HttpsErrorKind::refused_redirect, decision.error()));
        }
        // The redirect's own body is not wanted; dropping the hop closes its connection.
        transfer->detach();
        // Replaced only after the policy has agreed, so final_url names the address whose response
        // the transfer holds.
        transfer->url = std::move(*next);
    }
    // The transfer may still be running, with the first part of the body already buffered; the
    // caller's reads carry it on.
    return std::unique_ptr<HttpsTransfer>(std::move(transfer));
}

NetworkModule& curl_network() {
    static CurlNetwork network;
    return network;
}

}  // namespace qel::platform::network
