/*
 * Runs an httplib server on a background thread and answers each GET from a table of scripted
 * routes, counting requests per path. The test fills the table and reads the counts while handler
 * threads use them, so one mutex guards both, along with the stop flag. Stopping destroys the
 * server but keeps routes, counts and port, so a later start carries on with them.
 */
#include "common/crl_server.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <httplib.h>

namespace qel::test {

struct CrlTestServer::State {
    mutable std::mutex mutex;
    std::condition_variable stopping;
    bool stopped = false;
    std::map<std::string, CrlRoute> routes;
    std::map<std::string, std::size_t> counts;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    std::string error;

    // Waits `delay`, or until the server stops; true when it stopped.
    bool wait(std::chrono::milliseconds delay, bool for_ever) {
        std::unique_lock lock(mutex);
        if (for_ever) {
            stopping.wait(lock, [this] { return stopped; });
            return true;
        }
        // Gives the predicate's value: false once the whole delay has passed, true as soon as a
        // stop cuts it short.
        return stopping.wait_for(lock, delay, [this] { return stopped; });
    }

    void answer(const httplib::Request& request, httplib::Response& response) {
        CrlRoute route;
        bool known = false;
        {
            std::lock_guard lock(mutex);
            // Counted before the lookup and the wait, so unknown paths and requests still hanging
            // are included.
            ++counts[request.path];
            if (const auto found = routes.find(request.path); found != routes.end()) {
                // Copied so that the lock can be released, since `wait` takes the same mutex.
                route = found->second;
                known = true;
            }
        }
        if (!known) {
            response.status = 404;
            return;
        }
        if ((route.never_answer || route.delay.count() > 0) && wait(route.delay, route.never_answer)) {
            response.status = 503;
            return;
        }
        response.status = route.status;
        for (const auto& [name, value] : route.headers) response.set_header(name, value);
        if (!route.chunked) {
            response.set_content(route.body, "application/pkix-crl");
            return;
        }
        // The provider runs after this function has returned, so it shares ownership of the body.
        // A 150000-byte body goes out as 65536, 65536 and 18928 bytes; the call at offset 150000
        // then ends it, as the first call does for an empty body.
        auto body = std::make_shared<std::string>(std::move(route.body));
        const auto provide = [body](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= body->size()) {
                sink.done();
                return true;
            }
            const std::size_t piece = std::min<std::size_t>(64 * 1024, body->size() - offset);
            return sink.write(body->data() + offset, piece);
        };
        response.set_chunked_content_provider("application/pkix-crl", provide);
    }

    bool listen(int on_port) {
        server = std::make_unique<httplib::Server>();
        server->Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
            answer(request, response);
        });
        if (on_port == 0) {
            port = server->bind_to_any_port("127.0.0.1");
            if (port <= 0) return false;
        } else if (!server->bind_to_port("127.0.0.1", on_port)) {
            return false;
        }
        {
            // Cleared before the thread starts, or delayed routes would answer 503 at once after a
            // restart.
            std::lock_guard lock(mutex);
            stopped = false;
        }
        // The thread borrows the server by raw pointer, so it must be joined before the server is
        // destroyed.
        thread = std::thread([s = server.get()] { s->listen_after_bind(); });
        return true;
    }
};

CrlTestServer::CrlTestServer() : state_(std::make_unique<State>()) {
    if (!state_->listen(0)) state_->error = "the CRL server cannot listen on 127.0.0.1";
}

CrlTestServer::~CrlTestServer() { stop(); }

const std::string& CrlTestServer::error() const { return state_->error; }

std::uint16_t CrlTestServer::port() const { return static_cast<std::uint16_t>(state_->port); }

std::string CrlTestServer::base_url() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

void CrlTestServer::set_route(const std::string& path, CrlRoute route) {
    std::lock_guard lock(state_->mutex);
    state_->routes[path] = std::move(route);
}

std::size_t CrlTestServer::requests(const std::string& path) const {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->counts.find(path);
    return found == state_->counts.end() ? 0 : found->second;
}

void CrlTestServer::reset_counts() {
    std::lock_guard lock(state_->mutex);
    state_->counts.clear();
}

// Waiting handlers are woken first: httplib's listener joins its workers before it returns, so one
// left asleep would block the join below. A second call finds no server and no thread to join.
void CrlTestServer::stop() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopped = true;
    }
    state_->stopping.notify_all();
    if (state_->server) state_->server->stop();
    if (state_->thread.joinable()) state_->thread.join();
    state_->server.reset();
}

bool CrlTestServer::start() {
    if (state_->server) return true;
    // The port was closed a moment ago; the system may take a little while to give it back.
    for (int attempt = 0; attempt < 50; ++attempt) {
        // Up to 50 tries with 100 ms after each failure, about five seconds in all.
        if (state_->listen(state_->port)) return true;
        state_->server.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    state_->error = "the CRL server cannot listen again on its port";
    return false;
}

}  // namespace qel::test
