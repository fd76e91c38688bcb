#include "infrastructure/player_files.hpp"

#include <algorithm>
#include <limits>
#include <system_error>

#include "support/file_read.hpp"

namespace qel::infra {

namespace fs = std::filesystem;

Status check_path_no_reparse(const fs::path& path) {
    fs::path element = path;
    while (!element.empty()) {
        // "a/b/" names b itself, and inspecting it with the slash would follow a link at b.
        if (!element.has_filename() && element.has_relative_path()) {
            element = element.parent_path();
            continue;
        }
        std::error_code error;
        const auto status = fs::symlink_status(element, error);
        // An element that is missing or cannot be inspected is passed over: the walk goes on to its parent.
        if (!error && status.type() == fs::file_type::symlink) return fail("SKY_PATH_UNSAFE");
        fs::path parent = element.parent_path();
        if (parent == element) break;  // the root has been examined
        element = std::move(parent);
    }
    return {};
}

Result<std::string> read_file_capped(const fs::path& path, std::uint64_t cap) {
    if (auto safe = check_path_no_reparse(path); !safe) return fail(safe.error());

    std::error_code error;
    const auto status = fs::status(path, error);
    if (error || status.type() == fs::file_type::not_found) return fail("SKY_FILE_UNAVAILABLE");
    if (status.type() == fs::file_type::regular) {
        const auto size = fs::file_size(path, error);
        if (error) return fail("SKY_FILE_UNAVAILABLE");
        if (size > cap) return fail("SKY_IMAGE_TOO_LARGE");
    }

    const auto limit = static_cast<std::size_t>(std::min<std::uint64_t>(cap, std::numeric_limits<std::size_t>::max()));
    auto bytes = support::read_file_capped(path, limit);
    if (bytes) return std::move(*bytes);
    // Only a file that grew after its size was taken gets here as too large.
    if (bytes.error() == support::FileReadError::too_large) return fail("SKY_IMAGE_TOO_LARGE");
    return fail("SKY_FILE_UNAVAILABLE");
}

std::vector<std::string> hash_sky_contents(const std::vector<std::string>& contents) {
    std::vector<std::string> digests;
    digests.reserve(contents.size());
    for (const auto& content : contents) digests.push_back(sha256_hex(content));
    return digests;
}

}  // namespace qel::infra
