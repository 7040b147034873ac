/*
 * Measures a toolpath against the model and the stock, and turns the same list of moves into
 * program text. The check splits the moves into blocks, lets each block fill its own result and
 * then merges the results by maximum, so no block writes where another does. Check and writer both
 * take their upper height from clearanceHeight, as the toolpath strategies do, so all three must
 * see the same stock, tool and parameters. The stock's top is set by build3DToolpath, which
 * therefore has to run before either of them.
 */
#include "engine/mill/mill_gcode.h"

#include "engine/core/gcode_text.h"
#include "engine/core/parallel.h"
#include "engine/mill/toolpath.h"
#include "engine/mill/triangle_grid.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace quenmo {

namespace {

// Slack of the plan containment test: the strategies keep every point within
// 1e-9 of the outline; this is added to the block's half-widths (mm) and to
// the disc's squared radius (mm²).
constexpr double kContainmentSlack = 1e-6;

double stockThickness(const Stock& stock) { return stock.cylinder == 1 ? stock.cylinderThickness : stock.height; }

// Both outlines are convex, so a midpoint added between two accepted points passes as well. A
// coordinate that is not a number fails the comparisons and counts as outside.
bool insidePlan(const Stock& stock, double x, double y)
{
    if (stock.cylinder == 1) {
        const double radius = stock.diameter / 2.0;
        // Compares squares, so the slack shrinks as a length: at radius 49 it allows about 1e-8
        // mm.
        return x * x + y * y <= radius * radius + kContainmentSlack;
    }
    return std::fabs(x) <= stock.width / 2.0 + kContainmentSlack &&
           std::fabs(y) <= stock.length / 2.0 + kContainmentSlack;
}

// How far a point outside the plan outline lies beyond it.
double beyondPlan(const Stock& stock, double x, double y)
{
    if (stock.cylinder == 1)
        return std::max(0.0, std::hypot(x, y) - stock.diameter / 2.0);
    // Past a corner both excesses count: on a 100 x 100 block the point (53, 54) is over by 3 and
    // 4, which gives 5.
    return std::hypot(std::max(0.0, std::fabs(x) - stock.width / 2.0),
                      std::max(0.0, std::fabs(y) - stock.length / 2.0));
}

// Findings of one block of moves. The starting values are neutral in the merge, so a block that
// finds nothing changes nothing.
struct CheckPart {
    double maxGouge = 0.0;
    double maxAirGap = 0.0;
    bool contained = true;
    double below = 0.0, outside = 0.0, above = 0.0;
};

const char* strategyName(int32_t strategy)
{
    // Any value other than 1 or 2 is named as the parallel finish, matching the choice
    // build3DToolpath makes.
    if (strategy == 1)
        return "z-level-rough";
    if (strategy == 2)
        return "rough+finish";
    return "parallel-finish";
}

}  // namespace

VerifyReport verify3DToolpath(const Mesh& mesh, const Stock& stock, const MillTool& tool, const Params3D& params,
                              const std::vector<Move3D>& moves, double tolerance, const MillRun& run)
{
    VerifyReport report;
    report.moveCount = int32_t(std::min<size_t>(moves.size(), size_t(INT32_MAX)));
    const double r = tool.diameter / 2.0;
    const TriangleGrid grid(mesh, r + 1e-6, run.threads);
    const double clearZ = clearanceHeight(stock, tool, params);
    const double bottom = stock.topZ - stockThickness(stock);

    auto checkRange = [&](size_t from, size_t to, CheckPart& part) {
        for (size_t i = from; i < to; ++i) {
            const Move3D& m = moves[i];
            if (!insidePlan(stock, m.x, m.y)) {
                part.contained = false;
                part.outside = std::max(part.outside, beyondPlan(stock, m.x, m.y));
            }
            // The 0.001 only decides whether the point counts as out; the depth is taken from the
            // bottom itself. With the top at 10 and a thickness of 14 the bottom is -4, and a
            // height of -4.25 reports 0.25.
            if (m.z < bottom - 0.001) {
                part.contained = false;
                part.below = std::max(part.below, bottom - m.z);
            }
            if (m.z > clearZ + 0.001) {
                part.contained = false;
                part.above = std::max(part.above, m.z - clearZ);
            }
            // A height that is not a number passes both comparisons above, so it is caught by
            // being unequal to itself.
            if (!(m.z == m.z))
                part.contained = false;
            if (m.kind == 0)
                continue;  // rapids are not measured
            const double d = grid.nearestSurfaceDistance({m.x, m.y, m.z});
            // With r = 3, a surface 2.9 from the centre is a gouge of 0.1, and one 3.2 away is an
            // air gap of 0.2.
            part.maxGouge = std::max(part.maxGouge, r - d);
            part.maxAirGap = std::max(part.maxAirGap, d - r);
            // The previous move may belong to the block before; it is only read, so moves across a
            // block border are sampled too.
            if (i == 0 || moves[i - 1].kind == 0)
                continue;
            // Between two measured points: a ridge narrower than the move.
            const Move3D& a = moves[i - 1];
            for (double f : {0.25, 0.5, 0.75}) {
                const Vec3 p{a.x + (m.x - a.x) * f, a.y + (m.y - a.y) * f, a.z + (m.z - a.z) * f};
                // Only a distance below r - maxGouge can raise the gouge.
                const double limit = r - part.maxGouge;
                // Once the gouge has reached r no distance can be smaller, and the search is
                // skipped.
                if (limit > 0.0)
                    part.maxGouge = std::max(part.maxGouge, r - grid.nearestSurfaceDistanceBelow(p, limit));
            }
        }
    };

    const size_t blockMoves = 4096;
    // Rounds up so a partial last block counts: 5000 moves make 2 blocks.
    const size_t blocks = (moves.size() + blockMoves - 1) / blockMoves;
    std::vector<CheckPart> parts(std::max<size_t>(blocks, 1));
    ParallelCrew crew(run.threads, blocks);
    crew.run(moves.size(), blockMoves, [&](int, size_t block, size_t begin, size_t end) {
        if (run.cancel && run.cancel->load(std::memory_order_relaxed))
            return false;
        checkRange(begin, end, parts[block]);
        return true;
    });
    bool contained = true;
    for (const CheckPart& part : parts) {
        report.maxGouge = std::max(report.maxGouge, part.maxGouge);
        report.maxAirGap = std::max(report.maxAirGap, part.maxAirGap);
        contained = contained && part.contained;
        report.belowStock = std::max(report.belowStock, part.below);
        report.outsideStock = std::max(report.outsideStock, part.outside);
        report.aboveClearance = std::max(report.aboveClearance, part.above);
    }
    report.contained = contained;
    if (moves.empty()) {
        report.message = "no moves to check";
        return report;
    }
    report.ok = contained && report.maxGouge <= tolerance;
    // When both tests fail, the message names the containment.
    report.message = report.ok ? "ok" : (!contained ? "containment violated" : "gouge exceeds tolerance");
    return report;
}

std::string writeMillGcode(const std::vector<Move3D>& moves, const MillTool& tool, const Params3D& params,
                           const Stock& stock)
{
    std::string out;
    out.reserve(96 + moves.size() * 28);
    appendHeaderLine(out);
    appendCommentLine(out, std::string("strategy: ") + strategyName(params.strategy) + "  tool: ball D" +
                               formatNumber(tool.diameter) + "  stepover " + formatNumber(params.stepover));
    appendUnitsLine(out, false);
    appendLine(out, "G54");
    out += 'T';
    appendInteger(out, tool.toolNumber);
    out += " M6\n";
    out += 'S';
    appendNumber(out, params.spindle);
    out += " M3\n";
    const double clearZ = clearanceHeight(stock, tool, params);
    std::string clearLine = "G0 Z" + formatNumber(clearZ) + "\n";
    out += clearLine;

    // Each axis is compared with the value last written for it, so a slow
    // drift below the written step still shows once it adds up.
    bool written = false;
    double last[3] = {0.0, 0.0, 0.0};
    double lastFeed = -1.0;
    static const char kAxis[3] = {'X', 'Y', 'Z'};
    for (const Move3D& m : moves) {
        const double at[3] = {m.x, m.y, m.z};
        bool change[3];
        bool any = false;
        for (int k = 0; k < 3; ++k) {
            // A skipped change leaves last alone: steps of 0.0003 are dropped once, then written
            // at 0.0006.
            change[k] = !written || std::fabs(at[k] - last[k]) > 5e-4;
            any = any || change[k];
        }
        // A dropped move leaves lastFeed alone too, so a feed change it carried appears on the
        // next cut written.
        if (!any)
            continue;
        out += m.kind == 0 ? "G0" : "G1";
        for (int k = 0; k < 3; ++k)
            if (change[k]) {
                out += ' ';
                out += kAxis[k];
                appendNumber(out, at[k]);
                last[k] = at[k];
            }
        if (m.kind != 0) {
            const double feed = m.kind == 2 ? params.plunge : params.feed;
            // The feed is remembered across rapids. With plunge 200 and feed 800, a run writes
            // F200 on its plunge, F800 on its first cut, and no F after that.
            if (std::fabs(feed - lastFeed) > 1e-6) {
                out += " F";
                appendNumber(out, feed);
                lastFeed = feed;
            }
        }
        out += '\n';
        written = true;
    }
    out += clearLine;
    appendLine(out, "M5");
    appendEndLine(out);
    return out;
}

std::string make3DGcode(const Mesh& mesh, Stock& stock, const MillTool& tool, const Params3D& params,
                        int32_t* moveCount, const MillRun& run)
{
    const std::vector<Move3D> moves = build3DToolpath(mesh, stock, tool, params, run);
    if (moveCount)
        *moveCount = int32_t(std::min<size_t>(moves.size(), size_t(INT32_MAX)));
    return writeMillGcode(moves, tool, params, stock);
}

}  // namespace quenmo
