#include "infrastructure/skybox/sky_texture.hpp"

#include <array>
#include <cstdint>

#include "infrastructure/skybox/sky_image_decode.hpp"

namespace qel::infra {

namespace {

constexpr std::uint32_t side = 512;

void put_u32(std::string& out, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The 128-byte header: magic, then the little-endian fields at their offsets; everything else zero.
void write_header(std::string& out) {
    out.replace(0, 4, "DDS ");
    constexpr std::array<std::pair<std::size_t, std::uint32_t>, 14> fields = {{
        {4, 124},           // dwSize
        {8, 0x100F},        // dwFlags: caps, height, width, pitch, pixel format
        {12, side},         // dwHeight
        {16, side},         // dwWidth
        {20, side * 4},     // dwPitchOrLinearSize: bytes per row
        {28, 1},            // dwMipMapCount
        {76, 32},           // ddspf.dwSize
        {80, 0x41},         // ddspf.dwFlags: RGB with alpha
        {88, 32},           // ddspf.dwRGBBitCount
        {92, 0x00FF0000},   // red mask
        {96, 0x0000FF00},   // green mask
        {100, 0x000000FF},  // blue mask
        {104, 0xFF000000},  // alpha mask
        {108, 0x1000},      // dwCaps: texture
    }};
    for (const auto& [offset, value] : fields) put_u32(out, offset, value);
}

// A sample as 8 bits: 16-bit samples (big-endian) rounded to the nearest of 256 levels.
inline std::uint8_t sample8(const std::uint8_t* p, bool sixteen) {
    if (!sixteen) return *p;
    const unsigned v = (unsigned{p[0]} << 8) | p[1];
    return static_cast<std::uint8_t>((v * 255 + 32767) / 65535);
}

}  // namespace

Result<std::string> encode_sky_texture(std::string_view face_image) {
    // The width and height of a PNG header, right after the signature and the header chunk's length and type.
    static constexpr std::string_view announced("\x00\x00\x02\x00\x00\x00\x02\x00", 8);
    if (face_image.size() <= 23 || face_image.substr(16, 8) != announced) return fail("SKY_IMAGE_FORMAT");
    auto image = decode_sky_image(face_image);
    if (!image) return fail(image.error());
    if (image->width != side || image->height != side) return fail("SKY_IMAGE_FORMAT");

    std::string out(sky_texture_size, '\0');
    write_header(out);
    const bool sixteen = image->bit_depth == 16;
    const std::size_t step = image->bytes_per_sample();
    const std::size_t channels = image->channels;
    const bool grey = channels <= 2;
    const bool alpha = channels == 2 || channels == 4;
    const std::uint8_t* in = image->pixels.data();
    auto* px = reinterpret_cast<std::uint8_t*>(out.data() + sky_texture_header_size);
    for (std::size_t i = 0; i < std::size_t{side} * side; ++i, in += channels * step, px += 4) {
        const std::uint8_t r = sample8(in, sixteen);
        const std::uint8_t g = grey ? r : sample8(in + step, sixteen);
        const std::uint8_t b = grey ? r : sample8(in + 2 * step, sixteen);
        px[0] = b;
        px[1] = g;
        px[2] = r;
        px[3] = alpha ? sample8(in + (channels - 1) * step, sixteen) : 255;
    }
    return out;
}

}  // namespace qel::infra
