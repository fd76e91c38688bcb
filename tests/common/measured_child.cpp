/*
 * Runs a piece of work in a forked child and reports its exit value, its duration and how far its
 * resident memory rose above the starting level. The child runs the work and sends a Report
 * through a pipe; the parent reads that, then reaps the child. A run counts as finished only if a
 * whole report arrived and the child exited normally.
 */
#include "common/measured_child.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qel::test {

namespace {

// A "Name:  1234 kB" line of /proc/self/status, in bytes; 0 when it cannot be read. Read with stdio into a fixed
// buffer: the child should allocate as little as it can outside the work.
std::uint64_t status_bytes(const char* name) {
    std::FILE* file = std::fopen("/proc/self/status", "re");
    if (!file) return 0;
    char line[256];
    std::uint64_t value = 0;
    const std::size_t length = std::strlen(name);
    while (std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, name, length) == 0) {
            // "VmRSS:  1234 kB" gives 1263616; strtoull skips the blanks and stops at the unit.
            value = std::strtoull(line + length, nullptr, 10) * 1024;
            break;
        }
    }
    std::fclose(file);
    return value;
}

struct Report {
    double seconds;
    std::uint64_t peak_growth_bytes;
};

[[noreturn]] void measure_and_exit(const std::function<int()>& work, std::uint64_t headroom, int report_fd) {
    // Writing 5 resets the peak to what is resident now, so that the peak read afterwards is the work's.
    if (const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC); fd >= 0) {
        [[maybe_unused]] const auto wrote = ::write(fd, "5", 1);
        ::close(fd);
    }
#ifndef __SANITIZE_ADDRESS__
    // Counted from what is already mapped, so `headroom` limits the work's growth.
    // AddressSanitizer reserves a huge address range for itself, so no cap is set under it.
    const rlimit cap{status_bytes("VmSize:") + headroom, RLIM_INFINITY};
    ::setrlimit(RLIMIT_AS, &cap);
#else
    (void)headroom;
#endif
    const std::uint64_t resident = status_bytes("VmRSS:");
    const auto started = std::chrono::steady_clock::now();
    const int answer = work();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::uint64_t peak = status_bytes("VmHWM:");
    // The comparison keeps the unsigned subtraction from wrapping, for instance when the peak
    // reads as 0.
    const Report report{seconds, peak > resident ? peak - resident : 0};
    [[maybe_unused]] const auto wrote = ::write(report_fd, &report, sizeof report);
    // _Exit runs no exit handlers and does not flush stdio buffers copied from the parent.
    std::_Exit(answer & 255);
}

}  // namespace

ChildRun run_in_measured_child(const std::function<int()>& work, std::uint64_t headroom) {
    ChildRun run;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return run;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        measure_and_exit(work, headroom, fds[1]);
    }
    ::close(fds[1]);
    if (child < 0) {
        ::close(fds[0]);
        return run;
    }
    Report report{};
    ssize_t got;
    do {
        // The parent has closed its write end, so a child that dies early gives end of file here
        // instead of an endless wait.
        got = ::read(fds[0], &report, sizeof report);
    } while (got < 0 && errno == EINTR);
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof report) && WIFEXITED(status)) {
        run.finished = true;
        run.answer = WEXITSTATUS(status);
        run.seconds = report.seconds;
        run.peak_growth_bytes = report.peak_growth_bytes;
    }
    return run;
}

}  // namespace qel::test
