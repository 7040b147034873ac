/*
 * Checks the grid's flat drops, ball drops and nearest-distance queries, first on small meshes
 * whose answers can be worked out by hand, then against plain loops over the triangles. Where a
 * test fills a mesh itself, it calls updateBounds before building a grid from it with a chosen
 * margin, and then queries that grid. The comparisons with the loops use exact equality, so both
 * sides have to round alike. Random points come from fixed seeds, so a failing point comes back on
 * the next run.
 */
#include "engine/mill/triangle_grid.h"

#include "tests/engine/mill/mill_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace quenmo;
using namespace millfix;

namespace {

// The distance expected when no triangle is in reach. Scan::nearest starts from the same value, so
// an empty cell list gives equal answers on both sides.
constexpr double kLargest = std::numeric_limits<double>::max();

TEST(TriangleGrid, FlatSquareAnswersFaceEdgeAndNoContact)
{
    const Mesh mesh = flatSquare(10.0, 5.0);
    // The margin is a hair over the 3 mm ball radius, so a triangle exactly one radius away still
    // lies within it.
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
    // Heights are those of the ball's centre. With radius 3 and a horizontal distance d to the
    // square, the centre rests at 5 + sqrt(9 - d * d): d is 0 at the centre (8), 2 at x = 12
    // (sqrt(5)), and sqrt(2) at (11, 11), which is 1 mm past the corner both ways (sqrt(7)). At x
    // = 14, d is 4 and the ball passes by.
    const Case cases[] = {
        {"face contact at the centre", 0.0, 0.0, true, 8.0},
        {"edge contact 2 mm outside an edge", 12.0, 0.0, true, 5.0 + std::sqrt(5.0)},
        {"corner contact beyond a corner", 11.0, 11.0, true, 5.0 + std::sqrt(7.0)},
        {"no contact 4 mm outside", 14.0, 0.0, false, 0.0},
    };
    for (const Case& c : cases) {
        double h = -1.0;
        ASSERT_EQ(grid.dropBall(c.x, c.y, 3.0, h), c.contact) << c.name;
        if (c.contact) {
            EXPECT_NEAR(h, c.height, 1e-9) << c.name;
        }
    }
    // A flat drop has no radius: the same point where the ball caught the edge finds nothing.
    EXPECT_FALSE(grid.dropFlat(12.0, 0.0, z));
}

TEST(TriangleGrid, OverhangGivesTheUpperSurface)
{
    Mesh mesh;
    // The two sheets overlap between -3 and 5, where the higher one must win. The point (-4, -4)
    // lies under the lower sheet's outline only.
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

TEST(TriangleGrid, VerticalWallTouchesOnlyWithItsTopEdgeAndCorners)
{
    Mesh mesh;
    addTriangle(mesh, {0, -5, 0}, {0, 5, 0}, {0, 5, 10});
    addTriangle(mesh, {0, -5, 0}, {0, 5, 10}, {0, -5, 10});
    mesh.updateBounds();
    const TriangleGrid grid(mesh, 3.0 + 1e-6);
    double z = 0.0;
    // Seen from above the wall is a line without area, so a flat drop finds no height even
    // directly on it.
    EXPECT_FALSE(grid.dropFlat(0.0, 0.0, z));
    // The ball's centre is 1 mm beside the wall, so it rests on the top edge at sqrt(9 - 1) above
    // it.
    ASSERT_TRUE(grid.dropBall(1.0, 0.0, 3.0, z));
    EXPECT_NEAR(z, 10.0 + std::sqrt(8.0), 1e-9);  // the top edge
    // At y = 6 the centre is also 1 mm past the wall's end, so the squared distance to the corner
    // (0, 5, 10) is 2 and the rise is sqrt(9 - 2).
    ASSERT_TRUE(grid.dropBall(1.0, 6.0, 3.0, z));
    EXPECT_NEAR(z, 10.0 + std::sqrt(7.0), 1e-9);  // a top corner
}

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
    // The nearest point is the corner at x = 0.0001, at the same height as the query, so the
    // distance is the plain difference in x.
    EXPECT_NEAR(grid.nearestSurfaceDistance({0.3, 0.0, 1.0}), 0.3 - 0.0001, 1e-9);
    // 2 mm away is well past the 0.5 margin: the list must be emptied, not keep the entry of the
    // call before, and the distance is the "nothing found" value.
    grid.cellTriangles(2.0, 0.0, list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(grid.nearestSurfaceDistance({2.0, 0.0, 1.0}), kLargest);
}

TEST(TriangleGrid, CellSizeFollowsTheMarginOnALargeModel)
{
    Mesh mesh;
    addFlat(mesh, 0, 0, 200, 100, 0);
    mesh.updateBounds();
    const TriangleGrid grid(mesh, 3.000001);
    // The cell is twice the margin. The counts round up so that the cells cover the model: 200 /
    // 6.000002 is 33.3, giving 34 columns, and 100 / 6.000002 is 16.7, giving 17 rows.
    EXPECT_DOUBLE_EQ(grid.cell, 6.000002);
    EXPECT_EQ(grid.cols, 34);
    EXPECT_EQ(grid.rows, 17);
}

// The answers over the cell list, scanned plainly.
struct Scan {
    // Held by reference, so the grid must outlive the scan. Triangles are read from grid.mesh
    // because the indices from cellTriangles count in that list.
    const TriangleGrid& grid;
    bool flat(double x, double y, double& z) const
    {
        bool found = false;
        for (const MeshTriangle& t : grid.mesh.triangles) {
            double h;
            // h is read only after flatHeight has returned true. The found flag lets the first hit
            // replace whatever the caller left in z, even if that was higher.
            if (flatHeight(t, x, y, h) && (!found || h > z)) {
                z = h;
                found = true;
            }
        }
        return found;
    }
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
    // With a list, measures only the triangles it names; with a null pointer, measures the whole
    // mesh. The test needs both, since the grid promises the true nearest distance only within its
    // margin.
    double nearest(const Vec3& p, const std::vector<int32_t>* only) const
    {
        double best = kLargest;
        auto consider = [&](const MeshTriangle& t) {
            const Vec3 q = closestPointOnTriangle(p, t.a, t.b, t.c);
            // The result is compared with the grid's bit for bit. Another form of the same
            // formula, such as std::hypot, may round differently and fail the test.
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
            // The range reaches 2 mm further than the ball's radius beyond the model, so some
            // points have no contact and the false answers are compared too.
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
            int contacts = 0;
            for (const Vec2& p : points) {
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
                }
                const Vec3 q{p.x, p.y, uz(rng)};
                grid.cellTriangles(q.x, q.y, list);
                const double dg = grid.nearestSurfaceDistance(q);
                // This holds at any distance: the grid's answer is the nearest among the triangles
                // of the point's cell list, or the largest double if that list is empty.
                ASSERT_EQ(dg, scan.nearest(q, &list)) << name << " nearest at " << q.x << " " << q.y << " " << q.z;
                const double everywhere = scan.nearest(q, nullptr);
                // Past the margin the nearest triangle of the mesh may be missing from the cell
                // list, so the two are compared only within it. With r = 0.5, a triangle 0.4 away
                // must be found, while one 2 mm away may be missed.
                if (everywhere <= grid.margin) {
                    ASSERT_EQ(dg, everywhere) << name << " nearest at " << q.x << " " << q.y << " " << q.z;
                }
                // The capped query must return the limit itself when nothing is closer, and
                // otherwise exactly the uncapped distance.
                const double capped = grid.nearestSurfaceDistanceBelow(q, r);
                ASSERT_EQ(capped, std::min(dg, r)) << name;
            }
            // Guards against a run in which nearly all points miss and the height comparisons are
            // skipped.
            EXPECT_GT(contacts, int(points.size()) / 2) << name;
        }
    }
}

// A finely divided relief of bumps and hollows (the kind of surface where
// most triangles near the ball come close to touching it), with a few faulty
// triangles mixed in.
Mesh waveRelief(int n, double size)
{
    // Makes n * n squares of two triangles each, centred on the origin; 70 gives 9800 triangles.
    // Bounds are left to the caller, which may add more triangles first.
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
    return mesh;
}

TEST(TriangleGrid, DropsEqualAScanOfTheCellListOnAFineRelief)
{
    struct Case {
        const char* name;
        double r;
        double margin;
        bool faulty;  // with a zero-area triangle, a sliver and a wall
    };
    // In the third case the ball reaches 2 mm but the margin is 1, so the cell list may lack
    // triangles that the ball touches. The expected answer is therefore taken from the cell list
    // and not from the whole mesh.
    const Case cases[] = {
        {"a ball as wide as the grid's margin", 3.0, 3.0 + 1e-6, false},
        {"a small ball", 0.5, 0.5 + 1e-6, false},
        {"a ball wider than the margin", 2.0, 1.0, false},
        {"faulty triangles among the relief", 3.0, 3.0 + 1e-6, true},
    };
    for (const Case& c : cases) {
        Mesh mesh = waveRelief(70, 30.0);
        if (c.faulty) {
            // The relief cannot rise above 4 + 2 + 0.05 * 15 = 6.75. These three reach 9, 7.5 and
            // 8, so they stick out of it and are not hidden beneath higher contacts.
            addTriangle(mesh, {1, 1, 9}, {1, 1, 9}, {2, 2, 9});                 // two corners the same
            addTriangle(mesh, {-3, 2, 7}, {3, 2.000001, 7.5}, {0, 2, 7.25});  // nearly a line
            addTriangle(mesh, {5, -5, 2}, {5, -2, 2}, {5, -2, 8});            // a vertical wall
        }
        mesh.updateBounds();
        const TriangleGrid grid(mesh, c.margin);
        const TriangleGrid builtOnFour(mesh, c.margin, 4);
        std::vector<int32_t> list;
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> u(-17.0, 17.0);
        std::vector<Vec2> points;
        for (int i = 0; i < 1500; ++i)
            points.push_back({u(rng), u(rng)});
        // Along a row at a fine step, as a finishing pass samples it, and on
        // the relief's corners.
        for (double x = -16.0; x <= 16.0; x += 0.05)
            points.push_back({x, 1.3});
        // Steps of three squares along the eleventh row of corners, so points fall on or within
        // rounding of shared corners, where several triangles compete for the contact.
        for (double x = -15.0; x <= 15.0; x += 30.0 / 70.0 * 3.0)
            points.push_back({x, -15.0 + 30.0 / 70.0 * 11.0});
        int contacts = 0;
        for (const Vec2& p : points) {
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
            double zf = 0;
            // A grid built with four threads must give the same bits as the one built without a
            // thread count, hit or miss.
            ASSERT_EQ(builtOnFour.dropBall(p.x, p.y, c.r, zf), bg) << c.name << " built on four threads";
            if (bg) {
                ASSERT_EQ(zf, zg) << c.name << " built on four threads";
            }
        }
        // The relief alone covers (30 / 34) squared, about 78 %, of the area the random points are
        // drawn from, so even the small ball should touch at more than three quarters of the
        // points.
        EXPECT_GT(contacts, int(points.size()) * 3 / 4) << c.name;
    }
}

}  // namespace
