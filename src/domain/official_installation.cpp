/*
 * Judges by text alone whether a folder name has the player's version form; the disk is not
 * consulted.
 */
#include "domain/official_installation.hpp"

namespace qel::domain {

namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

bool is_version_folder_name(std::string_view name) {
    if (!name.starts_with(version_folder_prefix)) return false;
    const std::string_view digits = name.substr(version_folder_prefix.size());
    // Also refuses a bare "version-", whose zero digits would pass the loop below.
    if (digits.size() != 16 && digits.size() != 32) return false;
    for (char c : digits) {
        if (!is_hex_digit(c)) return false;
    }
    return true;
}

}  // namespace qel::domain
