/*
 * Runs ImageMagick's `convert` as a child process to make pictures and to read files, and looks up
 * single samples in pictures already decoded. Making a picture and reading a file both end in the
 * one function that starts the process, so in both a non-zero exit becomes an exception carrying
 * the command and its error text. The sample lookup is index arithmetic in memory and starts no
 * process.
 */
#include "infrastructure/skybox/sky_image_helpers.hpp"

#include <chrono>
#include <stdexcept>

#include "common/process_runner.hpp"
#include "common/temp_dir.hpp"

namespace qel::test {

std::string magick(const std::vector<std::string>& args) {
    // Debian's ImageMagick, by its full path: the runner starts programs without a PATH search.
    std::vector<std::string> argv{"/usr/bin/convert"};
    // No shell is involved, so parentheses and `!` reach convert unquoted, each argument as it
    // stands.
    argv.insert(argv.end(), args.begin(), args.end());
    const auto outcome = run_process(argv, minimal_environment(), std::chrono::seconds(120));
    if (outcome.exit_code != 0) {
        std::string command;
        for (const auto& a : argv) command += a + " ";
        throw std::runtime_error(command + "failed: " + outcome.err);
    }
    return outcome.out;
}

std::vector<std::uint8_t> magick_samples(const std::filesystem::path& file, const std::string& map, int depth) {
    const std::string out = magick({file.string(), "-endian", "MSB", "-depth", std::to_string(depth), map + ":-"});
    return {out.begin(), out.end()};
}

void make_picture(const std::filesystem::path& file, std::uint32_t width, std::uint32_t height,
                  const std::string& prefix, const std::vector<std::string>& options) {
    // Two crossing gradients and a little noise: every region differs, and a wrong row or column shows.
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // The rotation swaps the sides: 300x200 becomes 200x300, and the `!` forces it back to 300x200
    // whatever the proportions. The fixed seed repeats the noise.
    std::vector<std::string> args{"-size", size, "gradient:red-blue", "(", "-size", size, "gradient:yellow-black",
                                  "-rotate", "90", "-resize", size + "!", ")", "-compose", "blend",
                                  "-define", "compose:args=50", "-composite", "-seed", "7", "-attenuate", "0.3",
                                  "+noise", "Uniform"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(prefix + file.string());
    magick(args);
}

unsigned sample_of(const infra::SkyImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t channel) {
    const std::size_t bytes = image.bytes_per_sample();
    // For 16-bit RGB, x = 2 and channel 1 lie (2 * 3 + 1) * 2 = 14 bytes into the row.
    const std::uint8_t* p =
        image.pixels.data() + y * image.row_bytes() + (std::size_t{x} * image.channels + channel) * bytes;
    return bytes == 2 ? (unsigned{p[0]} << 8 | p[1]) : *p;
}

}  // namespace qel::test
