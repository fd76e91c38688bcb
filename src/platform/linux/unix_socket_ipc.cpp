#include "platform/linux/unix_socket_ipc.hpp"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "support/unique_fd.hpp"

namespace qel::platform::linux_ipc {

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds for poll, rounded up so that a wait never ends before its time.
int poll_milliseconds(Clock::duration wait) {
    if (wait <= Clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    return ms > 60'000 ? 60'000 : static_cast<int>(ms);
}

class UnixSocketTransport final : public IpcTransport {
public:
    UnixSocketTransport(support::UniqueFd socket, IpcTimings timings) : socket_(std::move(socket)), timings_(timings) {}

    std::expected<void, IpcFailure> write(std::string_view frame) override {
        const auto deadline = Clock::now() + timings_.write_deadline;
        std::size_t written = 0;
        while (written < frame.size()) {
            const auto now = Clock::now();
            if (now >= deadline) return std::unexpected(IpcFailure::write_timeout);
            // MSG_NOSIGNAL: a peer that has gone away is an error value here, never a SIGPIPE for the process.
            const ssize_t sent = ::send(socket_.get(), frame.data() + written, frame.size() - written,
                                        MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                written += static_cast<std::size_t>(sent);
                continue;
            }
            if (sent < 0 && errno == EINTR) continue;
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd wanted{socket_.get(), POLLOUT, 0};
                // A failed or cut-short wait just leads to the next attempt, which reports what is wrong.
                (void)::poll(&wanted, 1, poll_milliseconds(deadline - now));
                continue;
            }
            return std::unexpected(IpcFailure::disconnected);
        }
        return {};
    }

    std::expected<std::string, IpcFailure> read() override {
        pollfd wanted{socket_.get(), POLLIN, 0};
        // An error of the wait itself is dropped: the read below tells what is wrong with the socket.
        if (::poll(&wanted, 1, poll_milliseconds(timings_.read_wait)) == 0) return std::string();
        std::string buffer(ipc_read_chunk, '\0');
        for (;;) {
            const ssize_t received = ::recv(socket_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (received > 0) {
                buffer.resize(static_cast<std::size_t>(received));
                return buffer;
            }
            if (received == 0) return std::unexpected(IpcFailure::disconnected);
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return std::string();
            return std::unexpected(IpcFailure::disconnected);
        }
    }

private:
    support::UniqueFd socket_;
    IpcTimings timings_;
};

// Whether the process that listens on the other end runs as this user.
bool peer_is_same_user(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer) return false;
    return peer.uid == ::geteuid();
}

// The connected socket, or an invalid one when this name cannot be used for any reason: no such file, a file
// that nobody listens on, every slot taken, a name too long for a socket address, or a peer of another user.
// Nothing is waited for.
support::UniqueFd open_socket(const std::filesystem::path& path) {
    const std::string& name = path.native();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.empty() || name.size() >= sizeof address.sun_path || name.find('\0') != std::string::npos) return {};
    std::memcpy(address.sun_path, name.data(), name.size());

    support::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket) return {};
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
    if (!peer_is_same_user(socket.get())) return {};
    return socket;
}

class UnixSocketConnector final : public IpcConnector {
public:
    UnixSocketConnector(std::filesystem::path folder, IpcTimings timings)
        : folder_(std::move(folder)), timings_(timings) {}

    std::expected<std::unique_ptr<IpcTransport>, IpcFailure> connect() override {
        for (int index = 0; index < discord_socket_count; ++index) {
            auto socket = open_socket(folder_ / ("discord-ipc-" + std::to_string(index)));
            if (socket) return std::make_unique<UnixSocketTransport>(std::move(socket), timings_);
        }
        return std::unexpected(IpcFailure::not_running);
    }

private:
    std::filesystem::path folder_;
    IpcTimings timings_;
};

}  // namespace

std::filesystem::path discord_ipc_folder(const char* xdg_runtime_dir, const char* tmpdir) {
    if (xdg_runtime_dir != nullptr && *xdg_runtime_dir != '\0') return xdg_runtime_dir;
    if (tmpdir != nullptr && *tmpdir != '\0') return tmpdir;
    return "/tmp";
}

std::filesystem::path discord_ipc_folder_from_environment() {
    return discord_ipc_folder(std::getenv("XDG_RUNTIME_DIR"), std::getenv("TMPDIR"));
}

std::unique_ptr<IpcConnector> unix_socket_ipc_connector(std::filesystem::path folder, IpcTimings timings) {
    return std::make_unique<UnixSocketConnector>(std::move(folder), timings);
}

}  // namespace qel::platform::linux_ipc

namespace qel::platform {

std::unique_ptr<IpcConnector> system_ipc_connector() {
    return linux_ipc::unix_socket_ipc_connector(linux_ipc::discord_ipc_folder_from_environment());
}

}  // namespace qel::platform
