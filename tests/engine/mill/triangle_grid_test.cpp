/*
 * Checks the height, lift and distance queries of TriangleGrid, first against values worked out by
 * hand, then against scans that go through triangles one by one. A grid is built over a mesh with
 * a margin, usually a hair more than the ball's radius, so that a cell's list holds what a ball
 * above it can touch. Scan gives the reference answers over the whole mesh or over one cell's
 * list. Heights are compared exactly, because the scans use the engine's own flatHeight and
 * ballContactHeight and only the choice of triangles can differ. The segment distance has no such
 * shared basis and is held against separate plain geometry and dense samples.
 */
#include "engine/mill/triangle_grid.h"

#include "tests/engine/mill/mill_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

using namespace quenmo;
using namespace millfix;

namespace {

// The start value for searches of a minimum, and also what the grid returns as the nearest
// distance when no triangle is in reach.
constexpr double kLargest = std::numeric_limits<double>::max();

// The square's edges lie at 10. A ball of radius 3 that touches a point d away in plan has its
// centre sqrt(9 - d * d) above it: 2 mm outside an edge gives sqrt(5), and (11, 11) is sqrt(2)
// from the corner, which gives sqrt(7). At 14 the edge is 4 mm away and out of reach.
TEST(TriangleGrid, FlatSquareAnswersFaceEdgeAndNoContact)
{
    const Mesh mesh = flatSquare(10.0, 5.0);
    const TriangleGrid grid(mesh, 3.0 + 1e-6);
    double z = 0.0;
    ASSERT_TRUE(grid.dropFlat(0.0, 0.0, z));
    EXPECT_DOUBLE_EQ(z, 5.0);
    struct Case {
        const char* name;
        double x, y;
        bool contact;
        double height;
    };
    const Case cases[] = {
        {"face contact at the centre", 0.0, 0.0, true, 8.0},
        {"edge contact 2 mm outside an edge", 12.0, 0.0, true, 5.0 + std::sqrt(5.0)},
        {"corner contact beyond a corner", 11.0, 11.0, true, 5.0 + std::sqrt(7.0)},
        {"no contact 4 mm outside", 14.0, 0.0, false, 0.0},
    };
    for (const Case& c : cases) {
        double h = -1.0;
        ASSERT_EQ(grid.dropBall(c.x, c.y, 3.0, h), c.contact) << c.name;
        // The height means something only when there was contact.
        if (c.contact) {
            EXPECT_NEAR(h, c.height, 1e-9) << c.name;
        }
    }
    // The ball still rests on the edge from here, but a vertical line at 12 passes the square by.
    EXPECT_FALSE(grid.dropFlat(12.0, 0.0, z));
}

// The two flats overlap from -3 to 5, where the higher one has to win although it was added last.
// At (-4, -4) there is only the lower.
TEST(TriangleGrid, OverhangGivesTheUpperSurface)
{
    Mesh mesh;
    addFlat(mesh, -5, -5, 5, 5, 2.0);
    addFlat(mesh, -3, -3, 8, 8, 7.0);
    mesh.updateBounds();
    const TriangleGrid grid(mesh, 1.0);
    double z = 0.0;
    ASSERT_TRUE(grid.dropFlat(0.0, 0.0, z));
    EXPECT_DOUBLE_EQ(z, 7.0);
    ASSERT_TRUE(grid.dropFlat(-4.0, -4.0, z));
    EXPECT_DOUBLE_EQ(z, 2.0);
}

// Seen from above, the wall is a line with no area, so a vertical line finds no height on it. A
// ball 1 mm beside it rests on the top edge at 10 + sqrt(9 - 1). At y = 6, which is 1 mm past the
// wall's end too, it rests on the corner at 10 + sqrt(9 - 2).
TEST(TriangleGrid, VerticalWallTouchesOnlyWithItsTopEdgeAndCorners)
{
    Mesh mesh;
    addTriangle(mesh, {0, -5, 0}, {0, 5, 0}, {0, 5, 10});
    addTriangle(mesh, {0, -5, 0}, {0, 5, 10}, {0, -5, 10});
    mesh.updateBounds();
    const TriangleGrid grid(mesh, 3.0 + 1e-6);
    double z = 0.0;
    EXPECT_FALSE(grid.dropFlat(0.0, 0.0, z));
    ASSERT_TRUE(grid.dropBall(1.0, 0.0, 3.0, z));
    EXPECT_NEAR(z, 10.0 + std::sqrt(8.0), 1e-9);  // the top edge
    ASSERT_TRUE(grid.dropBall(1.0, 6.0, 3.0, z));
    EXPECT_NEAR(z, 10.0 + std::sqrt(7.0), 1e-9);  // a top corner
}

// A model far smaller than a cell must still get one cell, not zero. Points beyond the grid but
// within the margin are answered from the nearest edge cell.
TEST(TriangleGrid, TinyTriangleGetsOneCellAndEmptyListsBeyondTheMargin)
{
    Mesh mesh;
    addTriangle(mesh, {0, 0, 1}, {0.0001, 0, 1}, {0, 0.0001, 1});
    mesh.updateBounds();
    const TriangleGrid grid(mesh, 0.5);
    EXPECT_EQ(grid.cols, 1);
    EXPECT_EQ(grid.rows, 1);
    std::vector<int32_t> list;
    grid.cellTriangles(0.3, 0.0, list);  // beyond the grid, within the margin: the edge cell
    EXPECT_EQ(list.size(), 1u);
    EXPECT_NEAR(grid.nearestSurfaceDistance({0.3, 0.0, 1.0}), 0.3 - 0.0001, 1e-9);
    // The vector still holds one entry from the call before, so an empty result shows that old
    // contents are cleared as well.
    grid.cellTriangles(2.0, 0.0, list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(grid.nearestSurfaceDistance({2.0, 0.0, 1.0}), kLargest);
}

// The cell is twice the margin, 6.000002, and a part cell at the end counts as a whole one: 200 /
// 6.000002 = 33.3 gives 34 columns, and 100 / 6.000002 = 16.7 gives 17 rows.
TEST(TriangleGrid, CellSizeFollowsTheMarginOnALargeModel)
{
    Mesh mesh;
    addFlat(mesh, 0, 0, 200, 100, 0);
    mesh.updateBounds();
    const TriangleGrid grid(mesh, 3.000001);
    EXPECT_DOUBLE_EQ(grid.cell, 6.000002);
    EXPECT_EQ(grid.cols, 34);
    EXPECT_EQ(grid.rows, 17);
}

// The least distance between points sampled densely over the segment and
// the triangle: never below the true distance, and above it by at most the
// samples' spacing.
struct Sampled {
    double distance;
    // How far the sampled distance may lie above the true one.
    double spacing;
};
// Compares 121 points on the segment with the 1891 of a triangular lattice. Each sample lies on
// its shape, so the result cannot fall below the true distance. The true nearest points each have
// a sample close by, within one lattice step, which bounds the error from above.
Sampled sampledDistance(const Vec3& p0, const Vec3& p1, const MeshTriangle& t)
{
    const int alongSegment = 120, acrossTriangle = 60;
    std::vector<Vec3> onTriangle;
    for (int i = 0; i <= acrossTriangle; ++i)
        for (int j = 0; i + j <= acrossTriangle; ++j) {
            const double u = double(i) / acrossTriangle, v = double(j) / acrossTriangle;
            // Steps from corner a by a share u of the side to b and v of the side to c. Since i +
            // j is held to 60, u + v stays at or below 1 and the point stays inside the triangle.
            onTriangle.push_back(plain::add(plain::add(t.a, plain::sub(t.b, t.a), u), plain::sub(t.c, t.a), v));
        }
    double best = kLargest;
    for (int k = 0; k <= alongSegment; ++k) {
        const Vec3 p = plain::add(p0, plain::sub(p1, p0), double(k) / alongSegment);
        // Compares squared distances and leaves the square root to the end; the minimum is at the
        // same pair.
        for (const Vec3& q : onTriangle)
            best = std::min(best, plain::length2(plain::sub(p, q)));
    }
    const double edge = std::sqrt(std::max({plain::length2(plain::sub(t.b, t.a)), plain::length2(plain::sub(t.c, t.b)),
                                            plain::length2(plain::sub(t.a, t.c))}));
    // One step along the segment plus one lattice step along the longest edge. By the triangle
    // inequality the two errors at worst add up.
    const double spacing = std::sqrt(plain::length2(plain::sub(p1, p0))) / alongSegment + edge / acrossTriangle;
    return {std::sqrt(best), spacing};
}

// The fixed cases put the nearest points on the face, an edge, a corner or an end of the segment,
// since each needs its own branch of the computation. For the segment slanting past an edge, y + z
// = -1 all along it, so it passes the edge at 1 / sqrt(2) = sqrt(0.5).
TEST(TriangleGrid, SegmentTriangleDistanceEqualsPlainGeometry)
{
    const MeshTriangle t{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 0, 1}};
    struct Case {
        const char* name;
        Vec3 p0, p1;
        double distance;
    };
    const Case cases[] = {
        {"a segment through the face", {1, 1, -1}, {1, 1, 1}, 0.0},
        {"a segment ending on the face", {1, 1, 0}, {1, 1, 5}, 0.0},
        {"a segment above the face, parallel to it", {0.5, 0.5, 2}, {1.5, 1, 2}, 2.0},
        {"a segment passing under an edge, square to it", {2, -1, 1}, {2, -1, -1}, 1.0},
        {"a segment slanting past an edge, square to it", {2, -2, 1}, {2, 0, -1}, std::sqrt(0.5)},
        {"a slanted segment ending beside an edge", {1, -3, 1}, {3, -1, 1}, std::sqrt(1.0 + 1.0)},
        {"a segment running away from a corner", {-2, -2, 0}, {-3, -3, 0}, std::sqrt(8.0)},
        {"a segment on an edge's line, past its end", {5, 0, 0}, {7, 0, 0}, 1.0},
        {"a segment beside an edge, parallel to it", {1, -2, 0}, {3, -2, 0}, 2.0},
        {"a segment parallel to an edge and past its end", {6, -3, 0}, {8, -3, 0}, std::sqrt(13.0)},
        {"a segment in the plane parallel to the long edge", {5, 1, 0}, {1, 5, 0}, std::sqrt(2.0)},
        {"a segment in the plane across an edge", {2, -1, 0}, {2, 1, 0}, 0.0},
        {"a point above the face", {1, 1, 3}, {1, 1, 3}, 3.0},
        {"a point beside an edge", {2, -1, 0}, {2, -1, 0}, 1.0},
        {"a long segment whose middle passes nearest a corner", {-10, 4.5, 1}, {10, 4.5, 1}, std::sqrt(0.25 + 1.0)},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(segmentTriangleDistance(c.p0, c.p1, t), c.distance, 1e-12) << c.name;
        // The plain version gets the same hand-worked cases, as the random pairs below use it as
        // their reference.
        EXPECT_NEAR(plain::segmentTriangleDistance(c.p0, c.p1, t.a, t.b, t.c), c.distance, 1e-12) << c.name;
        const Sampled sampled = sampledDistance(c.p0, c.p1, t);
        EXPECT_GE(sampled.distance, c.distance - 1e-12) << c.name;
        EXPECT_LE(sampled.distance, c.distance + sampled.spacing) << c.name;
    }
    // Random triangles and segments, some short, some nearly parallel to an
    // edge: the engine against the plain geometry, and the plain geometry
    // against the samples.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-3.0, 3.0), tiny(-1e-7, 1e-7);
    for (int k = 0; k < 3000; ++k) {
        // Braced lists are evaluated from left to right, so the draws reach x, y and z in a set
        // order; function arguments would not promise that.
        const Vec3 a{u(rng), u(rng), u(rng)}, b{u(rng), u(rng), u(rng)}, c{u(rng), u(rng), u(rng)};
        const MeshTriangle random{a, b, c, quenmo::faceNormal(a, b, c)};
        Vec3 p0{u(rng), u(rng), u(rng)}, p1{u(rng), u(rng), u(rng)};
        // Shrinks the segment to a thousandth of its length, close to a single point, where
        // dividing by its squared length is most delicate.
        if (k % 5 == 1)
            p1 = plain::add(p0, plain::sub(p1, p0), 1e-3);
        // The segment is about 0.7 times ab and so parallel to it up to rounding. The usual
        // solution for the nearest points of two lines divides by a value that goes to zero here.
        if (k % 5 == 2)  // along the edge ab, shifted off it
            p1 = plain::add(p0, plain::sub(b, a), 0.7 + tiny(rng));
        const double engine = segmentTriangleDistance(p0, p1, random);
        const double plainDistance = plain::segmentTriangleDistance(p0, p1, a, b, c);
        ASSERT_NEAR(engine, plainDistance, 1e-9) << "pair " << k;
        // One sampled check goes through more than 200,000 pairs of points, so it is made for 100
        // of the 3000.
        if (k % 30 == 0) {
            const Sampled sampled = sampledDistance(p0, p1, random);
            ASSERT_GE(sampled.distance, plainDistance - 1e-9) << "pair " << k;
            ASSERT_LE(sampled.distance, plainDistance + sampled.spacing) << "pair " << k;
        }
    }
}

// The answers over the cell list, scanned plainly.
struct Scan {
    // Only a reference: the grid has to outlive the scan.
    const TriangleGrid& grid;
    // Keeps the highest hit. The test of found comes first because z may hold anything on entry,
    // and z is left alone when nothing is hit.
    bool flat(double x, double y, double& z) const
    {
        bool found = false;
        for (const MeshTriangle& t : grid.mesh.triangles) {
            double h;
            if (flatHeight(t, x, y, h) && (!found || h > z)) {
                z = h;
                found = true;
            }
        }
        return found;
    }
    // Works like flat with the height of a ball's centre, so the highest contact is the one that
    // stops a ball coming down from above.
    bool ball(double x, double y, double r, double& z) const
    {
        bool found = false;
        for (const MeshTriangle& t : grid.mesh.triangles) {
            double h;
            if (ballContactHeight(t, x, y, r, h) && (!found || h > z)) {
                z = h;
                found = true;
            }
        }
        return found;
    }
    // Each triangle that touches a ball over (x, y), with the height it lifts
    // the ball to; only: the triangles to scan, else all.
    struct Lift {
        // Points into the grid's own mesh and is valid only as long as that mesh is not changed.
        const MeshTriangle* triangle;
        double height;
    };
    // Collects all the contacts, not just the highest, because a window can rule out the highest
    // triangle and still leave a lower one that lifts the ball above the floor.
    std::vector<Lift> lifts(double x, double y, double r, const std::vector<int32_t>* only = nullptr) const
    {
        std::vector<Lift> out;
        auto consider = [&](const MeshTriangle& t) {
            double h;
            if (ballContactHeight(t, x, y, r, h))
                out.push_back({&t, h});
        };
        if (only)
            for (int32_t i : *only)
                consider(grid.mesh.triangles[size_t(i)]);
        else
            for (const MeshTriangle& t : grid.mesh.triangles)
                consider(t);
        return out;
    }
    // Whether a triangle lying wholly in the window lifts the ball above floor.
    static bool liftedFrom(const std::vector<Lift>& lifts, double x, double y, double floor, const LiftWindow& w)
    {
        auto inWindow = [&](const MeshTriangle& t) {
            for (const Vec3* c : {&t.a, &t.b, &t.c}) {
                // The signed distance of the corner along the window's direction. It is in
                // millimetres because the directions used have length 1, such as (0.6, 0.8).
                const double along = (c->x - x) * w.alongX + (c->y - y) * w.alongY;
                // One corner outside the band rules the triangle out. If all three are inside, so
                // is the rest of it, as a triangle never reaches beyond its corners.
                if (along < -w.behind || along > w.ahead)
                    return false;
            }
            return planDistance(x, y, t) > w.inner;
        };
        return std::any_of(lifts.begin(), lifts.end(),
                           [&](const Lift& l) { return l.height > floor && inWindow(*l.triangle); });
    }
    // Plan distance from (x, y) to the triangle's shadow.
    static double planDistance(double x, double y, const MeshTriangle& t)
    {
        const Vec3* c[3] = {&t.a, &t.b, &t.c};
        double side[3], best = kLargest;
        for (int k = 0; k < 3; ++k) {
            const Vec3& p = *c[k];
            const Vec3& q = *c[(k + 1) % 3];
            const double ex = q.x - p.x, ey = q.y - p.y, wx = x - p.x, wy = y - p.y;
            // The cross product of the edge with the way to the point: its sign tells on which
            // side of the edge the point lies.
            side[k] = ex * wy - ey * wx;
            const double len2 = ex * ex + ey * ey;
            // The share of the edge at which the point's foot falls, held to 0..1 so that it stays
            // between the corners. An edge that stands upright has no length in plan, and 0 then
            // measures to its one point instead of dividing by zero.
            const double u = len2 > 0.0 ? std::clamp((wx * ex + wy * ey) / len2, 0.0, 1.0) : 0.0;
            best = std::min(best, std::hypot(wx - u * ex, wy - u * ey));
        }
        // Both signs are accepted, since a triangle seen from above may run either way round.
        const bool inside =
            (side[0] >= 0 && side[1] >= 0 && side[2] >= 0) || (side[0] <= 0 && side[1] <= 0 && side[2] <= 0);
        return inside ? 0.0 : best;
    }
    // Strictly less: a triangle at exactly the limit is not within it.
    bool segmentWithin(const Vec3& p0, const Vec3& p1, double limit) const
    {
        for (const MeshTriangle& t : grid.mesh.triangles)
            if (plain::segmentTriangleDistance(p0, p1, t.a, t.b, t.c) < limit)
                return true;
        return false;
    }
    // Over the listed triangles when a list is given, else over the whole mesh. An empty list
    // leaves kLargest, which is also the grid's answer there.
    double nearest(const Vec3& p, const std::vector<int32_t>* only) const
    {
        double best = kLargest;
        auto consider = [&](const MeshTriangle& t) {
            const Vec3 q = closestPointOnTriangle(p, t.a, t.b, t.c);
            const double d = std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z));
            best = std::min(best, d);
        };
        if (only)
            for (int32_t i : *only)
                consider(grid.mesh.triangles[size_t(i)]);
        else
            for (const MeshTriangle& t : grid.mesh.triangles)
                consider(t);
        return best;
    }
};

TEST(TriangleGrid, QueriesEqualAScanOfEveryTriangleOnRealModels)
{
    for (const char* name : {"walled_tray.stl", "dome.stl"}) {
        const Mesh mesh = dataModel(name);
        ASSERT_GT(mesh.triangles.size(), 500u) << name;
        for (double r : {0.5, 3.0}) {
            const TriangleGrid grid(mesh, r + 1e-6);
            const Scan scan{grid};
            std::mt19937 rng(7);
            // Reaches 2 mm beyond where a ball can still touch the model, so that points without
            // contact are asked about too.
            std::uniform_real_distribution<double> ux(mesh.min.x - r - 2, mesh.max.x + r + 2);
            std::uniform_real_distribution<double> uy(mesh.min.y - r - 2, mesh.max.y + r + 2);
            std::uniform_real_distribution<double> uz(mesh.min.z - 2, mesh.max.z + 8);
            std::vector<Vec2> points;
            for (int i = 0; i < 3000; ++i)
                points.push_back({ux(rng), uy(rng)});
            // Lattice points land on the model's corners and edges exactly.
            for (double x = std::floor(mesh.min.x) - 4; x <= mesh.max.x + 4; x += 0.5)
                for (double y = std::floor(mesh.min.y) - 4; y <= mesh.max.y + 4; y += 1.0)
                    points.push_back({x, y});
            std::vector<int32_t> list;
            int contacts = 0, near = 0, clear = 0, liftedFar = 0, notFar = 0;
            // A generator of its own: the moves are drawn only at some points, and sharing rng
            // would make the heights drawn below depend on which points those are.
            std::mt19937 moves(5);
            std::uniform_real_distribution<double> shift(-1.0, 1.0);
            for (size_t k = 0; k < points.size(); ++k) {
                const Vec2& p = points[k];
                double zg = 0, zs = 0;
                const bool fg = grid.dropFlat(p.x, p.y, zg), fs = scan.flat(p.x, p.y, zs);
                ASSERT_EQ(fg, fs) << name << " flat at " << p.x << " " << p.y;
                if (fg) {
                    ASSERT_EQ(zg, zs) << name << " flat at " << p.x << " " << p.y;
                }
                const bool bg = grid.dropBall(p.x, p.y, r, zg), bs = scan.ball(p.x, p.y, r, zs);
                ASSERT_EQ(bg, bs) << name << " ball at " << p.x << " " << p.y;
                if (bg) {
                    ASSERT_EQ(zg, zs) << name << " ball at " << p.x << " " << p.y;
                    ++contacts;
                    int32_t touched = -1;
                    double own = 0;
                    ASSERT_TRUE(grid.dropBall(p.x, p.y, r, zs, &touched));
                    // The index is judged by the height its triangle gives, not compared with one
                    // from the scan: triangles that share an edge or a corner can tie. The test
                    // for -1 must come before the lookup.
                    ASSERT_TRUE(touched >= 0 && ballContactHeight(mesh.triangles[size_t(touched)], p.x, p.y, r, own));
                    ASSERT_EQ(own, zg) << name << " the triangle the ball stands on";
                }
                if (bg && k % 8 == 0) {
                    const std::vector<Scan::Lift> lifts = scan.lifts(p.x, p.y, r);
                    // Floors from 1 mm under the resting height to 0.003 above it. At 0 the floor
                    // equals that height, and the answer has to be no, because the comparison is
                    // strict.
                    for (double below : {1.0, 0.01, 1e-7, 0.0, -0.003}) {
                        const double floor = zg - below;
                        ASSERT_EQ(grid.ballAbove(p.x, p.y, r, floor), zg > floor) << name << " ball above";
                        const LiftWindow windows[] = {
                            {0.4 * r},
                            {0.8 * r},
                            {0.3 * r, 0.6, 0.8, 0.2 * r, 0.5 * r},
                            {0.0, -1.0, 0.0, 0.05, r},
                        };
                        for (const LiftWindow& window : windows) {
                            const bool above = grid.ballAbove(p.x, p.y, r, floor, window);
                            // The window answer is held from two sides. It has to be yes when a
                            // triangle lying wholly in the window lifts the ball, and it may be
                            // yes only if the ball really rests above the floor. For triangles
                            // partly in the window either answer is accepted.
                            if (Scan::liftedFrom(lifts, p.x, p.y, floor, window)) {
                                ASSERT_TRUE(above) << name << " ball above at " << p.x << " " << p.y << " inner "
                                                   << window.inner << " ahead " << window.ahead;
                            }
                            if (above) {
                                ASSERT_GT(zg, floor) << name << " ball above at " << p.x << " " << p.y;
                            }
                            (above ? liftedFar : notFar) += 1;
                        }
                    }
                    // A move from the ball resting here to somewhere near.
                    const Vec3 from{p.x, p.y, zg + 0.3 * shift(moves)};
                    const Vec3 to{p.x + 0.3 * shift(moves), p.y + 0.3 * shift(moves), zg + shift(moves)};
                    // A ball at its resting height is r away from the surface, so a limit just
                    // under r sets moves that merely touch apart from those that cut in.
                    for (double limit : {r - 0.002, 0.5 * r}) {
                        const bool within = grid.segmentWithin(from, to, limit);
                        // Compares the yes or no of the grid with a scan of the whole mesh; the
                        // limits are below the margin, so the grid may not miss a triangle.
                        ASSERT_EQ(within, scan.segmentWithin(from, to, limit))
                            << name << " segment at " << p.x << " " << p.y;
                        (within ? near : clear) += 1;
                    }
                }
                const Vec3 q{p.x, p.y, uz(rng)};
                grid.cellTriangles(q.x, q.y, list);
                const double dg = grid.nearestSurfaceDistance(q);
                // Over the same list the two distances must be equal to the last bit, also when
                // the list is empty and both are kLargest.
                ASSERT_EQ(dg, scan.nearest(q, &list)) << name << " nearest at " << q.x << " " << q.y << " " << q.z;
                const double everywhere = scan.nearest(q, nullptr);
                // The grid promises the true nearest distance only up to its margin. Beyond that,
                // a closer triangle may be missing from the cell's list, so no comparison is made.
                if (everywhere <= grid.margin) {
                    ASSERT_EQ(dg, everywhere) << name << " nearest at " << q.x << " " << q.y << " " << q.z;
                }
                // The capped query may stop looking beyond r, but below r it has to give the full
                // answer: with r = 3, a distance of 2.4 stays 2.4 and one of 7 becomes 3.
                const double capped = grid.nearestSurfaceDistanceBelow(q, r);
                ASSERT_EQ(capped, std::min(dg, r)) << name;
            }
            // The counts make sure that both outcomes of each question came up often enough;
            // without them the comparisons could pass on points that all answer the same way.
            EXPECT_GT(contacts, int(points.size()) / 2) << name;
            EXPECT_GT(near, 50) << name;
            EXPECT_GT(clear, 50) << name;
            EXPECT_GT(liftedFar, 50) << name;
            EXPECT_GT(notFar, 50) << name;
        }
    }
}

// Here the reference is the cell's list rather than the whole mesh. With a ball of radius 2 and a
// margin of 1, triangles the ball would touch can be absent from the list, and the answer is
// defined by what the list holds.
TEST(TriangleGrid, DropsEqualAScanOfTheCellListOnAFineRelief)
{
    struct Case {
        const char* name;
        double r;
        double margin;
        bool faulty;  // with a zero-area triangle, a sliver and a wall
    };
    const Case cases[] = {
        {"a ball as wide as the grid's margin", 3.0, 3.0 + 1e-6, false},
        {"a small ball", 0.5, 0.5 + 1e-6, false},
        {"a ball wider than the margin", 2.0, 1.0, false},
        {"faulty triangles among the relief", 3.0, 3.0 + 1e-6, true},
    };
    for (const Case& c : cases) {
        Mesh mesh = waveRelief(70, 30.0);
        if (c.faulty) {
            addTriangle(mesh, {1, 1, 9}, {1, 1, 9}, {2, 2, 9});                 // two corners the same
            addTriangle(mesh, {-3, 2, 7}, {3, 2.000001, 7.5}, {0, 2, 7.25});  // nearly a line
            addTriangle(mesh, {5, -5, 2}, {5, -2, 2}, {5, -2, 8});            // a vertical wall
        }
        mesh.updateBounds();
        const TriangleGrid grid(mesh, c.margin);
        // Built after the faulty triangles are added, like the first grid, so the two differ only
        // in the number of threads.
        const TriangleGrid builtOnFour(mesh, c.margin, 4);
        std::vector<int32_t> list;
        std::mt19937 rng(11);
        // The relief ends at 15 either way, so points up to 17 also try its open edge and the
        // space beyond.
        std::uniform_real_distribution<double> u(-17.0, 17.0);
        std::vector<Vec2> points;
        for (int i = 0; i < 1500; ++i)
            points.push_back({u(rng), u(rng)});
        // Along a row at a fine step, as a finishing pass samples it, and on
        // the relief's corners.
        for (double x = -16.0; x <= 16.0; x += 0.05)
            points.push_back({x, 1.3});
        for (double x = -15.0; x <= 15.0; x += 30.0 / 70.0 * 3.0)
            points.push_back({x, -15.0 + 30.0 / 70.0 * 11.0});
        int contacts = 0;
        for (size_t k = 0; k < points.size(); ++k) {
            const Vec2& p = points[k];
            double zg = 0, zs = 0;
            const bool bg = grid.dropBall(p.x, p.y, c.r, zg);
            // Every triangle of the cell list, as the answer is defined.
            bool bs = false;
            grid.cellTriangles(p.x, p.y, list);
            for (int32_t i : list) {
                double h;
                if (ballContactHeight(grid.mesh.triangles[size_t(i)], p.x, p.y, c.r, h) && (!bs || h > zs)) {
                    zs = h;
                    bs = true;
                }
            }
            ASSERT_EQ(bg, bs) << c.name << " at " << p.x << " " << p.y;
            if (bg) {
                ASSERT_EQ(zg, zs) << c.name << " at " << p.x << " " << p.y;
                ++contacts;
            }
            bool fs = false;
            double flatGrid = 0, flatScan = 0;
            for (int32_t i : list) {
                double h;
                if (flatHeight(grid.mesh.triangles[size_t(i)], p.x, p.y, h) && (!fs || h > flatScan)) {
                    flatScan = h;
                    fs = true;
                }
            }
            ASSERT_EQ(grid.dropFlat(p.x, p.y, flatGrid), fs) << c.name << " flat at " << p.x << " " << p.y;
            if (fs) {
                ASSERT_EQ(flatGrid, flatScan) << c.name << " flat at " << p.x << " " << p.y;
            }
            // Over the cell list too, with a ball wider than the margin.
            if (bg && k % 4 == 0) {
                // Uses the list filled for this point above, so that call must stay ahead of this
                // one and nothing may refill the list in between.
                const std::vector<Scan::Lift> lifts = Scan{grid}.lifts(p.x, p.y, c.r, &list);
                // The last floor is the resting height itself, where the plain query has to say
                // no.
                for (double floor : {zg - 0.5, zg - 1e-6, zg}) {
                    ASSERT_EQ(grid.ballAbove(p.x, p.y, c.r, floor), zg > floor) << c.name << " ball above";
                    const LiftWindow window{0.6 * c.r, 0.8, -0.6, 0.1 * c.r, 0.7 * c.r};
                    const bool above = grid.ballAbove(p.x, p.y, c.r, floor, window);
                    if (Scan::liftedFrom(lifts, p.x, p.y, floor, window)) {
                        ASSERT_TRUE(above) << c.name << " ball above at " << p.x << " " << p.y;
                    }
                    if (above) {
                        ASSERT_GT(zg, floor) << c.name << " ball above at " << p.x << " " << p.y;
                    }
                }
            }
            double zf = 0;
            // Compared with the first grid, whose answer has just been checked against the list.
            ASSERT_EQ(builtOnFour.dropBall(p.x, p.y, c.r, zf), bg) << c.name << " built on four threads";
            if (bg) {
                ASSERT_EQ(zf, zg) << c.name << " built on four threads";
            }
        }
        // Most points lie over the relief, so a grid that loses contacts cannot pass unnoticed
        // together with its own lists.
        EXPECT_GT(contacts, int(points.size()) * 3 / 4) << c.name;
    }
}

}  // namespace
