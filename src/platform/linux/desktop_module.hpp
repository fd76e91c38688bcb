#pragma once
// The desktop shell (GTK + WebKitGTK and the ~170 libraries behind them) lives in a module of its own beside the
// executable, so that the window-less start modes never pay for loading the web engine. Only the desktop mode
// opens it, at run time.

#include <filesystem>
#include <string_view>

#include "support/app_error.hpp"

namespace qel::platform {

// The module's file name, in the folder of the executable.
inline constexpr std::string_view kDesktopModuleFileName = "qel-desktop.so";
// The one symbol the module exports: `int entry()` runs the desktop application and answers its exit code. The
// name carries the version of this contract, so a module of another build is refused instead of misused.
inline constexpr const char* kDesktopModuleEntry = "qel_desktop_entry_v1";
using DesktopModuleEntry = int (*)();

// A module of this program: the file `file_name` in the folder of the running executable (/proc/self/exe,
// symbolic links resolved), never the current folder or a library search path. DESKTOP_MODULE_UNAVAILABLE, with
// a reason, when the executable cannot be named.
Result<std::filesystem::path> module_beside_executable(std::string_view file_name);

// The desktop module beside the running executable.
Result<std::filesystem::path> desktop_module_path();

// Opens `module` with every symbol bound at once and runs its entry; answers the entry's exit code. Fails with
// DESKTOP_MODULE_UNAVAILABLE, its reason the loader's own description, when the file cannot be opened or loaded
// or lacks the entry. The module stays loaded for the rest of the process.
Result<int> run_desktop_module(const std::filesystem::path& module);

}  // namespace qel::platform
