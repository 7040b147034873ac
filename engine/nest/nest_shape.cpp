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
// Up to this many contours a shape has them all visited by its queries.
constexpr int kListedContours = 8;
// A window over more than 1 / kWideWindow of a shape's contour grid tests
// every contour's box.
constexpr double kWideWindow = 8;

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

std::vector<int> collisionContours(const Profile& part)
{
    const std::vector<Contour>& contours = part.contours;
    const int n = int(contours.size());
    std::vector<char> usable(n, 0), ring(n, 0);
    std::vector<Bounds2> boxes(n);
    for (int k = 0; k < n; ++k) {
        const Contour& c = contours[k];
        // The planner cuts nothing of a contour with a point that is not a number.
        usable[k] = c.points.size() >= 2 && allFinite(c.points);
        ring[k] = usable[k] && c.closed && c.points.size() >= 3;
        boxes[k] = pointBounds(c.points);
    }
    // A drawing of many parts asks only the contours whose box holds the point.
    const SpatialGrid grid = buildSpatialGrid(boxes);
    std::vector<int> out, around, found, holders;
    std::vector<int> touchedBy(n, -1);  // the last contour k whose edges met it
    EdgeIndex edges;
    bool indexed = false;
    for (int k = 0; k < n; ++k) {
        if (!usable[k])
            continue;
        around.clear();
        if (ring[k]) {
            const Vec2 first = contours[k].points[0];
            querySpatialGrid(grid, {first, first, true}, holders);
            for (int l : holders)
                if (l != k && ring[l] && contains(boxes[l], first) && pointInContour(first, contours[l]))
                    around.push_back(l);
        }
        bool inside = false;
        if (!around.empty()) {
            // A contour that pokes out of the one around it would carry cuts past it unchecked.
            if (!indexed) {
                edges = buildEdgeIndex(contours);
                indexed = true;
            }
            forEachEdge(contours[k], [&](size_t, const Vec2& a, const Vec2& b) {
                querySpatialGrid(edges.grid, segmentBox(a, b, kQueryPad), found);
                for (int e : found) {
                    const int c = edges.edgeContour[e];
                    if (c == k || touchedBy[c] == k)
                        continue;
                    Vec2 r, s;
                    edgeEnds(edges, e, r, s);
                    if (segmentsIntersect(a, b, r, s))
                        touchedBy[c] = k;
                }
            });
            inside = std::any_of(around.begin(), around.end(), [&](int l) { return touchedBy[l] != k; });
        }
        if (!inside)
            out.push_back(k);
    }
    return out;
}

NestShape makeNestShape(const std::vector<Contour>& contours, double angle)
{
    NestShape shape;
    shape.angle = angle;
    Bounds2 box;
    std::size_t count = 0;
    for (const Contour& c : contours)
        if (c.points.size() >= 2) {
            for (const Vec2& p : c.points)
                growBounds(box, p);
            count += c.points.size() + 1;
        }
    shape.originX = box.valid ? box.min.x : 0.0;
    shape.originY = box.valid ? box.min.y : 0.0;
    shape.width = box.valid ? box.max.x - box.min.x : 0.0;
    shape.height = box.valid ? box.max.y - box.min.y : 0.0;
    shape.points.reserve(count);
    for (const Contour& c : contours) {
        if (c.points.size() < 2)
            continue;
        NestShapeContour piece;
        piece.begin = int(shape.points.size());
        piece.closed = c.closed && c.points.size() >= 3;
        for (const Vec2& p : c.points)
            shape.points.push_back({p.x - shape.originX, p.y - shape.originY});
        if (piece.closed)
            shape.points.push_back(shape.points[piece.begin]);
        piece.end = int(shape.points.size());
        for (int i = piece.begin; i < piece.end; ++i)
            growBounds(piece.box, shape.points[i]);
        shape.contours.push_back(piece);
    }
    // Queries visit every contour of a shape of few: only a larger one is asked through a grid.
    if (shape.contours.size() > std::size_t(kListedContours)) {
        std::vector<Bounds2> boxes;
        boxes.reserve(shape.contours.size());
        for (const NestShapeContour& c : shape.contours)
            boxes.push_back(c.box);
        shape.contourGrid = buildSpatialGrid(boxes);
    }
    buildEdgeGrid(shape);
    return shape;
}

void buildEdgeGrid(NestShape& shape)
{
    const std::vector<Vec2>& pts = shape.points;
    int n = 0;
    for (const NestShapeContour& c : shape.contours)
        n += c.end - c.begin - 1;
    const int divisions = std::clamp(int(std::sqrt(double(n))), 1, kMaxDivisions);
    shape.cell = std::max({shape.width, shape.height, 1e-6}) / divisions;
    shape.cols = std::max(1, int(std::ceil(shape.width / shape.cell)) + 1);
    shape.rows = std::max(1, int(std::ceil(shape.height / shape.cell)) + 1);
    const int cells = shape.cols * shape.rows;
    // Two passes over the edges: count per cell, then fill, rows outer and columns inner.
    std::vector<int> count(cells + 1, 0);
    auto visit = [&](auto&& use) {
        for (const NestShapeContour& c : shape.contours)
            for (int i = c.begin; i + 1 < c.end; ++i) {
                const Vec2& p = pts[i];
                const Vec2& q = pts[i + 1];
                const int c0 = clampCell(std::min(p.x, q.x), shape.cell, shape.cols);
                const int c1 = clampCell(std::max(p.x, q.x), shape.cell, shape.cols);
                const int r0 = clampCell(std::min(p.y, q.y), shape.cell, shape.rows);
                const int r1 = clampCell(std::max(p.y, q.y), shape.cell, shape.rows);
                for (int r = r0; r <= r1; ++r)
                    for (int col = c0; col <= c1; ++col)
                        use(r * shape.cols + col, i);
            }
    };
    visit([&](int cell, int) { ++count[cell + 1]; });
    for (int c = 0; c < cells; ++c)
        count[c + 1] += count[c];
    shape.cellStart = count;
    shape.cellEdges.assign(count[cells], 0);
    visit([&](int cell, int edge) { shape.cellEdges[count[cell]++] = edge; });
}

void queryEdgeGrid(const NestShape& shape, Vec2 lo, Vec2 hi, std::vector<int>& out, NestScratch& scratch)
{
    if (hi.x < 0 || hi.y < 0 || lo.x > shape.width || lo.y > shape.height)
        return;
    const std::size_t n = shape.points.size();
    if (scratch.stamps.size() < n)
        scratch.stamps.resize(n, 0);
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

namespace {

// Whether a window over the shape's contour grid covers so much of it that
// testing every contour's box costs less than the grid's sorted list of most
// of them.
bool wideWindow(const SpatialGrid& grid, const Bounds2& window)
{
    const double w =
        std::min(window.max.x, grid.origin.x + grid.nx * grid.cell) - std::max(window.min.x, grid.origin.x);
    const double h =
        std::min(window.max.y, grid.origin.y + grid.ny * grid.cell) - std::max(window.min.y, grid.origin.y);
    // Cells covered, times kWideWindow, against all cells; in square mm.
    return w >= 0 && h >= 0 &&
           (w + grid.cell) * (h + grid.cell) * kWideWindow >= double(grid.nx) * grid.ny * grid.cell * grid.cell;
}

// Calls visit(k), ascending, for every contour whose box meets the window
// [lo, hi] taken a hair wider (so that a window worked out from another
// shape's coordinates misses no contour to rounding), until a call returns
// true; returns whether one did. A shape of few contours has them all
// visited: their box tests would cost more than the visits they save.
template <class Visit>
bool anyContourNear(const NestShape& shape, Vec2 lo, Vec2 hi, std::vector<int>& found, Visit&& visit)
{
    const int n = int(shape.contours.size());
    if (n <= kListedContours) {
        for (int k = 0; k < n; ++k)
            if (visit(k))
                return true;
        return false;
    }
    const Bounds2 window = widened({lo, hi, true}, kQueryPad);
    auto near = [&](int k) { return intersects(shape.contours[k].box, window) && visit(k); };
    if (wideWindow(shape.contourGrid, window)) {
        for (int k = 0; k < n; ++k)
            if (near(k))
                return true;
        return false;
    }
    querySpatialGrid(shape.contourGrid, window, found);
    return std::any_of(found.begin(), found.end(), near);
}

}  // namespace

void queryContourGrid(const NestShape& shape, Vec2 lo, Vec2 hi, std::vector<int>& out, NestScratch& scratch)
{
    out.clear();
    anyContourNear(shape, lo, hi, scratch.contoursFound, [&](int k) {
        out.push_back(k);
        return false;
    });
}

bool insideShape(const NestShape& shape, Vec2 p, NestScratch& scratch)
{
    if (p.x < 0 || p.y < 0 || p.x > shape.width || p.y > shape.height)
        return false;
    return anyContourNear(shape, p, p, scratch.contoursFound, [&](int k) {
        const NestShapeContour& c = shape.contours[k];
        return c.closed && contains(c.box, p) &&
               pointInRing(p, shape.points.data() + c.begin, std::size_t(c.end - c.begin));
    });
}

namespace {

// Two shapes at their places and the gap between them.
struct PlacedPair {
    const NestShape& a;
    Vec2 posA;
    const NestShape& b;
    Vec2 posB;
    double gap;
    double g;  // the gap with its slack
    // A's box grown by g, in B's coordinates.
    Vec2 reachLo;
    Vec2 reachHi;
};

PlacedPair placedPair(const NestShape& a, Vec2 posA, const NestShape& b, Vec2 posB, double gap)
{
    const double g = gap + kGapSlack;
    const Vec2 reachLo{posA.x - g - posB.x, posA.y - g - posB.y};
    const Vec2 reachHi{posA.x + a.width + g - posB.x, posA.y + a.height + g - posB.y};
    return {a, posA, b, posB, gap, g, reachLo, reachHi};
}

// Whether an edge of A crosses contour k of B or comes closer than the gap:
// A's edges near that contour against its edges near A, so a part with
// several outlines is not tested as one big box.
bool edgesMeet(const PlacedPair& pair, int k, NestScratch& scratch)
{
    const NestShape& a = pair.a;
    const NestShape& b = pair.b;
    const Vec2 posA = pair.posA, posB = pair.posB, reachLo = pair.reachLo, reachHi = pair.reachHi;
    const double g = pair.g, gap = pair.gap;
    const NestShapeContour& piece = b.contours[k];
    // The contour's box grown by g, in A's coordinates. Where no contour of A
    // comes near, no edge of A does: between the parts of two drawings most
    // contours have none.
    const Vec2 lo{posB.x + piece.box.min.x - g - posA.x, posB.y + piece.box.min.y - g - posA.y};
    const Vec2 hi{posB.x + piece.box.max.x + g - posA.x, posB.y + piece.box.max.y + g - posA.y};
    if (!anyContourNear(a, lo, hi, scratch.contoursFound, [](int) { return true; }))
        return false;
    scratch.edgesA.clear();
    queryEdgeGrid(a, lo, hi, scratch.edgesA, scratch);
    if (scratch.edgesA.empty())
        return false;
    scratch.edgesB.clear();
    queryEdgeGrid(b, {std::max(reachLo.x, piece.box.min.x), std::max(reachLo.y, piece.box.min.y)},
                  {std::min(reachHi.x, piece.box.max.x), std::min(reachHi.y, piece.box.max.y)}, scratch.edgesB,
                  scratch);
    // Another contour's edges are tested with that contour.
    if (b.contours.size() > 1)
        scratch.edgesB.erase(std::remove_if(scratch.edgesB.begin(), scratch.edgesB.end(),
                                            [&](int j) { return j < piece.begin || j + 1 >= piece.end; }),
                             scratch.edgesB.end());
    const std::vector<Vec2>& pa = a.points;
    const std::vector<Vec2>& pb = b.points;
    const Vec2 pieceLo = piece.box.min + posB, pieceHi = piece.box.max + posB;
    for (int i : scratch.edgesA) {
        const Vec2 p = pa[i] + posA, q = pa[i + 1] + posA;
        const double minX = std::min(p.x, q.x) - g, maxX = std::max(p.x, q.x) + g;
        const double minY = std::min(p.y, q.y) - g, maxY = std::max(p.y, q.y) + g;
        // Every edge of the contour lies in its box, moved the same way.
        if (pieceHi.x < minX || pieceLo.x > maxX || pieceHi.y < minY || pieceLo.y > maxY)
            continue;
        for (int j : scratch.edgesB) {
            const Vec2 r = pb[j] + posB, s = pb[j + 1] + posB;
            if (std::max(r.x, s.x) < minX || std::min(r.x, s.x) > maxX || std::max(r.y, s.y) < minY ||
                std::min(r.y, s.y) > maxY)
                continue;
            if (segmentsIntersect(p, q, r, s))
                return true;
            if (distanceToSegment(p, r, s) < gap || distanceToSegment(q, r, s) < gap ||
                distanceToSegment(r, p, q) < gap || distanceToSegment(s, p, q) < gap)
                return true;
        }
    }
    return false;
}

// Whether the first point of a contour of `inner` lies inside a closed
// contour of `outer`; only a contour within outer's box can.
bool holdsContour(const NestShape& outer, Vec2 posOuter, const NestShape& inner, Vec2 posInner, NestScratch& scratch)
{
    const Vec2 lo = posOuter - posInner;
    const Vec2 hi{posOuter.x + outer.width - posInner.x, posOuter.y + outer.height - posInner.y};
    return anyContourNear(inner, lo, hi, scratch.contoursNear, [&](int k) {
        return insideShape(outer, inner.points[inner.contours[k].begin] + posInner - posOuter, scratch);
    });
}

}  // namespace

bool shapesCollide(const NestShape& a, Vec2 posA, const NestShape& b, Vec2 posB, double gap, NestScratch& scratch)
{
    const PlacedPair pair = placedPair(a, posA, b, posB, gap);
    if (anyContourNear(b, pair.reachLo, pair.reachHi, scratch.contoursNear,
                       [&](int k) { return edgesMeet(pair, k, scratch); }))
        return true;
    // No contour crosses or nears another: each lies wholly inside or outside
    // every closed contour of the other shape, as its first point does.
    return holdsContour(b, posB, a, posA, scratch) || holdsContour(a, posA, b, posB, scratch);
}

bool fitsSheet(const NestShape& shape, Vec2 pos, const NestSheet& sheet, const std::vector<NestPlaced>& placed,
               const std::vector<NestShape>& shapes, double gap, NestScratch& scratch)
{
    if (sheet.round) {
        const double r = sheet.diameter / 2 - sheet.margin;
        if (!(r >= 0))
            return false;
        for (const Vec2& p : shape.points) {
            const double x = pos.x + p.x, y = pos.y + p.y;
            if (x * x + y * y > r * r)
                return false;
        }
    } else if (pos.x < sheet.margin || pos.y < sheet.margin) {
        return false;
    }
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
