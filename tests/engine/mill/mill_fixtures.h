// Small meshes built in the milling tests, and the models under tests/data/mill.
#pragma once

#include "engine/import/mesh.h"
#include "engine/mill/mill_job.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace millfix {

using quenmo::Mesh;
using quenmo::Vec3;

inline void addTriangle(Mesh& mesh, Vec3 a, Vec3 b, Vec3 c)
{
    mesh.triangles.push_back({a, b, c, quenmo::faceNormal(a, b, c)});
}

// A horizontal rectangle facing up, as two triangles.
inline void addFlat(Mesh& mesh, double x0, double y0, double x1, double y1, double z)
{
    addTriangle(mesh, {x0, y0, z}, {x1, y0, z}, {x1, y1, z});
    addTriangle(mesh, {x0, y0, z}, {x1, y1, z}, {x0, y1, z});
}

inline Mesh flatSquare(double half, double z)
{
    Mesh mesh;
    addFlat(mesh, -half, -half, half, half, z);
    mesh.updateBounds();
    return mesh;
}

// A closed box: top, bottom and four walls.
inline void addBox(Mesh& mesh, double x0, double y0, double z0, double x1, double y1, double z1)
{
    addFlat(mesh, x0, y0, x1, y1, z1);
    addTriangle(mesh, {x0, y0, z0}, {x1, y1, z0}, {x1, y0, z0});
    addTriangle(mesh, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0});
    const Vec3 c[4] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
    for (int i = 0; i < 4; ++i) {
        const Vec3& p = c[i];
        const Vec3& q = c[(i + 1) % 4];
        addTriangle(mesh, {p.x, p.y, z0}, {q.x, q.y, z0}, {q.x, q.y, z1});
        addTriangle(mesh, {p.x, p.y, z0}, {q.x, q.y, z1}, {p.x, p.y, z1});
    }
}

inline Mesh box(double x0, double y0, double z0, double x1, double y1, double z1)
{
    Mesh mesh;
    addBox(mesh, x0, y0, z0, x1, y1, z1);
    mesh.updateBounds();
    return mesh;
}

// A model made by another program (see tests/data/mill/README.md), oriented
// as the Mill 3D page does by default.
inline Mesh dataModel(const std::string& name)
{
    Mesh mesh;
    std::string error;
    quenmo::loadMesh(std::string(TARNIVOX_TEST_DATA) + "/mill/" + name, mesh, error);
    quenmo::orientMesh(mesh, "auto", false);
    return mesh;
}

// A block of stock of the given size.
inline quenmo::Stock block(double width, double length, double height)
{
    quenmo::Stock stock;
    stock.cylinder = 0;
    stock.width = width;
    stock.length = length;
    stock.height = height;
    return stock;
}

// A ball-end tool; the rest as the record starts.
inline quenmo::MillTool ball(double diameter)
{
    quenmo::MillTool tool;
    tool.diameter = diameter;
    return tool;
}

// A finely divided relief of bumps and hollows (the kind of surface where
// most triangles near the ball come close to touching it).
inline Mesh waveRelief(int n, double size)
{
    Mesh mesh;
    const double step = size / n;
    auto height = [](double x, double y) { return 4.0 + 2.0 * std::sin(x * 0.5) * std::cos(y * 0.4) + 0.05 * x; };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const double x0 = i * step - size / 2, y0 = j * step - size / 2, x1 = x0 + step, y1 = y0 + step;
            const Vec3 a{x0, y0, height(x0, y0)}, b{x1, y0, height(x1, y0)};
            const Vec3 c{x1, y1, height(x1, y1)}, d{x0, y1, height(x0, y1)};
            addTriangle(mesh, a, b, c);
            addTriangle(mesh, a, c, d);
        }
    mesh.updateBounds();
    return mesh;
}

// Plain geometry of the tests' own, apart from the engine's grid and check:
// how far the ball cuts into a model along a whole move.
namespace plain {

inline Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 add(const Vec3& a, const Vec3& d, double s) { return {a.x + d.x * s, a.y + d.y * s, a.z + d.z * s}; }
inline double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length2(const Vec3& a) { return dot(a, a); }

// Squared distance from p to the segment q0q1: the foot of the
// perpendicular where it falls on the segment, else the nearer end.
inline double pointSegment2(const Vec3& p, const Vec3& q0, const Vec3& q1)
{
    const Vec3 d = sub(q1, q0);
    const double along = dot(d, d) > 0.0 ? std::clamp(dot(sub(p, q0), d) / dot(d, d), 0.0, 1.0) : 0.0;
    return length2(sub(p, add(q0, d, along)));
}

// Squared distance between the segments p0p1 and q0q1. The distance between
// the points at s and t along them is a convex function over the square
// 0 <= s, t <= 1: it is least either where the common perpendicular of the
// two lines meets both segments, or on a side of the square, where one
// segment is held at an end and the other is searched for its nearest point.
inline double segmentSegment2(const Vec3& p0, const Vec3& p1, const Vec3& q0, const Vec3& q1)
{
    double best = std::min(
        {pointSegment2(p0, q0, q1), pointSegment2(p1, q0, q1), pointSegment2(q0, p0, p1), pointSegment2(q1, p0, p1)});
    const Vec3 d1 = sub(p1, p0), d2 = sub(q1, q0), n = cross(d1, d2), between = sub(q0, p0);
    const double nn = dot(n, n);
    if (nn > 1e-16 * length2(d1) * length2(d2)) {  // else nearly parallel: a side holds the least
        // Where the perpendicular meets each line, from the cross products.
        const double s = dot(cross(between, d2), n) / nn, t = dot(cross(between, d1), n) / nn;
        if (s >= 0.0 && s <= 1.0 && t >= 0.0 && t <= 1.0)
            best = std::min(best, dot(between, n) * dot(between, n) / nn);
    }
    return best;
}

// Whether the point x of the triangle's plane lies inside it (n its normal).
inline bool insideTriangle(const Vec3& x, const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& n)
{
    return dot(cross(sub(b, a), sub(x, a)), n) >= 0.0 && dot(cross(sub(c, b), sub(x, b)), n) >= 0.0 &&
           dot(cross(sub(a, c), sub(x, c)), n) >= 0.0;
}

// Distance between the segment p0p1 and the closed triangle abc: zero when
// they cross, else the least of the ends against the face and the segment
// against the three edges.
inline double segmentTriangleDistance(const Vec3& p0, const Vec3& p1, const Vec3& a, const Vec3& b, const Vec3& c)
{
    double best =
        std::min({segmentSegment2(p0, p1, a, b), segmentSegment2(p0, p1, b, c), segmentSegment2(p0, p1, c, a)});
    const Vec3 n = cross(sub(b, a), sub(c, a));
    const double nn = dot(n, n);
    if (nn > 1e-24) {
        const double d0 = dot(n, sub(p0, a)), d1 = dot(n, sub(p1, a));
        for (const auto& [p, d] : {std::pair<Vec3, double>{p0, d0}, {p1, d1}}) {
            const Vec3 foot = add(p, n, -d / nn);
            if (insideTriangle(foot, a, b, c, n))
                best = std::min(best, d * d / nn);
        }
        if ((d0 <= 0.0 && d1 >= 0.0) || (d0 >= 0.0 && d1 <= 0.0)) {
            const Vec3 x = d0 == d1 ? p0 : add(p0, sub(p1, p0), d0 / (d0 - d1));
            if (insideTriangle(x, a, b, c, n))
                return 0.0;
        }
    }
    return std::sqrt(best);
}

struct MoveGouge {
    double depth = 0.0;  // deepest cut of the ball into the model, 0 when none
    size_t move = 0;     // the move that cuts deepest
};

// Every cutting move, from where the tool stands to its end, against every
// triangle whose box comes within the ball's radius of the move's box.
inline MoveGouge pathGouge(const Mesh& mesh, const std::vector<quenmo::Move3D>& moves, double r)
{
    struct Box {
        double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300, z0 = 1e300, z1 = -1e300;
        void grow(const Vec3& p, double by)
        {
            x0 = std::min(x0, p.x - by), x1 = std::max(x1, p.x + by);
            y0 = std::min(y0, p.y - by), y1 = std::max(y1, p.y + by);
            z0 = std::min(z0, p.z - by), z1 = std::max(z1, p.z + by);
        }
        bool meets(const Box& o) const
        {
            return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1 && z0 <= o.z1 && o.z0 <= z1;
        }
    };
    auto at = [&](size_t k) { return Vec3{moves[k].x, moves[k].y, moves[k].z}; };
    std::vector<Box> boxes(mesh.triangles.size());
    for (size_t t = 0; t < boxes.size(); ++t)
        for (const Vec3* c : {&mesh.triangles[t].a, &mesh.triangles[t].b, &mesh.triangles[t].c})
            boxes[t].grow(*c, 0.0);
    MoveGouge worst;
    std::vector<size_t> near;
    // A run is a plunge and its cuts; they share a list of the triangles near
    // the run, from the rapid it starts at to its last cut.
    for (size_t first = 1; first < moves.size(); ++first) {
        if (moves[first].kind == 0)
            continue;
        size_t end = first;
        Box run;
        run.grow(at(first - 1), r);
        for (; end < moves.size() && moves[end].kind != 0; ++end)
            run.grow(at(end), r);
        near.clear();
        for (size_t t = 0; t < boxes.size(); ++t)
            if (boxes[t].meets(run))
                near.push_back(t);
        for (size_t k = first; k < end; ++k) {
            const Vec3 p0 = at(k - 1), p1 = at(k);
            Box move;
            move.grow(p0, r);
            move.grow(p1, r);
            for (size_t t : near) {
                if (!boxes[t].meets(move))
                    continue;
                const quenmo::MeshTriangle& tri = mesh.triangles[t];
                const double depth = r - segmentTriangleDistance(p0, p1, tri.a, tri.b, tri.c);
                if (depth > worst.depth)
                    worst = {depth, k};
            }
        }
        first = end;
    }
    return worst;
}

}  // namespace plain

}  // namespace millfix
