// The production wiring of the sampler, kept apart so that code built against fakes never reaches the system.

#include <chrono>

#include "infrastructure/performance/one_shot_sample.hpp"
#include "infrastructure/performance/performance_sampler.hpp"
#include "platform/official_signature.hpp"

namespace qel::infra {

SamplerPorts system_sampler_ports() {
    return SamplerPorts{
        platform::system_process_source(&may_be_player),
        [](const std::filesystem::path& path) { return platform::verify_official_signature(path); },
        [] { return platform::open_system_gpu_query(); },
        SamplerClocks{
            [] {
                return std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::steady_clock::now().time_since_epoch());
            },
            [] { return support::read_realtime_clock(); },
        },
    };
}

PerformanceSampler new_performance_sampler() { return new_performance_sampler(system_sampler_ports()); }

PerformanceSnapshot take_one_shot_sample() {
    try {
        auto sampler = new_performance_sampler();
        auto snapshot = sample_performance(sampler);
        close_performance_sampler(sampler);
        return snapshot;
    } catch (...) {
        // Only the sampler's creation can end abnormally (sample_performance catches its own); nothing is
        // left open then, since the sampler's members release themselves.
        return failed_sample_snapshot();
    }
}

}  // namespace qel::infra
