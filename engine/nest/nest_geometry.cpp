/*
 * Supplies the plane geometry that nesting works on: candidate angles, a sheet test, part areas,
 * contour transforms and convex outlines. nestParts first calls largestOutlineFirst on its copy of
 * a part, because netPartArea takes contour 0 as the outline. The resulting areas decide the
 * placing order. Once a position is found, transformContours moves the whole part there. The
 * functions share no state, and largestOutlineFirst is the one that changes its argument.
 */
#include "engine/nest/nest.h"

#include "engine/core/spatial_grid.h"

#include <algorithm>
#include <cmath>

namespace quenmo {

// Angles are in radians and start at 0, so the unrotated part is tried first; a count of 3 gives
// 0, 2π/3 and 4π/3, and zero or less still gives one angle.
std::vector<double> rotationAngles(int count)
{
    if (count <= 1)
        return {0.0};
    if (count == 2)
        return {0.0, kPi};
    if (count == 4)
        return {0.0, kPi / 2, kPi, 3 * kPi / 2};
    std::vector<double> angles;
    angles.reserve(count);
    for (int i = 0; i < count; ++i)
        angles.push_back(i * 2 * kPi / count);
    return angles;
}

// A round sheet is centred on the origin, a rectangular one has its corner there. With width 100
// and margin 5, x passes from 4.999999 to 95.000001. An empty list passes; a NaN coordinate fails
// every comparison and so fails the test.
bool onUsableSheet(const std::vector<Contour>& contours, const NestSheet& sheet)
{
    // A part the nester set against the margin comes back through a rotation
    // and a shift: its points may miss the border by a rounding.
    constexpr double kRounding = 1e-6;
    const double r = sheet.diameter / 2 - sheet.margin + kRounding;
    for (const Contour& c : contours)
        for (const Vec2& p : c.points) {
            const bool inside = sheet.round ? r >= 0 && std::hypot(p.x, p.y) <= r
                                            : p.x >= sheet.margin - kRounding && p.y >= sheet.margin - kRounding &&
                                                  p.x <= sheet.width - sheet.margin + kRounding &&
                                                  p.y <= sheet.height - sheet.margin + kRounding;
            if (!inside)
                return false;
        }
    return true;
}

// A 100 by 100 outline with a 20 by 20 hole gives 10000 - 400 = 9600; a separate 50 by 50 outline
// beside it raises that to 12100.
double netPartArea(const Profile& part)
{
    if (part.contours.empty())
        return 0.0;
    const std::vector<Contour>& contours = part.contours;
    std::vector<Bounds2> boxes;
    boxes.reserve(contours.size());
    for (const Contour& c : contours)
        boxes.push_back(pointBounds(c.points));
    // A drawing of many parts asks only the contours whose box holds the point.
    const SpatialGrid grid = buildSpatialGrid(boxes);
    std::vector<int> holders;
    auto encloses = [&](std::size_t l, const Vec2& p) {
        return contours[l].closed && contains(boxes[l], p) && pointInContour(p, contours[l]);
    };
    double area = std::abs(signedArea(contours[0].points));
    for (std::size_t i = 1; i < contours.size(); ++i) {
        const Contour& c = contours[i];
        if (!c.closed)
            continue;  // a line encloses nothing
        // An outline of its own (a set of parts drawn together) adds its
        // material; a hole, or a contour drawn around the outline, takes it away.
        const bool aroundOutline = !contours[0].points.empty() && encloses(i, contours[0].points[0]);
        bool separate = c.points.size() >= 3 && !aroundOutline;
        if (separate) {
            querySpatialGrid(grid, {c.points[0], c.points[0], true}, holders);
            separate = std::none_of(holders.begin(), holders.end(), [&](int l) {
                // A contour's own box holds its first point, so it must be skipped or it could
                // count as its own container.
                return std::size_t(l) != i && encloses(std::size_t(l), c.points[0]);
            });
        }
        area += (separate ? 1 : -1) * std::abs(signedArea(c.points));
    }
    // Subtracted contours can outweigh the outline, so the sum is clamped at zero.
    return std::max(area, 0.0);
}

// Swapping changes contour indices, so indices taken earlier go stale. Equal areas keep the
// earlier contour, and without a closed contour of three points the order stays.
void largestOutlineFirst(Profile& part)
{
    int best = -1;
    double bestArea = -1.0;
    for (std::size_t i = 0; i < part.contours.size(); ++i) {
        const Contour& c = part.contours[i];
        if (!c.closed || c.points.size() < 3)
            continue;
        const double area = std::abs(signedArea(c.points));
        if (area > bestArea) {
            bestArea = area;
            best = int(i);
        }
    }
    if (best > 0)
        std::swap(part.contours[0], part.contours[best]);
}

// Scales, then rotates about the origin, then translates: (1, 0) with scale (2, 1), a quarter turn
// and shift (5, 0) becomes (2, 0), (0, 2), then (5, 2).
Contour transformContour(const Contour& contour, Vec2 translation, double angle, Vec2 scale)
{
    const double c = std::cos(angle), s = std::sin(angle);
    Contour out;
    out.closed = contour.closed;
    out.points.reserve(contour.points.size());
    for (const Vec2& p : contour.points) {
        const double x = p.x * scale.x, y = p.y * scale.y;
        out.points.push_back({x * c - y * s + translation.x, x * s + y * c + translation.y});
    }
    return out;
}

std::vector<Contour> transformContours(const Profile& part, Vec2 translation, double angle, Vec2 scale)
{
    std::vector<Contour> out;
    out.reserve(part.contours.size());
    for (const Contour& c : part.contours)
        out.push_back(transformContour(c, translation, angle, scale));
    return out;
}

// Builds the lower chain left to right, then the upper chain back, giving a counterclockwise ring.
// Collinear points collapse to their two ends.
std::vector<Vec2> convexHull(std::vector<Vec2> points)
{
    if (points.size() < 3)
        return points;
    std::sort(points.begin(), points.end(), [](const Vec2& a, const Vec2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    std::vector<Vec2> hull;
    hull.reserve(points.size() + 1);
    auto turn = [&hull](const Vec2& p) {
        const Vec2& h0 = hull[hull.size() - 2];
        const Vec2& h1 = hull[hull.size() - 1];
        return cross(h1 - h0, p - h0);
    };
    for (const Vec2& p : points) {
        while (hull.size() >= 2 && turn(p) <= 0)
            hull.pop_back();
        hull.push_back(p);
    }
    // This floor stops the return pass from popping the finished lower chain.
    const std::size_t lower = hull.size() + 1;
    for (std::size_t i = points.size() - 1; i-- > 0;) {
        while (hull.size() >= lower && turn(points[i]) <= 0)
            hull.pop_back();
        hull.push_back(points[i]);
    }
    // The return pass ends on the starting point, which is already in the ring.
    hull.pop_back();
    return hull;
}

// Drops z and takes the hull of all corners, so notches and holes are filled. An empty or edge-on
// mesh yields no contour.
Profile meshSilhouette(const Mesh& mesh)
{
    std::vector<Vec2> corners;
    corners.reserve(mesh.triangles.size() * 3);
    for (const MeshTriangle& t : mesh.triangles)
        for (const Vec3* p : {&t.a, &t.b, &t.c})
            corners.push_back({p->x, p->y});
    Profile out;
    std::vector<Vec2> hull = convexHull(std::move(corners));
    if (hull.size() >= 3)
        out.contours.push_back({std::move(hull), true});
    return out;
}

}  // namespace quenmo
