#pragma once
// This process's own identity, for the peers that are told who is talking to them.

#include <cstdint>

namespace qel::platform {

std::uint32_t own_process_id();

}  // namespace qel::platform
