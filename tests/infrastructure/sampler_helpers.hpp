#pragma once
// Pieces the sampler tests over real processes share.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "infrastructure/performance/performance_sampler.hpp"

namespace qel::test {

// The real process source, narrowed to the processes a test owns: other tests of the run may start stand-in
// players of their own at the same time.
class FilteredProcessSource final : public platform::ProcessSource {
public:
    explicit FilteredProcessSource(std::function<bool(std::uint32_t pid)> keep);
    platform::ProcessList list_processes() override;
    std::unique_ptr<platform::OpenedProcess> open_process(std::uint32_t pid) override;
    std::optional<std::uint64_t> own_creation_filetime() override;
    std::uint32_t logical_processor_count() override;
    std::optional<std::uint64_t> physical_memory_total() override;

private:
    std::shared_ptr<platform::ProcessSource> real_ = platform::system_process_source(&infra::may_be_player);
    std::function<bool(std::uint32_t)> keep_;
};

// Accepts any existing file, with the identity it has on disk: the sampler must still match it to the image
// the process runs.
Result<platform::VerifiedFile> accept_any_file(const std::filesystem::path& path);

// A sampler with the system's ports but only the kept processes and the given check.
infra::PerformanceSampler filtered_sampler(std::function<bool(std::uint32_t pid)> keep,
                                           platform::SignatureVerifier verify);

}  // namespace qel::test
