/*
 * Times the distance from a point inside the unit circle to a ring of points on it, 4096 at full
 * size and 64 in the small run.
 */
#include "bench_util.h"
#include "geometry.h"

#include <benchmark/benchmark.h>
#include <cmath>

static void BM_DistanceToRing(benchmark::State& state)
{
    std::vector<quenmo::Vec2> ring;
    const int n = bench::small() ? 64 : 4096;
    for (int i = 0; i < n; ++i)
        ring.push_back({std::cos(i * 6.283185307 / n), std::sin(i * 6.283185307 / n)});
    for (auto _ : state)
        benchmark::DoNotOptimize(quenmo::distanceToRing({0.3, 0.2}, ring));
}
BENCHMARK(BM_DistanceToRing);
BENCHMARK_MAIN();
