/*
 * Shifts a part outline so its box starts at the origin, indexes its edges in a uniform grid and
 * uses that index to test placements. fitsSheet checks the sheet border, then compares boxes, and
 * only for overlapping boxes calls shapesCollide, which fetches nearby edges of both parts through
 * queryEdgeGrid before measuring them. A shape has to pass through buildEdgeGrid before it can be
 * queried, and is read-only afterwards. Query marks and hit lists sit in the NestScratch handed
 * down the calls, so one scratch serves one thread at a time.
 */
#include "engine/nest/nest_shape.h"

#include <algorithm>
#include <cmath>

namespace quenmo {

namespace {

// Collision distances are compared with a hair of slack so that two parts
// laid exactly at the gap (a common-cut slide ends there) are not told apart
// by rounding.
constexpr double kGapSlack = 1e-9;
constexpr int kMaxDivisions = 64;

// The range is checked on the double, before the cast, so a huge value cannot overflow int; the
// negated test also sends NaN to cell 0. With cell 10 and count 4, -3 gives 0, 25 gives 2 and 80
// gives 3.
int clampCell(double v, double cell, int count)
{
    const double c = std::floor(v / cell);
    if (!(c >= 0))
        return 0;
    return c >= count - 1 ? count - 1 : int(c);
}

}  // namespace

// The points must already be rotated: angle is only recorded here, not applied. An empty list
// leaves origin and size at zero.
NestShape makeNestShape(const std::vector<Vec2>& points, double angle)
{
    NestShape shape;
    const Bounds2 box = pointBounds(points);
    shape.angle = angle;
    shape.originX = box.valid ? box.min.x : 0.0;
    shape.originY = box.valid ? box.min.y : 0.0;
    shape.width = box.valid ? box.max.x - box.min.x : 0.0;
    shape.height = box.valid ? box.max.y - box.min.y : 0.0;
    shape.outline.points.reserve(points.size());
    for (const Vec2& p : points)
        shape.outline.points.push_back({p.x - shape.originX, p.y - shape.originY});
    buildEdgeGrid(shape);
    return shape;
}

void buildEdgeGrid(NestShape& shape)
{
    const std::vector<Vec2>& pts = shape.outline.points;
    const int n = int(pts.size());
    const int divisions = std::clamp(int(std::sqrt(double(n))), 1, kMaxDivisions);
    // The longer side is split into about sqrt(n) cells. The 1e-6 floor keeps the cell size above
    // zero when the outline has no extent.
    shape.cell = std::max({shape.width, shape.height, 1e-6}) / divisions;
    // The extra column takes points lying exactly on the far border: 100 points in a 100 x 50 box
    // give cell 10, 11 columns and 6 rows, and x = 100 falls in column 10.
    shape.cols = std::max(1, int(std::ceil(shape.width / shape.cell)) + 1);
    shape.rows = std::max(1, int(std::ceil(shape.height / shape.cell)) + 1);
    const int cells = shape.cols * shape.rows;
    // Two passes over the edges: count per cell, then fill, rows outer and columns inner.
    std::vector<int> count(cells + 1, 0);
    // An edge is entered in each cell its box covers, not just those it crosses, so a query may
    // return too many edges but does not miss one.
    auto visit = [&](auto&& use) {
        for (int i = 0; i < n; ++i) {
            const Vec2& p = pts[i];
            const Vec2& q = pts[i + 1 == n ? 0 : i + 1];
            const int c0 = clampCell(std::min(p.x, q.x), shape.cell, shape.cols);
            const int c1 = clampCell(std::max(p.x, q.x), shape.cell, shape.cols);
            const int r0 = clampCell(std::min(p.y, q.y), shape.cell, shape.rows);
            const int r1 = clampCell(std::max(p.y, q.y), shape.cell, shape.rows);
            for (int r = r0; r <= r1; ++r)
                for (int c = c0; c <= c1; ++c)
                    use(r * shape.cols + c, i);
        }
    };
    // Counting one slot ahead lets the running sum below turn counts into start positions: 2, 0, 3
    // become 0, 2, 2, 5.
    visit([&](int cell, int) { ++count[cell + 1]; });
    for (int c = 0; c < cells; ++c)
        count[c + 1] += count[c];
    // Copy the starts before the fill pass, which advances count as its write cursors.
    shape.cellStart = count;
    shape.cellEdges.assign(count[cells], 0);
    visit([&](int cell, int edge) { shape.cellEdges[count[cell]++] = edge; });
}

void queryEdgeGrid(const NestShape& shape, Vec2 lo, Vec2 hi, std::vector<int>& out, NestScratch& scratch)
{
    // Without this exit clampCell would pull an outside window onto the border cells and report
    // their edges.
    if (hi.x < 0 || hi.y < 0 || lo.x > shape.width || lo.y > shape.height)
        return;
    const std::size_t n = shape.outline.points.size();
    if (scratch.stamps.size() < n)
        scratch.stamps.resize(n, 0);
    // A fresh mark invalidates the old stamps without clearing them. Zero is the value of unused
    // stamps, so when the counter wraps they are wiped and it restarts at 1.
    if (++scratch.mark == 0) {
        std::fill(scratch.stamps.begin(), scratch.stamps.end(), 0);
        scratch.mark = 1;
    }
    const int c0 = clampCell(lo.x, shape.cell, shape.cols), c1 = clampCell(hi.x, shape.cell, shape.cols);
    const int r0 = clampCell(lo.y, shape.cell, shape.rows), r1 = clampCell(hi.y, shape.cell, shape.rows);
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
            const int cell = r * shape.cols + c;
            for (int k = shape.cellStart[cell]; k < shape.cellStart[cell + 1]; ++k) {
                const int edge = shape.cellEdges[k];
                if (scratch.stamps[edge] != scratch.mark) {
                    scratch.stamps[edge] = scratch.mark;
                    out.push_back(edge);
                }
            }
        }
}

bool shapesCollide(const NestShape& a, Vec2 posA, const NestShape& b, Vec2 posB, double gap, NestScratch& scratch)
{
    const double g = gap + kGapSlack;
    scratch.edgesA.clear();
    scratch.edgesB.clear();
    queryEdgeGrid(a, {posB.x - g - posA.x, posB.y - g - posA.y},
                  {posB.x + b.width + g - posA.x, posB.y + b.height + g - posA.y}, scratch.edgesA, scratch);
    // With no edge of a near b the pair loop has nothing to do, but the containment tests below
    // still have to run: b may lie deep inside a.
    if (!scratch.edgesA.empty())
        queryEdgeGrid(b, {posA.x - g - posB.x, posA.y - g - posB.y},
                      {posA.x + a.width + g - posB.x, posA.y + a.height + g - posB.y}, scratch.edgesB, scratch);
    const std::vector<Vec2>& pa = a.outline.points;
    const std::vector<Vec2>& pb = b.outline.points;
    const std::size_t na = pa.size(), nb = pb.size();
    for (int i : scratch.edgesA) {
        const Vec2 p = pa[i] + posA, q = pa[i + 1 == int(na) ? 0 : i + 1] + posA;
        const double minX = std::min(p.x, q.x) - g, maxX = std::max(p.x, q.x) + g;
        const double minY = std::min(p.y, q.y) - g, maxY = std::max(p.y, q.y) + g;
        for (int j : scratch.edgesB) {
            const Vec2 r = pb[j] + posB, s = pb[j + 1 == int(nb) ? 0 : j + 1] + posB;
            if (std::max(r.x, s.x) < minX || std::min(r.x, s.x) > maxX || std::max(r.y, s.y) < minY ||
                std::min(r.y, s.y) > maxY)
                continue;
            if (segmentsIntersect(p, q, r, s))
                return true;
            // Two segments that do not cross are closest at an endpoint of one of them, so four
            // point distances are enough.
            if (distanceToSegment(p, r, s) < gap || distanceToSegment(q, r, s) < gap ||
                distanceToSegment(r, p, q) < gap || distanceToSegment(s, p, q) < gap)
                return true;
        }
    }
    // Neither outline crosses the other: they collide only when one holds the other.
    if (!pa.empty() && pointInContour(pa[0] + posA - posB, b.outline))
        return true;
    // Once crossings are ruled out, one vertex decides for the whole outline. Both directions are
    // needed because either part may be the outer one.
    if (!pb.empty() && pointInContour(pb[0] + posB - posA, a.outline))
        return true;
    return false;
}

bool fitsSheet(const NestShape& shape, Vec2 pos, const NestSheet& sheet, const std::vector<NestPlaced>& placed,
               const std::vector<NestShape>& shapes, double gap, NestScratch& scratch)
{
    if (sheet.round) {
        const double r = sheet.diameter / 2 - sheet.margin;
        // A negative radius would turn positive when squared and let points through.
        if (!(r >= 0))
            return false;
        // The disc is centred on the sheet origin and convex, so checking vertices covers the
        // edges. Diameter 200 with margin 5 gives r = 95, and a vertex at (60, 80) is refused at
        // distance 100.
        for (const Vec2& p : shape.outline.points) {
            const double x = pos.x + p.x, y = pos.y + p.y;
            if (x * x + y * y > r * r)
                return false;
        }
    } else if (pos.x < sheet.margin || pos.y < sheet.margin) {
        return false;
    }
    // Only this box grows by the gap, and a record it misses is never measured, so record.box has
    // to enclose the placed outline.
    const Bounds2 reach = widened({pos, {pos.x + shape.width, pos.y + shape.height}, true}, gap);
    for (const NestPlaced& record : placed) {
        if (!intersects(reach, record.box))
            continue;
        if (shapesCollide(shape, pos, shapes[record.shape], record.pos, gap, scratch))
            return false;
    }
    return true;
}

}  // namespace quenmo
