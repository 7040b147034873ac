// Geometry records and the small contour utilities shared by the importers,
// the healer, the cut planner, the kerf check and the nester. All lengths are
// millimetres in double precision.
#pragma once

#include <vector>

namespace quenmo {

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

Bounds2 pointBounds(const std::vector<Vec2>& points);
// Widens the box to hold p (a box that is not valid yet becomes p).
void growBounds(Bounds2& box, const Vec2& p);
// Box of every point of every contour, open and closed alike; points that
// are not finite are passed over.
Bounds2 contourBounds(const std::vector<Contour>& contours);
double signedArea(const std::vector<Vec2>& points);
bool pointInContour(const Vec2& p, const Contour& c);
bool segmentsIntersect(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d);
Vec2 segmentNormal(const Vec2& a, const Vec2& b);
double length(const Vec2& v);
Vec2 normalized(const Vec2& v, double eps);
// Distance from p to the segment a-b (edges shorter than 1e-6 mm count as point a).
double distanceToSegment(const Vec2& p, const Vec2& a, const Vec2& b);
double distanceToRing(const Vec2& p, const std::vector<Vec2>& ring);
double distanceToContours(const Vec2& p, const std::vector<Contour>& contours);
bool segmentCrossesContours(const std::vector<Contour>& contours, const Vec2& a, const Vec2& b);

}  // namespace quenmo
