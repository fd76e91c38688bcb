#include "platform/linux/processes/process_start.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <linux/close_range.h>

// Debian 12's C library declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/linux/proc/proc_files.hpp"
#include "platform/linux/proc/proc_process_source.hpp"
#include "platform/linux/processes/file_identity.hpp"
#include "support/unique_fd.hpp"

extern char** environ;

namespace qel::platform {

namespace {

constexpr std::string_view default_search_path = "/usr/local/bin:/usr/bin:/bin";
// How often a start looks at the process's mappings while it waits for the program image. Wine takes far longer
// than this from mapping a program to anything the program could do to hide it.
constexpr std::chrono::milliseconds image_look_interval{5};

// Both the file the path names now and the held descriptor are still the file that was verified.
bool still_verified(const VerifiedFile& file) {
    struct stat at_path {};
    struct stat held {};
    if (::stat(file.path().c_str(), &at_path) != 0 || ::fstat(file.fd(), &held) != 0) return false;
    return file_identity_of(at_path) == file.identity() && file_identity_of(held) == file.identity();
}

enum class ProgramImage { not_yet, verified, other };

// What the started process has mapped as its program so far, told as the sampler tells a running player's image.
ProgramImage look_at_program_image(pid_t pid, const VerifiedFile& file) {
    const auto folder = linux_proc::open_process_folder(static_cast<unsigned long>(pid));
    if (!folder) return ProgramImage::not_yet;
    // While the `wine` script (or whatever stands in front of the loader) runs, there is no program yet.
    const auto exe = linux_proc::read_link(folder.get(), "exe");
    if (!exe || !linux_proc::is_wine_loader(linux_proc::last_path_component(*exe))) return ProgramImage::not_yet;
    const auto image = linux_proc::loader_program_image(folder.get());
    // Until Wine has put the program's path in argv[0], the image found is the loader's own.
    if (!image || linux_proc::is_wine_loader(image->path.filename().native())) return ProgramImage::not_yet;
    if (!image->is_file(file.identity())) return ProgramImage::other;
    // Nor may the verified file itself have been written to since the check.
    struct stat held {};
    if (::fstat(file.fd(), &held) != 0 || file_identity_of(held) != file.identity()) return ProgramImage::other;
    return ProgramImage::verified;
}

// Whether the child has ended, without collecting it: until it is collected its pid cannot name another process.
bool has_ended(pid_t pid, int pidfd) noexcept {
    siginfo_t info{};
    for (;;) {
        const int rc = pidfd >= 0
                           ? ::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG | WNOWAIT)
                           : ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (rc == 0) return info.si_pid != 0;
        if (errno != EINTR) return true;  // not ours to watch any more
    }
}

// True once the process runs the verified file; false when it runs another image, ends first, or has mapped no
// program when the wait is over.
bool wait_for_verified_image(pid_t pid, int pidfd, const VerifiedFile& file, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        switch (look_at_program_image(pid, file)) {
            case ProgramImage::verified:
                return true;
            case ProgramImage::other:
                return false;
            case ProgramImage::not_yet:
                break;
        }
        if (has_ended(pid, pidfd)) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(image_look_interval, deadline - now));
    }
}

// Ends a child that must not run on and collects it, so that nothing of it is left when the start answers.
void end_and_collect(pid_t pid, int pidfd) noexcept {
    ::kill(pid, SIGKILL);
    siginfo_t info{};
    while ((pidfd >= 0 ? ::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED)
                       : ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED)) != 0 &&
           errno == EINTR) {
    }
    if (pidfd >= 0) ::close(pidfd);
}

// A launcher started without standard streams hands out 0 to 2 for new descriptors; the child's report pipe
// must not be one of them, or the redirection to /dev/null would replace it.
int above_standard_streams(int fd) noexcept {
    if (fd > 2) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

// The child side, between fork and exec: only async-signal-safe calls, nothing allocated.
[[noreturn]] void exec_child(const char* program, char* const* argv, const char* folder, int report_fd) noexcept {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        ::sigaction(signal_number, &default_action, nullptr);
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The launcher's own threads may run lowered; the child starts at the normal nice where that is allowed.
    ::setpriority(PRIO_PROCESS, 0, 0);
    // A session of its own: signals meant for the launcher's terminal or process group do not reach it.
    ::setsid();

    int error = 0;
    const int null_in = ::open("/dev/null", O_RDONLY);
    const int null_out = ::open("/dev/null", O_WRONLY);
    if (null_in < 0 || null_out < 0 || ::dup2(null_in, 0) < 0 || ::dup2(null_out, 1) < 0 || ::dup2(null_out, 2) < 0 ||
        ::chdir(folder) != 0) {
        error = errno;
    } else {
        // Nothing but the three standard streams reaches the program, even a descriptor opened without
        // close-on-exec by a library.
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        ::execve(program, argv, environ);
        error = errno;
    }
    while (::write(report_fd, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

}  // namespace

std::optional<std::filesystem::path> find_wine_loader(const EnvironmentLookup& environment) {
    const std::optional<std::string> variable = environment ? environment("PATH") : std::nullopt;
    const std::string search = variable ? *variable : std::string(default_search_path);
    std::string_view rest = search;
    while (true) {
        const std::size_t colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        if (!entry.empty() && entry.front() == '/') {
            const std::filesystem::path candidate = std::filesystem::path(entry) / "wine";
            struct stat info {};
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

Result<ChildProcess> spawn_official_executable(const VerifiedFile& file, const EnvironmentLookup& environment,
                                               std::chrono::milliseconds image_wait) {
    const std::filesystem::path folder = file.path().parent_path();
    if (folder.empty()) return fail("OFFICIAL_EXECUTABLE_UNAVAILABLE");
    const auto loader = find_wine_loader(environment);
    if (!loader) return fail("OFFICIAL_PLAYER_START_FAILED");
    if (!still_verified(file)) return fail("OFFICIAL_PLAYER_START_FAILED");

    // Everything the child needs is prepared before the fork.
    std::string program = loader->string();
    std::string argument = file.path().string();
    std::string folder_text = folder.string();
    std::vector<char*> argv{program.data(), argument.data(), nullptr};

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return fail("OFFICIAL_PLAYER_START_FAILED");
    support::UniqueFd report_read(report[0]);
    support::UniqueFd report_write(above_standard_streams(report[1]));
    if (!report_write) return fail("OFFICIAL_PLAYER_START_FAILED");

    const pid_t pid = ::fork();
    if (pid < 0) return fail("OFFICIAL_PLAYER_START_FAILED");
    if (pid == 0) exec_child(program.c_str(), argv.data(), folder_text.c_str(), report_write.get());
    report_write.reset();

    // The report pipe closes without a word when the exec succeeded.
    int child_error = 0;
    ssize_t got = 0;
    do {
        got = ::read(report_read.get(), &child_error, sizeof child_error);
    } while (got < 0 && errno == EINTR);
    if (got != 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return fail("OFFICIAL_PLAYER_START_FAILED");
    }
    // A child of ours stays until it is collected, so its pid cannot be reused before the pidfd is opened.
    const int pidfd = ::pidfd_open(pid, 0);
    if (!wait_for_verified_image(pid, pidfd, file, image_wait)) {
        end_and_collect(pid, pidfd);
        return fail("OFFICIAL_PLAYER_START_FAILED");
    }
    return ChildProcess(pid, pidfd >= 0 ? pidfd : -1);
}

}  // namespace qel::platform
