#pragma once
// Runs a program as a child process with a chosen environment and collects its exit code and both output streams.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qel::test {

struct ProcessOutcome {
    int exit_code = -1;  // -1 when it did not exit normally (a signal, or killed after the time-out)
    std::string out;
    std::string err;
};

// The environment is exactly `environment` (nothing is inherited). The child is killed after `timeout`.
ProcessOutcome run_process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                           std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The names of a process's threads as /proc/PID/task/*/comm shows them ("self" for this process); empty once the
// process is gone.
std::vector<std::string> thread_names(const std::string& pid = "self");
bool has_thread_named(const std::string& name, const std::string& pid = "self");

// The variables a child needs to find its tools (PATH) and nothing of the user's own folders.
std::map<std::string, std::string> minimal_environment();

}  // namespace qel::test
