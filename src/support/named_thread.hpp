#pragma once
// Starting a thread with a name that shows in the system's thread lists (ps, top, a debugger), and reporting a
// failure to start as a value instead of an exception. The name is a label only: when the system refuses it, the
// thread runs unnamed rather than not at all.

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace qel::support {

// Linux keeps at most 15 bytes of a thread's name.
inline constexpr std::size_t max_thread_name_bytes = 15;

// The name as the system will keep it: up to the first NUL, cut to 15 bytes, never inside a UTF-8 sequence.
std::string thread_name_for(std::string_view name);

// The work of a thread. An exception that escapes it ends that thread quietly (after unwinding, so the locks it
// held are marked poisoned) instead of ending the process.
using ThreadBody = std::move_only_function<void()>;

// Starts a joinable thread with the default stack size. On failure the body is destroyed unrun.
std::expected<std::thread, std::error_code> start_named_thread(std::string_view name, ThreadBody body);

// The same, released at once: nobody waits for the thread, which keeps whatever the body owns alive itself.
std::expected<void, std::error_code> start_detached_thread(std::string_view name, ThreadBody body);

// Starts a detached, named thread running the body; a failure is reported, never thrown. The seam lets tests
// see which threads are started and make a start fail.
using ThreadStarter = std::function<std::expected<void, std::error_code>(std::string_view name, ThreadBody body)>;

// `start_thread` when one is given, else start_detached_thread.
std::expected<void, std::error_code> start_detached_with(const ThreadStarter& start_thread, std::string_view name,
                                                         ThreadBody body);

}  // namespace qel::support
