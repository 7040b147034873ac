// Geometry records and the small contour utilities shared by the importers,
// the healer, the cut planner, the kerf check and the nester. All lengths are
// millimetres in double precision.
#pragma once

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

namespace quenmo {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kMmPerInch = 25.4;

// Millimetres in one unit of a display or program: an inch or a millimetre.
inline constexpr double mmPerUnit(bool inches) { return inches ? kMmPerInch : 1.0; }

struct Vec2 {
    double x = 0.0;
    double y = 0.0;
};

struct Vec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// A closed contour never repeats its first point: edge i runs from point i to
// point (i + 1) % n. An open contour has n - 1 edges.
struct Contour {
    std::vector<Vec2> points;
    bool closed = true;
};

// One part's outline: outer boundary and holes in the order of whoever built it.
struct Profile {
    std::vector<Contour> contours;
};

struct Bounds2 {
    Vec2 min;
    Vec2 max;
    bool valid = false;
};

inline Vec2 operator+(const Vec2& a, const Vec2& b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2 operator-(const Vec2& a, const Vec2& b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2 operator*(const Vec2& a, double s) { return {a.x * s, a.y * s}; }
inline double dot(const Vec2& a, const Vec2& b) { return a.x * b.x + a.y * b.y; }
inline double cross(const Vec2& a, const Vec2& b) { return a.x * b.y - a.y * b.x; }

// The largest coordinate magnitude a reader takes from a file: 1000 km is past
// any machine, and every later step (the 0.0001 mm weld grid in 64-bit keys,
// cross products, centring, the rotary turn) stays finite and exact below it.
inline constexpr double kMaxCoordinateMm = 1e9;
// Whether v lies within the reach of kMaxCoordinateMm (false for NaN and infinities).
inline bool withinCoordinateRange(double v) { return std::fabs(v) <= kMaxCoordinateMm; }

inline bool isFinite(const Vec2& p) { return std::isfinite(p.x) && std::isfinite(p.y); }
inline bool isFinite(const Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }
// Whether every point is finite (true for an empty list).
bool allFinite(const std::vector<Vec2>& points);

// A valid box whose corners are finite.
inline bool isFinite(const Bounds2& b) { return b.valid && isFinite(b.min) && isFinite(b.max); }
// Whether p lies in the box widened by pad on every side, edges included.
inline bool contains(const Bounds2& b, const Vec2& p, double pad = 0.0)
{
    return p.x >= b.min.x - pad && p.x <= b.max.x + pad && p.y >= b.min.y - pad && p.y <= b.max.y + pad;
}
// Whether the two boxes share a point, touching included.
inline bool intersects(const Bounds2& a, const Bounds2& b)
{
    return a.max.x >= b.min.x && b.max.x >= a.min.x && a.max.y >= b.min.y && b.max.y >= a.min.y;
}
// The box widened by pad on every side.
inline Bounds2 widened(const Bounds2& b, double pad)
{
    return {b.min - Vec2{pad, pad}, b.max + Vec2{pad, pad}, b.valid};
}
// Box of the segment a-b widened by `pad` on every side.
Bounds2 segmentBox(const Vec2& a, const Vec2& b, double pad = 0.0);
// Box of a point widened by `radius`.
inline Bounds2 pointBox(const Vec2& p, double radius) { return segmentBox(p, p, radius); }

// Calls visit(i, a, b) for every edge i of the contour, from point a to point
// b: closed, all n edges; open, all but the closing one; fewer than 2 points,
// none. When visit returns bool, true stops the walk and is returned.
template <class Visit>
bool forEachEdge(const Contour& c, Visit&& visit)
{
    const size_t n = c.points.size();
    if (n < 2)
        return false;
    const size_t edges = c.closed ? n : n - 1;
    for (size_t i = 0; i < edges; ++i) {
        const Vec2& a = c.points[i];
        const Vec2& b = c.points[i + 1 == n ? 0 : i + 1];
        if constexpr (std::is_same_v<decltype(visit(i, a, b)), bool>) {
            if (visit(i, a, b))
                return true;
        } else {
            visit(i, a, b);
        }
    }
    return false;
}

Bounds2 pointBounds(const std::vector<Vec2>& points);
// Widens the box to hold p (a box that is not valid yet becomes p).
inline void growBounds(Bounds2& box, const Vec2& p)
{
    if (!box.valid) {
        box.min = box.max = p;
        box.valid = true;
        return;
    }
    box.min.x = std::min(box.min.x, p.x);
    box.min.y = std::min(box.min.y, p.y);
    box.max.x = std::max(box.max.x, p.x);
    box.max.y = std::max(box.max.y, p.y);
}
// Box of every point of every contour, open and closed alike; points that
// are not finite are passed over.
Bounds2 contourBounds(const std::vector<Contour>& contours);
double signedArea(const std::vector<Vec2>& points);
bool pointInContour(const Vec2& p, const Contour& c);
// The winding test of pointInContour over `count` points read from `points`
// (for rings kept inside a larger point array); false below 3 points.
bool pointInRing(const Vec2& p, const Vec2* points, size_t count);
bool segmentsIntersect(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d);
// Least distance between the segments a-b and c-d; 0 when they meet.
double distanceBetweenSegments(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d);
Vec2 segmentNormal(const Vec2& a, const Vec2& b);
double length(const Vec2& v);
Vec2 normalized(const Vec2& v, double eps);
// Distance from p to the segment a-b (edges shorter than 1e-6 mm count as point a).
double distanceToSegment(const Vec2& p, const Vec2& a, const Vec2& b);
double distanceToRing(const Vec2& p, const std::vector<Vec2>& ring);
double distanceToContours(const Vec2& p, const std::vector<Contour>& contours);
bool segmentCrossesContours(const std::vector<Contour>& contours, const Vec2& a, const Vec2& b);

}  // namespace quenmo
