/*
 * Answers time-stamp queries over plain HTTP from a background thread. The route decides which
 * time is stamped, the present or the seconds in the path, and both routes share one way into
 * `State::respond`, which sets up a new OpenSSL context per query. The constructor loads the
 * certificate and key, adds the routes, binds the port and starts the thread last; a step that
 * fails leaves its reason in `error` and no thread running.
 */
#include "common/timestamp_responder.hpp"
#include "common/signature_fixtures.hpp"

#include <mutex>
#include <optional>
#include <thread>

#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

namespace qel::test {
namespace {

// Any policy will do: the check does not look at it, but a token must name one.
constexpr const char* tsa_policy_oid = "1.3.6.1.4.1.55555.1.1";

template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, platform::authenticode::OpenSslDeleter<T, Free>>;

// OpenSSL calls this while it builds a token and passes back the pointer registered with it, here
// the wanted time; 1 reports success.
int fixed_time(TS_RESP_CTX*, void* data, long* sec, long* usec) {
    *sec = static_cast<long>(*static_cast<const std::time_t*>(data));
    *usec = 0;
    return 1;
}

}  // namespace

struct TimestampResponder::State {
    X509Ptr certificate;
    KeyPtr key;
    httplib::Server server;
    std::thread thread;
    // The HTTP library serves requests on several threads; this lets one at a time use the shared
    // certificate and key.
    std::mutex signing;
    int port = 0;
    std::string error;

    // The DER TimeStampResp for `query`, stamped at `at`; nothing when the library fails.
    std::optional<std::string> respond(const std::string& query, std::time_t at) {
        const std::lock_guard lock(signing);
        Owned<TS_RESP_CTX, TS_RESP_CTX_free> ctx(TS_RESP_CTX_new());
        // The 1 accepts the dotted number form only, with no lookup of names.
        Owned<ASN1_OBJECT, ASN1_OBJECT_free> policy(OBJ_txt2obj(tsa_policy_oid, 1));
        if (!ctx || !policy) return std::nullopt;
        if (TS_RESP_CTX_set_signer_cert(ctx.get(), certificate.get()) != 1 ||
            TS_RESP_CTX_set_signer_key(ctx.get(), key.get()) != 1 ||
            TS_RESP_CTX_set_signer_digest(ctx.get(), EVP_sha256()) != 1 ||
            TS_RESP_CTX_set_def_policy(ctx.get(), policy.get()) != 1) {
            return std::nullopt;
        }
        // A query names the digest its message was hashed with, and OpenSSL refuses those not
        // added here.
        for (const EVP_MD* md : {EVP_sha1(), EVP_sha256(), EVP_sha384(), EVP_sha512()}) {
            if (TS_RESP_CTX_add_md(ctx.get(), md) != 1) return std::nullopt;
        }
        // The address of the parameter is enough, as the callback runs only inside this call of
        // `respond`.
        TS_RESP_CTX_set_time_cb(ctx.get(), fixed_time, &at);

        Owned<BIO, BIO_free_all> in(BIO_new_mem_buf(query.data(), static_cast<int>(query.size())));
        if (!in) return std::nullopt;
        Owned<TS_RESP, TS_RESP_free> response(TS_RESP_create_response(ctx.get(), in.get()));
        if (!response) return std::nullopt;
        // A null pointer makes the encoder allocate the buffer itself, so it has to be released
        // with OPENSSL_free once copied.
        unsigned char* der = nullptr;
        const int length = i2d_TS_RESP(response.get(), &der);
        if (length <= 0) return std::nullopt;
        std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
        OPENSSL_free(der);
        return out;
    }
};

TimestampResponder::TimestampResponder(const std::filesystem::path& certificate, const std::filesystem::path& key)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.certificate = load_pem_certificate(certificate);
    s.key = load_pem_key(key);
    if (!s.certificate || !s.key) {
        s.error = "cannot load the time-stamp authority's certificate or key";
        return;
    }
    // The reference stays good for the routes because the state lives on the heap and the
    // destructor joins the thread before releasing it.
    const auto answer = [&s](httplib::Response& res, const std::string& query, std::time_t at) {
        const auto reply = s.respond(query, at);
        if (!reply) {
            res.status = 500;
            return;
        }
        res.set_content(*reply, "application/timestamp-reply");
    };
    s.server.Post("/now", [answer](const httplib::Request& req, httplib::Response& res) {
        answer(res, req.body, std::time(nullptr));
    });
    // At most 12 digits match, so the conversion cannot overflow; a negative time finds no route.
    s.server.Post(R"(/at/(\d{1,12}))", [answer](const httplib::Request& req, httplib::Response& res) {
        answer(res, req.body, static_cast<std::time_t>(std::stoll(req.matches[1].str())));
    });
    // Binding here rather than in the thread means the port is known when the constructor returns.
    s.port = s.server.bind_to_any_port("127.0.0.1");
    if (s.port <= 0) {
        s.error = "the time-stamp responder cannot listen on 127.0.0.1";
        return;
    }
    s.thread = std::thread([&s] { s.server.listen_after_bind(); });
}

TimestampResponder::~TimestampResponder() {
    state_->server.stop();
    // No thread exists when the constructor gave up early.
    if (state_->thread.joinable()) state_->thread.join();
}

const std::string& TimestampResponder::error() const { return state_->error; }

std::string TimestampResponder::base_url() const {
    return "http://127.0.0.1:" + std::to_string(state_->port) + "/";
}

std::string TimestampResponder::url_now() const { return base_url() + "now"; }

std::string TimestampResponder::url_at(std::time_t at) const { return base_url() + "at/" + std::to_string(at); }

}  // namespace qel::test
