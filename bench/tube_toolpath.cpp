// The tube builders and the rotary writer on the job the Tube page rebuilds
// while a feature is dragged: a 12 m I-beam with 300 holes over its faces and
// rat-holed square ends, and the written program of that toolpath.
#include "bench/bench_util.h"
#include "engine/tube/tube_gcode.h"
#include "engine/tube/tube_toolpath.h"

#include <benchmark/benchmark.h>

namespace {

struct Job {
    quenmo::TubeSection section;
    std::vector<quenmo::TubeFeature> features;
    quenmo::TubeEndCut end;
    quenmo::TubeReach reach;
};

const Job& beam()
{
    static const Job job = [] {
        Job j;
        j.section = {2, 300, 150, 8, 12, bench::small() ? 1200.0 : 12000.0};
        const int holes = bench::small() ? 30 : 300;
        for (int i = 0; i < holes; ++i) {
            quenmo::TubeFeature h;
            h.element = i % 3;
            h.posV = 20 + i * (j.section.length - 40) / holes;
            h.posU = 40 + (i % 5) * 15;
            h.dia = 18;
            j.features.push_back(h);
        }
        j.end.kind = 1;
        j.reach.torchDia = 50;
        return j;
    }();
    return job;
}

void BM_BeamToolpath(benchmark::State& state)
{
    const Job& j = beam();
    size_t moves = 0;
    for (auto _ : state) {
        const quenmo::TubeToolpath tp =
            quenmo::buildSectionToolpath(j.section, j.features, j.end, j.end, quenmo::CutJobOptions{}, j.reach, nullptr);
        moves = tp.moves.size();
        benchmark::DoNotOptimize(tp.cutLength);
    }
    state.counters["moves"] = static_cast<double>(moves);
}

void BM_BeamProgram(benchmark::State& state)
{
    const Job& j = beam();
    const quenmo::TubeToolpath tp =
        quenmo::buildSectionToolpath(j.section, j.features, j.end, j.end, quenmo::CutJobOptions{}, j.reach, nullptr);
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string program = quenmo::writeTubeGcode(tp, quenmo::CutJobOptions{});
        bytes = program.size();
        benchmark::DoNotOptimize(program.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

}  // namespace

BENCHMARK(BM_BeamToolpath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BeamProgram)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
