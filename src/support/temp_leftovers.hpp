#pragma once
// Temporary files that a replacement left behind when its process was killed between giving the file its name
// and renaming it over the target (or, with older versions or on file systems without unnamed files, at any
// point of the write). They are recognised by the temporary-file naming alone and removed by the next
// replacement in the same folder; a file of that name that any process we can see still holds open is left
// alone, since its writer may still be at work.

#include <filesystem>
#include <string_view>

namespace qel::support {

// ".tmp" followed by exactly six letters or digits (A-Z, a-z, 0-9): the names random_temp_name draws.
bool is_temp_file_name(std::string_view name);

// Removes from `folder` each regular file of the temporary naming that belongs to this user, has no other name
// (a second hard link would make it more than a temporary file) and is open in no process visible in /proc.
// Symbolic links, folders and everything else are never touched. Without a readable /proc nothing is removed,
// since nothing can tell a leftover from a file in use. Every failure is ignored: this is tidying, not writing.
void remove_leftover_temp_files(const std::filesystem::path& folder);

}  // namespace qel::support
