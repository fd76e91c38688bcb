#pragma once
// The application context is built on a thread of its own with a large stack, and the caller waits for it.

#include <cstddef>
#include <functional>

#include "config/app_config.hpp"
#include "support/app_error.hpp"

namespace qel::shell {

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Failures: CONTEXT_THREAD_UNAVAILABLE (the thread could not be created; `reason` names the system error) and
// CONTEXT_BUILD_FAILED (the body ended abnormally).
inline constexpr std::string_view kContextThreadUnavailable = "CONTEXT_THREAD_UNAVAILABLE";
inline constexpr std::string_view kContextBuildFailed = "CONTEXT_BUILD_FAILED";

Result<config::AppContext> build_context_on_thread(const std::function<config::AppContext()>& body,
                                                   std::size_t stack_size = kContextThreadStack);

}  // namespace qel::shell
