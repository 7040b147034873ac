#include "engine/mill/triangle_grid.h"

#include "engine/core/parallel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quenmo {

namespace {

constexpr double kLargest = std::numeric_limits<double>::max();

// floor(v) held to [0, n - 1]; a value that is not a number goes to 0.
int clampIndex(double v, int n)
{
    if (!(v >= 0.0))
        return 0;
    if (v >= double(n - 1))
        return n - 1;
    return int(v);
}

int cellCount(double extent, double cell)
{
    const double n = std::ceil(extent / cell);
    if (!(n >= 1.0))
        return 1;
    return n > 1e6 ? 1000000 : int(n);
}

Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot3(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 along(const Vec3& a, const Vec3& d, double s) { return {a.x + d.x * s, a.y + d.y * s, a.z + d.z * s}; }

void planBox(const MeshTriangle& t, double& minX, double& maxX, double& minY, double& maxY)
{
    minX = std::min({t.a.x, t.b.x, t.c.x});
    maxX = std::max({t.a.x, t.b.x, t.c.x});
    minY = std::min({t.a.y, t.b.y, t.c.y});
    maxY = std::max({t.a.y, t.b.y, t.c.y});
}

// Squared horizontal distance from (x, y) to the rectangle [x0, x1] x [y0, y1].
double rectDistance2(double x, double y, double x0, double x1, double y0, double y1)
{
    const double ex = x < x0 ? x0 - x : (x > x1 ? x - x1 : 0.0);
    const double ey = y < y0 ? y0 - y : (y > y1 ? y - y1 : 0.0);
    return ex * ex + ey * ey;
}

// False when a ball over a point at squared plan distance d2 from something
// no higher than top cannot rise above best: top + sqrt(rr - d2) + slack < best,
// worked out without the root.
bool mayLift(double top, double d2, double rr, double slack, double best)
{
    const double need = best - top - slack;
    return need <= 0.0 || rr - d2 >= need * need;
}

// A triangle's face contact may touch up to 1e-5 mm outside it (the on-face
// test allows a squared distance of 1e-10); this much is added to a fine
// cell's bound so no candidate above the bound is ever skipped.
constexpr double kFaceReach = 1e-5;

// The nearest float at or below v, and at or above it.
float floatBelow(double v)
{
    const float f = float(v);
    return double(f) > v ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
}

float floatAbove(double v)
{
    const float f = float(v);
    return double(f) < v ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f;
}

}  // namespace

Vec3 closestPointOnTriangle(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c)
{
    const Vec3 ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
    const double d1 = dot3(ab, ap), d2 = dot3(ac, ap);
    if (d1 <= 0.0 && d2 <= 0.0)
        return a;
    const Vec3 bp = sub(p, b);
    const double d3 = dot3(ab, bp), d4 = dot3(ac, bp);
    if (d3 >= 0.0 && d4 <= d3)
        return b;
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0)
        return along(a, ab, d1 / (d1 - d3));
    const Vec3 cp = sub(p, c);
    const double d5 = dot3(ab, cp), d6 = dot3(ac, cp);
    if (d6 >= 0.0 && d5 <= d6)
        return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0)
        return along(a, ac, d2 / (d2 - d6));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0)
        return along(b, sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const double denom = 1.0 / (va + vb + vc);
    const double v = vb * denom, w = vc * denom;
    return {a.x + ab.x * v + ac.x * w, a.y + ab.y * v + ac.y * w, a.z + ab.z * v + ac.z * w};
}

bool flatHeight(const MeshTriangle& t, double x, double y, double& height)
{
    const Vec3 &a = t.a, &b = t.b, &c = t.c;
    const double det = (b.y - c.y) * (a.x - c.x) + (c.x - b.x) * (a.y - c.y);
    if (std::fabs(det) < 1e-12)
        return false;  // vertical or degenerate in plan
    const double la = ((b.y - c.y) * (x - c.x) + (c.x - b.x) * (y - c.y)) / det;
    const double lb = ((c.y - a.y) * (x - c.x) + (a.x - c.x) * (y - c.y)) / det;
    const double lc = 1.0 - la - lb;
    if (la < -1e-9 || lb < -1e-9 || lc < -1e-9)
        return false;
    height = la * a.z + lb * b.z + lc * c.z;
    return true;
}

namespace {

// Raises best (found tells whether it holds a value yet) by the candidates of
// one triangle. A candidate that cannot beat best is not worked out: the
// closest-point test of the face and a corner's root are skipped when their
// bounds are no higher, which leaves the answer as it was.
void raiseBallContact(const MeshTriangle& t, double x, double y, double r, double rr, double rootRR, bool& found,
                      double& best)
{
    const Vec3& n = t.normal;
    if (n.z > 1e-9) {
        const double zc = (dot3(n, t.a) + r - n.x * x - n.y * y) / n.z;
        if (!found || zc > best) {
            const Vec3 q{x - r * n.x, y - r * n.y, zc - r * n.z};
            // A touching point 2e-5 or more outside the triangle's box is
            // farther from it than the on-face test allows.
            const double reachOut = 2.0 * kFaceReach;
            const bool offBox = q.x < std::min({t.a.x, t.b.x, t.c.x}) - reachOut ||
                                q.x > std::max({t.a.x, t.b.x, t.c.x}) + reachOut ||
                                q.y < std::min({t.a.y, t.b.y, t.c.y}) - reachOut ||
                                q.y > std::max({t.a.y, t.b.y, t.c.y}) + reachOut;
            if (!offBox) {
                const Vec3 on = closestPointOnTriangle(q, t.a, t.b, t.c);
                const Vec3 gap = sub(on, q);
                if (dot3(gap, gap) <= 1e-10) {
                    best = zc;
                    found = true;
                }
            }
        }
    }
    const Vec3* corner[3] = {&t.a, &t.b, &t.c};
    // An edge and its two corners lift the ball at most to the edge's top
    // plus the rise over the edge's plan distance: edges that cannot beat the
    // height found so far are passed over with their corners.
    bool edgeMay[3] = {true, true, true};
    if (found) {
        for (int k = 0; k < 3; ++k) {
            const Vec3& p0 = *corner[k];
            const Vec3& p1 = *corner[(k + 1) % 3];
            const double ex = p1.x - p0.x, ey = p1.y - p0.y;
            const double qx = x - p0.x, qy = y - p0.y;
            const double len2 = ex * ex + ey * ey;
            const double u = len2 > 0.0 ? std::clamp((qx * ex + qy * ey) / len2, 0.0, 1.0) : 0.0;
            const double dx = qx - u * ex, dy = qy - u * ey;
            const double d2 = dx * dx + dy * dy;
            const double top = std::max(p0.z, p1.z);
            edgeMay[k] = d2 <= rr * (1.0 + 1e-12) + 1e-12 &&
                         top + std::sqrt(std::max(0.0, rr - d2)) + 1e-6 + 1e-12 * std::fabs(top) >= best;
        }
    }
    for (int k = 0; k < 3; ++k) {
        const Vec3* v = corner[k];
        if (found && (!(edgeMay[k] || edgeMay[(k + 2) % 3]) || v->z + rootRR <= best))
            continue;
        const double dx = x - v->x, dy = y - v->y;
        const double d2 = dx * dx + dy * dy;
        if (d2 <= rr) {
            const double z = v->z + std::sqrt(rr - d2);
            if (!found || z > best)
                best = z;
            found = true;
        }
    }
    for (int k = 0; k < 3; ++k) {
        if (!edgeMay[k])
            continue;
        const Vec3& p0 = *corner[k];
        const Vec3 d = sub(*corner[(k + 1) % 3], p0);
        const double m = d.x * d.x + d.y * d.y;
        if (m < 1e-12)
            continue;  // a vertical edge: its corners stand for it
        const double len = m + d.z * d.z;
        const double qx = x - p0.x, qy = y - p0.y;
        const double t0 = qx * d.x + qy * d.y;
        const double bq = -2.0 * t0 * d.z;
        const double cq = (qx * qx + qy * qy) * len - t0 * t0 - rr * len;
        const double disc = bq * bq - 4.0 * m * cq;
        if (disc < 0.0)
            continue;
        const double s = (std::sqrt(disc) - bq) / (2.0 * m);
        const double u = (s * d.z + t0) / len;
        if (u >= 0.0 && u <= 1.0) {
            const double z = p0.z + s;
            if (!found || z > best)
                best = z;
            found = true;
        }
    }
}

}  // namespace

bool ballContactHeight(const MeshTriangle& t, double x, double y, double r, double& height)
{
    bool found = false;
    double best = 0.0;
    raiseBallContact(t, x, y, r, r * r, std::sqrt(r * r), found, best);
    if (found)
        height = best;
    return found;
}

TriangleGrid::TriangleGrid(const Mesh& indexed, double growBy, int threads) : mesh(indexed), margin(growBy)
{
    originX = mesh.min.x;
    originY = mesh.min.y;
    const double dx = std::max(mesh.max.x - mesh.min.x, 1e-6);
    const double dy = std::max(mesh.max.y - mesh.min.y, 1e-6);
    cell = std::max({2.0 * margin, 0.001, std::max(dx, dy) / 128.0});
    cols = cellCount(dx, cell);
    rows = cellCount(dy, cell);
    cells.assign(size_t(cols) * size_t(rows), {});

    const size_t count = mesh.triangles.size();
    triangleCells_.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const MeshTriangle& t = mesh.triangles[i];
        const double length = std::sqrt(dot3(t.normal, t.normal));
        if (length > normalScale_ && std::isfinite(length))
            normalScale_ = length;
    }
    normalScale_ *= 1.0 + 1e-12;
    for (size_t i = 0; i < count; ++i) {
        double minX, maxX, minY, maxY;
        planBox(mesh.triangles[i], minX, maxX, minY, maxY);
        widestTriangle_ = std::max({widestTriangle_, maxX - minX, maxY - minY});
        CellRange& range = triangleCells_[i];
        range.ix0 = clampIndex(std::floor((minX - margin - originX) / cell), cols);
        range.ix1 = clampIndex(std::floor((maxX + margin - originX) / cell), cols);
        range.iy0 = clampIndex(std::floor((minY - margin - originY) / cell), rows);
        range.iy1 = clampIndex(std::floor((maxY + margin - originY) / cell), rows);
        for (int iy = range.iy0; iy <= range.iy1; ++iy)
            for (int ix = range.ix0; ix <= range.ix1; ++ix)
                cells[size_t(ix) + size_t(iy) * size_t(cols)].push_back(int32_t(i));
    }

    // The fine index: cells holding a handful of triangles each, every
    // triangle registered by its plan box grown a little past the tolerance of
    // the in-plan test, so a point the triangle spans is always in one of its
    // cells.
    if (count == 0)
        return;
    const double extent = std::max(dx, dy);
    const double grow = 1e-6 + 1e-7 * extent;
    fineGrow_ = grow;
    fineCell_ = std::max({std::sqrt(dx * dy * 8.0 / double(count)), extent / 4096.0, 1e-6});
    fineOriginX_ = mesh.min.x - grow;
    fineOriginY_ = mesh.min.y - grow;
    fineCols_ = cellCount(dx + 2.0 * grow, fineCell_);
    fineRows_ = cellCount(dy + 2.0 * grow, fineCell_);
    const size_t fineCount = size_t(fineCols_) * size_t(fineRows_);
    fineStart_.assign(fineCount + 1, 0);
    fineZMin_.assign(fineCount, kLargest);
    fineZMax_.assign(fineCount, -kLargest);
    auto fineRange = [&](const MeshTriangle& t, int& x0, int& x1, int& y0, int& y1) {
        double minX, maxX, minY, maxY;
        planBox(t, minX, maxX, minY, maxY);
        x0 = clampIndex(std::floor((minX - grow - fineOriginX_) / fineCell_), fineCols_);
        x1 = clampIndex(std::floor((maxX + grow - fineOriginX_) / fineCell_), fineCols_);
        y0 = clampIndex(std::floor((minY - grow - fineOriginY_) / fineCell_), fineRows_);
        y1 = clampIndex(std::floor((maxY + grow - fineOriginY_) / fineCell_), fineRows_);
    };
    for (const MeshTriangle& t : mesh.triangles) {
        int x0, x1, y0, y1;
        fineRange(t, x0, x1, y0, y1);
        const double zLow = std::min({t.a.z, t.b.z, t.c.z});
        const double zHigh = std::max({t.a.z, t.b.z, t.c.z});
        for (int iy = y0; iy <= y1; ++iy)
            for (int ix = x0; ix <= x1; ++ix) {
                const size_t at = size_t(ix) + size_t(iy) * size_t(fineCols_);
                ++fineStart_[at + 1];
                fineZMin_[at] = std::min(fineZMin_[at], zLow);
                fineZMax_[at] = std::max(fineZMax_[at], zHigh);
            }
    }
    for (size_t k = 0; k < fineCount; ++k)
        fineStart_[k + 1] += fineStart_[k];
    fineItems_.resize(size_t(fineStart_[fineCount]));
    std::vector<int32_t> fill(fineStart_.begin(), fineStart_.end() - 1);
    ballItems_.resize(fineItems_.size());
    const auto down = floatBelow;
    const auto up = floatAbove;
    std::vector<BallItem> balls(count);
    parallelFor(count, threads, 4096, [&](size_t, size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            balls[i] = ballItem(mesh.triangles[i], int32_t(i));
    });
    for (size_t i = 0; i < count; ++i) {
        const MeshTriangle& t = mesh.triangles[i];
        int x0, x1, y0, y1;
        fineRange(t, x0, x1, y0, y1);
        double minX, maxX, minY, maxY;
        planBox(t, minX, maxX, minY, maxY);
        const FineItem item{down(minX), up(maxX), down(minY), up(maxY), down(std::min({t.a.z, t.b.z, t.c.z})),
                            up(std::max({t.a.z, t.b.z, t.c.z})), int32_t(i)};
        const BallItem& ball = balls[i];
        for (int iy = y0; iy <= y1; ++iy)
            for (int ix = x0; ix <= x1; ++ix) {
                const size_t slot = size_t(fill[size_t(ix) + size_t(iy) * size_t(fineCols_)]++);
                fineItems_[slot] = item;
                ballItems_[slot] = ball;
            }
    }

    blockCols_ = (fineCols_ + kBlock - 1) / kBlock;
    blockTop_.assign(size_t(blockCols_) * size_t((fineRows_ + kBlock - 1) / kBlock), -kLargest);
    for (int fy = 0; fy < fineRows_; ++fy)
        for (int fx = 0; fx < fineCols_; ++fx) {
            double& top = blockTop_[size_t(fx / kBlock) + size_t(fy / kBlock) * size_t(blockCols_)];
            top = std::max(top, fineZMax_[size_t(fx) + size_t(fy) * size_t(fineCols_)]);
        }
    finePlanes_.resize(fineCount);
    parallelFor(size_t(fineRows_), threads, 16, [&](size_t, size_t from, size_t to) {
        for (int fy = int(from); fy < int(to); ++fy)
            for (int fx = 0; fx < fineCols_; ++fx)
                finePlanes_[size_t(fx) + size_t(fy) * size_t(fineCols_)] = cellPlane(fx, fx, fy, fy);
    });
    blockPlanes_.resize(blockTop_.size());
    parallelFor(blockPlanes_.size(), threads, 64, [&](size_t, size_t from, size_t to) {
        for (size_t b = from; b < to; ++b) {
            const int bx = int(b % size_t(blockCols_)), by = int(b / size_t(blockCols_));
            blockPlanes_[b] = cellPlane(bx * kBlock, std::min(fineCols_ - 1, bx * kBlock + kBlock - 1), by * kBlock,
                                        std::min(fineRows_ - 1, by * kBlock + kBlock - 1));
        }
    });
}

TriangleGrid::CellPlane TriangleGrid::cellPlane(int fx0, int fx1, int fy0, int fy1) const
{
    const double centreX = fineOriginX_ + (fx0 + fx1 + 1) * 0.5 * fineCell_;
    const double centreY = fineOriginY_ + (fy0 + fy1 + 1) * 0.5 * fineCell_;
    double top = -kLargest;
    bool any = false;
    // Across the mean of the triangles' normals (walls left out).
    double nx = 0.0, ny = 0.0, nz = 0.0;
    for (int fy = fy0; fy <= fy1; ++fy)
        for (int fx = fx0; fx <= fx1; ++fx) {
            const size_t at = size_t(fx) + size_t(fy) * size_t(fineCols_);
            top = std::max(top, fineZMax_[at]);
            for (int32_t k = fineStart_[at]; k < fineStart_[at + 1]; ++k) {
                const BallItem& item = ballItems_[size_t(k)];
                any = true;
                if (item.planeZ > 0.2f) {
                    nx += double(item.planeX);
                    ny += double(item.planeY);
                    nz += double(item.planeZ);
                }
            }
        }
    // Flat at the top where there are only walls or nothing: the plain
    // height bound.
    const CellPlane flat{0.0, 0.0, top, 1.0, centreX, centreY};
    if (!any || !std::isfinite(top) || !(nz > 0.0))
        return flat;
    CellPlane plane{-nx / nz, -ny / nz, 0.0, 0.0, centreX, centreY};
    if (!(std::fabs(plane.slopeX) < 1e3 && std::fabs(plane.slopeY) < 1e3))
        return flat;
    // Raised to the highest corner, then a little for the rounding of the
    // heights worked out from it.
    double lift = -kLargest;
    for (int fy = fy0; fy <= fy1; ++fy)
        for (int fx = fx0; fx <= fx1; ++fx) {
            const size_t at = size_t(fx) + size_t(fy) * size_t(fineCols_);
            for (int32_t k = fineStart_[at]; k < fineStart_[at + 1]; ++k) {
                const MeshTriangle& t = mesh.triangles[size_t(ballItems_[size_t(k)].triangle)];
                for (const Vec3* p : {&t.a, &t.b, &t.c})
                    lift = std::max(lift, p->z - plane.slopeX * (p->x - centreX) - plane.slopeY * (p->y - centreY));
            }
        }
    const double extent = (fx1 - fx0 + fy1 - fy0 + 2) * fineCell_ + widestTriangle_;
    const double spread = (std::fabs(plane.slopeX) + std::fabs(plane.slopeY)) * extent;
    plane.level = lift + 1e-9 * (1.0 + std::fabs(lift) + spread + std::fabs(centreX) + std::fabs(centreY));
    plane.across = 1.0 / std::sqrt(1.0 + plane.slopeX * plane.slopeX + plane.slopeY * plane.slopeY);
    if (!std::isfinite(plane.level) || !std::isfinite(plane.across))
        return flat;
    return plane;
}

bool TriangleGrid::belowReach(const CellPlane& plane, double x0, double x1, double y0, double y1, double x, double y,
                              double reach, double best)
{
    // A contact above best from under the plane touches the ball lowered to
    // best at a point below the plane: within the part of the ball under
    // it, which lies within open of the centre's foot on the plane.
    const double above =
        (best - plane.level - plane.slopeX * (x - plane.centreX) - plane.slopeY * (y - plane.centreY)) * plane.across;
    if (!(above > 0.0))
        return true;
    const double within = reach + 1e-9 * (1.0 + std::fabs(x) + std::fabs(y) + std::fabs(best));
    if (above >= within)
        return false;
    const double shift = above * plane.across;
    const double edge = 1e-9 * (1.0 + std::fabs(x0) + std::fabs(y0) + (x1 - x0) + (y1 - y0));
    return rectDistance2(x + shift * plane.slopeX, y + shift * plane.slopeY, x0 - edge, x1 + edge, y0 - edge,
                         y1 + edge) < within * within - above * above;
}

TriangleGrid::BallItem TriangleGrid::ballItem(const MeshTriangle& t, int32_t triangle)
{
    const Vec3 &a = t.a, &b = t.b, &c = t.c;
    const Vec3 u = sub(b, a), v = sub(c, a), w = sub(c, b);
    const Vec3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    // The smallest sphere: over the longest edge when an angle is right or
    // obtuse, else through the three corners.
    Vec3 centre;
    const double n2 = dot3(n, n);
    if (dot3(u, v) <= 0.0 || !(n2 > 0.0)) {
        centre = along(b, w, 0.5);
        if (dot3(u, u) > dot3(w, w) && dot3(u, u) >= dot3(v, v))
            centre = along(a, u, 0.5);
        else if (dot3(v, v) > dot3(w, w))
            centre = along(a, v, 0.5);
    } else if (dot3(u, w) >= 0.0) {
        centre = along(a, v, 0.5);
    } else if (dot3(v, w) <= 0.0) {
        centre = along(a, u, 0.5);
    } else {
        const double uu = dot3(u, u), vv = dot3(v, v);
        const Vec3 vn{v.y * n.z - v.z * n.y, v.z * n.x - v.x * n.z, v.x * n.y - v.y * n.x};
        const Vec3 nu{n.y * u.z - n.z * u.y, n.z * u.x - n.x * u.z, n.x * u.y - n.y * u.x};
        const double k = 0.5 / n2;
        centre = {a.x + (uu * vn.x + vv * nu.x) * k, a.y + (uu * vn.y + vv * nu.y) * k,
                  a.z + (uu * vn.z + vv * nu.z) * k};
    }
    BallItem item{};
    item.triangle = triangle;
    item.centreX = float(centre.x);
    item.centreY = float(centre.y);
    item.centreZ = float(centre.z);
    const Vec3 held{item.centreX, item.centreY, item.centreZ};
    double far2 = 0.0;
    for (const Vec3* p : {&a, &b, &c}) {
        const Vec3 d = sub(*p, held);
        far2 = std::max(far2, dot3(d, d));
    }
    item.radius = floatAbove(std::sqrt(far2) * (1.0 + 1e-9) + 1e-12);
    item.top = floatAbove(std::max({a.z, b.z, c.z}));
    const double length = std::sqrt(n2);
    if (length > 0.0 && std::isfinite(length)) {
        // Held a hair short of unit length, so distances measured with it
        // are never longer than the true ones.
        const double scale = (n.z < 0.0 ? -1.0 : 1.0) * (1.0 - 5e-7) / length;
        item.planeX = float(n.x * scale);
        item.planeY = float(n.y * scale);
        item.planeZ = float(n.z * scale);
        const Vec3 plane{item.planeX, item.planeY, item.planeZ};
        const double plane2 = dot3(plane, plane);
        if (plane2 <= 1.0 && plane2 >= 1.0 - 2e-6) {
            double off = 0.0;
            for (const Vec3* p : {&a, &b, &c})
                off = std::max(off, std::fabs(dot3(plane, sub(*p, held))));
            item.planeSlack = floatAbove(off * (1.0 + 1e-9) + 1e-12);
        } else {
            item.planeX = item.planeY = item.planeZ = 0.0f;
        }
    }
    return item;
}

bool TriangleGrid::mayBeat(const BallItem& b, double x, double y, double reach, double best)
{
    const double wx = x - double(b.centreX), wy = y - double(b.centreY), wz = best - double(b.centreZ);
    const double across = wx * double(b.planeX) + wy * double(b.planeY) + wz * double(b.planeZ);
    const double within = reach + 1e-10 * (1.0 + std::fabs(x) + std::fabs(y) + std::fabs(best));
    const double slack = double(b.planeSlack);
    // A ball at best already clear above the triangle's plane only rises
    // farther from it.
    if (across >= within + slack)
        return false;
    const double radius = double(b.radius);
    const double w2 = wx * wx + wy * wy + wz * wz;
    if (double(b.top) > best) {
        // Not clear of its sphere in plan: keep it.
        const double plan = std::sqrt(wx * wx + wy * wy);
        return !(plan >= within + radius);
    }
    // Every point of the triangle is at most at best, so a contact above
    // best has the ball, lowered to best, nearer still to that point: the
    // ball at best must reach the triangle. It does not when the section of
    // its reach by the triangle's plane misses the triangle's sphere. (Any
    // comparison with a value that is not a number keeps the triangle.)
    const double off = std::max(0.0, std::fabs(across) - slack);
    const double section2 = within * within - off * off;
    if (section2 <= 0.0)
        return false;
    // The plane's normal is a hair short: the part along the plane is
    // taken no longer than it is.
    const double along2 = w2 - across * across * (1.0 + 3e-6);
    const double apart = along2 - radius * radius - section2;
    return !(apart > 0.0 && apart * apart >= 4.0 * radius * radius * section2);
}

bool TriangleGrid::cellUnder(double x, double y, int& ix, int& iy) const
{
    if (x < originX - margin || y < originY - margin || x > originX + cols * cell + margin ||
        y > originY + rows * cell + margin)
        return false;
    if (!(x == x) || !(y == y))
        return false;
    ix = clampIndex(std::floor((x - originX) / cell), cols);
    iy = clampIndex(std::floor((y - originY) / cell), rows);
    return true;
}

void TriangleGrid::cellTriangles(double x, double y, std::vector<int32_t>& out) const
{
    out.clear();
    int ix, iy;
    if (cellUnder(x, y, ix, iy))
        out = cells[size_t(ix) + size_t(iy) * size_t(cols)];
}

bool TriangleGrid::dropFlat(double x, double y, double& height) const
{
    int ix, iy;
    if (fineItems_.empty() || !cellUnder(x, y, ix, iy))
        return false;
    const double fx = (x - fineOriginX_) / fineCell_, fy = (y - fineOriginY_) / fineCell_;
    if (!(fx >= 0.0 && fy >= 0.0 && fx < fineCols_ && fy < fineRows_))
        return false;  // beyond every triangle's box
    const size_t at = size_t(fx) + size_t(fy) * size_t(fineCols_);
    bool found = false;
    double best = -kLargest;
    for (int32_t k = fineStart_[at]; k < fineStart_[at + 1]; ++k) {
        const FineItem& item = fineItems_[size_t(k)];
        // A triangle spans only points within its box grown as for the
        // registration, at a height within a hair of its corners'.
        if (x < item.minX - fineGrow_ || x > item.maxX + fineGrow_ || y < item.minY - fineGrow_ ||
            y > item.maxY + fineGrow_)
            continue;
        if (found && double(item.maxZ) + 1e-8 * (1.0 + std::fabs(item.maxZ) + std::fabs(item.minZ)) < best)
            continue;
        const int32_t i = item.triangle;
        double z;
        if (listed(i, ix, iy) && flatHeight(mesh.triangles[size_t(i)], x, y, z) && (!found || z > best)) {
            best = z;
            found = true;
        }
    }
    if (found)
        height = best;
    return found;
}

bool TriangleGrid::dropBall(double x, double y, double r, double& height, int32_t* touched) const
{
    BallAsk ask;
    ask.touched = touched;
    double best = -kLargest;
    if (!raiseBall(x, y, r, ask, best))
        return false;
    height = best;
    return true;
}

bool TriangleGrid::ballAbove(double x, double y, double r, double floor, const LiftWindow& window) const
{
    BallAsk ask;
    ask.from = true;
    ask.window = window;
    ask.firstAbove = true;
    double best = floor;
    return floor == floor && raiseBall(x, y, r, ask, best) && best > floor;
}

bool TriangleGrid::raiseBall(double x, double y, double r, const BallAsk& ask, double& best) const
{
    bool found = ask.from;
    const double start = best;
    bool done = false;  // the first candidate above start, when that is all the caller asks
    int ix, iy;
    if (fineItems_.empty() || !cellUnder(x, y, ix, iy) || !(r >= 0.0))
        return false;
    // Every candidate of a triangle puts the ball's centre within reach of
    // some point of it: a corner or an edge point at r, a face contact at r
    // times the stored normal's length from a point within kFaceReach.
    const double reach = r * normalScale_ + 2.0 * kFaceReach;
    const double reach2 = reach * reach;
    const double rr = r * r;
    const double rootRR = std::sqrt(rr);
    const double slackBase = std::sqrt(std::max(0.0, reach2 - rr)) + 2.0 * kFaceReach;
    // A plan rectangle or a sphere wholly within inner, or wholly outside
    // the band, holds no triangle point the caller asks about.
    const LiftWindow& window = ask.window;
    const double inner = window.inner;
    const double inner2 = inner > 0.0 ? inner * inner : -1.0;
    const double ux = window.alongX, uy = window.alongY;
    const bool banded = window.ahead < reach || window.behind < reach;
    auto outsideWindow = [&](double x0, double x1, double y0, double y1) {
        const double ex = std::max(std::fabs(x - x0), std::fabs(x - x1));
        const double ey = std::max(std::fabs(y - y0), std::fabs(y - y1));
        if (ex * ex + ey * ey <= inner2)
            return true;
        if (!banded)
            return false;
        // Along the band's direction a rectangle spans its corners' range.
        const double cx0 = (x0 - x) * ux, cx1 = (x1 - x) * ux, cy0 = (y0 - y) * uy, cy1 = (y1 - y) * uy;
        const double low = std::min(cx0, cx1) + std::min(cy0, cy1), high = std::max(cx0, cx1) + std::max(cy0, cy1);
        return low > window.ahead || high < -window.behind;
    };
    auto raise = [&](int32_t i) {
        const bool had = found;
        const double before = best;
        raiseBallContact(mesh.triangles[size_t(i)], x, y, r, rr, rootRR, found, best);
        if (ask.touched && found && (!had || best > before))
            *ask.touched = i;
        done = ask.firstAbove && best > start;
    };
    const int cx = clampIndex(std::floor((x - fineOriginX_) / fineCell_), fineCols_);
    const int cy = clampIndex(std::floor((y - fineOriginY_) / fineCell_), fineRows_);
    // The cells within reach, and of those only the ones the band crosses.
    double boxX0 = x - reach, boxX1 = x + reach, boxY0 = y - reach, boxY1 = y + reach;
    if (banded) {
        const double back = -std::min(window.behind, reach), front = std::min(window.ahead, reach);
        double lowX = kLargest, highX = -kLargest, lowY = kLargest, highY = -kLargest;
        for (double u : {back, front})
            for (double v : {-reach, reach}) {
                const double px = x + u * ux - v * uy, py = y + u * uy + v * ux;
                lowX = std::min(lowX, px);
                highX = std::max(highX, px);
                lowY = std::min(lowY, py);
                highY = std::max(highY, py);
            }
        boxX0 = std::max(boxX0, lowX);
        boxX1 = std::min(boxX1, highX);
        boxY0 = std::max(boxY0, lowY);
        boxY1 = std::min(boxY1, highY);
    }
    const int x0 = clampIndex(std::floor((boxX0 - fineOriginX_) / fineCell_), fineCols_);
    const int x1 = clampIndex(std::floor((boxX1 - fineOriginX_) / fineCell_), fineCols_);
    const int y0 = clampIndex(std::floor((boxY0 - fineOriginY_) / fineCell_), fineRows_);
    const int y1 = clampIndex(std::floor((boxY1 - fineOriginY_) / fineCell_), fineRows_);

    // The aim: where the surface under the centre would touch the ball
    // (uphill of it by r times the slope). On a smooth surface the triangle
    // nearest that point gives nearly the final height at once, and the
    // bounds then pass over most of the others.
    int32_t aimSlot = -1;
    if (!found) {
        const size_t at = size_t(cx) + size_t(cy) * size_t(fineCols_);
        const Vec3* slope = nullptr;
        double under = -kLargest;
        for (int32_t k = fineStart_[at]; k < fineStart_[at + 1]; ++k) {
            const FineItem& item = fineItems_[size_t(k)];
            if (x < item.minX || x > item.maxX || y < item.minY || y > item.maxY || item.maxZ <= under)
                continue;
            const MeshTriangle& t = mesh.triangles[size_t(item.triangle)];
            double z;
            if (t.normal.z > 1e-9 && flatHeight(t, x, y, z) && z > under) {
                under = z;
                slope = &t.normal;
            }
        }
        if (slope) {
            const double aimX = x - r * slope->x, aimY = y - r * slope->y;
            const int ax = std::clamp(clampIndex(std::floor((aimX - fineOriginX_) / fineCell_), fineCols_), x0, x1);
            const int ay = std::clamp(clampIndex(std::floor((aimY - fineOriginY_) / fineCell_), fineRows_), y0, y1);
            const size_t aimAt = size_t(ax) + size_t(ay) * size_t(fineCols_);
            double nearest = kLargest;
            for (int32_t k = fineStart_[aimAt]; k < fineStart_[aimAt + 1]; ++k) {
                const BallItem& item = ballItems_[size_t(k)];
                const double ex = aimX - double(item.centreX), ey = aimY - double(item.centreY);
                if (ex * ex + ey * ey < nearest && listed(item.triangle, ix, iy)) {
                    nearest = ex * ex + ey * ey;
                    aimSlot = k;
                }
            }
            if (aimSlot >= 0)
                raise(ballItems_[size_t(aimSlot)].triangle);
        }
    }

    // Fine cells inside the coarse cell grown by margin hold only triangles
    // of its list (a hair is kept back for the rounding of the registration).
    const double keep = 1e-7 * (1.0 + std::fabs(x) + std::fabs(y) + cell);
    const double listX0 = originX + ix * cell - margin + keep, listX1 = originX + (ix + 1) * cell + margin - keep;
    const double listY0 = originY + iy * cell - margin + keep, listY1 = originY + (iy + 1) * cell + margin - keep;
    auto visit = [&](int fx, int fy) {
        const size_t at = size_t(fx) + size_t(fy) * size_t(fineCols_);
        if (fineStart_[at] == fineStart_[at + 1])
            return;
        const double cellX = fineOriginX_ + fx * fineCell_, cellY = fineOriginY_ + fy * fineCell_;
        const double dh2 = rectDistance2(x, y, cellX, cellX + fineCell_, cellY, cellY + fineCell_);
        if (dh2 > reach2 || outsideWindow(cellX, cellX + fineCell_, cellY, cellY + fineCell_))
            return;
        const double zTop = fineZMax_[at];
        if (found && !mayLift(zTop, dh2, rr, slackBase + 1e-9 * (std::fabs(zTop) + r + 1.0), best))
            return;  // nothing in this cell can lift the ball higher
        if (found && zTop <= best &&
            !belowReach(finePlanes_[at], cellX, cellX + fineCell_, cellY, cellY + fineCell_, x, y, reach, best))
            return;
        const bool allListed = cellX >= listX0 && cellX + fineCell_ <= listX1 && cellY >= listY0 &&
                               cellY + fineCell_ <= listY1;
        for (int32_t k = fineStart_[at]; k < fineStart_[at + 1] && !done; ++k) {
            const BallItem& item = ballItems_[size_t(k)];
            if (k == aimSlot)
                continue;  // raised the ball already
            if (found && !mayBeat(item, x, y, reach, best))
                continue;
            if (inner2 > 0.0 || banded) {
                const double ex = double(item.centreX) - x, ey = double(item.centreY) - y;
                const double out = inner - double(item.radius);
                if (out >= 0.0 && ex * ex + ey * ey <= out * out)
                    continue;
                const double along = ex * ux + ey * uy;
                if (along - double(item.radius) > window.ahead || along + double(item.radius) < -window.behind)
                    continue;
            }
            const int32_t i = item.triangle;
            if (!allListed && !listed(i, ix, iy))
                continue;
            const MeshTriangle& t = mesh.triangles[size_t(i)];
            if (found && double(item.top) <= best) {
                // The ball lowered to best must reach the triangle itself.
                const Vec3 centre{x, y, best};
                const Vec3 gap = sub(closestPointOnTriangle(centre, t.a, t.b, t.c), centre);
                const double within = reach + 1e-10 * (1.0 + std::fabs(x) + std::fabs(y) + std::fabs(best));
                if (dot3(gap, gap) >= within * within)
                    continue;
            }
            raise(i);
        }
    };
    // Then every fine cell within reach, block by block and row by row.
    for (int by = y0 / kBlock; by <= y1 / kBlock && !done; ++by)
        for (int bx = x0 / kBlock; bx <= x1 / kBlock && !done; ++bx) {
            const double blockX = fineOriginX_ + bx * kBlock * fineCell_;
            const double blockY = fineOriginY_ + by * kBlock * fineCell_;
            const double side = kBlock * fineCell_;
            const double db2 = rectDistance2(x, y, blockX, blockX + side, blockY, blockY + side);
            if (db2 > reach2 || outsideWindow(blockX, blockX + side, blockY, blockY + side))
                continue;
            const double top = blockTop_[size_t(bx) + size_t(by) * size_t(blockCols_)];
            if (found && !mayLift(top, db2, rr, slackBase + 1e-9 * (std::fabs(top) + r + 1.0), best))
                continue;
            if (found && top <= best &&
                !belowReach(blockPlanes_[size_t(bx) + size_t(by) * size_t(blockCols_)], blockX, blockX + side, blockY,
                            blockY + side, x, y, reach, best))
                continue;
            const int fyEnd = std::min(y1, by * kBlock + kBlock - 1);
            for (int fy = std::max(y0, by * kBlock); fy <= fyEnd; ++fy) {
                const double cellY = fineOriginY_ + fy * fineCell_;
                const double ey = y < cellY ? cellY - y : (y > cellY + fineCell_ ? y - cellY - fineCell_ : 0.0);
                const double wide = std::sqrt(std::max(0.0, reach2 - ey * ey));
                const int fx0 = std::max({x0, bx * kBlock,
                                          clampIndex(std::floor((x - wide - fineOriginX_) / fineCell_), fineCols_)});
                const int fx1 = std::min({x1, bx * kBlock + kBlock - 1,
                                          clampIndex(std::floor((x + wide - fineOriginX_) / fineCell_), fineCols_)});
                for (int fx = fx0; fx <= fx1 && !done; ++fx)
                    visit(fx, fy);
            }
        }
    return found;
}

double TriangleGrid::nearestWithin(const Vec3& p, double limit, bool capped) const
{
    int ix, iy;
    if (!cellUnder(p.x, p.y, ix, iy) || cells[size_t(ix) + size_t(iy) * size_t(cols)].empty())
        return capped ? limit : kLargest;
    // Every triangle of the cell list touches the cell grown by margin, so
    // its nearest point lies within that box grown by the widest triangle.
    const double grow = margin + widestTriangle_;
    const double rx0 = originX + ix * cell - grow, rx1 = originX + (ix + 1) * cell + grow;
    const double ry0 = originY + iy * cell - grow, ry1 = originY + (iy + 1) * cell + grow;
    const int x0 = clampIndex(std::floor((rx0 - fineOriginX_) / fineCell_), fineCols_);
    const int x1 = clampIndex(std::floor((rx1 - fineOriginX_) / fineCell_), fineCols_);
    const int y0 = clampIndex(std::floor((ry0 - fineOriginY_) / fineCell_), fineRows_);
    const int y1 = clampIndex(std::floor((ry1 - fineOriginY_) / fineCell_), fineRows_);
    const int cx = std::clamp(clampIndex(std::floor((p.x - fineOriginX_) / fineCell_), fineCols_), x0, x1);
    const int cy = std::clamp(clampIndex(std::floor((p.y - fineOriginY_) / fineCell_), fineRows_), y0, y1);
    const int rings = std::max({cx - x0, x1 - cx, cy - y0, y1 - cy});
    const double slack = 1e-9 * (1.0 + std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z));
    double best = capped ? limit : kLargest;
    auto visit = [&](int fx, int fy) {
        const size_t at = size_t(fx) + size_t(fy) * size_t(fineCols_);
        if (fineStart_[at] == fineStart_[at + 1])
            return;
        const double cellX = fineOriginX_ + fx * fineCell_, cellY = fineOriginY_ + fy * fineCell_;
        // Bounds compared as squares; best + slack is never below best.
        const double within = best + slack;
        const double within2 = within * within;
        const double dh2 = rectDistance2(p.x, p.y, cellX, cellX + fineCell_, cellY, cellY + fineCell_);
        const double dz = p.z > fineZMax_[at] ? p.z - fineZMax_[at] : (p.z < fineZMin_[at] ? fineZMin_[at] - p.z : 0.0);
        if (dh2 + dz * dz > within2)
            return;
        for (int32_t k = fineStart_[at]; k < fineStart_[at + 1]; ++k) {
            const FineItem& item = fineItems_[size_t(k)];
            const double dhT2 = rectDistance2(p.x, p.y, item.minX, item.maxX, item.minY, item.maxY);
            const double dzT = p.z > item.maxZ ? p.z - item.maxZ : (p.z < item.minZ ? item.minZ - p.z : 0.0);
            const double bestNow = best + slack;
            if (dhT2 + dzT * dzT > bestNow * bestNow)
                continue;
            const int32_t i = item.triangle;
            if (!listed(i, ix, iy))
                continue;
            const MeshTriangle& t = mesh.triangles[size_t(i)];
            const Vec3 gap = sub(p, closestPointOnTriangle(p, t.a, t.b, t.c));
            const double d2 = dot3(gap, gap);
            if (d2 > bestNow * bestNow)
                continue;  // farther than the best by more than the slack: its root cannot win
            const double d = std::sqrt(d2);
            if (d < best)
                best = d;
        }
    };
    for (int k = 0; k <= rings; ++k) {
        // Every cell of ring k lies at least (k - 1) cells from the point.
        if (k >= 2 && (k - 1) * fineCell_ > best + slack)
            break;
        const int ya = std::max(cy - k, y0), yb = std::min(cy + k, y1);
        for (int fy = ya; fy <= yb; ++fy) {
            if (fy == cy - k || fy == cy + k) {
                for (int fx = std::max(cx - k, x0); fx <= std::min(cx + k, x1); ++fx)
                    visit(fx, fy);
            } else {
                if (cx - k >= x0)
                    visit(cx - k, fy);
                if (k > 0 && cx + k <= x1)
                    visit(cx + k, fy);
            }
        }
    }
    return best;
}

double TriangleGrid::nearestSurfaceDistance(const Vec3& p) const { return nearestWithin(p, kLargest, false); }

double TriangleGrid::nearestSurfaceDistanceBelow(const Vec3& p, double limit) const
{
    return nearestWithin(p, limit, true);
}

namespace {

// Squared distance between the segments p0p1 and q0q1: the closest points
// of the two lines, each held to its segment.
double segmentSegmentDistance2(const Vec3& p0, const Vec3& p1, const Vec3& q0, const Vec3& q1)
{
    const Vec3 d1 = sub(p1, p0), d2 = sub(q1, q0), w = sub(p0, q0);
    const double a = dot3(d1, d1), e = dot3(d2, d2), f = dot3(d2, w);
    double s = 0.0, t = 0.0;
    if (a <= 1e-30 && e <= 1e-30)
        return dot3(w, w);
    if (a <= 1e-30) {
        t = std::clamp(f / e, 0.0, 1.0);
    } else {
        const double c = dot3(d1, w);
        if (e <= 1e-30) {
            s = std::clamp(-c / a, 0.0, 1.0);
        } else {
            const double b = dot3(d1, d2), denom = a * e - b * b;
            s = denom > 1e-30 * a * e ? std::clamp((b * f - c * e) / denom, 0.0, 1.0) : 0.0;
            t = (b * s + f) / e;
            if (t < 0.0) {
                t = 0.0;
                s = std::clamp(-c / a, 0.0, 1.0);
            } else if (t > 1.0) {
                t = 1.0;
                s = std::clamp((b - c) / a, 0.0, 1.0);
            }
        }
    }
    const Vec3 gap = sub(along(p0, d1, s), along(q0, d2, t));
    return dot3(gap, gap);
}

// Whether the segment p0p1 passes through the triangle.
bool segmentCrosses(const Vec3& p0, const Vec3& p1, const MeshTriangle& t)
{
    const Vec3 u = sub(t.b, t.a), v = sub(t.c, t.a);
    const Vec3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const double d0 = dot3(n, sub(p0, t.a)), d1 = dot3(n, sub(p1, t.a));
    if ((d0 > 0.0 && d1 > 0.0) || (d0 < 0.0 && d1 < 0.0) || d0 == d1)
        return false;  // one side, or in the plane (then an edge or an end is nearest)
    const Vec3 x = along(p0, sub(p1, p0), d0 / (d0 - d1));
    auto side = [&](const Vec3& from, const Vec3& to) {
        const Vec3 e = sub(to, from), q = sub(x, from);
        const Vec3 c{e.y * q.z - e.z * q.y, e.z * q.x - e.x * q.z, e.x * q.y - e.y * q.x};
        return dot3(c, n);
    };
    const double sa = side(t.a, t.b), sb = side(t.b, t.c), sc = side(t.c, t.a);
    return (sa >= 0.0 && sb >= 0.0 && sc >= 0.0) || (sa <= 0.0 && sb <= 0.0 && sc <= 0.0);
}

}  // namespace

double segmentTriangleDistance(const Vec3& p0, const Vec3& p1, const MeshTriangle& t)
{
    if (segmentCrosses(p0, p1, t))
        return 0.0;
    // Otherwise the nearest pair has an end of the segment or an edge of the
    // triangle in it.
    const Vec3 e0 = sub(p0, closestPointOnTriangle(p0, t.a, t.b, t.c));
    const Vec3 e1 = sub(p1, closestPointOnTriangle(p1, t.a, t.b, t.c));
    const double best =
        std::min({dot3(e0, e0), dot3(e1, e1), segmentSegmentDistance2(p0, p1, t.a, t.b),
                  segmentSegmentDistance2(p0, p1, t.b, t.c), segmentSegmentDistance2(p0, p1, t.c, t.a)});
    return std::sqrt(best);
}

bool TriangleGrid::segmentWithin(const Vec3& p0, const Vec3& p1, double limit) const
{
    if (fineItems_.empty() || !(limit > 0.0))
        return false;
    const double x0 = std::min(p0.x, p1.x) - limit, x1 = std::max(p0.x, p1.x) + limit;
    const double y0 = std::min(p0.y, p1.y) - limit, y1 = std::max(p0.y, p1.y) + limit;
    const double z0 = std::min(p0.z, p1.z) - limit, z1 = std::max(p0.z, p1.z) + limit;
    if (!(x0 <= x1 && y0 <= y1 && z0 <= z1))
        return false;  // not a number
    const int fx0 = clampIndex(std::floor((x0 - fineOriginX_) / fineCell_), fineCols_);
    const int fx1 = clampIndex(std::floor((x1 - fineOriginX_) / fineCell_), fineCols_);
    const int fy0 = clampIndex(std::floor((y0 - fineOriginY_) / fineCell_), fineRows_);
    const int fy1 = clampIndex(std::floor((y1 - fineOriginY_) / fineCell_), fineRows_);
    for (int fy = fy0; fy <= fy1; ++fy)
        for (int fx = fx0; fx <= fx1; ++fx) {
            const size_t at = size_t(fx) + size_t(fy) * size_t(fineCols_);
            if (fineZMin_[at] > z1 || fineZMax_[at] < z0)
                continue;
            for (int32_t k = fineStart_[at]; k < fineStart_[at + 1]; ++k) {
                const FineItem& item = fineItems_[size_t(k)];
                if (item.minX > x1 || item.maxX < x0 || item.minY > y1 || item.maxY < y0 || item.minZ > z1 ||
                    item.maxZ < z0)
                    continue;
                if (segmentTriangleDistance(p0, p1, mesh.triangles[size_t(item.triangle)]) < limit)
                    return true;
            }
        }
    return false;
}

}  // namespace quenmo
