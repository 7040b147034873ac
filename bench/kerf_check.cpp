// The kerf check on the plan of the shared part sheet, timed against one
// plain read of every plan vertex, and the drawing's index it builds first,
// each on one thread and on every core.
#include "bench/bench_util.h"
#include "engine/cut2d/cut_job_entry.h"
#include "bench/part_sheet.h"
#include "engine/cut2d/detail/design_index.h"
#include "engine/cut2d/planner.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

// The plan is made from exactly this design and these options, so the three belong together; a
// check against another drawing would mean nothing.
struct SheetJob {
    std::vector<quenmo::Contour> design;
    quenmo::CutJobOptions options;
    quenmo::CutPlan plan;
};

const SheetJob& sheetJob()
{
    // Planned once on first use and shared by the benchmarks below. They call this before their
    // loops, so planning stays out of the loop timings. Building it in a lambda lets the job be
    // const.
    static const SheetJob job = [] {
        SheetJob j;
        j.design = bench::makePartSheet(bench::small() ? 50 : 2000);
        j.plan = quenmo::planCuts(j.design, j.options);
        return j;
    }();
    return job;
}

double linearPass(const quenmo::CutPlan& plan)
{
    double sum = 0.0;
    for (const quenmo::CutPath& path : plan.paths)
        for (const quenmo::Vec2& p : path.points)
            sum += p.x + p.y;
    return sum;
}

// Counts the points linearPass visits, which gives the size of the work behind linear_ms.
size_t vertexCount(const quenmo::CutPlan& plan)
{
    size_t n = 0;
    for (const quenmo::CutPath& path : plan.paths)
        n += path.points.size();
    return n;
}

// state.range(0) threads; 0 = every core.
void BM_KerfCheckPartSheet(benchmark::State& state)
{
    const SheetJob& job = sheetJob();
    // A copy, because the shared job is const. The thread count is the one setting that departs
    // from those the plan was made with.
    quenmo::CutJobOptions options = job.options;
    options.threads = static_cast<int>(state.range(0));
    quenmo::GougeReport report;
    double checkSeconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        report = quenmo::checkKerfGouge(job.design, options, job.plan, 0.05);
        benchmark::DoNotOptimize(report);
        // Summed over the iterations and divided by their number below, to give the mean time of
        // one check.
        checkSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // The plain read, timed in the same run for the ratio.
    const int reads = 20;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < reads; ++i)
        benchmark::DoNotOptimize(linearPass(job.plan));
    const double linearSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / reads;

    state.counters["cuts"] = report.cutCount;
    state.counters["vertices"] = static_cast<double>(vertexCount(job.plan));
    state.counters["maxGouge"] = report.maxGouge;
    state.counters["linear_ms"] = linearSeconds * 1e3;
    // How many plain reads one check costs: a mean check of 30 ms against a read of 0.5 ms gives
    // 60.
    state.counters["x_linear"] = checkSeconds / static_cast<double>(state.iterations()) / linearSeconds;
}
// Arg(1) is the single-thread run and Arg(0) the one on every core, so the two rows show the gain
// from threading.
BENCHMARK(BM_KerfCheckPartSheet)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// state.range(0) threads; 0 = every core.
void BM_KerfCheckDesignIndex(benchmark::State& state)
{
    const SheetJob& job = sheetJob();
    const int threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // The index lives for one iteration, so its destruction is timed along with the build.
        const quenmo::DesignIndex index = quenmo::buildDesignIndex(job.design, threads);
        benchmark::DoNotOptimize(index.edges.grid.cellItems.data());
    }
    // Built once more after the loop just for the edge count, as no timed index outlives its
    // iteration.
    state.counters["edges"] = static_cast<double>(quenmo::buildDesignIndex(job.design).edges.edgeStart.size());
}
BENCHMARK(BM_KerfCheckDesignIndex)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The plain read as a benchmark of its own, with the library choosing the iteration count, beside
// the 20 fixed reads behind x_linear.
void BM_KerfCheckLinearPass(benchmark::State& state)
{
    const SheetJob& job = sheetJob();
    for (auto _ : state)
        benchmark::DoNotOptimize(linearPass(job.plan));
    state.counters["vertices"] = static_cast<double>(vertexCount(job.plan));
}
BENCHMARK(BM_KerfCheckLinearPass)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
