/*
 * Runs an HTTPS server on the loopback address with one thread that accepts and one worker per
 * connection. `test_tls` makes the certificates once, and each server loads one of the two pairs
 * into its own context. A worker reads a request head, records it, asks the handler for a reply
 * and sends it with the cut-off or stall it demands. `mutex` guards the lists of workers,
 * connections and requests, while a byte in the stop pipe wakes the waiting threads. Shutdown
 * joins the acceptor before the workers, so that no worker is added behind its back.
 */
#include "common/tls_test_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <array>
#include <atomic>
#include <fstream>
#include <iterator>
#include <optional>
#include <mutex>
#include <thread>

#include "common/signature_fixtures.hpp"

namespace qel::test {

namespace {

// Builds a root and a server certificate signed by it, in `folder`, named by `stem`.
bool make_pki(const std::filesystem::path& folder, const std::string& stem, const std::filesystem::path& log) {
    std::string names;
    for (const auto& name : test_tls_names) names += "DNS:" + name + ",";
    names += "IP:127.0.0.1";
    {
        // The inner block closes the file before openssl reads it.
        std::ofstream ext(folder / (stem + ".ext"));
        ext << "subjectAltName=" << names << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
            << "keyUsage=critical,digitalSignature\n";
    }
    const std::string dir = shell_quote(folder.string());
    const std::string curve = "-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";
    // The steps are chained with &&, so the first failure decides the exit status. They make a
    // self-signed root, then a key and request for the server, then the certificate signed by that
    // root. After the `cd`, bare file names suffice.
    const std::string script =
        "cd " + dir + " && timeout 60 openssl req -x509 " + curve + " -keyout " + stem + "-root.key -out " + stem +
        "-root.pem -days 3 -subj '/CN=Qel Test Root " + stem +
        "' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign" +
        " && timeout 60 openssl req " + curve + " -keyout " + stem + ".key -out " + stem +
        ".csr -subj /CN=www.roblox.com" + " && timeout 60 openssl x509 -req -in " + stem + ".csr -CA " + stem +
        "-root.pem -CAkey " + stem + "-root.key -CAcreateserial -days 2 -extfile " + stem + ".ext -out " + stem +
        ".pem";
    return run_logged(script, log) == 0;
}

// Waits without limit until `fd` has something to report; false when `stop_fd` has, or when poll
// fails. The stop side is checked first, so it wins even if data is waiting as well. A hang-up or
// error on `fd` also gives true and is left for the next read or accept to discover.
bool wait_readable(int fd, int stop_fd) {
    std::array<pollfd, 2> fds{{{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}}};
    while (true) {
        const int ready = ::poll(fds.data(), fds.size(), -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return false;
        if (fds[1].revents != 0) return false;
        return fds[0].revents != 0;
    }
}

std::string lower(std::string text) {
    // tolower is undefined for negative values other than EOF, hence the detour through unsigned
    // char.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Splits a head that was cut before its blank line, so the last header has no line end. "GET /a
// HTTP/1.1\r\nHost: x" gives the method "GET", the target "/a" and the header "host" with the
// value "x".
TlsRequest parse_request(std::string_view head) {
    TlsRequest request;
    std::size_t line_end = head.find("\r\n");
    const std::string_view first = head.substr(0, line_end);
    const std::size_t space1 = first.find(' ');
    const std::size_t space2 = first.find(' ', space1 + 1);
    request.method = std::string(first.substr(0, space1));
    request.target = std::string(first.substr(space1 + 1, space2 - space1 - 1));
    while (line_end != std::string_view::npos) {
        const std::size_t start = line_end + 2;
        line_end = head.find("\r\n", start);
        // On the last line `line_end` is npos; the length is then far too large and substr trims
        // it to the rest of the head.
        const std::string_view line = head.substr(start, line_end - start);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        // A header that is sent twice keeps its last value.
        request.headers[lower(std::string(line.substr(0, colon)))] = std::string(value);
    }
    return request;
}

}  // namespace

namespace {

std::optional<std::string> read_whole(const std::filesystem::path& path) {
    // Nothing means the file could not be opened; an empty file gives an empty string.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes as a file without a name on any disk, held open for the rest of the run; its /proc path, or nothing.
std::optional<std::filesystem::path> in_memory_file(const char* name, const std::string& bytes) {
    // The descriptor is left open on success, because closing it would free the bytes and break
    // the returned path. Close-on-exec is no obstacle to child processes, which open that path
    // instead of inheriting the descriptor.
    const int fd = ::memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // A short write counts as a failure too, since half a certificate is of no use.
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        ::close(fd);
        return std::nullopt;
    }
    // By the pid rather than "self", so that a program this one starts reads the same file.
    return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd);
}

TestTls make_test_tls() {
    TestTls made;
    std::string pattern = (std::filesystem::temp_directory_path() / "qel-tls-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        made.error = "cannot create a temporary folder";
        return made;
    }
    const std::filesystem::path folder = pattern;
    made.made_in = folder;
    // Removes the folder on every way out of the function from here on. It refers to `folder`,
    // which is declared earlier and therefore outlives it.
    struct RemoveFolder {
        const std::filesystem::path& folder;
        ~RemoveFolder() {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } remove_folder{folder};

    const auto log = folder / "openssl.log";
    if (!make_pki(folder, "trusted", log) || !make_pki(folder, "untrusted", log)) {
        // The log is copied into the message now, as the folder is gone once this function
        // returns.
        made.error = "openssl failed: " + read_whole(log).value_or("(no log)");
        return made;
    }
    const auto root = read_whole(folder / "trusted-root.pem");
    const auto cert = read_whole(folder / "trusted.pem");
    const auto key = read_whole(folder / "trusted.key");
    const auto untrusted_cert = read_whole(folder / "untrusted.pem");
    const auto untrusted_key = read_whole(folder / "untrusted.key");
    if (!root || !cert || !key || !untrusted_cert || !untrusted_key) {
        made.error = "cannot read the certificates";
        return made;
    }
    const auto ca_file = in_memory_file("qel-test-ca", *root);
    if (!ca_file) {
        made.error = "cannot hold the test root in memory";
        return made;
    }
    made.ca_file = *ca_file;
    made.cert_pem = *cert;
    made.key_pem = *key;
    made.untrusted_cert_pem = *untrusted_cert;
    made.untrusted_key_pem = *untrusted_key;
    return made;
}

// The server's certificate and key from PEM text into the context; false on any failure.
bool use_certificate(SSL_CTX* ctx, const std::string& cert_pem, const std::string& key_pem) {
    // These BIOs read straight from the strings without copying, so the strings must outlive them.
    BIO* cert_bio = BIO_new_mem_buf(cert_pem.data(), static_cast<int>(cert_pem.size()));
    BIO* key_bio = BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size()));
    X509* cert = cert_bio ? PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr) : nullptr;
    EVP_PKEY* key = key_bio ? PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr) : nullptr;
    // The certificate goes in first, so that OpenSSL can refuse a key that does not belong to it.
    // The context takes references of its own, which is why both objects are released below in
    // either case.
    const bool used = cert && key && SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1;
    EVP_PKEY_free(key);
    X509_free(cert);
    BIO_free(key_bio);
    BIO_free(cert_bio);
    return used;
}

}  // namespace

const TestTls& test_tls() {
    // Initialised once even if several threads come here together. A failure is kept as well:
    // later calls get the same `error` and no new attempt.
    static const TestTls tls = make_test_tls();
    return tls;
}

// With a length, 200 and "hi" give the head "HTTP/1.1 200 Status\r\nContent-Length: 2\r\n\r\n".
// Without one, the "Connection: close" line tells the client to read until the end, and
// `send_reply` finds the same line and closes.
TlsReply http_reply(int status, std::string body, const std::vector<std::string>& headers, bool with_length) {
    TlsReply reply;
    reply.head = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
    for (const auto& header : headers) reply.head += header + "\r\n";
    if (with_length) reply.head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    else reply.head += "Connection: close\r\n";
    reply.head += "\r\n";
    reply.body = std::move(body);
    return reply;
}

struct TlsTestServer::State {
    Handler handler;
    SSL_CTX* ctx = nullptr;
    int listen_fd = -1;
    // Read end, then write end; -1 until the constructor gets as far as making the pipe.
    std::array<int, 2> stop_pipe{-1, -1};
    std::uint16_t port = 0;
    std::string error;
    std::thread acceptor;

    // Guards the three lists below; the fields above are set before the acceptor starts.
    mutable std::mutex mutex;
    std::vector<std::thread> workers;
    // Descriptors still open, for the destructor to shut down; each worker takes its own off the
    // list.
    std::vector<int> connections;
    std::vector<TlsRequest> requests;

    void accept_loop() {
        while (wait_readable(listen_fd, stop_pipe[0])) {
            const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // The lock covers both steps, and the descriptor is listed before its worker exists,
            // so the worker cannot try to remove it too early.
            std::lock_guard lock(mutex);
            connections.push_back(fd);
            workers.emplace_back([this, fd] { serve(fd); });
        }
    }

    // Sends the reply; false when the connection must end now (dropped, stalled or closing).
    bool send_reply(SSL* ssl, int fd, const TlsReply& reply) {
        // The head is sent outside the count, since `drop_after` is about body bytes.
        if (!reply.head.empty() && SSL_write(ssl, reply.head.data(), static_cast<int>(reply.head.size())) <= 0)
            return false;
        std::uint64_t sent = 0;
        // Sends one piece, cut to what `drop_after` still allows, and returns false once that
        // limit is reached or a write fails. With a limit of 10, a body of 4 bytes and 100
        // generated ones, the body goes out whole and the filler is cut to 6.
        const auto send = [&](const char* data, std::size_t size) {
            if (reply.drop_after && sent + size > *reply.drop_after) size = static_cast<std::size_t>(*reply.drop_after - sent);
            if (size > 0 && SSL_write(ssl, data, static_cast<int>(size)) <= 0) return false;
            sent += size;
            return !(reply.drop_after && sent >= *reply.drop_after);
        };
        bool going = reply.body.empty() || send(reply.body.data(), reply.body.size());
        static const std::array<char, 65536> filler = [] {
            std::array<char, 65536> bytes{};
            for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 23);
            return bytes;
        }();
        std::uint64_t left = reply.generated_bytes;
        // The two letters count towards the total: 100000 generated bytes are sent as 2, 65536 and
        // 34462.
        if (going && left > 0 && reply.body.empty()) {
            going = send("MZ", static_cast<std::size_t>(std::min<std::uint64_t>(2, left)));
            left -= std::min<std::uint64_t>(2, left);
        }
        while (going && left > 0) {
            const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(filler.size(), left));
            going = send(filler.data(), chunk);
            left -= chunk;
        }
        // Checked even when nothing was sent, so a limit of 0 with an empty body drops the
        // connection right after the head.
        if (reply.drop_after && sent >= *reply.drop_after) return false;  // closed without a TLS close
        if (!going) return false;
        if (reply.stall) {
            // Both places hold the stop pipe, so this wakes only when the server stops, whatever
            // the client does meanwhile.
            wait_readable(stop_pipe[0], stop_pipe[0]);
            return false;
        }
        // Searches the whole head for this exact spelling, so a handler that writes its own head
        // can ask for a close too. The TLS close tells the client that the body ended on purpose.
        if (reply.head.find("Connection: close") != std::string::npos) {
            SSL_shutdown(ssl);
            return false;
        }
        (void)fd;
        return true;
    }

    // Body of a worker thread: handshake, then request after request on the same connection until
    // the peer leaves, the server stops or `send_reply` says to end. A failed handshake goes
    // straight to the cleanup.
    void serve(int fd) {
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            const char* sni = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
            std::string pending;
            std::array<char, 16384> buffer{};
            bool open = true;
            while (open) {
                std::size_t end;
                while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
                    // Bytes that OpenSSL has already decrypted no longer make the socket readable,
                    // so waiting for it would hang; they are taken first.
                    if (SSL_pending(ssl) == 0 && !wait_readable(fd, stop_pipe[0])) {
                        open = false;
                        break;
                    }
                    const int got = SSL_read(ssl, buffer.data(), static_cast<int>(buffer.size()));
                    if (got <= 0) {
                        open = false;
                        break;
                    }
                    pending.append(buffer.data(), static_cast<std::size_t>(got));
                }
                if (!open) break;
                TlsRequest request = parse_request(std::string_view(pending).substr(0, end));
                // The 4 is the length of the blank-line mark. What remains is taken as the start
                // of the next request.
                pending.erase(0, end + 4);
                request.server_name = sni ? sni : "";
                {
                    std::lock_guard lock(mutex);
                    requests.push_back(request);
                }
                // The request is on record before the reply goes out, so a client that has its
                // answer can count on finding it in `requests()`. The handler runs without the
                // lock, and with several connections it may run on several threads at once.
                open = send_reply(ssl, fd, handler(request));
            }
        }
        SSL_free(ssl);
        // Unlisting and closing happen under one lock. Otherwise the destructor could shut down a
        // number that the system has meanwhile given to another file.
        std::lock_guard lock(mutex);
        connections.erase(std::remove(connections.begin(), connections.end(), fd), connections.end());
        ::close(fd);
    }
};

// Goes step by step and returns at the first failure with the reason in `error`; the destructor
// copes with whatever was made until then.
TlsTestServer::TlsTestServer(Handler handler, bool untrusted_certificate) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.handler = std::move(handler);
    ::signal(SIGPIPE, SIG_IGN);  // a client that goes away must not end the test program
    const TestTls& tls = test_tls();
    if (!tls.error.empty()) {
        s.error = tls.error;
        return;
    }
    s.ctx = SSL_CTX_new(TLS_server_method());
    if (!s.ctx || !use_certificate(s.ctx, untrusted_certificate ? tls.untrusted_cert_pem : tls.cert_pem,
                                   untrusted_certificate ? tls.untrusted_key_pem : tls.key_pem)) {
        s.error = "cannot load the server certificate";
        return;
    }
    s.listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one, and getsockname below writes it back into
    // `address`.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (s.listen_fd < 0 || ::bind(s.listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(s.listen_fd, 64) != 0 ||
        ::getsockname(s.listen_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(s.stop_pipe.data(), O_CLOEXEC) != 0) {
        s.error = "cannot listen on 127.0.0.1";
        return;
    }
    s.port = ntohs(address.sin_port);
    // Started last, because the thread uses the listening socket, the pipe and the context at
    // once.
    s.acceptor = std::thread([&s] { s.accept_loop(); });
}

TlsTestServer::~TlsTestServer() {
    State& s = *state_;
    // The byte is never read, so the pipe stays readable for the acceptor and for each waiting
    // worker.
    if (s.stop_pipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const auto wrote = ::write(s.stop_pipe[1], &byte, 1);
    }
    if (s.acceptor.joinable()) s.acceptor.join();
    std::vector<std::thread> workers;
    {
        // The threads are moved out under the lock but joined after it, since a worker needs the
        // same lock to finish and would otherwise deadlock with this one.
        std::lock_guard lock(s.mutex);
        for (int fd : s.connections) ::shutdown(fd, SHUT_RDWR);  // unblocks reads and writes in progress
        workers.swap(s.workers);
    }
    for (auto& worker : workers) worker.join();
    // Descriptors and context go last, when no thread can use them any more.
    if (s.listen_fd >= 0) ::close(s.listen_fd);
    for (int fd : s.stop_pipe) {
        if (fd >= 0) ::close(fd);
    }
    if (s.ctx) SSL_CTX_free(s.ctx);
}

bool TlsTestServer::ok() const { return state_->error.empty(); }
const std::string& TlsTestServer::error() const { return state_->error; }
std::uint16_t TlsTestServer::port() const { return state_->port; }
std::string TlsTestServer::connect_to_all() const { return "::127.0.0.1:" + std::to_string(state_->port); }

std::vector<TlsRequest> TlsTestServer::requests() const {
    // Gives a copy, so the caller can go through it while workers add more.
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

}  // namespace qel::test
