/*
 * Collects received bytes in one string and cuts length-prefixed frames off its front, so a frame
 * may arrive in pieces or several at once.
 */
#include "infrastructure/discord/ipc_receive_buffer.hpp"

#include "platform/discord_ipc.hpp"

namespace qel::infra {

namespace {

std::uint32_t u32_le_at(std::string_view bytes, std::size_t offset) {
    std::uint32_t value = 0;
    // Lowest byte first: the bytes 10 01 00 00 in hexadecimal give 16 + 256 = 272.
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    return value;
}

}  // namespace

bool IpcReceiveBuffer::append(std::string_view bytes) {
    // The stored size never exceeds the limit, so this subtraction cannot wrap below zero, while
    // adding the two sizes could overflow.
    if (bytes.size() > max_ipc_buffered - bytes_.size()) return false;
    bytes_.append(bytes);
    return true;
}

IpcReceiveBuffer::Taken IpcReceiveBuffer::take_frame() {
    constexpr std::size_t header = platform::ipc_frame_header_size;
    if (bytes_.size() < header) return {};
    const std::size_t length = u32_le_at(bytes_, 4);
    if (length > max_ipc_payload) return {Outcome::too_large, {}};
    if (bytes_.size() < header + length) return {};
    Taken taken{Outcome::frame, {u32_le_at(bytes_, 0), bytes_.substr(header, length)}};
    bytes_.erase(0, header + length);
    return taken;
}

}  // namespace qel::infra
