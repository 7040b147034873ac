// DXF import against the cheapest possible pass over the same file: reading
// it line by line with std::getline. The reader must stay within 5x of that.
#include "bench/bench_util.h"
#include "engine/import/dxf.h"
#include "bench/part_sheet.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

constexpr double kMaxRatio = 5.0;
bool ratioExceeded = false;  // bench program only: turns into the exit status

// Appends one DXF group, the code right-aligned in three columns and the value on the next line:
// code 10 with 2.5 gives " 10" and "2.500000000000".
void writeNumber(std::string& out, int code, double v)
{
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%3d\n%.12f\n", code, v);
    out.append(buf, static_cast<std::size_t>(n));
}

// The shared part sheet as a drawing: each outline a closed LWPOLYLINE, each
// hole a CIRCLE, with the entity headers a CAD program writes.
std::string sheetDxf(int parts)
{
    const std::vector<quenmo::Contour> sheet = bench::makePartSheet(parts);
    std::string text = "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1015\n  9\n$INSUNITS\n 70\n4\n"
                       "  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n";
    // Counts up once for each entity and is printed in hex, so no two entities share a handle; the
    // first part takes 100 and 101.
    int handle = 0x100;
    char buf[96];
    // Outlines sit at even indices, each followed by its hole, hence the step of two and the bound
    // on i + 1.
    for (std::size_t i = 0; i + 1 < sheet.size(); i += 2) {
        const quenmo::Contour& outline = sheet[i];
        std::snprintf(buf, sizeof buf, "  0\nLWPOLYLINE\n  5\n%X\n100\nAcDbEntity\n  8\nPARTS\n100\nAcDbPolyline\n",
                      handle++);
        text += buf;
        // Group 90 announces the vertex count and must match the 10/20 pairs written below. Flag
        // 70 set to 1 closes the polyline, so the first point is not repeated.
        std::snprintf(buf, sizeof buf, " 90\n%zu\n 70\n1\n 43\n0.0\n", outline.points.size());
        text += buf;
        for (const quenmo::Vec2& p : outline.points) {
            writeNumber(text, 10, p.x);
            writeNumber(text, 20, p.y);
        }
        // The sheet stores the hole as a polygon, so centre and radius come from its bounding box:
        // x from 10 to 16 gives centre x 13 and radius 3.
        const quenmo::Bounds2 hole = quenmo::pointBounds(sheet[i + 1].points);
        std::snprintf(buf, sizeof buf, "  0\nCIRCLE\n  5\n%X\n100\nAcDbEntity\n  8\nHOLES\n100\nAcDbCircle\n", handle++);
        text += buf;
        writeNumber(text, 10, (hole.min.x + hole.max.x) / 2);
        writeNumber(text, 20, (hole.min.y + hole.max.y) / 2);
        writeNumber(text, 30, 0.0);
        writeNumber(text, 40, (hole.max.x - hole.min.x) / 2);
    }
    text += "  0\nENDSEC\n  0\nEOF\n";
    return text;
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Writes the drawing to a temporary file, times both readers on it in turn and removes the file
// before reporting. Besides the counters, a ratio over the limit on the full sheet sets
// ratioExceeded, which main turns into the exit status.
void BM_ReadDxfAgainstGetline(benchmark::State& state)
{
    const int parts = bench::small() ? 50 : 2000;
    const std::string text = sheetDxf(parts);
    // The process id keeps two runs at the same time from writing to one file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("bench_dxf_read_" + std::to_string(getpid()) + ".dxf")).string();
    {
        // The enclosing block closes the stream, and so flushes it, before the first read.
        std::ofstream f(path, std::ios::binary);
        f << text;
    }
    if (!bench::small() && text.size() < 4u * 1024 * 1024) {
        state.SkipWithError("generated drawing is smaller than 4 MB");
        std::remove(path.c_str());
        return;
    }

    // Best of a few alternating runs, so both sides see the same cache and load.
    const int rounds = 5;
    // Larger than a real timing, so the first round replaces both.
    double getlineBest = 1e30, readBest = 1e30;
    std::size_t contours = 0;
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            auto t0 = std::chrono::steady_clock::now();
            // Opened inside the timed part, because readDxf is given a path too and has to open
            // the file itself.
            std::ifstream in(path);
            std::string line;
            std::size_t bytes = 0;
            while (std::getline(in, line))
                bytes += line.size();
            benchmark::DoNotOptimize(bytes);
            getlineBest = std::min(getlineBest, seconds(t0));

            t0 = std::chrono::steady_clock::now();
            std::vector<quenmo::Contour> out;
            std::string error;
            // A failure in the first round leaves contours at 0, so the count check after the loop
            // returns before a ratio is formed from the start values.
            if (!quenmo::readDxf(path, out, &error)) {
                state.SkipWithError(error.c_str());
                break;
            }
            readBest = std::min(readBest, seconds(t0));
            contours = out.size();
        }
    }
    std::remove(path.c_str());
    // Each part is one outline and one hole, so 2000 parts must come back as 4000 contours.
    // Without this check a reader that dropped entities would merely look fast.
    if (contours != static_cast<std::size_t>(2 * parts)) {
        state.SkipWithError("readDxf did not return every outline and hole");
        return;
    }

    const double ratio = readBest / getlineBest;
    state.counters["MB"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
    state.counters["getline_ms"] = getlineBest * 1e3;
    state.counters["readDxf_ms"] = readBest * 1e3;
    state.counters["ratio"] = ratio;
    std::printf("dxf_read: %.2f MB, %d parts: getline %.3f ms, readDxf %.3f ms, ratio %.2f (limit %.1f)\n",
                static_cast<double>(text.size()) / (1024.0 * 1024.0), parts, getlineBest * 1e3, readBest * 1e3,
                ratio, kMaxRatio);
    // The small CI run is too short to time reliably; the limit holds for the full sheet.
    if (!bench::small() && ratio > kMaxRatio) {
        ratioExceeded = true;
        state.SkipWithError("readDxf is slower than 5x a getline pass");
    }
}
// One iteration is enough, since the function repeats its measurement in rounds and keeps the
// best.
BENCHMARK(BM_ReadDxfAgainstGetline)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// Stands in for BENCHMARK_MAIN, whose exit status would not reflect the ratio. Initialize takes
// out the flags it knows, and what remains is reported as unrecognised and ends the program with
// 1.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return ratioExceeded ? 1 : 0;
}
