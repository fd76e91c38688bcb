// A stand-in for Wine's loader, for fake `wine` scripts to hand over to as Debian's `wine` hands over to wine64.
// It is built under the loader's name, so that the launcher takes it for the loader, and it behaves as Wine does
// to the eye of /proc: started as `wine64 <program> <hold-ms> <then>`, it starts itself again with the program's
// path as argv[0], maps whatever file the path holds by then, keeps it mapped for <hold-ms> milliseconds, and then
// does <then>: "exit:N" ends with code N, "signal:N" raises signal N, "run:FILE" runs the shell script FILE with
// the program's path as its argument (as the program's own doing) and ends as it ends.

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (argc == 4) {
        // As Wine does, the program's path becomes argv[0]; the process stays the same.
        char* again[] = {argv[1], argv[2], argv[3], nullptr};
        ::execv("/proc/self/exe", again);
        return 120;
    }
    if (argc != 3) return 121;
    const int fd = ::open(argv[0], O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 122;
    if (::mmap(nullptr, 1, PROT_READ, MAP_PRIVATE, fd, 0) == MAP_FAILED) return 123;
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[1])));
    const std::string then = argv[2];
    const std::string rest = then.substr(then.find(':') + 1);
    if (then.starts_with("run:")) {
        const pid_t script = ::fork();
        if (script == 0) {
            ::execl("/bin/sh", "sh", rest.c_str(), argv[0], static_cast<char*>(nullptr));
            ::_exit(124);
        }
        int status = 0;
        if (script < 0 || ::waitpid(script, &status, 0) != script) return 125;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    const int number = std::atoi(rest.c_str());
    if (then.starts_with("signal:")) {
        ::signal(number, SIG_DFL);
        ::raise(number);
    }
    return number;
}
