#pragma once
// A folder's entries with their creation (birth) times, for files matched to the moment something created them:
// a modification time means nothing for a file that is appended to.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/time_text.hpp"

namespace qel::platform {

struct FolderEntry {
    std::string name;                        // the entry's name as the file system stores it (bytes)
    std::optional<support::UnixInstant> birth;  // nothing when the entry could not be read or has no birth time
};

// At most `max_entries` entries in the order the file system lists them, "." and ".." left out; an entry that
// cannot be inspected is still listed (without a birth time) and counts. Symbolic links are described
// themselves, never followed. Nothing when the folder cannot be opened.
std::optional<std::vector<FolderEntry>> list_folder_birth_times(const std::filesystem::path& folder,
                                                                std::size_t max_entries);

}  // namespace qel::platform
