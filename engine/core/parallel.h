// Work split over the machine's cores: contiguous chunks of an index range,
// each chunk run by one thread, the calling thread taking the first. Callers
// write each result into its own slot and combine them in index order, so the
// answer is the same for any thread count.
#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace quenmo {

// The threads a request stands for: 0 (or less) means every core.
inline int threadCount(int requested)
{
    if (requested > 0)
        return requested;
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Calls body(chunk, begin, end) for chunks covering [0, count) in order, on up
// to `threads` threads (0 = every core). A chunk holds at least `grain` items,
// so small ranges stay on the calling thread. chunk counts from 0 and stays
// below chunkCount(count, threads, grain), for per-chunk scratch.
inline size_t chunkCount(size_t count, int threads, size_t grain)
{
    const size_t byGrain = std::max<size_t>(1, count / std::max<size_t>(1, grain));
    return std::max<size_t>(1, std::min<size_t>(static_cast<size_t>(threadCount(threads)), byGrain));
}

template <class Body>
void parallelFor(size_t count, int threads, size_t grain, Body&& body)
{
    const size_t chunks = chunkCount(count, threads, grain);
    if (chunks <= 1) {
        body(size_t(0), size_t(0), count);
        return;
    }
    std::vector<std::thread> helpers;
    helpers.reserve(chunks - 1);
    auto bounds = [&](size_t c) { return count * c / chunks; };
    for (size_t c = 1; c < chunks; ++c)
        helpers.emplace_back([&, c] { body(c, bounds(c), bounds(c + 1)); });
    body(size_t(0), bounds(0), bounds(1));
    for (std::thread& t : helpers)
        t.join();
}

}  // namespace quenmo
