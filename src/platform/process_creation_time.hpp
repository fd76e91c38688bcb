#pragma once
// When a process was created, the one value every feature uses to tell a process instance from a later one that
// reuses its pid: the sampler's process keys, the sessions, the close request and the key viewer all compare
// against it, so it is computed in this one place and always gives the same value for the same process.

#include <cstdint>
#include <optional>

namespace qel::platform {

// The creation time of a live process in Windows FILETIME form (100-ns units since 1601); nothing when the
// process is gone or cannot be read.
std::optional<std::uint64_t> process_creation_filetime(std::uint32_t pid);

// The same instant in Unix milliseconds, truncated; nothing also for a creation before 1970.
std::optional<std::uint64_t> process_started_at_unix_ms(std::uint32_t pid);

// FILETIME to Unix milliseconds, truncated; nothing before 1970.
std::optional<std::uint64_t> filetime_to_unix_ms(std::uint64_t filetime);

}  // namespace qel::platform
