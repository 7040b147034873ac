#include "engine/nest/nest_shape.h"

#include "engine/core/spatial_grid.h"

#include <algorithm>
#include <cmath>

namespace quenmo {

namespace {

// Collision distances are compared with a hair of slack so that two parts
// laid exactly at the gap (a common-cut slide ends there) are not told apart
// by rounding.
constexpr double kGapSlack = 1e-9;
constexpr int kMaxDivisions = 64;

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
    std::vector<int> out, around, found;
    std::vector<char> touched(n, 0);
    EdgeIndex edges;
    bool indexed = false;
    for (int k = 0; k < n; ++k) {
        if (!usable[k])
            continue;
        around.clear();
        if (ring[k]) {
            const Vec2 first = contours[k].points[0];
            for (int l = 0; l < n; ++l)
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
            std::fill(touched.begin(), touched.end(), 0);
            forEachEdge(contours[k], [&](size_t, const Vec2& a, const Vec2& b) {
                querySpatialGrid(edges.grid, segmentBox(a, b, kQueryPad), found);
                for (int e : found) {
                    const int c = edges.edgeContour[e];
                    if (c == k || touched[c])
                        continue;
                    Vec2 r, s;
                    edgeEnds(edges, e, r, s);
                    if (segmentsIntersect(a, b, r, s))
                        touched[c] = 1;
                }
            });
            inside = std::any_of(around.begin(), around.end(), [&](int l) { return !touched[l]; });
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

// Whether p (shape coordinates) lies inside one of the shape's closed contours.
bool insideShape(const NestShape& shape, Vec2 p)
{
    if (p.x < 0 || p.y < 0 || p.x > shape.width || p.y > shape.height)
        return false;
    for (const NestShapeContour& c : shape.contours)
        if (c.closed && contains(c.box, p) && pointInRing(p, shape.points.data() + c.begin, std::size_t(c.end - c.begin)))
            return true;
    return false;
}

}  // namespace

bool shapesCollide(const NestShape& a, Vec2 posA, const NestShape& b, Vec2 posB, double gap, NestScratch& scratch)
{
    const double g = gap + kGapSlack;
    const std::vector<Vec2>& pa = a.points;
    const std::vector<Vec2>& pb = b.points;
    // A's box grown by g, in B's coordinates.
    const Vec2 reachLo{posA.x - g - posB.x, posA.y - g - posB.y};
    const Vec2 reachHi{posA.x + a.width + g - posB.x, posA.y + a.height + g - posB.y};
    // Contour by contour of B: A's edges near that contour against its edges
    // near A, so a part with several outlines is not tested as one big box.
    for (const NestShapeContour& piece : b.contours) {
        scratch.edgesA.clear();
        queryEdgeGrid(a, {posB.x + piece.box.min.x - g - posA.x, posB.y + piece.box.min.y - g - posA.y},
                      {posB.x + piece.box.max.x + g - posA.x, posB.y + piece.box.max.y + g - posA.y}, scratch.edgesA,
                      scratch);
        if (scratch.edgesA.empty())
            continue;
        scratch.edgesB.clear();
        queryEdgeGrid(b, {std::max(reachLo.x, piece.box.min.x), std::max(reachLo.y, piece.box.min.y)},
                      {std::min(reachHi.x, piece.box.max.x), std::min(reachHi.y, piece.box.max.y)}, scratch.edgesB,
                      scratch);
        for (int i : scratch.edgesA) {
            const Vec2 p = pa[i] + posA, q = pa[i + 1] + posA;
            const double minX = std::min(p.x, q.x) - g, maxX = std::max(p.x, q.x) + g;
            const double minY = std::min(p.y, q.y) - g, maxY = std::max(p.y, q.y) + g;
            for (int j : scratch.edgesB) {
                if (j < piece.begin || j + 1 >= piece.end)
                    continue;  // another contour's edge: tested with that contour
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
    }
    // No contour crosses or nears another: each lies wholly inside or outside
    // every closed contour of the other shape, as its first point does.
    for (const NestShapeContour& c : a.contours)
        if (insideShape(b, pa[c.begin] + posA - posB))
            return true;
    for (const NestShapeContour& c : b.contours)
        if (insideShape(a, pb[c.begin] + posB - posA))
            return true;
    return false;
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
