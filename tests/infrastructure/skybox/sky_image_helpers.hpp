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

}  // namespace qel::test
