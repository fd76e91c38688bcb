#pragma once
// The process source over /proc, and the pieces of it that depend on text alone.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/proc/proc_process_list.hpp"
#include "platform/process_source.hpp"

namespace qel::platform::linux_proc {

// A Windows path is at most 32 767 UTF-16 units, up to three UTF-8 bytes each.
inline constexpr std::size_t command_line_bytes = 3 * 32768 + 1;

// The processes of this machine, read from /proc, the list remembered between calls (proc_process_list.hpp).
std::shared_ptr<ProcessSource> proc_process_source(WatchedEntry watched, ListCadence cadence = {});

// An exe link's target without the " (deleted)" the kernel adds once the file is gone.
std::string_view strip_deleted(std::string_view target);

// The Wine loader's executables: a Windows program runs as one of these, its image named by its command line.
bool is_wine_loader(std::string_view file_name);

// The Windows program a process of the Wine loader runs, from its open /proc folder: the file its argv[0] names
// (a Windows path through the process's own prefix, or a Unix path from its current folder), with the device and
// inode under which the process has that file mapped, which is the file it really loaded whatever now stands at
// the path. Nothing while no mapping names that file. Before Wine has set argv[0] to the program, argv[0] names
// the loader itself, and so does the answer.
std::optional<ProcessImage> loader_program_image(int folder_fd);

// The image file name of a process from the target of its exe link, and for the Wine loader its command line
// (NUL-separated arguments); nothing when it cannot be told. A deleted image keeps its name here (the file it
// came from is then refused when it is checked).
std::optional<std::string> image_name_of(std::string_view exe_target, std::optional<std::string_view> command_line);

// The last component of a path written with '\' or '/' separators.
std::string_view last_path_component(std::string_view path);

}  // namespace qel::platform::linux_proc
