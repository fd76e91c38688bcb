#pragma once
// Pictures for the sky tests, made at test time by ImageMagick, and its readings of files as an oracle.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "infrastructure/skybox/sky_image.hpp"

namespace qel::test {

// Runs ImageMagick's `convert` with the arguments (bounded by a time-out) and gives its standard output; throws
// with its error text when it fails.
std::string magick(const std::vector<std::string>& args);

// `convert <file> -depth <depth> <map>:-`: the file's raw samples as ImageMagick reads them ("gray", "rgb",
// "rgba", ...), 16-bit ones big-endian.
std::vector<std::uint8_t> magick_samples(const std::filesystem::path& file, const std::string& map, int depth = 8);

// A w × h picture whose samples differ from pixel to pixel, written as a PNG with the given ImageMagick prefix
// ("PNG24:", "PNG32:", "PNG48:", ...) and extra options.
void make_picture(const std::filesystem::path& file, std::uint32_t width, std::uint32_t height,
                  const std::string& prefix = "", const std::vector<std::string>& options = {});

// One sample of a decoded picture (16-bit ones as 0 to 65535).
unsigned sample_of(const infra::SkyImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t channel);

// A picture in memory whose samples are `sample(x, y, channel)` at its depth.
template <class Sample>
infra::SkyImage picture_of(std::uint32_t width, std::uint32_t height, std::uint32_t channels, std::uint32_t depth,
                           Sample sample) {
    infra::SkyImage image{width, height, channels, depth, {}};
    image.pixels.resize(image.row_bytes() * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            for (std::uint32_t c = 0; c < channels; ++c) {
                const unsigned v = sample(x, y, c);
                std::uint8_t* p = image.pixels.data() + y * image.row_bytes() +
                                  (std::size_t{x} * channels + c) * image.bytes_per_sample();
                if (depth == 16) {
                    p[0] = static_cast<std::uint8_t>(v >> 8);
                    p[1] = static_cast<std::uint8_t>(v);
                } else {
                    *p = static_cast<std::uint8_t>(v);
                }
            }
        }
    }
    return image;
}

}  // namespace qel::test
