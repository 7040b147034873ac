#include "engine/nest/nest.h"
#include "engine/nest/nest_shape.h"

#include "engine/core/parallel.h"
#include "engine/core/spatial_grid.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace quenmo {

namespace {

constexpr int kSlideBisections = 20;
// Positions a helper thread takes at a time: enough work to pay for the hand-over.
constexpr int kChunkPositions = 8;

struct Copy {
    int part = 0;
    double area = 0.0;
};

struct PartShapes {
    int first = 0;
    int count = 0;
};

// Everything one run knows that the position tests read; nothing in it changes
// while a row is scanned, so helper threads share it.
struct Layout {
    const NestSheet& sheet;
    double gap = 0.0;
    std::vector<NestShape> shapes;
    std::vector<NestPlaced> placed;
    SpatialGrid placedGrid;

    explicit Layout(const NestSheet& s) : sheet(s) {}

    void addPlaced(int shape, Vec2 pos)
    {
        const NestShape& s = shapes[shape];
        placed.push_back({shape, pos, {pos, {pos.x + s.width, pos.y + s.height}, true}});
        std::vector<Bounds2> boxes;
        boxes.reserve(placed.size());
        for (const NestPlaced& r : placed)
            boxes.push_back(r.box);
        placedGrid = buildSpatialGrid(boxes);
    }

    bool onSheet(const NestShape& s, double x, double y) const
    {
        if (!sheet.round)
            return x >= sheet.margin && y >= sheet.margin && x + s.width <= sheet.width - sheet.margin &&
                   y + s.height <= sheet.height - sheet.margin;
        const double r = sheet.diameter / 2 - sheet.margin;
        if (!(r >= 0))
            return false;  // the margin swallows the disc
        const double r2 = r * r;
        auto inside = [r2](double px, double py) { return px * px + py * py <= r2; };
        // The disc is convex: a box inside it holds every point.
        if (inside(x, y) && inside(x + s.width, y) && inside(x, y + s.height) && inside(x + s.width, y + s.height))
            return true;
        for (const Vec2& p : s.points)
            if (!inside(x + p.x, y + p.y))
                return false;
        return true;
    }

    bool clearOfPlaced(const NestShape& s, double x, double y, std::vector<int>& candidates, NestScratch& scratch) const
    {
        if (placed.empty())
            return true;
        const Bounds2 reach = widened({{x, y}, {x + s.width, y + s.height}, true}, gap);
        // The grid only narrows the records; the box test below decides as a plain scan would.
        querySpatialGrid(placedGrid, widened(reach, 1e-6), candidates);
        for (int i : candidates) {
            const NestPlaced& r = placed[i];
            if (!intersects(reach, r.box))
                continue;
            if (shapesCollide(s, {x, y}, shapes[r.shape], r.pos, gap, scratch))
                return false;
        }
        return true;
    }

    // Index into `xs` and shape of the first fit among positions [begin, end) of
    // one row, rotations in order at each position; begin == end when none.
    std::pair<int, int> firstFit(const PartShapes& ps, const std::vector<double>& xs, int begin, int end, double y,
                                 std::vector<int>& candidates, NestScratch& scratch) const
    {
        for (int i = begin; i < end; ++i)
            for (int k = ps.first; k < ps.first + ps.count; ++k) {
                const NestShape& s = shapes[k];
                if (onSheet(s, xs[i], y) && clearOfPlaced(s, xs[i], y, candidates, scratch))
                    return {i, k};
            }
        return {end, -1};
    }
};

// Scans one row's positions in chunks on the crew. The first fit of the row
// is the one in the lowest chunk that holds a fit; chunks are handed out in
// ascending order and every chunk below a fit is scanned whole, so the answer
// is the one a single thread finds.
class RowScanner {
public:
    RowScanner(const Layout& layout, int threads)
        : layout_(layout), crew_(std::max(1, threads)), candidates_(crew_.size()), scratch_(crew_.size())
    {
    }

    std::pair<int, int> scan(const PartShapes& ps, const std::vector<double>& xs, double y)
    {
        const int n = int(xs.size());
        std::atomic<int> bestIndex{n};
        int bestShape = -1;
        std::mutex bestMutex;
        crew_.run(xs.size(), kChunkPositions, [&](int worker, size_t, size_t begin, size_t end) {
            if (int(begin) >= bestIndex.load())
                return false;  // every chunk still to come lies past a fit
            const auto [index, shape] =
                layout_.firstFit(ps, xs, int(begin), int(end), y, candidates_[worker], scratch_[worker]);
            if (shape >= 0) {
                std::lock_guard<std::mutex> lock(bestMutex);
                if (index < bestIndex.load()) {
                    bestIndex.store(index);
                    bestShape = shape;
                }
            }
            return true;
        });
        return {bestIndex.load(), bestShape};
    }

private:
    const Layout& layout_;
    ParallelCrew crew_;
    std::vector<std::vector<int>> candidates_;  // per worker
    std::vector<NestScratch> scratch_;
};

// Slides the placed shape along dir by at most one step: a whole step when it
// fits, else the last fitting distance of a bisection.
Vec2 slide(const Layout& layout, const NestShape& shape, Vec2 pos, Vec2 dir, double step, NestScratch& scratch)
{
    auto fits = [&](double d) {
        return fitsSheet(shape, {pos.x + dir.x * d, pos.y + dir.y * d}, layout.sheet, layout.placed, layout.shapes,
                         layout.gap, scratch);
    };
    double shift = step;
    if (!fits(step)) {
        double lo = 0.0, hi = step;
        for (int i = 0; i < kSlideBisections; ++i) {
            const double mid = (lo + hi) / 2;
            (fits(mid) ? lo : hi) = mid;
        }
        shift = lo;
    }
    return {pos.x + dir.x * shift, pos.y + dir.y * shift};
}

double usableArea(const NestSheet& sheet)
{
    // Margins past the middle leave nothing (and two negative sides no area).
    if (sheet.round) {
        const double r = std::max(sheet.diameter / 2 - sheet.margin, 0.0);
        return kPi * r * r;
    }
    return std::max(sheet.width - 2 * sheet.margin, 0.0) * std::max(sheet.height - 2 * sheet.margin, 0.0);
}

}  // namespace

std::vector<Contour> nestParts(const std::vector<NestPartSpec>& inputParts, const NestSheet& sheet,
                               const NestOptions& options, NestStats* stats, std::vector<NestPlacement>* placements)
{
    if (placements)
        placements->clear();
    std::vector<Profile> parts;
    parts.reserve(inputParts.size());
    std::vector<Copy> copies;
    for (std::size_t i = 0; i < inputParts.size(); ++i) {
        parts.push_back(inputParts[i].outline);
        largestOutlineFirst(parts.back());
        const double area = netPartArea(parts.back());
        for (int q = 0; q < std::max(1, inputParts[i].quantity); ++q)
            copies.push_back({int(i), area});
    }
    // Stable, so copies of equal area keep their parts' input order.
    std::stable_sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) { return a.area > b.area; });
    const int total = int(copies.size());

    Layout layout(sheet);
    layout.gap = std::max(options.gap, 0.0);
    const std::vector<double> angles = rotationAngles(options.rotations);
    const double lo = sheet.round ? -sheet.diameter / 2 : sheet.margin;
    const double hiX = sheet.round ? sheet.diameter / 2 : sheet.width - sheet.margin;
    const double hiY = sheet.round ? sheet.diameter / 2 : sheet.height - sheet.margin;
    double step = options.step > 0 ? options.step : std::max(std::min(hiX - lo, hiY - lo) / 120, layout.gap);
    if (!(step > 0))
        step = 1;

    // A part whose outline has no points, or a point that is not a number, gets
    // no shapes: it could never be tested against the sheet or another part.
    std::vector<PartShapes> partShapes(parts.size());
    std::vector<Contour> turned;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].contours.empty() || parts[i].contours[0].points.empty() ||
            !allFinite(parts[i].contours[0].points))
            continue;
        const std::vector<int> cuts = collisionContours(parts[i]);
        if (cuts.empty())
            continue;
        partShapes[i].first = int(layout.shapes.size());
        for (double angle : angles) {
            turned.clear();
            for (int c : cuts)
                turned.push_back(transformContour(parts[i].contours[c], {0, 0}, angle, {1, 1}));
            layout.shapes.push_back(makeNestShape(turned, angle));
        }
        partShapes[i].count = int(angles.size());
    }
    double obstacleArea = 0.0;
    for (Profile fixed : options.fixedParts) {
        largestOutlineFirst(fixed);
        const std::vector<int> cuts = collisionContours(fixed);
        if (cuts.empty())
            continue;
        turned.clear();
        for (int c : cuts)
            turned.push_back(fixed.contours[c]);
        layout.shapes.push_back(makeNestShape(turned, 0.0));
        const NestShape& s = layout.shapes.back();
        layout.addPlaced(int(layout.shapes.size()) - 1, {s.originX, s.originY});
        // A part left off the sheet still keeps others out of where it lies,
        // but it is not cut: it uses none of the sheet.
        if (onUsableSheet(fixed.contours, sheet))
            obstacleArea += netPartArea(fixed);
    }

    std::vector<Vec2> resume(parts.size(), {lo, lo});
    std::vector<char> failed(parts.size(), 0);
    RowScanner scanner(layout, std::max(1, options.threads));
    NestScratch scratch;
    std::vector<double> xs;
    std::vector<Contour> out;
    int placed = 0;
    double placedArea = 0.0;
    bool cancelled = false;

    for (int k = 0; k < total && !cancelled; ++k) {
        const int p = copies[k].part;
        const PartShapes& ps = partShapes[p];
        if (ps.count == 0 || failed[p])
            continue;
        bool done = false;
        for (double y = resume[p].y; y <= hiY && !done; y += step) {
            if (options.progress && !options.progress(k, total)) {
                cancelled = true;
                break;
            }
            xs.clear();
            for (double x = (y == resume[p].y ? resume[p].x : lo); x <= hiX; x += step) {
                xs.push_back(x);
                if (x + step == x)
                    break;
            }
            const auto [index, shapeIndex] = scanner.scan(ps, xs, y);
            if (shapeIndex >= 0) {
                const NestShape& s = layout.shapes[shapeIndex];
                Vec2 pos{xs[index], y};
                if (options.commonCut && !layout.placed.empty())
                    for (Vec2 dir : {Vec2{-1, 0}, Vec2{0, -1}, Vec2{-1, 0}})
                        pos = slide(layout, s, pos, dir, step, scratch);
                const Vec2 shift{pos.x - s.originX, pos.y - s.originY};
                std::vector<Contour> contours = transformContours(parts[p], shift, s.angle, {1, 1});
                for (std::size_t c = 1; c < contours.size(); ++c)
                    out.push_back(std::move(contours[c]));
                out.push_back(std::move(contours[0]));
                if (placements)
                    placements->push_back({p, placed, shift.x, shift.y, s.angle});
                layout.addPlaced(shapeIndex, pos);
                placedArea += copies[k].area;
                ++placed;
                resume[p] = {xs[index], y};
                done = true;
            }
            if (y + step == y)
                break;
        }
        if (!done && !cancelled)
            failed[p] = 1;
    }

    if (stats) {
        stats->placed = placed;
        stats->unplaced = total - placed;
        stats->cancelled = cancelled;
        // A margin that swallows the sheet leaves nothing to use: fixed parts
        // on it must not read as a huge percentage of nothing.
        const double usable = usableArea(sheet);
        stats->utilizationPercent = usable > 0 ? (placedArea + obstacleArea) * 100 / std::max(usable, 1e-9) : 0.0;
    }
    return out;
}

}  // namespace quenmo
