#pragma once
// Starting a verified Windows executable on Linux: through the Wine loader found on PATH, with the file as its
// only argument, the file's folder as current folder, all three standard streams on /dev/null and the
// launcher's own environment, in a session of its own, at the normal nice where the system lets the child have it.

#include <chrono>
#include <filesystem>
#include <optional>

#include "platform/child_process.hpp"
#include "platform/installation_detection.hpp"
#include "platform/official_signature.hpp"
#include "support/app_error.hpp"

namespace qel::platform {

// The first absolute folder of PATH (from `environment`; "/usr/local/bin:/usr/bin:/bin" when unset) holding an
// executable regular file "wine". Relative and empty entries are skipped: they would make the program that
// runs depend on the launcher's current folder.
std::optional<std::filesystem::path> find_wine_loader(const EnvironmentLookup& environment);

// How long a start waits for the Wine loader to map the program. A warm prefix maps it within about a second; a
// prefix that Wine has to create or update first takes ten seconds or more.
inline constexpr std::chrono::milliseconds default_program_image_wait{60'000};

// Starts the verified file without checking its signature again; the caller holds `file` until this returns.
// Just before the start the file at the path and the held descriptor must both still be the verified file
// (device, inode, size and change time). The start then waits, the file still held, until the started process
// has mapped the program it runs, and answers only once that image is the verified file (device and inode) and
// the held file is still unchanged. OFFICIAL_EXECUTABLE_UNAVAILABLE when the path has no parent folder;
// OFFICIAL_PLAYER_START_FAILED when there is no Wine loader, the file changed, the process cannot be created,
// or the process runs another image, ends, or maps nothing within `image_wait` (it is then ended).
//
// What this promises, and what not: Linux cannot keep another process of the same user from renaming a file onto
// the path, or writing into the verified file, between the check and the moment Wine opens it. Such a swap is
// caught once Wine has mapped the other file, and the process is ended before the start is answered; a started
// program that is not the verified file is never handed out as started. But the other program may run for the
// few milliseconds until its mapping is seen, what it did meanwhile (processes it started included) is not
// undone, and nothing guards the file once the start has been answered.
Result<ChildProcess> spawn_official_executable(const VerifiedFile& file, const EnvironmentLookup& environment,
                                               std::chrono::milliseconds image_wait = default_program_image_wait);

}  // namespace qel::platform
