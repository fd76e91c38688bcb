#pragma once
// The bytes received from the Discord client that are not yet taken out as frames, with the two limits that
// keep a misbehaving peer from making it grow: a payload of at most 65,536 bytes, announced lengths above that
// refused before the frame is complete, and at most 65,544 bytes (one largest frame) buffered at any time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qel::infra {

inline constexpr std::size_t max_ipc_payload = 65536;
inline constexpr std::size_t max_ipc_buffered = 65544;

struct IpcFrame {
    std::uint32_t opcode = 0;
    std::string payload;
};

class IpcReceiveBuffer {
public:
    // Keeps the bytes; false (and nothing kept) when they would take the buffer past max_ipc_buffered.
    bool append(std::string_view bytes);

    enum class Outcome { frame, incomplete, too_large };
    struct Taken {
        Outcome outcome = Outcome::incomplete;
        IpcFrame frame;  // only for Outcome::frame
    };
    // The first complete frame, removed from the front; too_large as soon as a header announces more than
    // max_ipc_payload, complete or not.
    Taken take_frame();

    std::size_t size() const { return bytes_.size(); }

private:
    std::string bytes_;
};

}  // namespace qel::infra
