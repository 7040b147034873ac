// The planner with common cut and chain cuts against the plain plan, on the
// same drawings in one run: a grid of rectangles one kerf apart (every edge
// shared) and the full part sheet (nothing shared, many short links).
#include "bench/bench_util.h"
#include "bench/part_sheet.h"
#include "engine/cut2d/planner.h"

#include <benchmark/benchmark.h>

namespace {

// Closed 20 x 10 rectangles with a gap of kerf both ways: at 1.5, column 1 starts at x = 21.5 and
// row 1 at y = 11.5.
std::vector<quenmo::Contour> rectangleGrid(int cols, int rows, double kerf)
{
    std::vector<quenmo::Contour> design;
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < cols; ++col) {
            const double x = col * (20.0 + kerf), y = row * (10.0 + kerf);
            design.push_back(quenmo::Contour{{{x, y}, {x + 20, y}, {x + 20, y + 10}, {x, y + 10}}, true});
        }
    return design;
}

// Both passes switch together. The kerf must equal the spacing grid() gives to rectangleGrid, or
// neighbouring edges would no longer lie one kerf apart.
quenmo::CutJobOptions options(bool passes)
{
    quenmo::CutJobOptions o;
    o.kerf = 1.5;
    o.commonCut = passes;
    o.chainCuts = passes;
    return o;
}

// The design arrives ready built, so the loop times planCuts alone. The "pierces" counter is the
// path count of the last plan, one pierce for each path.
void run(benchmark::State& state, const std::vector<quenmo::Contour>& design, bool passes)
{
    const quenmo::CutJobOptions o = options(passes);
    size_t paths = 0;
    for (auto _ : state) {
        const quenmo::CutPlan plan = quenmo::planCuts(design, o);
        paths = plan.paths.size();
        benchmark::DoNotOptimize(plan.cutLength);
    }
    state.counters["pierces"] = static_cast<double>(paths);
}

// Built on the first call and then kept, so the plain and the combined benchmark plan the same
// object: 500 rectangles at full size, 20 in the small run.
const std::vector<quenmo::Contour>& grid()
{
    static const std::vector<quenmo::Contour> design =
        bench::small() ? rectangleGrid(5, 4, 1.5) : rectangleGrid(20, 25, 1.5);
    return design;
}

const std::vector<quenmo::Contour>& sheet()
{
    // Kept for the same reason as the grid, with 2000 parts or 100.
    static const std::vector<quenmo::Contour> design = bench::makePartSheet(bench::small() ? 100 : 2000);
    return design;
}

void BM_GridPlain(benchmark::State& state) { run(state, grid(), false); }
void BM_GridCommonAndChain(benchmark::State& state) { run(state, grid(), true); }
void BM_SheetPlain(benchmark::State& state) { run(state, sheet(), false); }
void BM_SheetCommonAndChain(benchmark::State& state) { run(state, sheet(), true); }

}  // namespace

BENCHMARK(BM_GridPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridCommonAndChain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SheetPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SheetCommonAndChain)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
