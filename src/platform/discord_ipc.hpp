#pragma once
// The local socket of a running Discord desktop client, as the presence client sees it: a connector that opens
// the first of its ten sockets that answers, and a transport that writes whole frames under a short deadline and
// reads whatever is waiting without waiting for more. It knows nothing of JSON or of the presence commands.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace qel::platform {

// Why an operation failed. The presence client keeps the text of the code as the reason of its status.
enum class IpcFailure {
    not_running,    // none of the ten sockets could be opened
    write_timeout,  // a frame was not written completely before the deadline
    disconnected,   // an I/O error, or the peer closed its end
};

// "DISCORD_NOT_RUNNING", "DISCORD_WRITE_TIMEOUT" or "DISCORD_DISCONNECTED".
std::string_view ipc_failure_text(IpcFailure failure);

// Frame opcodes.
inline constexpr std::uint32_t ipc_opcode_handshake = 0;
inline constexpr std::uint32_t ipc_opcode_frame = 1;
inline constexpr std::uint32_t ipc_opcode_close = 2;
inline constexpr std::uint32_t ipc_opcode_ping = 3;
inline constexpr std::uint32_t ipc_opcode_pong = 4;

inline constexpr std::size_t ipc_frame_header_size = 8;

// The opcode and the payload length (its low 32 bits), both little-endian 32-bit, then the payload bytes.
std::string encode_ipc_frame(std::uint32_t opcode, std::string_view payload);

struct IpcTimings {
    std::chrono::milliseconds write_deadline{100};  // longest a whole frame may take to go out
    std::chrono::milliseconds read_wait{1};         // longest a read waits for something to arrive
};

// Most bytes one read hands back; the rest stays waiting for later reads.
inline constexpr std::size_t ipc_read_chunk = 16384;

// One open connection; dropping it closes the socket. Used from one thread at a time.
class IpcTransport {
public:
    virtual ~IpcTransport() = default;
    // Writes the whole frame before the write deadline.
    virtual std::expected<void, IpcFailure> write(std::string_view frame) = 0;
    // The bytes waiting, at most ipc_read_chunk of them; none when nothing arrived within the read wait.
    virtual std::expected<std::string, IpcFailure> read() = 0;
};

// Holds no state of its own: every call makes one fresh attempt over the ten sockets.
class IpcConnector {
public:
    virtual ~IpcConnector() = default;
    virtual std::expected<std::unique_ptr<IpcTransport>, IpcFailure> connect() = 0;
};

// The Discord desktop client of this user on this machine.
std::unique_ptr<IpcConnector> system_ipc_connector();

}  // namespace qel::platform
