#pragma once
// A stand-in for the Discord desktop client on a Unix socket: a listening socket in a test folder, and the
// accepted connection with bounded reads, so a test can play both sides on one thread without sleeping.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/unique_fd.hpp"

namespace qel::test {

// One accepted connection, seen from the peer's side.
class PeerConnection {
public:
    explicit PeerConnection(support::UniqueFd socket) : socket_(std::move(socket)) {}

    void send_all(std::string_view bytes);
    // Exactly `count` bytes, waiting at most `limit` in all; fewer when the connection ends or time runs out.
    std::string read_exact(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Whatever is waiting now, without waiting.
    std::string read_waiting();
    // Whether the other end has closed: end of stream once everything waiting was read (waits at most `limit`).
    bool closed_by_other_end(std::chrono::milliseconds limit = std::chrono::seconds(5));
    void close() { socket_.reset(); }
    int fd() const { return socket_.get(); }

private:
    support::UniqueFd socket_;
};

class UnixSocketListener {
public:
    // Binds and listens at `path`; throws when that fails.
    explicit UnixSocketListener(const std::filesystem::path& path);

    // The next connection already made to it, without waiting; nothing when there is none.
    std::optional<PeerConnection> accept_pending();
    int fd() const { return socket_.get(); }

private:
    support::UniqueFd socket_;
};

// A socket file that nobody listens on any more, as a crashed Discord client leaves behind.
void make_stale_socket(const std::filesystem::path& path);

// A header of 8 bytes: opcode and length, little-endian.
std::string frame_header(std::uint32_t opcode, std::uint32_t length);

struct PeerFrame {
    std::uint32_t opcode = 0;
    std::string payload;
};
// One whole frame from the connection; nothing when it does not arrive within the limit.
std::optional<PeerFrame> read_frame(PeerConnection& connection,
                                   std::chrono::milliseconds limit = std::chrono::seconds(5));

// A listening socket at `path` owned by another user (`uid`), in a child process that has dropped to that user
// before binding. Kept until destroyed; the child ends then, or by itself after 30 s.
class ForeignUserListener {
public:
    ForeignUserListener(const std::filesystem::path& path, uid_t uid);
    ~ForeignUserListener();
    ForeignUserListener(const ForeignUserListener&) = delete;
    ForeignUserListener& operator=(const ForeignUserListener&) = delete;

private:
    pid_t child_ = -1;
    support::UniqueFd release_;  // closing it tells the child to end
};

}  // namespace qel::test
