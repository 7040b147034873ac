// The 2000-part sheet written as a plasma program, with and without fitted
// arcs: megabytes of G-code per second and the line count of each.
#include "bench/bench_util.h"
#include "bench/part_sheet.h"
#include "engine/cut2d/planner.h"
#include "engine/cut2d/profile_gcode.h"

#include <algorithm>
#include <benchmark/benchmark.h>

namespace {

const quenmo::CutPlan& sheetPlan()
{
    // Planned once for both runs; the planner has its own benchmark.
    static const quenmo::CutPlan plan = quenmo::planCuts(bench::makePartSheet(bench::small() ? 50 : 2000), {});
    return plan;
}

void BM_WriteProfileGcode(benchmark::State& state)
{
    const quenmo::CutPlan& plan = sheetPlan();
    quenmo::CutJobOptions options;
    options.arcOutput = state.range(0) != 0;
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string program = quenmo::writeProfileGcode(plan, options, true);
        bytes = program.size();
        benchmark::DoNotOptimize(program.data());
    }
    const std::string program = quenmo::writeProfileGcode(plan, options, true);
    const size_t lines = static_cast<size_t>(std::count(program.begin(), program.end(), '\n'));
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["paths"] = static_cast<double>(plan.paths.size());
    state.SetLabel(options.arcOutput ? "arcs" : "lines only");
}

}  // namespace

BENCHMARK(BM_WriteProfileGcode)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
