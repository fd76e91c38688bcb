#pragma once
// What a command that must know whether the player runs, or which processes are the player, asks: a fresh
// sampler, exactly one sample, the sampler released at once (also when sampling ends abnormally). Its CPU and
// GPU figures are never ready: a first sample has nothing to compare with.

#include <functional>

#include "infrastructure/performance/performance_snapshot.hpp"

namespace qel::infra {

// Blocks for the process enumeration and the signature checks; never runs on the main thread. Never fails.
PerformanceSnapshot take_one_shot_sample();

// The seam through which commands take their one-shot sample, so tests can give them a made-up one.
using OneShotSampler = std::function<PerformanceSnapshot()>;

}  // namespace qel::infra
