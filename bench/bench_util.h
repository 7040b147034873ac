// Shared by the benchmarks: the small-size switch CI uses.
#pragma once

#include <cstdlib>
#include <cstring>

namespace bench {

// True when the benchmark should run once on a small input (CI smoke run).
inline bool small()
{
    const char* v = std::getenv("TARNIVOX_BENCH_SMALL");
    return v && std::strcmp(v, "0") != 0 && *v;
}

}  // namespace bench
