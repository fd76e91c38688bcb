/*
 * Forks a program with its output tied to two pipes, drains both in one poll loop until they reach
 * end of file or the deadline passes, then reaps the child. The strings and pointer arrays for the
 * new program are built before the fork, so the child only rewires descriptors and executes. The
 * thread queries are separate: they read /proc afresh at each call.
 */
#include "common/process_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace qel::test {

ProcessOutcome run_process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                           std::chrono::milliseconds timeout) {
    int out_pipe[2];
    int err_pipe[2];
    // O_CLOEXEC drops the original pipe ends at the exec, so the program keeps just the copies on
    // 1 and 2. A stray write end would hold off end of file.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

    std::vector<std::string> env_text;
    for (const auto& [name, value] : environment) env_text.push_back(name + "=" + value);
    // These arrays borrow from `argv` and `env_text`, which must stay unchanged until the exec.
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int null_in = open("/dev/null", O_RDONLY);
        dup2(null_in, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // execve searches no PATH, so `argv[0]` has to be a path to the program; its name alone is
        // not enough.
        execve(args[0], args.data(), envp.data());
        // _exit skips the exit handlers and stdio buffers copied from the parent. 127 is what a
        // shell gives for a command not found.
        _exit(127);
    }
    // While the parent held a write end, its own reads could never see end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);

    ProcessOutcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&outcome.out, &outcome.err};
    int open_streams = 2;
    bool killed = false;
    while (open_streams > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else {
                close(fds[i].fd);
                // poll skips a negative descriptor, so the other stream can go on alone.
                fds[i].fd = -1;
                --open_streams;
            }
        }
    }
    for (auto& fd : fds) {
        if (fd.fd >= 0) close(fd.fd);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!killed && WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
    return outcome;
}

std::vector<std::string> thread_names(const std::string& pid) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + pid + "/task", ignored)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name)) names.push_back(name);
    }
    return names;
}

bool has_thread_named(const std::string& name, const std::string& pid) {
    // Compares whole names. The kernel cuts a thread's name to 15 characters, so a longer `name`
    // matches nothing.
    return std::ranges::count(thread_names(pid), name) > 0;
}

std::map<std::string, std::string> minimal_environment() {
    const char* path = std::getenv("PATH");
    return {{"PATH", path ? path : "/usr/bin:/bin"}};
}

}  // namespace qel::test
