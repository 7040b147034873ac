#include "engine/mill/toolpath.h"

#include "engine/core/geometry.h"
#include "engine/core/parallel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace quenmo {

namespace {


double stockThickness(const Stock& stock) { return stock.cylinder == 1 ? stock.cylinderThickness : stock.height; }

// The lower bound keeps a zero or negative stepover from giving an endless number of rows.
double finishSpacing(const Params3D& params) { return std::max(params.stepover, 0.001); }

double finishStep(double spacing, double r)
{
    return std::max(std::min({spacing, 0.08 * r, 0.15}), std::min(spacing, 0.02));
}

double roughSpacing(const MillTool& tool, const Params3D& params)
{
    const double spacing = params.roughStepover > 0.0 ? params.roughStepover : 0.7 * tool.diameter;
    return std::max(spacing, 0.001);
}

// The raster rows over the stock's plan box, turned by the raster angle.
struct RasterFrame {
    // u runs along the rows and v across them; c and s are the cosine and sine that turn (u, v)
    // back into XY.
    double c = 1.0, s = 0.0;
    double uMin = 0.0, uMax = 0.0, vMin = 0.0, vMax = 0.0;
    double spacing = 1.0, step = 1.0;
    bool zigzag = true;
    int64_t rows = 0;
    int64_t forwardSamples = 0;   // samples of a row run from uMin
    int64_t reversedSamples = 0;  // samples of a row run from uMax

    bool reversed(int64_t row) const { return zigzag && (row & 1) != 0; }
    int64_t samples(int64_t row) const { return reversed(row) ? reversedSamples : forwardSamples; }
    void point(int64_t row, int64_t sample, double& x, double& y) const
    {
        // Positions come from the index, not from a running sum, so rounding does not build up and
        // any thread can compute any row alone.
        const double v = vMin + double(row) * spacing;
        const double t = double(sample) * step;
        // A reversed row starts exactly at uMax, so its samples need not match those of a forward
        // row. Over 0 to 1 with step 0.3, forward gives 0, 0.3, 0.6, 0.9 and reversed 1, 0.7, 0.4,
        // 0.1.
        const double u = reversed(row) ? uMax - t : uMin + t;
        x = u * c - v * s;
        y = u * s + v * c;
    }
};

// Number of k >= 0 with from + k * step <= to + 1e-9, counted the way the rows
// and samples are placed (k times the step, not a running sum). Absurd counts
// are held at the largest integer a double holds exactly.
int64_t countSteps(double from, double to, double step)
{
    const double limit = to + 1e-9;
    // Written as a negation so that NaN also gives no steps.
    if (!(from <= limit))
        return 0;
    double k = std::floor((limit - from) / step);
    // Must come before the loops below: near this size adding 1 no longer changes a double, so
    // they could run without progress. The negation also catches NaN and infinity.
    if (!(k < 9e15))
        return int64_t(9e15);
    // The division may round to a neighbouring integer, so k is moved until it is the last step
    // that passes the real test. From 0 to 1 by 0.3, k is 3 and the count 4.
    while (k > 0 && from + k * step > limit)
        k -= 1;
    while (from + (k + 1) * step <= limit)
        k += 1;
    return int64_t(k) + 1;
}

// Mirror of countSteps for rows run from uMax. It is counted separately because from - k * step
// rounds differently from a sum started at the other end.
int64_t countStepsDown(double from, double to, double step)
{
    const double limit = to - 1e-9;
    if (!(from >= limit))
        return 0;
    double k = std::floor((from - limit) / step);
    if (!(k < 9e15))
        return int64_t(9e15);
    while (k > 0 && from - k * step < limit)
        k -= 1;
    while (from - (k + 1) * step >= limit)
        k += 1;
    return int64_t(k) + 1;
}

// Turns the four corners of the stock's plan box into row coordinates and takes their extent. A
// 100 x 100 block at 45 degrees spans about -70.7 to 70.7 both ways. A disc uses its bounding
// square, so samples can fall outside the stock and callers must test each one with insideStock.
RasterFrame rasterFrame(const Stock& stock, const Params3D& params, double spacing, double step)
{
    RasterFrame f;
    const double theta = params.rasterAngle * kPi / 180.0;
    f.c = std::cos(theta);
    f.s = std::sin(theta);
    const double halfX = stock.cylinder == 1 ? stock.diameter / 2.0 : stock.width / 2.0;
    const double halfY = stock.cylinder == 1 ? stock.diameter / 2.0 : stock.length / 2.0;
    // The range starts inverted. A NaN corner never replaces these values, and the counters return
    // 0 for an inverted range.
    f.uMin = f.vMin = std::numeric_limits<double>::max();
    f.uMax = f.vMax = -std::numeric_limits<double>::max();
    for (double sx : {-1.0, 1.0})
        for (double sy : {-1.0, 1.0}) {
            const double x = sx * halfX, y = sy * halfY;
            const double u = x * f.c + y * f.s, v = -x * f.s + y * f.c;
            f.uMin = std::min(f.uMin, u);
            f.uMax = std::max(f.uMax, u);
            f.vMin = std::min(f.vMin, v);
            f.vMax = std::max(f.vMax, v);
        }
    f.spacing = spacing;
    f.step = step;
    f.zigzag = params.zigzag;
    const bool finite = std::isfinite(f.uMin) && std::isfinite(f.uMax) && std::isfinite(f.vMin) &&
                        std::isfinite(f.vMax) && std::isfinite(spacing) && std::isfinite(step);
    if (!finite || !(spacing > 0.0) || !(step > 0.0))
        return f;  // no rows: values that are not numbers mill nothing
    f.rows = countSteps(f.vMin, f.vMax, spacing);
    f.forwardSamples = countSteps(f.uMin, f.uMax, step);
    f.reversedSamples = countStepsDown(f.uMax, f.uMin, step);
    return f;
}

// The slack keeps samples on the rim that rounding puts just outside.
bool insideStock(const Stock& stock, double x, double y)
{
    if (stock.cylinder == 1) {
        const double radius = stock.diameter / 2.0;
        return x * x + y * y <= radius * radius + 1e-9;
    }
    return std::fabs(x) <= stock.width / 2.0 + 1e-9 && std::fabs(y) <= stock.length / 2.0 + 1e-9;
}

// The runs of one row: a cutting sample opens a run with a rapid and a
// plunge, a breaking one closes it with a straight retract.
struct RunWriter {
    std::vector<Move3D>& out;
    double clearZ;
    // While a run is open, the last element of out must be its latest point, because pause reads
    // it from there.
    bool open = false;

    void cut(double x, double y, double h)
    {
        if (!open) {
            out.push_back({x, y, clearZ, 0});
            out.push_back({x, y, h, 2});
            open = true;
        } else {
            out.push_back({x, y, h, 1});
        }
    }
    // Does nothing when no run is open, so callers may call it for every rejected sample and again
    // at the end of a row.
    void pause()
    {
        if (open) {
            // Copied, because push_back may reallocate the vector and leave a reference dangling.
            const Move3D last = out.back();
            out.push_back({last.x, last.y, clearZ, 0});
            open = false;
        }
    }
};

// A straight move between two finishing samples cuts across a surface that
// rises or falls between them. A move is looked at when the ball dropped at
// its middle stands more than kFinishSag above it, or below it (the move
// passes a step, which hides a gouge on its high side wherever the middle
// falls); where the ball moved along it then cuts more than kFinishSag into
// the model, the dropped middle joins the path and both halves are looked at
// again. The sag is a tenth of the 0.02 mm the check allows; no added move is
// shorter in plan than kFinishLeastStep, and a move that short cuts at most
// about its length into a wall it crosses.
constexpr double kFinishSag = 0.002;
constexpr double kFinishLeastStep = 0.001;

// Points a finishing row may gain: one for every two samples, so a model of
// walls everywhere cannot grow the path without bound. A wall crossed costs a
// handful, and a ball fits between walls only every 2 r or so, which keeps
// real rows far below this (walled trays gain up to a sixth, fins at the
// closest pitch a ball follows a quarter): the work estimate leaves the cap
// out, or every finishing job would count half again its samples.
int64_t finishRowBudget(int64_t samples) { return samples / 2; }

// A point of a finishing row with the triangle its ball stands on.
struct Dropped {
    Move3D move;
    int32_t touched = -1;
};

// Adds the dropped points a straight move from a to b needs (not a or b).
struct MoveRefiner {
    const TriangleGrid& grid;
    double r;
    double stockToLeave;
    int64_t budget;

    // The triangle points that may lift the ball at the middle of the move
    // a to b (plan direction e, half length h, rise dz) more than the sag
    // above it, knowing that none lifts the ball at either end above that
    // end: a point p whose lift at the middle beats the move's by the sag
    // must gain on both ends, which the ball's underside, a sphere, allows
    // only where it bends or rises fast enough.
    LiftWindow liftWindow(const Dropped& a, const Dropped& b, double h) const
    {
        LiftWindow window;
        if (!(grid.margin >= r) || !(h > 0.0))
            return window;  // the ends' drops may not have seen every triangle within r
        window.alongX = (b.move.x - a.move.x) / (2.0 * h);
        window.alongY = (b.move.y - a.move.y) / (2.0 * h);
        // Nearer than inner the underside bends less than twice the sag
        // between the ends: h² r² / (r² - (inner + h)²)^(3/2) <= 2 sag.
        const double bend = std::cbrt(h * h * r * r / (2.0 * kFinishSag));
        const double reach2 = r * r - bend * bend;
        window.inner = reach2 > 0.0 ? std::max(0.0, std::sqrt(reach2) - h) : 0.0;
        // A point u ahead of the middle (u > h/2) is nearer b; its lift there
        // exceeds its lift at the middle by (2 u h - h²) / (s_b + s_m) with
        // both undersides' heights s at most r, which must stay below half
        // the rise less the sag. Likewise behind, towards a.
        const double dz = b.move.z - a.move.z;
        auto reachFor = [&](double rise) {
            return std::max(0.5 * h, (r * (rise - 2.0 * kFinishSag) + h * h) / (2.0 * h));
        };
        window.ahead = reachFor(dz);
        window.behind = reachFor(-dz);
        return window;
    }

    // Whether the ball at the middle may stand more than the sag off the
    // move: above it (a triangle lifting it past the move), or below it (no
    // triangle the ends stand on holds it near the move).
    bool middleStrays(const Dropped& a, const Dropped& b, double x, double y, double h) const
    {
        const double chord = (a.move.z + b.move.z) * 0.5 - stockToLeave;
        if (grid.ballAbove(x, y, r, chord + kFinishSag, liftWindow(a, b, h)))
            return true;
        double z;
        for (int32_t t : {a.touched, b.touched})
            if (t >= 0 && ballContactHeight(grid.mesh.triangles[size_t(t)], x, y, r, z) && z >= chord - kFinishSag)
                return false;
        return !(grid.dropBall(x, y, r, z) && z >= chord - kFinishSag);
    }

    // suspect: the move is known to stray (a half of one that cut in).
    void between(const Dropped& a, const Dropped& b, std::vector<Move3D>& out, bool suspect)
    {
        const double dx = b.move.x - a.move.x, dy = b.move.y - a.move.y;
        const double length2 = dx * dx + dy * dy;
        if (budget <= 0 || !(length2 >= 4.0 * kFinishLeastStep * kFinishLeastStep))
            return;
        const double x = a.move.x + dx * 0.5, y = a.move.y + dy * 0.5;
        if (!suspect && !middleStrays(a, b, x, y, 0.5 * std::sqrt(length2)))
            return;
        // A negative stock to leave cuts into the model on purpose: only a
        // move that cuts deeper than that is mended.
        const double clear = r + std::min(stockToLeave, 0.0) - kFinishSag;
        if (!grid.segmentWithin({a.move.x, a.move.y, a.move.z}, {b.move.x, b.move.y, b.move.z}, clear))
            return;
        Dropped mid;
        double contact;
        if (!grid.dropBall(x, y, r, contact, &mid.touched))
            return;  // nothing under the middle to stand on
        mid.move = {x, y, contact + stockToLeave, 1};
        between(a, mid, out, true);
        if (budget <= 0)
            return;
        out.push_back(mid.move);
        --budget;
        between(mid, b, out, true);
    }
};

bool cancelled(const MillRun& run) { return run.cancel && run.cancel->load(std::memory_order_relaxed); }

// Runs rowWork(row, out) for every row on the run's threads, each row's
// moves appended in row order; false when the run was cancelled.
template <class RowWork>
bool sampleRows(int64_t rows, const MillRun& run, std::vector<Move3D>& moves, RowWork rowWork)
{
    const size_t count = size_t(std::max<int64_t>(rows, 0));
    // Blocks of rows keep the threads apart and the joined order fixed.
    const size_t blockRows = std::max<size_t>(1, count / (size_t(threadCount(run.threads)) * 16));
    const size_t blocks = (count + blockRows - 1) / blockRows;
    ParallelCrew crew(run.threads, blocks);
    // A single thread appends straight to moves. Otherwise each block fills its own list and needs
    // no lock.
    std::vector<std::vector<Move3D>> blockMoves(crew.size() > 1 ? blocks : 0);
    std::atomic<bool> stop{false};
    crew.run(count, blockRows, [&](int, size_t block, size_t begin, size_t end) {
        std::vector<Move3D>& out = blockMoves.empty() ? moves : blockMoves[block];
        for (size_t row = begin; row < end; ++row) {
            if (cancelled(run)) {
                stop = true;
                return false;
            }
            rowWork(int64_t(row), out);
            if (run.rowsDone)
                run.rowsDone->fetch_add(1, std::memory_order_relaxed);
        }
        return true;
    });
    size_t total = moves.size();
    for (const auto& part : blockMoves)
        total += part.size();
    moves.reserve(total);
    // Joined by block index, not by finishing time, so the path is the same for any thread count.
    for (const auto& part : blockMoves)
        moves.insert(moves.end(), part.begin(), part.end());
    // The second test catches a cancel that arrives after the last row was started.
    return !stop.load() && !cancelled(run);
}

}  // namespace

// Taking the larger value keeps the clearance at least safeZ above Z = 0 when the stock top is
// lower. The radius is added because heights are those of the ball centre: top 10, safeZ 5 and a 6
// mm tool give 18.
double clearanceHeight(const Stock& stock, const MillTool& tool, const Params3D& params)
{
    return std::max(stock.topZ + params.safeZ, params.safeZ) + tool.diameter / 2.0;
}

// Replaces only sizes that are zero or negative; an empty mesh changes nothing. The disc is sized
// from the diagonal so that the corners of the model's box fit: a 30 x 40 model gives 50 + 8 = 58.
void autoSizeStock(Stock& stock, const Mesh& mesh)
{
    if (mesh.triangles.empty())
        return;
    const double dx = mesh.max.x - mesh.min.x, dy = mesh.max.y - mesh.min.y, dz = mesh.max.z - mesh.min.z;
    const double autoHeight = std::max(4.0, dz + 4.0);
    if (stock.cylinder == 1) {
        if (stock.diameter <= 0.0)
            stock.diameter = std::sqrt(dx * dx + dy * dy) + 8.0;
        if (stock.cylinderThickness <= 0.0)
            stock.cylinderThickness = autoHeight;
    } else {
        if (stock.width <= 0.0)
            stock.width = dx + 8.0;
        if (stock.length <= 0.0)
            stock.length = dy + 8.0;
        if (stock.height <= 0.0)
            stock.height = autoHeight;
    }
}

std::vector<Move3D> parallelFinish(const TriangleGrid& grid, const Stock& stock, const MillTool& tool,
                                   const Params3D& params, const MillRun& run)
{
    const double r = tool.diameter / 2.0;
    const double spacing = finishSpacing(params);
    const RasterFrame frame = rasterFrame(stock, params, spacing, finishStep(spacing, r));
    const double clearZ = clearanceHeight(stock, tool, params);
    std::vector<Move3D> moves;
    const bool whole = sampleRows(frame.rows, run, moves, [&](int64_t row, std::vector<Move3D>& out) {
        RunWriter runs{out, clearZ};
        const int64_t samples = frame.samples(row);
        MoveRefiner refiner{grid, r, params.stockToLeave, finishRowBudget(samples)};
        Dropped last;
        for (int64_t j = 0; j < samples; ++j) {
            double x, y, flat, contact;
            Dropped sample;
            frame.point(row, j, x, y);
            if (!insideStock(stock, x, y) || (params.modelOnly && !grid.dropFlat(x, y, flat)) ||
                !grid.dropBall(x, y, r, contact, &sample.touched)) {
                runs.pause();
                continue;
            }
            sample.move = {x, y, contact + params.stockToLeave, 1};
            if (runs.open)
                refiner.between(last, sample, out, false);
            runs.cut(x, y, sample.move.z);
            last = sample;
        }
        runs.pause();
    });
    if (!whole)
        return {};
    return moves;
}

// Works in two stages: the surface height is sampled once per raster point on the threads, then
// the levels are swept from the top down on the calling thread, cutting wherever the stored height
// lies below the level.
std::vector<Move3D> zLevelRough(const TriangleGrid& grid, const Stock& stock, const MillTool& tool,
                                const Params3D& params, const MillRun& run)
{
    const double r = tool.diameter / 2.0;
    const double spacing = roughSpacing(tool, params);
    const RasterFrame frame = rasterFrame(stock, params, spacing, std::min(spacing, 0.5));
    const double down = std::max(params.stepDown, 0.05);
    // Lowest ball centre: the radius above the higher of the model's bottom and the stock's
    // bottom.
    const double floorZ = std::max(grid.mesh.min.z, stock.topZ - stockThickness(stock)) + r;
    const double clearZ = clearanceHeight(stock, tool, params);
    // Positive infinity lies above every level, so samples off the stock always break the run.
    const double outside = std::numeric_limits<double>::infinity();
    // With a NaN floor or top the level loop below would never meet its end condition.
    if (!std::isfinite(floorZ) || !std::isfinite(stock.topZ))
        return {};

    // A sample's surface height is the same on every level: query it once.
    // Where the ball touches the model it stands on that contact, outside the
    // footprint too, so it never cuts into a side wall; where it touches
    // nothing it is free on every level, the floor level included (a floor
    // height there would leave the last step of material uncut).
    const double free = -std::numeric_limits<double>::infinity();
    // Forward and reversed rows can differ in length, so the table uses the longer one as its
    // stride.
    const int64_t width = std::max(frame.forwardSamples, frame.reversedSamples);
    std::vector<double> surface(size_t(frame.rows * width), outside);
    std::vector<Move3D> unused;
    // Only heights are wanted here, so the move list stays empty. Each row writes its own slice of
    // the table, which keeps the threads apart.
    const bool whole = sampleRows(frame.rows, run, unused, [&](int64_t row, std::vector<Move3D>&) {
        double* heights = surface.data() + row * width;
        const int64_t samples = frame.samples(row);
        for (int64_t j = 0; j < samples; ++j) {
            double x, y, contact;
            frame.point(row, j, x, y);
            if (!insideStock(stock, x, y))
                continue;
            heights[j] = grid.dropBall(x, y, r, contact) ? contact + params.stockToLeave : free;
        }
    });
    if (!whole)
        return {};

    std::vector<Move3D> moves;
    // Clamping makes the last level land exactly on the floor. With top 10, step 4 and floor 3 the
    // levels are 6 and 3.
    for (double level = std::max(floorZ, stock.topZ - down);; level = std::max(floorZ, level - down)) {
        for (int64_t row = 0; row < frame.rows; ++row) {
            RunWriter runs{moves, clearZ};
            const double* heights = surface.data() + row * width;
            const int64_t samples = frame.samples(row);
            for (int64_t j = 0; j < samples; ++j) {
                // A sample whose height equals the level counts as blocked: at level 6 a height of
                // 6 breaks the run, while 5.9 is cut at 6.
                if (heights[j] > level - 1e-6) {
                    runs.pause();
                } else {
                    double x, y;
                    frame.point(row, j, x, y);
                    runs.cut(x, y, level);
                }
            }
            runs.pause();
        }
        if (level <= floorZ + 1e-9 || cancelled(run))
            break;
    }
    if (cancelled(run))
        return {};
    return moves;
}

std::vector<Move3D> build3DToolpath(const Mesh& mesh, Stock& stock, const MillTool& tool, const Params3D& params,
                                    const MillRun& run)
{
    autoSizeStock(stock, mesh);
    // Must be set before either strategy runs, since clearance, floor and levels are measured from
    // it.
    stock.topZ = mesh.max.z;
    if (mesh.triangles.empty())
        return {};  // nothing to stand on: every height would be the empty box's
    const TriangleGrid grid(mesh, tool.diameter / 2.0 + 1e-6, run.threads);
    if (params.strategy == 1)
        return zLevelRough(grid, stock, tool, params, run);
    if (params.strategy == 2) {
        std::vector<Move3D> moves = zLevelRough(grid, stock, tool, params, run);
        // An empty roughing result can be legitimate, so the flag is asked instead of the list.
        if (cancelled(run))
            return {};
        const std::vector<Move3D> finish = parallelFinish(grid, stock, tool, params, run);
        if (cancelled(run))
            return {};
        // The lists join without a linking move: each roughing run ends with a retract to the
        // clearance height, and each finishing run begins with a rapid at that same height.
        moves.insert(moves.end(), finish.begin(), finish.end());
        return moves;
    }
    return parallelFinish(grid, stock, tool, params, run);
}

RasterWork estimateRasterWork(const Mesh& mesh, const Stock& stock, const MillTool& tool, const Params3D& params)
{
    Stock sized = stock;
    autoSizeStock(sized, mesh);
    RasterWork work;
    auto add = [&](const RasterFrame& f, double passes) {
        const int64_t widest = std::max(f.forwardSamples, f.reversedSamples);
        const double samples = double(f.rows) * double(widest);
        work.rows += f.rows;
        work.samples += samples;
        work.points += samples * passes;
    };
    const double r = tool.diameter / 2.0;
    if (params.strategy == 1 || params.strategy == 2) {
        const double spacing = roughSpacing(tool, params);
        const double down = std::max(params.stepDown, 0.05);
        const double topZ = mesh.max.z;
        const double floorZ = std::max(mesh.min.z, topZ - stockThickness(sized)) + r;
        const double first = std::max(floorZ, topZ - down);
        const double levels = 1.0 + std::max(0.0, std::ceil((first - floorZ - 1e-9) / down));
        add(rasterFrame(sized, params, spacing, std::min(spacing, 0.5)), std::isfinite(levels) ? levels : 1.0);
    }
    if (params.strategy != 1) {
        const double spacing = finishSpacing(params);
        add(rasterFrame(sized, params, spacing, finishStep(spacing, r)), 1.0);
    }
    return work;
}

}  // namespace quenmo
