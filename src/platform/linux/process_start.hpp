#pragma once
// Starting a verified Windows executable on Linux: through the Wine loader found on PATH, with the file as its
// only argument, the file's folder as current folder, all three standard streams on /dev/null and the
// launcher's own environment, in a session of its own, at the normal nice where the system lets the child have it.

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

// Starts the verified file without checking its signature again; the caller holds `file` until this returns.
// Just before the start the file at the path and the held descriptor must both still be the verified file
// (device, inode, size and change time). OFFICIAL_EXECUTABLE_UNAVAILABLE when the path has no parent folder;
// OFFICIAL_PLAYER_START_FAILED when there is no Wine loader, the file changed or the process cannot be created.
Result<ChildProcess> spawn_official_executable(const VerifiedFile& file, const EnvironmentLookup& environment);

}  // namespace qel::platform
