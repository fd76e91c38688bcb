#pragma once
// A decoded picture as the sky code handles it: rows top first, samples interleaved, 8 or 16 bits per sample.
// 16-bit samples are kept big-endian, the byte order PNG uses, so that decoder and encoder share one layout.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qel::infra {

struct SkyImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t channels = 0;   // 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
    std::uint32_t bit_depth = 8;  // 8 or 16
    std::vector<std::uint8_t> pixels;

    std::size_t bytes_per_sample() const { return bit_depth == 16 ? 2 : 1; }
    std::size_t row_bytes() const { return std::size_t{width} * channels * bytes_per_sample(); }
};

// What a picked picture may be when decoded. The memory bound covers the whole decoding: the decoded pixels
// and whatever the decoding library holds besides.
inline constexpr std::uint32_t sky_image_max_side = 4096;
inline constexpr std::uint64_t sky_image_max_decoded_bytes = 128ull * 1024 * 1024;

}  // namespace qel::infra
