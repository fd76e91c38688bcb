#pragma once
// Collects the exit of started children that their owners let go while they still ran, so that none stays
// behind as a zombie. One thread, "qel-reaper", started on first use, waits on the children's pidfds; its state
// lives on the heap for the whole run.

#include <cstdint>

namespace qel::platform {

// Takes the child over: its exit is collected once it ends, and `pidfd` (may be -1) is closed then. Never fails
// visibly: should the thread not start, the children are collected by a later hand-over.
void reap_when_ended(std::int32_t pid, int pidfd) noexcept;

}  // namespace qel::platform
