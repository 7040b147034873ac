// Parallel finishing over a height-field model of about 300 000 triangles
// with a 6 mm ball, at stepovers of 0.5 and 0.1 mm, on one thread and on
// every core. Each sample is one drop-cutter query (plus the flat query that
// keeps the ball over the model); "points/s" counts the drop-cutter queries.
#include "bench/bench_util.h"
#include "engine/mill/toolpath.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <thread>

namespace {

// A 100 x 100 mm relief of crossing waves, n x n squares of two triangles.
quenmo::Mesh relief(int n)
{
    quenmo::Mesh mesh;
    const double size = 100.0, step = size / n;
    auto height = [](double x, double y) {
        return 6.0 + 3.0 * std::sin(x * 0.21) * std::cos(y * 0.17) + 1.5 * std::sin((x + 2 * y) * 0.05);
    };
    mesh.triangles.reserve(size_t(2 * n * n));
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const double x0 = i * step - 50, y0 = j * step - 50, x1 = x0 + step, y1 = y0 + step;
            const quenmo::Vec3 a{x0, y0, height(x0, y0)}, b{x1, y0, height(x1, y0)};
            const quenmo::Vec3 c{x1, y1, height(x1, y1)}, d{x0, y1, height(x0, y1)};
            mesh.triangles.push_back({a, b, c, quenmo::faceNormal(a, b, c)});
            mesh.triangles.push_back({a, c, d, quenmo::faceNormal(a, c, d)});
        }
    mesh.updateBounds();
    return mesh;
}

const quenmo::Mesh& model()
{
    static const quenmo::Mesh mesh = relief(bench::small() ? 100 : 388);  // 388² x 2 = 301 088 triangles
    return mesh;
}

void BM_ParallelFinish(benchmark::State& state)
{
    const quenmo::Mesh& mesh = model();
    quenmo::Params3D params;
    params.stepover = double(state.range(0)) / 10.0;
    quenmo::MillTool tool;
    tool.diameter = 6.0;
    quenmo::Stock stock;
    stock.cylinder = 0;
    stock.width = mesh.max.x - mesh.min.x;  // the model's footprint: every sample over the model
    stock.length = mesh.max.y - mesh.min.y;
    stock.height = 20.0;
    quenmo::MillRun run;
    run.threads = int(state.range(1));
    const double queries = quenmo::estimateRasterWork(mesh, stock, tool, params).samples;
    size_t moves = 0;
    for (auto _ : state) {
        quenmo::Stock s = stock;
        const std::vector<quenmo::Move3D> path = quenmo::build3DToolpath(mesh, s, tool, params, run);
        moves = path.size();
        benchmark::DoNotOptimize(path.data());
    }
    state.counters["triangles"] = double(mesh.triangles.size());
    state.counters["points"] = queries;
    state.counters["moves"] = double(moves);
    state.counters["points/s"] = benchmark::Counter(queries, benchmark::Counter::kIsIterationInvariantRate);
}

void finishCases(benchmark::internal::Benchmark* b)
{
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    const std::vector<int> stepovers = bench::small() ? std::vector<int>{5} : std::vector<int>{5, 1};
    for (int stepover : stepovers)
        for (int threads : {1, cores})
            b->Args({stepover, threads});
    b->ArgNames({"stepover_x10", "threads"});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
    if (bench::small())
        b->Iterations(1);
}

BENCHMARK(BM_ParallelFinish)->Apply(finishCases);

}  // namespace

BENCHMARK_MAIN();
