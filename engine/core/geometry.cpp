/*
 * Boxes, areas, containment, crossings and distances for points, segments and contours. The
 * contour queries walk their edges through forEachEdge, which respects the closed flag, while the
 * ring functions take bare points and always join the last to the first. Crossing tests rest on
 * the sign from orient, and segment distances build on both the crossing test and
 * distanceToSegment.
 */
#include "engine/core/geometry.h"

#include <algorithm>
#include <cmath>

namespace quenmo {

// An empty list leaves valid false. Coordinates are not filtered here, unlike in contourBounds.
Bounds2 pointBounds(const std::vector<Vec2>& points)
{
    Bounds2 b;
    for (const Vec2& p : points)
        growBounds(b, p);
    return b;
}

Bounds2 contourBounds(const std::vector<Contour>& contours)
{
    Bounds2 b;
    for (const Contour& c : contours)
        for (const Vec2& p : c.points)
            if (isFinite(p))
                growBounds(b, p);
    return b;
}

bool allFinite(const std::vector<Vec2>& points)
{
    for (const Vec2& p : points)
        if (!isFinite(p))
            return false;
    return true;
}

Bounds2 segmentBox(const Vec2& a, const Vec2& b, double pad)
{
    Bounds2 box;
    box.min = {std::min(a.x, b.x) - pad, std::min(a.y, b.y) - pad};
    box.max = {std::max(a.x, b.x) + pad, std::max(a.y, b.y) + pad};
    box.valid = true;
    return box;
}

// Shoelace sum, positive for counterclockwise rings with y up. The square (0,0), (2,0), (2,2),
// (0,2) adds 0 + 4 + 4 + 0 = 8, so the area is 4.
double signedArea(const std::vector<Vec2>& points)
{
    const size_t n = points.size();
    if (n < 2)
        return 0.0;
    double twice = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const Vec2& a = points[i];
        const Vec2& b = points[(i + 1) % n];
        twice += a.x * b.y - a.y * b.x;
    }
    return 0.5 * twice;
}

bool pointInContour(const Vec2& p, const Contour& c) { return pointInRing(p, c.points.data(), c.points.size()); }

bool pointInRing(const Vec2& p, const Vec2* pts, size_t n)
{
    if (n < 3)
        return false;
    int winding = 0;
    for (size_t i = 0; i < n; ++i) {
        const Vec2& a = pts[i];
        const Vec2& b = pts[i + 1 == n ? 0 : i + 1];
        const double side = (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
        // Each edge includes its lower end and excludes its upper one, so a vertex level with p is
        // not counted twice and horizontal edges count for nothing.
        if (a.y <= p.y) {
            if (b.y > p.y && side > 0)
                ++winding;
        } else if (b.y <= p.y && side < 0) {
            --winding;
        }
    }
    return winding != 0;
}

namespace {

// Side of r relative to the line p-q: 1 left, -1 right, 0 when the cross product is within 1e-12
// of zero.
int orient(const Vec2& p, const Vec2& q, const Vec2& r)
{
    const double v = (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
    if (v > 1e-12)
        return 1;
    if (v < -1e-12)
        return -1;
    return 0;
}

// Collinear points this close to a segment's box count as touching it.
constexpr double kTouch = 1e-9;

}  // namespace

bool segmentsIntersect(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d)
{
    const int o1 = orient(a, b, c);
    const int o2 = orient(a, b, d);
    const int o3 = orient(c, d, a);
    const int o4 = orient(c, d, b);
    // A zero differs from 1 or -1, so a T-touch passes here too. Fully collinear segments give
    // four zeros and are settled by the box tests below.
    if (o1 != o2 && o3 != o4)
        return true;
    if (o1 == 0 && contains(segmentBox(a, b), c, kTouch))
        return true;
    if (o2 == 0 && contains(segmentBox(a, b), d, kTouch))
        return true;
    if (o3 == 0 && contains(segmentBox(c, d), a, kTouch))
        return true;
    if (o4 == 0 && contains(segmentBox(c, d), b, kTouch))
        return true;
    return false;
}

double distanceBetweenSegments(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d)
{
    if (segmentsIntersect(a, b, c, d))
        return 0.0;
    // Segments that do not meet are closest at an endpoint of one of them, so four endpoint
    // distances suffice.
    return std::min(std::min(distanceToSegment(a, c, d), distanceToSegment(b, c, d)),
                    std::min(distanceToSegment(c, a, b), distanceToSegment(d, a, b)));
}

// Unit normal to the right of travel with y up: (0,0) to (5,0) gives (0,-1). A segment shorter
// than 1e-12 gives the zero vector.
Vec2 segmentNormal(const Vec2& a, const Vec2& b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double len = std::sqrt(dx * dx + dy * dy);
    if (len < 1e-12)
        return {0.0, 0.0};
    return {dy / len, -dx / len};
}

double length(const Vec2& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

Vec2 normalized(const Vec2& v, double eps)
{
    const double len = length(v);
    if (len < eps)
        return {0.0, 0.0};
    return {v.x / len, v.y / len};
}

double distanceToSegment(const Vec2& p, const Vec2& a, const Vec2& b)
{
    const Vec2 d = b - a;
    const double dd = dot(d, d);
    double t = 0.0;
    if (dd >= 1e-12)
        t = std::clamp(dot(p - a, d) / dd, 0.0, 1.0);
    return length(p - (a + d * t));
}

// An empty ring returns 1e30.
double distanceToRing(const Vec2& p, const std::vector<Vec2>& ring)
{
    double best = 1e30;
    const size_t n = ring.size();
    for (size_t i = 0; i < n; ++i)
        best = std::min(best, distanceToSegment(p, ring[i], ring[i + 1 == n ? 0 : i + 1]));
    return best;
}

// Contours with fewer than two points have no edges and add nothing; with no edges at all the
// result is 1e30.
double distanceToContours(const Vec2& p, const std::vector<Contour>& contours)
{
    double best = 1e30;
    for (const Contour& c : contours)
        forEachEdge(c, [&](size_t, const Vec2& a, const Vec2& b) { best = std::min(best, distanceToSegment(p, a, b)); });
    return best;
}

bool segmentCrossesContours(const std::vector<Contour>& contours, const Vec2& a, const Vec2& b)
{
    for (const Contour& c : contours)
        if (forEachEdge(c, [&](size_t, const Vec2& e0, const Vec2& e1) { return segmentsIntersect(a, b, e0, e1); }))
            return true;
    return false;
}

}  // namespace quenmo
