// What the two Windows programs of the benchmark share.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace kiv::bench {

inline void Require(bool condition, const char* doing) {
    if (condition) return;
    std::fprintf(stderr, "Could not %s\n", doing);
    std::exit(EXIT_FAILURE);
}

template <typename Work>
double SecondsOf(Work work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace kiv::bench
