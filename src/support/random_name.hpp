#pragma once
// Random names for temporary and downloaded files: characters drawn uniformly from A-Z, a-z and 0-9 with the
// kernel's cryptographic random source, so that names cannot be guessed by another local program.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qel::support {

inline constexpr std::string_view random_name_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Fills `size` bytes from the kernel's random source; false when it fails (nothing weaker is used instead).
bool fill_random_bytes(unsigned char* data, std::size_t size) noexcept;

// `length` characters of the alphabet, each uniform and independent; nothing when the random source fails.
std::optional<std::string> random_alphanumeric(std::size_t length);

// ".tmp" followed by six random characters: the name of a temporary file beside the file it will replace.
std::optional<std::string> random_temp_name();

}  // namespace qel::support
