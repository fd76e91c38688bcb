/*
 * Builds a performance sampler that uses the system's ports but lists only the processes a
 * predicate keeps and checks files with a verifier given by the caller. Listing is the one call of
 * the process source that is filtered; the others go straight to the real source.
 */
#include "infrastructure/sampler_helpers.hpp"

#include <sys/stat.h>

#include <utility>

namespace qel::test {

FilteredProcessSource::FilteredProcessSource(std::function<bool(std::uint32_t pid)> keep) : keep_(std::move(keep)) {}

platform::ProcessList FilteredProcessSource::list_processes() {
    auto list = real_->list_processes();
    std::erase_if(list.entries, [&](const auto& entry) { return !keep_(entry.pid); });
    return list;
}

std::unique_ptr<platform::OpenedProcess> FilteredProcessSource::open_process(std::uint32_t pid) {
    // Not filtered: a pid the predicate refuses can still be opened here, so the narrowing holds
    // only for pids taken from list_processes.
    return real_->open_process(pid);
}

std::optional<std::uint64_t> FilteredProcessSource::own_creation_filetime() { return real_->own_creation_filetime(); }
std::uint32_t FilteredProcessSource::logical_processor_count() { return real_->logical_processor_count(); }
std::optional<std::uint64_t> FilteredProcessSource::physical_memory_total() { return real_->physical_memory_total(); }

Result<platform::VerifiedFile> accept_any_file(const std::filesystem::path& path) {
    struct stat info {};
    // stat follows symbolic links, so a link yields the device and inode of its target.
    if (::stat(path.c_str(), &info) != 0) return fail("OFFICIAL_SIGNATURE_UNAVAILABLE");
    return platform::VerifiedFile(path, -1,
                                  platform::FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                                                         static_cast<std::uint64_t>(info.st_ino), 0, 0, 0});
}

infra::PerformanceSampler filtered_sampler(std::function<bool(std::uint32_t pid)> keep,
                                           platform::SignatureVerifier verify) {
    auto ports = infra::system_sampler_ports();
    ports.processes = std::make_shared<FilteredProcessSource>(std::move(keep));
    ports.verify = std::move(verify);
    return infra::new_performance_sampler(std::move(ports));
}

}  // namespace qel::test
