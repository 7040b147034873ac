// Planning a full sheet against offsetting its contours alone: the lead search
// and the containment pass must stay within a small factor of the offset work.
#include "bench/bench_util.h"
#include "engine/cut2d/offset.h"
#include "bench/part_sheet.h"
#include "engine/cut2d/planner.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

namespace {

int sheetParts() { return bench::small() ? 100 : 2000; }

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
            const double d = k % 2 == 0 ? options.kerf / 2 : -options.kerf / 2;
            rings += quenmo::offsetContour(contours[k].points, d).size();
        }
        benchmark::DoNotOptimize(rings);
    }
    state.counters["contours"] = static_cast<double>(contours.size());
}

void BM_PlanCuts(benchmark::State& state)
{
    const quenmo::CutJobOptions options;
    const auto& contours = sheet();
    for (auto _ : state) {
        quenmo::CutPlan plan = quenmo::planCuts(contours, options);
        benchmark::DoNotOptimize(plan.cutLength);
    }
    state.counters["contours"] = static_cast<double>(contours.size());
}

BENCHMARK(BM_OffsetAllContours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanCuts)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration so the two can be compared.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                seconds[r.run_name.function_name] = r.GetAdjustedRealTime() / 1e3;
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
    const auto plan = reporter.seconds.find("BM_PlanCuts");
    if (offset != reporter.seconds.end() && plan != reporter.seconds.end() && offset->second > 0.0) {
        const double ratio = plan->second / offset->second;
        std::printf("%d parts: planCuts %.1f ms, offsetting alone %.1f ms, ratio %.2f (limit 5)\n", sheetParts(),
                    plan->second * 1e3, offset->second * 1e3, ratio);
    }
    return 0;
}
