// The GPU engine query over DRM: the open DRM files of the chosen processes, read through /proc.

#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/gpu_source.hpp"
#include "platform/linux/proc/drm_fdinfo.hpp"
#include "platform/linux/proc/proc_files.hpp"

namespace qel::platform {

namespace {

constexpr std::string_view drm_folder = "/dev/dri/";

// Goes by entry names alone and opens no device; a missing or unreadable folder counts as no
// device.
bool machine_has_drm_device() {
    std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir("/dev/dri"), &::closedir);
    if (!folder) return false;
    while (const dirent* entry = ::readdir(folder.get())) {
        const std::string_view name(entry->d_name);
        if (name.starts_with("card") || name.starts_with("renderD")) return true;
    }
    return false;
}

// The monotonic clock does not jump when the system time is set, which would distort the elapsed
// time that EngineRates divides by. A reading of 1 s and 500,000,000 ns gives 1,500,000,000.
std::uint64_t monotonic_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(now.tv_nsec);
}

// The DRM clients behind one process's open descriptors; a process that is gone or unreadable adds none.
void read_process_clients(std::uint32_t pid, std::vector<linux_drm::EngineReading>& readings) {
    const auto folder = linux_proc::open_process_folder(pid);
    if (!folder) return;
    const int fds = ::openat(folder.get(), "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fds < 0) return;
    // On success the directory stream owns fds and closedir closes it; on failure the descriptor
    // is still ours, hence the explicit close below.
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(fds), &::closedir);
    if (!listing) {
        ::close(fds);
        return;
    }
    while (const dirent* entry = ::readdir(listing.get())) {
        if (entry->d_name[0] == '.') continue;
        const std::string name(entry->d_name);
        // The link target is checked first, so fdinfo is read only for descriptors that point
        // below /dev/dri/. A descriptor closed during the walk fails one of the two reads and is
        // skipped.
        const auto target = linux_proc::read_link(folder.get(), ("fd/" + name).c_str());
        if (!target || !target->starts_with(drm_folder)) continue;
        const auto info = linux_proc::read_leading_bytes(folder.get(), ("fdinfo/" + name).c_str(), 16384);
        if (!info) continue;
        if (auto usage = linux_drm::parse_drm_fdinfo(*info)) readings.push_back({pid, std::move(*usage)});
    }
}

// Keeps rates_ between calls, so the first collect returns an empty list and later ones the use
// since the call before.
class DrmGpuQuery final : public GpuEngineQuery {
public:
    std::expected<std::vector<GpuEngineValue>, GpuCollectionFailure> collect(
        std::span<const std::uint32_t> pids) override {
        std::vector<linux_drm::EngineReading> readings;
        // The order of pids matters: a client shared by several processes is reported under the
        // first one read here.
        for (const auto pid : pids) read_process_clients(pid, readings);
        // The clock is read once, after all the descriptors, and that one time stands for the
        // whole collection.
        return rates_.update(monotonic_ns(), readings);
    }

private:
    linux_drm::EngineRates rates_;
};

}  // namespace

std::expected<std::unique_ptr<GpuEngineQuery>, GpuSetupFailure> open_system_gpu_query() {
    if (!machine_has_drm_device()) return std::unexpected(GpuSetupFailure::counters_unavailable);
    return std::make_unique<DrmGpuQuery>();
}

}  // namespace qel::platform
