#pragma once
// Runs a piece of work in a forked child and measures it alone: its wall time and how far its resident memory rose
// above what the child held when the work began. Meant for the generous bounds of tests that must catch a
// decompression bomb; the child's address space is capped as well, so that a bomb that got through fails there
// instead of taking the machine's memory (not under AddressSanitizer, whose shadow memory such a cap breaks).

#include <cstdint>
#include <functional>

namespace qel::test {

struct ChildRun {
    bool finished = false;  // the child ended by itself, with the work's answer as its exit code
    int answer = -1;        // what the work returned (0 to 255)
    std::uint64_t peak_growth_bytes = 0;
    double seconds = 0;
};

// `work` runs in the child only; the caller's memory is not touched. `headroom` is how much more address space
// than it had at the start the child may map.
ChildRun run_in_measured_child(const std::function<int()>& work, std::uint64_t headroom);

}  // namespace qel::test
