#include "engine/core/spatial_grid.h"

#include "engine/core/parallel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace quenmo {

namespace {

// Above this many cells for one item it is cheaper to hand it to every query.
constexpr long kMaxCellsPerItem = 4096;
constexpr long kMaxCells = 1L << 22;

// Items per thread below which splitting a build costs more than it saves.
constexpr size_t kItemGrain = 16384;

long cellIndex(double v, double origin, double cell, int count)
{
    // The floor of t: below 0 and from count - 1 up are clamped, and in
    // between truncation is the floor.
    const double t = (v - origin) / cell;
    if (!(t >= 0.0))
        return 0;
    if (t >= count - 1)
        return count - 1;
    return static_cast<long>(t);
}

// The cells an item's box covers, or where else it goes. No initialisers: a
// build's list of them is filled by its threads.
struct CellSpan {
    enum Kind : int { Skipped, Everywhere, Cells };
    Kind kind;
    int x0, x1, y0, y1;
};

CellSpan cellSpan(const Bounds2& b, const SpatialGrid& grid)
{
    CellSpan s{};
    if (!b.valid)
        return s;
    if (!isFinite(b)) {
        s.kind = CellSpan::Everywhere;
        return s;
    }
    const long x0 = cellIndex(b.min.x, grid.origin.x, grid.cell, grid.nx);
    const long x1 = cellIndex(b.max.x, grid.origin.x, grid.cell, grid.nx);
    const long y0 = cellIndex(b.min.y, grid.origin.y, grid.cell, grid.ny);
    const long y1 = cellIndex(b.max.y, grid.origin.y, grid.cell, grid.ny);
    if ((x1 - x0 + 1) * (y1 - y0 + 1) > kMaxCellsPerItem) {
        s.kind = CellSpan::Everywhere;
        return s;
    }
    s.kind = CellSpan::Cells;
    s.x0 = int(x0), s.x1 = int(x1), s.y0 = int(y0), s.y1 = int(y1);
    return s;
}

// The grid over count items, item i's box being boxOf(i).
template <class BoxOf>
SpatialGrid buildGrid(size_t count, const BoxOf& boxOf, double cellSize, int threads)
{
    SpatialGrid grid;
    grid.itemCount = static_cast<int>(count);

    // The items split into contiguous chunks over the threads.
    const size_t chunks = chunkCount(count, threads, kItemGrain);
    std::vector<size_t> chunkStart(chunks + 1);
    for (size_t c = 0; c <= chunks; ++c)
        chunkStart[c] = count * c / chunks;

    // The box around every finite item: each chunk's box, grown in chunk
    // order, is the box grown item by item. The sizes are summed in item
    // order on one thread, so the sum (and with it the cell size) rounds the
    // same way for any thread count.
    std::vector<Bounds2> chunkBox(chunks);
    // Scratch of the build is left uninitialised: the threads that fill it
    // also take its first touch of fresh memory.
    const std::unique_ptr<double[]> itemSize(new double[count]);  // not a number: not a finite box
    parallelFor(chunks, threads, 1, [&](size_t, size_t c0, size_t c1) {
        for (size_t c = c0; c < c1; ++c)
            for (size_t i = chunkStart[c], end = chunkStart[c + 1]; i < end; ++i) {
                const Bounds2 b = boxOf(i);
                if (!isFinite(b)) {
                    itemSize[i] = std::numeric_limits<double>::quiet_NaN();
                    continue;
                }
                growBounds(chunkBox[c], b.min);
                growBounds(chunkBox[c], b.max);
                itemSize[i] = std::max(b.max.x - b.min.x, b.max.y - b.min.y);
            }
    });
    Bounds2 all;
    for (const Bounds2& b : chunkBox)
        if (b.valid) {
            growBounds(all, b.min);
            growBounds(all, b.max);
        }
    double sizeSum = 0.0;
    int finiteCount = 0;
    for (size_t i = 0; i < count; ++i)
        if (const double size = itemSize[i]; size == size) {
            sizeSum += size;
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
            if (boxOf(size_t(i)).valid)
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

    // The cell rows split into bands over the threads. A chunk works out its
    // items' cells and hands each item to the bands it reaches; a band then
    // lists its own cells. Chunks hand over in chunk order and items in
    // ascending order, so every cell lists its items as one thread would.
    const size_t rows = static_cast<size_t>(grid.ny);
    const size_t bands = chunkCount(rows, threads, std::max<size_t>(1, rows * kItemGrain / std::max<size_t>(1, count)));
    std::vector<long> bandStart(bands + 1);
    for (size_t b = 0; b <= bands; ++b)
        bandStart[b] = static_cast<long>(rows * b / bands);
    std::vector<int> rowBand(rows);
    for (size_t b = 0; b < bands; ++b)
        std::fill(rowBand.begin() + bandStart[b], rowBand.begin() + bandStart[b + 1], static_cast<int>(b));

    const std::unique_ptr<CellSpan[]> spans(new CellSpan[count]);
    std::vector<size_t> handed(chunks * bands, 0);   // items chunk c hands band b, at c * bands + b
    std::vector<long> entries(chunks * bands, 0);    // cell entries they make there
    std::vector<std::vector<int>> chunkEverywhere(chunks);
    parallelFor(chunks, threads, 1, [&](size_t, size_t c0, size_t c1) {
        for (size_t c = c0; c < c1; ++c)
            for (size_t i = chunkStart[c], end = chunkStart[c + 1]; i < end; ++i) {
                const CellSpan s = spans[i] = cellSpan(boxOf(i), grid);
                if (s.kind == CellSpan::Everywhere)
                    chunkEverywhere[c].push_back(static_cast<int>(i));
                if (s.kind != CellSpan::Cells)
                    continue;
                for (int b = rowBand[s.y0]; b <= rowBand[s.y1]; ++b) {
                    const long y0 = std::max<long>(s.y0, bandStart[b]), y1 = std::min<long>(s.y1, bandStart[b + 1] - 1);
                    ++handed[c * bands + b];
                    entries[c * bands + b] += (y1 - y0 + 1) * (s.x1 - s.x0 + 1);
                }
            }
    });
    for (const std::vector<int>& items : chunkEverywhere)
        grid.everywhere.insert(grid.everywhere.end(), items.begin(), items.end());

    // Where each chunk's hand-over starts in the band lists, band after band,
    // and where each band's entries start in cellItems.
    std::vector<size_t> handStart(chunks * bands + 1, 0);
    std::vector<long> bandEntryStart(bands + 1, 0);
    for (size_t b = 0, at = 0; b < bands; ++b) {
        for (size_t c = 0; c < chunks; ++c) {
            handStart[c * bands + b] = at;
            at += handed[c * bands + b];
            bandEntryStart[b + 1] += entries[c * bands + b];
        }
        handStart[chunks * bands] = at;
        bandEntryStart[b + 1] += bandEntryStart[b];
    }
    const std::unique_ptr<int[]> bandItems(new int[handStart[chunks * bands]]);
    std::vector<size_t> bandItemStart(bands + 1, handStart[chunks * bands]);
    for (size_t b = 0; b < bands; ++b)
        bandItemStart[b] = handStart[b];
    parallelFor(chunks, threads, 1, [&](size_t, size_t c0, size_t c1) {
        for (size_t c = c0; c < c1; ++c) {
            size_t* next = &handStart[c * bands];
            for (size_t i = chunkStart[c], end = chunkStart[c + 1]; i < end; ++i) {
                const CellSpan& s = spans[i];
                if (s.kind == CellSpan::Cells)
                    for (int b = rowBand[s.y0]; b <= rowBand[s.y1]; ++b)
                        bandItems[next[b]++] = static_cast<int>(i);
            }
        }
    });

    grid.cellStart.resize(cells + 1);
    grid.cellStart[cells] = static_cast<int>(bandEntryStart[bands]);
    grid.cellItems.resize(bandEntryStart[bands]);
    parallelFor(bands, threads, 1, [&](size_t, size_t b0, size_t b1) {
        for (size_t b = b0; b < b1; ++b) {
            const long r0 = bandStart[b], r1 = bandStart[b + 1];
            const int* items = bandItems.get() + bandItemStart[b];
            const int* itemsEnd = bandItems.get() + bandItemStart[b + 1];
            auto forEachCell = [&](int i, auto&& visit) {
                const CellSpan& s = spans[i];
                const long y0 = std::max<long>(s.y0, r0), y1 = std::min<long>(s.y1, r1 - 1);
                for (long y = y0; y <= y1; ++y)
                    for (long x = s.x0; x <= s.x1; ++x)
                        visit(y * grid.nx + x);
            };
            int* cellEnd = grid.cellStart.data();
            std::fill(cellEnd + r0 * grid.nx, cellEnd + r1 * grid.nx, 0);
            for (auto it = items; it != itemsEnd; ++it)
                forEachCell(*it, [&](long cell) { ++cellEnd[cell]; });
            long at = bandEntryStart[b];
            for (long cell = r0 * grid.nx; cell < r1 * grid.nx; ++cell)
                cellEnd[cell] = static_cast<int>(at += cellEnd[cell]);
            // Filled from the back, last item first, each cell's end becomes
            // its start and its items stand in ascending order.
            for (auto it = itemsEnd; it != items;) {
                const int i = *--it;
                forEachCell(i, [&](long cell) { grid.cellItems[--cellEnd[cell]] = i; });
            }
        }
    });
    return grid;
}

}  // namespace

Bounds2 everywhereBox()
{
    const double inf = std::numeric_limits<double>::infinity();
    return {{-inf, -inf}, {inf, inf}, true};
}

SpatialGrid buildSpatialGrid(const std::vector<Bounds2>& itemBoxes, double cellSize, int threads)
{
    return buildGrid(itemBoxes.size(), [&](size_t i) -> const Bounds2& { return itemBoxes[i]; }, cellSize, threads);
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
        if (!nan && x0 == x1 && y0 == y1 && grid.everywhere.empty()) {
            // One cell's list already stands ascending and without repeats.
            const long c = y0 * grid.nx + x0;
            out.assign(grid.cellItems.begin() + grid.cellStart[c], grid.cellItems.begin() + grid.cellStart[c + 1]);
            return;
        }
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

EdgeIndex buildEdgeIndex(const std::vector<Contour>& contours, int threads)
{
    EdgeIndex index;
    index.contours = &contours;
    // Each contour's edges have their own place in the lists, so the contours
    // can be walked on the threads.
    std::vector<size_t> firstEdge(contours.size() + 1, 0);
    for (size_t k = 0; k < contours.size(); ++k) {
        const size_t n = contours[k].points.size();
        firstEdge[k + 1] = firstEdge[k] + (n < 2 ? 0 : (contours[k].closed ? n : n - 1));
    }
    const size_t edges = firstEdge.back();
    index.edgeContour.resize(edges);
    index.edgeStart.resize(edges);
    const size_t contourGrain = std::max<size_t>(1, contours.size() * kItemGrain / std::max<size_t>(1, edges));
    parallelFor(contours.size(), threads, contourGrain, [&](size_t, size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k) {
            size_t e = firstEdge[k];
            forEachEdge(contours[k], [&](size_t i, const Vec2&, const Vec2&) {
                index.edgeContour[e] = static_cast<int>(k);
                index.edgeStart[e] = static_cast<int>(i);
                ++e;
            });
        }
    });
    // The boxes are worked out where the grid needs them rather than kept.
    index.grid = buildGrid(
        edges,
        [&](size_t e) {
            Vec2 a, b;
            edgeEnds(index, static_cast<int>(e), a, b);
            // An edge with a point that is not finite goes to every query: it
            // can still cross what its box (min and max pass over NaN) would not predict.
            return isFinite(a) && isFinite(b) ? segmentBox(a, b) : everywhereBox();
        },
        0.0, threads);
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
