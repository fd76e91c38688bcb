#pragma once
// Small reads below one process's /proc folder, relative to a descriptor of that folder: once the folder is
// open, every read names the same process even if its pid is reused meanwhile (a stale folder reads as gone).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/unique_fd.hpp"

namespace qel::platform::linux_proc {

// /proc/<pid> (or /proc/self for pid 0 is not offered: the caller passes its own pid). Invalid when gone.
support::UniqueFd open_process_folder(unsigned long pid);

// At most `max_bytes` leading bytes of a file in the folder; nothing when it cannot be opened or read.
std::optional<std::string> read_leading_bytes(int folder_fd, const char* name, std::size_t max_bytes);

// The target of a symbolic link in the folder (exe, cwd, fd/N); nothing when it cannot be read, and then
// `error`, when given, holds why (an errno value).
std::optional<std::string> read_link(int folder_fd, const char* name, int* error = nullptr);

// A whole text of decimal digits as a number (the figures of /proc files); nothing for anything else.
std::optional<std::uint64_t> parse_decimal(std::string_view text);

}  // namespace qel::platform::linux_proc
