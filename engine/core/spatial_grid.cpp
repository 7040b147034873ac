#include "engine/core/spatial_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quenmo {

namespace {

// Above this many cells for one item it is cheaper to hand it to every query.
constexpr long kMaxCellsPerItem = 4096;
constexpr long kMaxCells = 1L << 22;

long cellIndex(double v, double origin, double cell, int count)
{
    const double t = std::floor((v - origin) / cell);
    if (!(t >= 0.0))
        return 0;
    if (t >= count - 1)
        return count - 1;
    return static_cast<long>(t);
}

}  // namespace

Bounds2 everywhereBox()
{
    const double inf = std::numeric_limits<double>::infinity();
    return {{-inf, -inf}, {inf, inf}, true};
}

SpatialGrid buildSpatialGrid(const std::vector<Bounds2>& itemBoxes, double cellSize)
{
    SpatialGrid grid;
    grid.itemCount = static_cast<int>(itemBoxes.size());

    Bounds2 all;
    double sizeSum = 0.0;
    int finiteCount = 0;
    for (const Bounds2& b : itemBoxes) {
        if (!isFinite(b))
            continue;
        growBounds(all, b.min);
        growBounds(all, b.max);
        sizeSum += std::max(b.max.x - b.min.x, b.max.y - b.min.y);
        ++finiteCount;
    }

    // Boxes spread wider than a double can measure leave no cell size to work
    // with: every item becomes a candidate of every query.
    const bool measurable = finiteCount > 0 && std::isfinite(all.max.x - all.min.x) &&
                            std::isfinite(all.max.y - all.min.y);
    if (!measurable) {
        grid.nx = grid.ny = 1;
        grid.cellStart.assign(2, 0);
        for (int i = 0; i < grid.itemCount; ++i)
            if (itemBoxes[i].valid)
                grid.everywhere.push_back(i);
        return grid;
    }

    const double w = std::max(all.max.x - all.min.x, 1e-9);
    const double h = std::max(all.max.y - all.min.y, 1e-9);
    double cell = cellSize;
    if (!(cell > 0.0) || !std::isfinite(cell)) {
        // About one item per cell, but never finer than the typical item.
        cell = std::sqrt(w * h / finiteCount);
        cell = std::max(cell, sizeSum / finiteCount);
    }
    cell = std::max(cell, std::max(w, h) / 65536.0);
    while ((std::floor(w / cell) + 1) * (std::floor(h / cell) + 1) > static_cast<double>(kMaxCells))
        cell *= 2.0;
    if (!(cell > 0.0) || !std::isfinite(cell))
        cell = std::max(w, h);

    grid.origin = all.min;
    grid.cell = cell;
    grid.nx = static_cast<int>(std::floor(w / cell)) + 1;
    grid.ny = static_cast<int>(std::floor(h / cell)) + 1;
    const long cells = static_cast<long>(grid.nx) * grid.ny;

    std::vector<int> counts(cells + 1, 0);
    std::vector<char> big(itemBoxes.size(), 0);
    for (int i = 0; i < grid.itemCount; ++i) {
        const Bounds2& b = itemBoxes[i];
        if (!b.valid)
            continue;
        if (!isFinite(b)) {
            big[i] = 1;
            continue;
        }
        const long x0 = cellIndex(b.min.x, grid.origin.x, cell, grid.nx);
        const long x1 = cellIndex(b.max.x, grid.origin.x, cell, grid.nx);
        const long y0 = cellIndex(b.min.y, grid.origin.y, cell, grid.ny);
        const long y1 = cellIndex(b.max.y, grid.origin.y, cell, grid.ny);
        if ((x1 - x0 + 1) * (y1 - y0 + 1) > kMaxCellsPerItem) {
            big[i] = 1;
            continue;
        }
        for (long y = y0; y <= y1; ++y)
            for (long x = x0; x <= x1; ++x)
                ++counts[y * grid.nx + x + 1];
    }
    for (long c = 0; c < cells; ++c)
        counts[c + 1] += counts[c];
    grid.cellStart = counts;
    grid.cellItems.resize(counts[cells]);
    std::vector<int> fill(counts.begin(), counts.end() - 1);
    for (int i = 0; i < grid.itemCount; ++i) {
        const Bounds2& b = itemBoxes[i];
        if (!b.valid)
            continue;
        if (big[i]) {
            grid.everywhere.push_back(i);
            continue;
        }
        const long x0 = cellIndex(b.min.x, grid.origin.x, cell, grid.nx);
        const long x1 = cellIndex(b.max.x, grid.origin.x, cell, grid.nx);
        const long y0 = cellIndex(b.min.y, grid.origin.y, cell, grid.ny);
        const long y1 = cellIndex(b.max.y, grid.origin.y, cell, grid.ny);
        for (long y = y0; y <= y1; ++y)
            for (long x = x0; x <= x1; ++x)
                grid.cellItems[fill[y * grid.nx + x]++] = i;
    }
    return grid;
}

void querySpatialGrid(const SpatialGrid& grid, const Bounds2& box, std::vector<int>& out)
{
    out.clear();
    out.insert(out.end(), grid.everywhere.begin(), grid.everywhere.end());
    if (grid.cellStart.size() > 1 && box.valid && grid.nx > 0 && grid.ny > 0) {
        // A query box outside the grid only meets the edge cells it is clamped to,
        // which may hold items that reach that far; those are filtered by callers.
        const long x0 = cellIndex(box.min.x, grid.origin.x, grid.cell, grid.nx);
        const long x1 = cellIndex(box.max.x, grid.origin.x, grid.cell, grid.nx);
        const long y0 = cellIndex(box.min.y, grid.origin.y, grid.cell, grid.ny);
        const long y1 = cellIndex(box.max.y, grid.origin.y, grid.cell, grid.ny);
        const bool nan = !(box.min.x <= box.max.x) || !(box.min.y <= box.max.y);
        if (nan) {
            // Nothing sensible to narrow by: every item is a candidate.
            out.resize(grid.everywhere.size());
            out.insert(out.end(), grid.cellItems.begin(), grid.cellItems.end());
        } else {
            for (long y = y0; y <= y1; ++y)
                for (long x = x0; x <= x1; ++x) {
                    const long c = y * grid.nx + x;
                    out.insert(out.end(), grid.cellItems.begin() + grid.cellStart[c],
                               grid.cellItems.begin() + grid.cellStart[c + 1]);
                }
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

EdgeIndex buildEdgeIndex(const std::vector<Contour>& contours)
{
    EdgeIndex index;
    index.contours = &contours;
    size_t edges = 0;
    for (const Contour& c : contours)
        edges += c.points.size() < 2 ? 0 : (c.closed ? c.points.size() : c.points.size() - 1);
    index.edgeContour.reserve(edges);
    index.edgeStart.reserve(edges);
    std::vector<Bounds2> boxes;
    boxes.reserve(edges);
    for (size_t k = 0; k < contours.size(); ++k)
        forEachEdge(contours[k], [&](size_t i, const Vec2& a, const Vec2& b) {
            index.edgeContour.push_back(static_cast<int>(k));
            index.edgeStart.push_back(static_cast<int>(i));
            // An edge with a point that is not finite goes to every query: it
            // can still cross what its box (min and max pass over NaN) would not predict.
            boxes.push_back(isFinite(a) && isFinite(b) ? segmentBox(a, b) : everywhereBox());
        });
    index.grid = buildSpatialGrid(boxes);
    return index;
}

bool segmentCrossesEdges(const EdgeIndex& index, const Vec2& a, const Vec2& b, std::vector<int>& scratch)
{
    querySpatialGrid(index.grid, segmentBox(a, b, kQueryPad), scratch);
    Vec2 c, d;
    for (int e : scratch) {
        edgeEnds(index, e, c, d);
        if (segmentsIntersect(a, b, c, d))
            return true;
    }
    return false;
}

}  // namespace quenmo
