// Healing an exploded sheet: every part outline cut into its four corner arcs
// and four straight lines, every hole into two half arcs, shuffled, about half
// of them backwards. Timed against one plain read of every piece.
#include "bench/bench_util.h"
#include "engine/cut2d/heal.h"
#include "bench/part_sheet.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>

namespace {

// Cuts each outline and hole into open pieces whose ends meet exactly, because neighbouring pieces
// copy the same ring point. Shuffling and reversing then hide the original order and direction.
std::vector<quenmo::Contour> explodedSheet(int parts)
{
    const std::vector<quenmo::Contour> sheet = bench::makePartSheet(parts);
    std::vector<quenmo::Contour> pieces;
    // Copies count points starting at from and wraps past the end of the ring, so a last piece can
    // finish on point 0.
    auto addPiece = [&](const std::vector<quenmo::Vec2>& ring, size_t from, size_t count) {
        quenmo::Contour piece;
        piece.closed = false;
        for (size_t k = 0; k < count; ++k)
            piece.points.push_back(ring[(from + k) % ring.size()]);
        pieces.push_back(piece);
    };
    for (size_t i = 0; i + 1 < sheet.size(); i += 2) {
        const std::vector<quenmo::Vec2>& outline = sheet[i].points;  // 4 corners of 12 points
        for (size_t corner = 0; corner < 4; ++corner) {
            // Corner 0 takes points 0 to 11 as its arc, then 11 and 12 as the line to the next
            // corner. For corner 3 the line runs from point 47 to 48, which wraps to 0.
            addPiece(outline, corner * 12, 12);
            addPiece(outline, corner * 12 + 11, 2);
        }
        const std::vector<quenmo::Vec2>& hole = sheet[i + 1].points;
        // Both halves contain the two points where they meet: a hole of 24 points gives 0 to 12
        // and 12 to 24, the last wrapping to 0. This needs an even point count.
        addPiece(hole, 0, hole.size() / 2 + 1);
        addPiece(hole, hole.size() / 2, hole.size() / 2 + 1);
    }
    // The fixed seed gives both benchmarks the same pieces in every run of one build; std::shuffle
    // may order them differently under another standard library.
    std::mt19937 rng(11);
    std::shuffle(pieces.begin(), pieces.end(), rng);
    for (quenmo::Contour& piece : pieces)
        if (rng() & 1)
            std::reverse(piece.points.begin(), piece.points.end());
    return pieces;
}

int sheetParts()
{
    return bench::small() ? 40 : 2000;  // 10 pieces a part: 20 000 pieces
}

// Returns the sum so that the caller can pass it to DoNotOptimize, which keeps the reads from
// being optimised away.
double linearPass(const std::vector<quenmo::Contour>& pieces)
{
    double sum = 0.0;
    for (const quenmo::Contour& piece : pieces)
        for (const quenmo::Vec2& p : piece.points)
            sum += p.x + p.y;
    return sum;
}

// Sums the healing time by hand next to the library's own timing, because the ratio to the plain
// read needs it as a number inside the function.
void BM_HealExplodedSheet(benchmark::State& state)
{
    const std::vector<quenmo::Contour> pieces = explodedSheet(sheetParts());
    quenmo::HealStats stats;
    double healSeconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(quenmo::healContours(pieces, 0.0, &stats));
        healSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // The plain read, timed in the same run for the ratio.
    const int reads = 20;
    // Averaged over 20 reads, as a single pass is short against the clock calls around it.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < reads; ++i)
        benchmark::DoNotOptimize(linearPass(pieces));
    const double linearSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / reads;

    state.counters["pieces"] = static_cast<double>(pieces.size());
    state.counters["loopsClosed"] = stats.loopsClosed;
    state.counters["chainsLeftOpen"] = stats.chainsLeftOpen;
    state.counters["linear_ms"] = linearSeconds * 1e3;
    // Mean healing time over mean read time: 0.5 s in 10 iterations against a read of 0.001 s
    // gives 50.
    state.counters["x_linear"] = healSeconds / static_cast<double>(state.iterations()) / linearSeconds;
}
BENCHMARK(BM_HealExplodedSheet)->Unit(benchmark::kMillisecond);

void BM_HealLinearPass(benchmark::State& state)
{
    const std::vector<quenmo::Contour> pieces = explodedSheet(sheetParts());
    for (auto _ : state)
        benchmark::DoNotOptimize(linearPass(pieces));
    state.counters["pieces"] = static_cast<double>(pieces.size());
}
BENCHMARK(BM_HealLinearPass)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
