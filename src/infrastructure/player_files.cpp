#include "infrastructure/player_files.hpp"

#include <algorithm>
#include <limits>
#include <system_error>

#include "support/file_read.hpp"

namespace qel::infra {

namespace fs = std::filesystem;

namespace {

// "a/b/" names b itself, and inspecting it with the slash would follow a link at b.
fs::path without_final_slash(fs::path path) {
    while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    return path;
}

}  // namespace

Status check_path_no_reparse(const fs::path& path, const fs::path& top) {
    const fs::path last = without_final_slash(top);
    fs::path element = without_final_slash(path);
    while (!element.empty()) {
        std::error_code error;
        const auto status = fs::symlink_status(element, error);
        // An element that is missing or cannot be inspected is passed over: the walk goes on to its parent.
        if (!error && status.type() == fs::file_type::symlink) return fail("SKY_PATH_UNSAFE");
        // Compared as written, not as resolved: "top/a/.." is not the top, and the walk goes on through "top/a".
        if (!last.empty() && element == last) break;
        fs::path parent = element.parent_path();
        if (parent == element) break;  // the root has been examined
        element = without_final_slash(std::move(parent));
    }
    return {};
}

fs::path player_own_folder(const fs::path& version_folder) {
    const fs::path versions = without_final_slash(version_folder).parent_path();
    if (!versions.has_filename() || versions.parent_path() == versions) return {};
    return versions.parent_path();
}

Result<std::string> read_file_capped(const fs::path& path, std::uint64_t cap, const fs::path& top) {
    if (auto safe = check_path_no_reparse(path, top); !safe) return fail(safe.error());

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
