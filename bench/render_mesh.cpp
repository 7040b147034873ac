// Render-mesh welding of a large model: a finely tessellated wavy surface
// closed into a slab (1 M triangles), built with the views' 30 degree crease.
#include "bench/bench_util.h"
#include "engine/mesh/display_mesh.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <sys/resource.h>

namespace {

quenmo::Mesh wavySheet(int n)
{
    // n x n cells of two triangles each: 2 n^2 triangles over 200 x 200 mm.
    quenmo::Mesh mesh;
    mesh.triangles.reserve(size_t(2) * n * n);
    auto at = [n](int i, int j) {
        const double x = 200.0 * i / n, y = 200.0 * j / n;
        return quenmo::Vec3{x, y, 5.0 * std::sin(x * 0.1) * std::cos(y * 0.07)};
    };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const quenmo::Vec3 a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
            mesh.triangles.push_back({a, b, c, {}});
            mesh.triangles.push_back({a, c, d, {}});
        }
    return mesh;
}

double peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void BM_BuildDisplayMesh(benchmark::State& state)
{
    const int n = int(state.range(0));
    const quenmo::Mesh mesh = wavySheet(n);
    size_t vertices = 0, bytes = 0;
    for (auto _ : state) {
        quenmo::DisplayMesh d = quenmo::buildDisplayMesh(mesh, 30);
        vertices = d.positions.size();
        bytes = d.positions.size() * sizeof(quenmo::Vec3) * 2 + d.indices.size() * sizeof(std::uint32_t);
        benchmark::DoNotOptimize(d);
    }
    state.counters["triangles"] = double(mesh.triangles.size());
    state.counters["vertices"] = double(vertices);
    state.counters["result_MB"] = double(bytes) / (1024.0 * 1024.0);
    state.counters["peak_rss_MB"] = peakRssMb();
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(mesh.triangles.size()));
}

void BM_BuildSectionPrism(benchmark::State& state)
{
    // A round tube of 360 points with a bore: walls and annular caps.
    std::vector<std::vector<quenmo::Vec2>> loops(2);
    for (int i = 0; i < 360; ++i) {
        const double a = 2 * quenmo::kPi * i / 360;
        loops[0].push_back({30 * std::cos(a), 30 * std::sin(a)});
        loops[1].push_back({26 * std::cos(a), 26 * std::sin(a)});
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(quenmo::buildSectionPrism(loops, 0, 1000, 30));
}

}  // namespace

BENCHMARK(BM_BuildDisplayMesh)->Arg(bench::small() ? 50 : 708)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildSectionPrism)->Unit(benchmark::kMillisecond)->Iterations(bench::small() ? 1 : 20);
BENCHMARK_MAIN();
