// Stands in until the real sampler lands (it replaces this file): "unavailable", the answer that refuses changes.
#include "infrastructure/performance/one_shot_sample.hpp"

namespace qel::infra { PerformanceSnapshot take_one_shot_sample() { return initial_performance_snapshot(""); } }
