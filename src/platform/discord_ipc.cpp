/*
 * Gives connection failures their code texts and builds frames: the opcode, the payload length,
 * then the payload unchanged.
 */
#include "platform/discord_ipc.hpp"

namespace qel::platform {

std::string_view ipc_failure_text(IpcFailure failure) {
    switch (failure) {
        case IpcFailure::not_running: return "DISCORD_NOT_RUNNING";
        case IpcFailure::write_timeout: return "DISCORD_WRITE_TIMEOUT";
        case IpcFailure::disconnected: return "DISCORD_DISCONNECTED";
    }
    return "DISCORD_DISCONNECTED";
}

namespace {

void append_u32_le(std::string& out, std::uint32_t value) {
    // Lowest byte first on every machine: 258 is appended as 02 01 00 00.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFFU));
}

}  // namespace

std::string encode_ipc_frame(std::uint32_t opcode, std::string_view payload) {
    std::string frame;
    frame.reserve(ipc_frame_header_size + payload.size());
    append_u32_le(frame, opcode);
    // The length counts the payload alone, without the 8 bytes before it.
    append_u32_le(frame, static_cast<std::uint32_t>(payload.size()));
    frame.append(payload);
    return frame;
}

}  // namespace qel::platform
