// The automatic nester on 20 irregular part types x 25 copies on a
// 3000 x 1500 sheet, four rotations, common cut off and on, on one thread and
// on several (the layout is the same); then 10 copies of a drawing of many
// small parts, each copy one part of many outlines. A last run measures how
// long a cancelled nest takes to return.
#include "bench/bench_util.h"
#include "bench/nest_parts.h"
#include "engine/nest/nest.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr double kGap = 3.0;

struct Job {
    std::vector<quenmo::NestPartSpec> parts;
    quenmo::NestSheet sheet;
};

Job benchJob()
{
    Job job;
    const bool small = bench::small();
    const int types = small ? 5 : 20, copies = small ? 5 : 25;
    for (int i = 0; i < types; ++i)
        job.parts.push_back({bench::irregularPart(i, 120), copies});
    job.sheet.width = small ? 1000 : 3000;
    job.sheet.height = small ? 500 : 1500;
    job.sheet.margin = 10;
    return job;
}

double placedArea(const Job& job, const std::vector<quenmo::NestPlacement>& placements)
{
    double area = 0;
    for (const quenmo::NestPlacement& p : placements)
        area += quenmo::netPartArea(job.parts[p.partIndex].outline);
    return area;
}

void BM_NestParts(benchmark::State& state)
{
    const Job job = benchJob();
    quenmo::NestOptions options;
    options.gap = kGap;
    options.rotations = 4;
    options.commonCut = state.range(0) != 0;
    options.threads = int(state.range(1));
    quenmo::NestStats stats;
    std::vector<quenmo::NestPlacement> placements;
    for (auto _ : state)
        benchmark::DoNotOptimize(quenmo::nestParts(job.parts, job.sheet, options, &stats, &placements));
    state.counters["placed"] = stats.placed;
    state.counters["unplaced"] = stats.unplaced;
    state.counters["utilisation%"] = stats.utilizationPercent;
    state.counters["placedArea_m2"] = placedArea(job, placements) / 1e6;
}

int threadCounts() { return int(std::max(2u, std::min(8u, std::thread::hardware_concurrency()))); }

BENCHMARK(BM_NestParts)
    ->ArgNames({"commonCut", "threads"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, threadCounts()})
    ->Args({1, threadCounts()})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Ten copies of one drawing of N small parts on a 2000 x 1000 sheet, one
// thread: packed (at 17.5 mm, 11 mm parts) or spread (at 24 mm, 6 mm parts,
// so that copies settle among each other's parts). Every collision test meets
// N outlines on either side.
void BM_NestManyOutlines(benchmark::State& state)
{
    const int count = int(state.range(0)) / (bench::small() ? 10 : 1);
    const bool spread = state.range(1) != 0;
    const std::vector<quenmo::NestPartSpec> parts{
        {spread ? bench::drawingOfParts(count, 24, 6) : bench::drawingOfParts(count, 17.5, 11), 10}};
    quenmo::NestSheet sheet;
    sheet.width = 2000;
    sheet.height = 1000;
    sheet.margin = 10;
    quenmo::NestOptions options;
    options.gap = 2;
    options.rotations = 4;
    quenmo::NestStats stats;
    for (auto _ : state)
        benchmark::DoNotOptimize(quenmo::nestParts(parts, sheet, options, &stats));
    state.counters["placed"] = stats.placed;
    state.counters["unplaced"] = stats.unplaced;
}
BENCHMARK(BM_NestManyOutlines)
    ->ArgNames({"contours", "spread"})
    ->ArgsProduct({{250, 500, 1000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Time from the cancel flag to the return of nestParts, on the worst row a
// large part scans (four rotations over a filled sheet).
void BM_NestCancelLatency(benchmark::State& state)
{
    const Job job = benchJob();
    double worstMs = 0;
    for (auto _ : state) {
        std::atomic<bool> cancel{false}, finished{false};
        std::atomic<int> calls{0};
        quenmo::NestOptions options;
        options.gap = kGap;
        options.rotations = 4;
        options.progress = [&](int, int) {
            ++calls;
            return !cancel.load();
        };
        // Far enough into the run that the sheet is crowded and rows are slow.
        const int cancelAt = bench::small() ? 50 : 400;
        std::chrono::steady_clock::time_point flagged;
        std::thread stopper([&] {
            while (calls.load() < cancelAt && !finished.load())
                std::this_thread::yield();
            flagged = std::chrono::steady_clock::now();
            cancel = true;
        });
        quenmo::NestStats stats;
        quenmo::nestParts(job.parts, job.sheet, options, &stats);
        const auto returned = std::chrono::steady_clock::now();
        finished = true;
        stopper.join();
        if (stats.cancelled)
            worstMs = std::max(worstMs, std::chrono::duration<double, std::milli>(returned - flagged).count());
        else
            state.SkipWithError("the run ended before the cancel");
    }
    state.counters["latency_ms"] = worstMs;
}
BENCHMARK(BM_NestCancelLatency)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
