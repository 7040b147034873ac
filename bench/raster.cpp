// A 4000 x 3000 picture engraved 400 mm wide (10 px/mm, 0.1 mm lines) as a
// grey-level and as a dithered raster program: time, megabytes of G-code per
// second and the line count; the statistics pass alone for the preview.
#include "bench/bench_util.h"
#include "engine/engrave/raster_gcode.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>

namespace {

// A photograph-like picture: smooth shading, a dark disc, white margins and
// fine noise, so runs of equal power are a few pixels long as in real photos.
const quenmo::RasterGrid& picture()
{
    static const quenmo::RasterGrid grid = [] {
        quenmo::RasterGrid g;
        g.cols = bench::small() ? 400 : 4000;
        g.rows = bench::small() ? 300 : 3000;
        g.pixelSize = 400.0 / g.cols;
        g.lineStep = 300.0 / g.rows;
        g.gray.resize(static_cast<size_t>(g.cols) * g.rows);
        uint32_t noise = 12345;
        for (int32_t y = 0; y < g.rows; ++y)
            for (int32_t x = 0; x < g.cols; ++x) {
                noise = noise * 1664525u + 1013904223u;
                const double fx = double(x) / g.cols, fy = double(y) / g.rows;
                double v = 255 * (0.3 + 0.6 * fx * fy);
                if (std::hypot(fx - 0.5, fy - 0.5) < 0.25)
                    v *= 0.4;
                if (fy < 0.05 || fy > 0.95)
                    v = 255;  // white rows are skipped
                else
                    v += double(noise >> 28) - 8;
                g.gray[static_cast<size_t>(y) * g.cols + x] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
            }
        return g;
    }();
    return grid;
}

void BM_WriteRaster(benchmark::State& state)
{
    const quenmo::RasterGrid& grid = picture();
    quenmo::RasterOptions options;
    options.dither = static_cast<int32_t>(state.range(0));
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string program = quenmo::writeRasterEngraveGcode(grid, options, nullptr);
        bytes = program.size();
        benchmark::DoNotOptimize(program.data());
    }
    const std::string program = quenmo::writeRasterEngraveGcode(grid, options, nullptr);
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["lines"] = static_cast<double>(std::count(program.begin(), program.end(), '\n'));
    state.counters["Mpx"] = static_cast<double>(grid.gray.size()) / 1e6;
    state.SetLabel(options.dither ? "dither" : "grayscale");
}

void BM_RasterStats(benchmark::State& state)
{
    const quenmo::RasterGrid& grid = picture();
    quenmo::RasterOptions options;
    options.dither = static_cast<int32_t>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(quenmo::rasterEngraveStats(grid, options));
    state.counters["Mpx"] = static_cast<double>(grid.gray.size()) / 1e6;
    state.SetLabel(options.dither ? "dither" : "grayscale");
}

}  // namespace

BENCHMARK(BM_WriteRaster)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RasterStats)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
