/*
 * Plays the far side of a Unix stream socket for tests: it listens at a path, takes connections,
 * and sends and reads frames made of an 8-byte header and a payload. Timed reads poll against one
 * deadline, so many small reads still keep the total limit. ForeignUserListener binds in a forked
 * child under another user id, with one pipe to report the result and another to end the child.
 */
#include "common/unix_socket_peer.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace qel::test {

namespace {

using Clock = std::chrono::steady_clock;

// The size test keeps one byte of sun_path spare and the struct starts zeroed, so the name ends in
// a zero. In a 108-byte array, 107 characters fit and 108 throw.
sockaddr_un socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& name = path.native();
    if (name.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + name);
    std::memcpy(address.sun_path, name.data(), name.size());
    return address;
}

// A listening socket at the path, or -1.
int bind_and_listen(const std::filesystem::path& path) {
    const sockaddr_un address = socket_address(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int remaining_ms(Clock::time_point deadline) {
    // Rounded up so that 0.4 ms left becomes 1 and poll still waits. Past the deadline it must be
    // 0, because poll takes a negative time-out as no limit.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

void PeerConnection::send_all(std::string_view bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // One send may take only part of the bytes. MSG_NOSIGNAL makes a closed other end an error
        // here instead of a SIGPIPE that would end the test program.
        const ssize_t n = ::send(socket_.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("peer send failed");
        sent += static_cast<std::size_t>(n);
    }
}

std::string PeerConnection::read_exact(std::size_t count, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    std::string bytes;
    while (bytes.size() < count) {
        pollfd wanted{socket_.get(), POLLIN, 0};
        if (::poll(&wanted, 1, remaining_ms(deadline)) <= 0) break;
        // Asks only for what is still missing, so bytes of a following frame stay in the socket.
        std::string chunk(count - bytes.size(), '\0');
        const ssize_t n = ::recv(socket_.get(), chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        bytes.append(chunk, 0, static_cast<std::size_t>(n));
    }
    return bytes;
}

std::string PeerConnection::read_waiting() {
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::recv(socket_.get(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (n <= 0) return bytes;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
}

bool PeerConnection::closed_by_other_end(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    char chunk[4096];
    for (;;) {
        pollfd wanted{socket_.get(), POLLIN, 0};
        if (::poll(&wanted, 1, remaining_ms(deadline)) <= 0) return false;
        // Data is read and dropped, because end of stream (0) shows only after the waiting bytes.
        // A hard error such as a reset counts as closed too.
        const ssize_t n = ::recv(socket_.get(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (n == 0) return true;
        if (n < 0 && errno != EINTR && errno != EAGAIN) return true;
    }
}

UnixSocketListener::UnixSocketListener(const std::filesystem::path& path) : socket_(bind_and_listen(path)) {
    if (!socket_) throw std::runtime_error("cannot listen at " + path.string());
}

std::optional<PeerConnection> UnixSocketListener::accept_pending() {
    // The listening socket is non-blocking, so this returns at once. On Linux an accepted socket
    // does not inherit those flags, hence they are given again.
    support::UniqueFd accepted(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!accepted) return std::nullopt;
    return PeerConnection(std::move(accepted));
}

void make_stale_socket(const std::filesystem::path& path) {
    const int fd = bind_and_listen(path);
    if (fd < 0) throw std::runtime_error("cannot make a socket at " + path.string());
    ::close(fd);  // the file stays; connecting to it is refused
}

std::string frame_header(std::uint32_t opcode, std::uint32_t length) {
    std::string header;
    // Lowest byte first: opcode 1 and length 258 give 01 00 00 00 02 01 00 00.
    for (const std::uint32_t value : {opcode, length})
        for (int shift = 0; shift < 32; shift += 8) header.push_back(static_cast<char>((value >> shift) & 0xFFU));
    return header;
}

std::optional<PeerFrame> read_frame(PeerConnection& connection, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    const std::string header = connection.read_exact(8, limit);
    if (header.size() != 8) return std::nullopt;
    auto field = [&](std::size_t offset) {
        std::uint32_t value = 0;
        // Going through unsigned char keeps a byte such as 0x80 from spreading its sign into the
        // higher bits.
        for (std::size_t i = 0; i < 4; ++i)
            value |= static_cast<std::uint32_t>(static_cast<unsigned char>(header[offset + i])) << (8 * i);
        return value;
    };
    PeerFrame frame{field(0), {}};
    const std::uint32_t length = field(4);
    // The payload gets only the time the header left: 2 s when the header took 3 s of 5. Length 0
    // gives an empty payload at once.
    frame.payload = connection.read_exact(length, std::chrono::milliseconds(remaining_ms(deadline)));
    if (frame.payload.size() != length) return std::nullopt;
    return frame;
}

ForeignUserListener::ForeignUserListener(const std::filesystem::path& path, uid_t uid) {
    const sockaddr_un address = socket_address(path);  // before the fork: the child must not throw
    int ready[2];
    int release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (::pipe2(release, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    child_ = ::fork();
    if (child_ < 0) throw std::runtime_error("fork failed");
    if (child_ == 0) {
        // Child: only plain system calls from here on.
        ::close(ready[0]);
        ::close(release[1]);
        ::alarm(30);
        char result = 'x';
        // Group before user: once the user id is dropped, the process may no longer change its
        // group.
        if (::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                ::listen(fd, 8) == 0)
                result = 'k';
        }
        (void)::write(ready[1], &result, 1);
        char ignored;
        (void)::read(release[0], &ignored, 1);  // returns once the parent closes its end
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_.reset(release[1]);
    char result = 'x';
    // Blocks until the child reports. The parent's copy of the write end is closed by now, so a
    // child that dies early gives end of file, not an endless wait.
    const bool told = ::read(ready[0], &result, 1) == 1;
    ::close(ready[0]);
    if (!told || result != 'k') {
        // Release before waiting, or waitpid would block on a child still in its read. A throwing
        // constructor runs no destructor, so the child is reaped here.
        release_.reset();
        ::waitpid(child_, nullptr, 0);
        child_ = -1;
        throw std::runtime_error("the other user's listener could not start");
    }
}

ForeignUserListener::~ForeignUserListener() {
    release_.reset();
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
}

}  // namespace qel::test
