#include "platform/linux/discord/unix_socket_ipc.hpp"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
    UnixSocketConnector(std::vector<std::filesystem::path> folders, IpcTimings timings)
        : folders_(std::move(folders)), timings_(timings) {}

    std::expected<std::unique_ptr<IpcTransport>, IpcFailure> connect() override {
        for (const auto& folder : folders_) {
            for (int index = 0; index < discord_socket_count; ++index) {
                auto socket = open_socket(folder / ("discord-ipc-" + std::to_string(index)));
                if (socket) return std::make_unique<UnixSocketTransport>(std::move(socket), timings_);
            }
        }
        return std::unexpected(IpcFailure::not_running);
    }

private:
    std::vector<std::filesystem::path> folders_;
    IpcTimings timings_;
};

// The folder a variable names, when it names one that does not depend on the current folder.
std::optional<std::filesystem::path> absolute_folder(const support::EnvironmentLookup& environment,
                                                     std::string_view name) {
    auto value = environment ? environment(name) : std::nullopt;
    if (!value || value->empty()) return std::nullopt;
    std::filesystem::path folder(std::move(*value));
    if (!folder.is_absolute()) return std::nullopt;
    return folder;
}

// "/run/user/1000/" and "/run/user/1000" are one folder.
std::filesystem::path comparable(const std::filesystem::path& folder) {
    auto normal = folder.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

}  // namespace

std::vector<std::filesystem::path> discord_ipc_folders(const support::EnvironmentLookup& environment) {
    std::vector<std::filesystem::path> folders;
    const auto add = [&](std::filesystem::path folder) {
        for (const auto& known : folders)
            if (comparable(known) == comparable(folder)) return;
        folders.push_back(std::move(folder));
    };
    const auto runtime = absolute_folder(environment, "XDG_RUNTIME_DIR");
    if (runtime) add(*runtime);
    for (const auto name : {"TMPDIR", "TMP", "TEMP"})
        if (auto folder = absolute_folder(environment, name)) add(std::move(*folder));
    add("/tmp");
    if (runtime) {
        add(*runtime / discord_flatpak_folder);
        add(*runtime / discord_snap_folder);
    }
    return folders;
}

std::unique_ptr<IpcConnector> unix_socket_ipc_connector(std::vector<std::filesystem::path> folders,
                                                        IpcTimings timings) {
    return std::make_unique<UnixSocketConnector>(std::move(folders), timings);
}

std::unique_ptr<IpcConnector> unix_socket_ipc_connector(std::filesystem::path folder, IpcTimings timings) {
    return unix_socket_ipc_connector(std::vector<std::filesystem::path>{std::move(folder)}, timings);
}

}  // namespace qel::platform::linux_ipc

namespace qel::platform {

std::unique_ptr<IpcConnector> system_ipc_connector() {
    return linux_ipc::unix_socket_ipc_connector(linux_ipc::discord_ipc_folders(support::process_environment));
}

}  // namespace qel::platform
