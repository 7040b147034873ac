// Planning a full sheet against offsetting its contours alone: the lead search
// and the containment pass must stay within a small factor of the offset work.
#include "bench/bench_util.h"
#include "engine/cut2d/offset.h"
#include "bench/part_sheet.h"
#include "engine/cut2d/planner.h"
#include "engine/core/parallel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

namespace {

int sheetParts() { return bench::small() ? 100 : 2000; }

// Built on the first call and then kept, so both benchmarks measure the same contours. Each calls
// this ahead of its timed loop, which keeps building the sheet out of the timings.
const std::vector<quenmo::Contour>& sheet()
{
    static const std::vector<quenmo::Contour> contours = bench::makePartSheet(sheetParts());
    return contours;
}

// The offsets planCuts makes with the default options: outlines grow, holes shrink.
void BM_OffsetAllContours(benchmark::State& state)
{
    const quenmo::CutJobOptions options;
    const auto& contours = sheet();
    for (auto _ : state) {
        size_t rings = 0;
        for (size_t k = 0; k < contours.size(); ++k) {
            // The sheet holds each part's outline followed by its hole, so index 0 gets plus half
            // the kerf and index 1 minus half. Changing that push order would swap the signs
            // without any error.
            const double d = k % 2 == 0 ? options.kerf / 2 : -options.kerf / 2;
            rings += quenmo::offsetContour(contours[k].points, d).size();
        }
        // Makes the ring count observable, so the compiler cannot drop the offset calls as dead
        // work.
        benchmark::DoNotOptimize(rings);
    }
    state.counters["contours"] = static_cast<double>(contours.size());
}

// state.range(0) threads; 0 = every core.
void BM_PlanCuts(benchmark::State& state)
{
    quenmo::CutJobOptions options;
    options.threads = static_cast<int>(state.range(0));
    const auto& contours = sheet();
    for (auto _ : state) {
        quenmo::CutPlan plan = quenmo::planCuts(contours, options);
        benchmark::DoNotOptimize(plan.cutLength);
    }
    state.counters["contours"] = static_cast<double>(contours.size());
}

BENCHMARK(BM_OffsetAllContours)->Unit(benchmark::kMillisecond);
// The arguments become part of the run names, BM_PlanCuts/1 and BM_PlanCuts/0, which main looks up
// word for word.
BENCHMARK(BM_PlanCuts)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration so the two can be compared.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // Aggregates such as means are left out, and a name reported twice keeps its last time.
        // The division fits the millisecond unit of the registrations above: 250 ms is stored as
        // 0.25 s.
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                seconds[r.run_name.str()] = r.GetAdjustedRealTime() / 1e3;
    }
    std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto offset = reporter.seconds.find("BM_OffsetAllContours");
    const auto one = reporter.seconds.find("BM_PlanCuts/1");
    const auto all = reporter.seconds.find("BM_PlanCuts/0");
    // A benchmark filter can leave a run out, and then no summary is printed; the last test guards
    // the divisions. With 0.3 s for one thread and 0.1 s for offsetting, the ratio reads 3.00.
    if (offset != reporter.seconds.end() && one != reporter.seconds.end() && all != reporter.seconds.end() &&
        offset->second > 0.0) {
        std::printf("%d parts: planCuts one thread %.1f ms, all %d cores %.1f ms; offsetting alone (one thread) "
                    "%.1f ms; ratio one thread %.2f (limit 5), all cores %.2f\n",
                    sheetParts(), one->second * 1e3, quenmo::threadCount(0), all->second * 1e3, offset->second * 1e3,
                    one->second / offset->second, all->second / offset->second);
    }
    return 0;
}
