#include "platform/linux/process_start.hpp"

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

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/file_identity.hpp"
#include "support/unique_fd.hpp"

extern char** environ;

namespace qel::platform {

namespace {

constexpr std::string_view default_search_path = "/usr/local/bin:/usr/bin:/bin";

// Both the file the path names now and the held descriptor are still the file that was verified.
bool still_verified(const VerifiedFile& file) {
    struct stat at_path {};
    struct stat held {};
    if (::stat(file.path().c_str(), &at_path) != 0 || ::fstat(file.fd(), &held) != 0) return false;
    return file_identity_of(at_path) == file.identity() && file_identity_of(held) == file.identity();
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

Result<ChildProcess> spawn_official_executable(const VerifiedFile& file, const EnvironmentLookup& environment) {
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
    return ChildProcess(pid, pidfd >= 0 ? pidfd : -1);
}

}  // namespace qel::platform
