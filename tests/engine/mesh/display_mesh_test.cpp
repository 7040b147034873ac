/*
 * Checks how triangles become drawable geometry, in two groups. buildDisplayMesh turns loose
 * triangles into shared vertices, normals and indices: corners weld by a rounded position, and an
 * edge splits when its faces meet at more than the crease angle. buildSectionPrism stretches
 * closed section loops along X into walls and closes both ends with caps, whose triangles come
 * from the section triangulation that the last tests call directly. Expected counts and areas are
 * worked out by hand from small shapes, and small vector helpers recompute normals from the
 * winding to compare with the stored ones.
 */
#include "engine/mesh/display_mesh.h"
#include "engine/mesh/section_caps.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>

using namespace quenmo;

namespace {


Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot3(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The order of the arguments sets the sign: the cross product of b - a and c - a points to the
// side from which a, b, c run counter-clockwise. The winding checks below depend on this.
Vec3 cross3(const Vec3& a, const Vec3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double len3(const Vec3& v) { return std::sqrt(dot3(v, v)); }

MeshTriangle tri(Vec3 a, Vec3 b, Vec3 c)
{
    // Normals left zero: the builder computes them from the winding.
    return MeshTriangle{a, b, c, {}};
}

Mesh cube(double s)
{
    // Corners 0 to 3 are the bottom square and 4 to 7 lie above them in the same order. Each quad
    // is listed counter-clockwise as seen from outside, so the computed normals point outward, and
    // it is split along its first and third corner into two triangles.
    const Vec3 p[8] = {{0, 0, 0}, {s, 0, 0}, {s, s, 0}, {0, s, 0}, {0, 0, s}, {s, 0, s}, {s, s, s}, {0, s, s}};
    const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {3, 0, 4, 7}};
    Mesh m;
    for (const auto& q : quads) {
        m.triangles.push_back(tri(p[q[0]], p[q[1]], p[q[2]]));
        m.triangles.push_back(tri(p[q[0]], p[q[2]], p[q[3]]));
    }
    return m;
}

// The result is not scaled to length 1. Its length is twice the triangle's area, which the cap
// areas further down make use of.
Vec3 triangleNormal(const DisplayMesh& m, size_t t)
{
    const Vec3& a = m.positions[m.indices[t * 3]];
    const Vec3& b = m.positions[m.indices[t * 3 + 1]];
    const Vec3& c = m.positions[m.indices[t * 3 + 2]];
    return cross3(sub(b, a), sub(c, a));
}

// Two triangles sharing the edge (0,0,0)-(0,1,0), folded by `foldDeg`.
Mesh fold(double foldDeg)
{
    // The first triangle lies flat with its normal on +Z. The second has the normal (-sin a, 0,
    // cos a), so the angle between the two normals is exactly the fold, and 0 would give a flat
    // pair.
    const double a = foldDeg * kPi / 180.0;
    Mesh m;
    m.triangles.push_back(tri({0, 0, 0}, {0, 1, 0}, {-1, 0, 0}));
    m.triangles.push_back(tri({0, 0, 0}, {std::cos(a), 0, std::sin(a)}, {0, 1, 0}));
    return m;
}

}  // namespace

TEST(BuildDisplayMesh, EmptyMeshGivesEmptyResult)
{
    const DisplayMesh d = buildDisplayMesh(Mesh{}, 30);
    EXPECT_TRUE(d.positions.empty());
    EXPECT_TRUE(d.normals.empty());
    EXPECT_TRUE(d.indices.empty());
}

// The faces meet at 90 degrees, well above the crease angle of 30, so each of the 8 corners is
// stored once for each of its 3 faces: 24 vertices. Inside a face the two triangles share the
// corners of their diagonal, giving 4 vertices instead of 6.
TEST(BuildDisplayMesh, CubeKeepsItsCornersSharp)
{
    const Mesh m = cube(10);
    const DisplayMesh d = buildDisplayMesh(m, 30);
    EXPECT_EQ(d.positions.size(), 24u);
    ASSERT_EQ(d.normals.size(), 24u);
    ASSERT_EQ(d.indices.size(), 36u);
    for (const Vec3& n : d.normals) {
        EXPECT_NEAR(len3(n), 1.0, 1e-12);
        // For a vector of length 1 the absolute parts add up to 1 only when it lies on an axis, so
        // a normal averaged across a cube edge would fail.
        EXPECT_NEAR(std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z), 1.0, 1e-12) << "normal off an axis";
    }
    // Triangles must come out in their input order, since output triangle t is compared with
    // source triangle t.
    for (size_t t = 0; t < 12; ++t) {
        // Same corners and order as the source triangle.
        EXPECT_EQ(len3(sub(d.positions[d.indices[t * 3]], m.triangles[t].a)), 0.0);
        EXPECT_EQ(len3(sub(d.positions[d.indices[t * 3 + 1]], m.triangles[t].b)), 0.0);
        EXPECT_GT(dot3(triangleNormal(d, t), d.normals[d.indices[t * 3]]), 0.0);
    }
}

TEST(BuildDisplayMesh, SphereWeldsEveryPositionOnceWithRadialNormals)
{
    const int rings = 18, segments = 36;
    // At j = segments the angle is 2 pi and not 0, and at the lower pole the sine of pi is not
    // exactly 0, so points that should coincide differ in their last digits. The weld has to close
    // the seam and gather each pole into one vertex.
    auto at = [&](int i, int j) {
        const double th = kPi * i / rings, ph = 2 * kPi * j / segments;
        return Vec3{std::sin(th) * std::cos(ph) * 20, std::sin(th) * std::sin(ph) * 20, std::cos(th) * 20};
    };
    Mesh m;
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            const Vec3 a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
            // At the upper pole a and d are the same point, and at the lower pole b and c are, so
            // each end ring gives one triangle per segment instead of two.
            if (i > 0)
                m.triangles.push_back(tri(a, b, d));
            if (i < rings - 1)
                m.triangles.push_back(tri(b, c, d));
        }
    const DisplayMesh d = buildDisplayMesh(m, 30);
    // 17 rings of 36 points plus the two poles make 614 vertices. A seam left open or a pole
    // stored per segment would raise the count.
    EXPECT_EQ(d.positions.size(), size_t((rings - 1) * segments + 2));
    EXPECT_EQ(d.indices.size(), m.triangles.size() * 3);
    for (size_t i = 0; i < d.positions.size(); ++i) {
        const Vec3& p = d.positions[i];
        const Vec3 radial{p.x / 20, p.y / 20, p.z / 20};
        // Neighbouring faces turn by about 10 degrees or less, below the crease angle, so the
        // normals are averaged. They may lean up to 3 degrees from the radius because the facets
        // are flat.
        EXPECT_GT(dot3(radial, d.normals[i]), std::cos(3.0 * kPi / 180)) << "vertex " << i;
    }
}

// The two triangles have six corners in all. Welding both ends of the shared edge leaves 4
// vertices; splitting the edge keeps all 6.
TEST(BuildDisplayMesh, FoldsWeldBelowTheCreaseAngleOnly)
{
    struct Case {
        const char* name;
        double foldDeg;
        size_t vertices;
    } cases[] = {
        {"a 20 degree fold shares the two edge vertices", 20, 4},
        {"a 40 degree fold splits the edge", 40, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DisplayMesh d = buildDisplayMesh(fold(c.foldDeg), 30);
        EXPECT_EQ(d.positions.size(), c.vertices);
        EXPECT_EQ(d.indices.size(), 6u);
        if (c.vertices == 4) {
            // The shared corner's normal lies halfway between the faces.
            const Vec3& n = d.normals[d.indices[0]];
            // The face normals stand at 0 and 20 degrees from +Z, so their average stands at 10.
            // The minus sign is there because the folded face leans its normal towards -X.
            EXPECT_NEAR(std::atan2(-n.x, n.z) * 180 / kPi, 10.0, 1e-9);
        }
    }
}

TEST(BuildDisplayMesh, WeldGridIsKeyedNotDistanceBased)
{
    struct Case {
        const char* name;
        double first, second;  // x of the two nearly equal corners
        size_t vertices;
    } cases[] = {
        {"0 and 0.00004 mm round to one key and weld", 0.0, 0.4e-4, 4},
        {"0.00004 and 0.00006 mm round to two keys and stay apart", 0.4e-4, 0.6e-4, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh m;
        // Both triangles share the corner (10, 10, 0) exactly, so five vertices are the most that
        // can remain. The nearly equal corners come first in each triangle, at indices 0 and 3.
        m.triangles.push_back(tri({c.first, 0, 0}, {10, 0, 0}, {10, 10, 0}));
        m.triangles.push_back(tri({c.second, 0, 0}, {10, 10, 0}, {0, 10, 0}));
        const DisplayMesh d = buildDisplayMesh(m, 30);
        EXPECT_EQ(d.positions.size(), c.vertices);
        EXPECT_EQ(d.positions[d.indices[0]].x, c.first) << "the first corner seen keeps its coordinates";
        EXPECT_EQ(d.indices[0] == d.indices[3], c.vertices == 4);
    }
}

TEST(BuildDisplayMesh, FarCornersStayApart)
{
    // A square of two triangles far out on X: its four corners stay four
    // vertices wherever it lies, also past the reach of a rounded weld key.
    struct Case {
        const char* name;
        double x;     // where the square starts
        // Near 1e15 neighbouring doubles are 0.125 apart, so a side of 1 is still exact there; at
        // 1e300 the side has to grow to 1e297 to be visible at all.
        double side;  // well above the spacing of doubles there
    } cases[] = {
        {"at the readers' coordinate bound", 1e9, 1},
        {"just past 9.2e14 mm, where rounding to the grid runs out", 1e15, 1},
        {"far out on the negative side", -1e15, 1},
        {"near the top of the double range", 1e300, 1e297},
        {"across the change between the two key forms", 4.611686018427387e14, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double x0 = c.x, x1 = c.x + c.side, s = c.side;
        Mesh m;
        m.triangles.push_back(tri({x0, 0, 0}, {x1, 0, 0}, {x1, s, 0}));
        m.triangles.push_back(tri({x0, 0, 0}, {x1, s, 0}, {x0, s, 0}));
        // In steps of 0.0001 mm, 1e15 mm is 1e19, more than a signed 64-bit integer holds, so far
        // corners need another kind of key or they would fall together. The row at 1e300 also has
        // sides whose plain cross product would be about 1e594, past a double, and its normals
        // must still be (0, 0, 1).
        const DisplayMesh d = buildDisplayMesh(m, 30);
        ASSERT_EQ(d.indices.size(), 6u);
        EXPECT_EQ(d.positions.size(), 4u);
        // The comparison is exact: welding may choose which corners to join, but it must not move
        // a position onto the grid.
        const std::set<double> xs = {d.positions[0].x, d.positions[1].x, d.positions[2].x, d.positions[3].x};
        EXPECT_EQ(xs, (std::set<double>{x0, x1}));
        for (const Vec3& n : d.normals)
            EXPECT_NEAR(n.z, 1.0, 1e-12);
    }
}

TEST(BuildDisplayMesh, NothingNotFiniteIsDrawn)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        MeshTriangle bad;  // drawn beside a good triangle
        // The count includes the good triangle beside the bad one: 1 means the bad one was
        // dropped, 2 that it was kept. A corner that is not finite cannot be drawn, whereas a bad
        // stored normal can be replaced from the winding.
        size_t triangles;
    } cases[] = {
        {"a corner not a number, though its stored normal is a unit vector",
         {{0, 0, 0}, {1, 0, 0}, {std::nan(""), 1, 0}, {0, 0, 1}}, 1},
        {"an infinite corner", {{0, 0, 0}, {inf, 0, 0}, {0, 1, 0}, {}}, 1},
        {"a stored normal that is infinite is computed afresh", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {inf, 0, 0}}, 2},
        {"a stored normal not a number is computed afresh", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {std::nan(""), 0, 0}}, 2},
        {"edges whose cross product overflows", {{0, 0, 0}, {5e307, 0, 0}, {0, 5e307, 0}, {}}, 2},
    };
    // The last row has finite corners, but 5e307 times 5e307 overflows. The edges must be scaled
    // down before they are multiplied, or the normal would not have length 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh m;
        m.triangles.push_back(tri({0, 0, 5}, {1, 0, 5}, {0, 1, 5}));
        m.triangles.push_back(c.bad);
        const DisplayMesh d = buildDisplayMesh(m, 30);
        EXPECT_EQ(d.indices.size(), 3 * c.triangles);
        for (const Vec3& p : d.positions)
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
        for (const Vec3& n : d.normals)
            EXPECT_NEAR(len3(n), 1.0, 1e-12);
    }
}

TEST(BuildDisplayMesh, ModelJustInsideTheBoundStaysFiniteWhenOriented)
{
    // Corners on the readers' bound, oriented as the pages do, then drawn.
    const double r = kMaxCoordinateMm;
    Mesh m;
    // The last two corners are 0.001 mm apart, ten steps of the weld grid, while the other edges
    // span the whole range. The two triangles that use both corners are therefore extremely thin,
    // and they must neither be dropped nor lose a corner.
    const Vec3 p[4] = {{-r, -r, -r}, {r, -r, -r}, {r, r, r}, {r - 0.001, r, r}};
    for (const auto& f : {std::array<int, 3>{0, 1, 2}, {0, 2, 3}, {1, 3, 2}})
        m.triangles.push_back({p[f[0]], p[f[1]], p[f[2]], faceNormal(p[f[0]], p[f[1]], p[f[2]])});
    // Adding triangles straight to the vector leaves the mesh's box as it was, so the bounds are
    // brought up to date before the mesh is oriented. Afterwards the lowest point must lie at
    // exactly 0 in Z.
    m.updateBounds();
    orientMesh(m, "auto", true);
    EXPECT_EQ(m.min.z, 0.0);
    const DisplayMesh d = buildDisplayMesh(m, 30);
    EXPECT_EQ(d.indices.size(), 9u);
    for (const Vec3& q : d.positions)
        EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z));
    for (const Vec3& n : d.normals)
        EXPECT_NEAR(len3(n), 1.0, 1e-12);
    // The corner 0.001 mm from its neighbour is still its own vertex.
    std::set<std::tuple<double, double, double>> distinct;
    // A corner may be stored several times where faces meet at a sharp angle, so distinct
    // coordinates are counted and not vertices.
    for (const Vec3& q : d.positions)
        distinct.insert({q.x, q.y, q.z});
    EXPECT_EQ(distinct.size(), 4u);
}

TEST(BuildDisplayMesh, DegenerateTriangleIsDroppedWithoutDisturbingNeighbours)
{
    // The sliver goes between the two good triangles, so skipping it must not shift the indices of
    // the one after it. Its middle corner (0, 0.5, 0) belongs to no other triangle and must not
    // appear, which leaves the 6 vertices of a split fold.
    Mesh m = fold(40);
    // A sliver with all three corners on one line, sharing the edge's corners.
    m.triangles.insert(m.triangles.begin() + 1, tri({0, 0, 0}, {0, 0.5, 0}, {0, 1, 0}));
    const DisplayMesh d = buildDisplayMesh(m, 30);
    EXPECT_EQ(d.indices.size(), 6u);
    EXPECT_EQ(d.positions.size(), 6u);
    for (const Vec3& n : d.normals)
        EXPECT_NEAR(len3(n), 1.0, 1e-12);
}

TEST(BuildDisplayMesh, StoredNormalIsUsedWhenItIsAUnitVector)
{
    Mesh m;
    // Wound clockwise seen from +Z but stored as facing +Z: the file's normal wins.
    m.triangles.push_back(MeshTriangle{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}});
    const DisplayMesh d = buildDisplayMesh(m, 30);
    ASSERT_EQ(d.normals.size(), 3u);
    EXPECT_EQ(d.normals[0].z, 1.0);
    // The corner order stays as given even though it disagrees with the normal: the winding of
    // these corners points to -Z. Code that needs the facing side must take it from the normal
    // here, not from the order of the indices.
    EXPECT_EQ(d.indices, (std::vector<std::uint32_t>{0, 1, 2}));
}

namespace {

std::vector<Vec2> square(double s, bool ccw)
{
    // Reversing the list turns the outline clockwise but also makes it start at another corner, so
    // neither may matter to the result.
    std::vector<Vec2> p = {{0, 0}, {s, 0}, {s, s}, {0, s}};
    if (!ccw)
        std::reverse(p.begin(), p.end());
    return p;
}

// The first point is not repeated at the end; the loop closes by itself. Clockwise gives the same
// points in reverse order, starting from the same one.
std::vector<Vec2> circle(double cx, double cy, double r, int n, bool ccw)
{
    std::vector<Vec2> p;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * kPi * i / n * (ccw ? 1 : -1);
        p.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return p;
}

// High stands for the cap at the larger X and Low for the one at the smaller X.
struct PrismParts {
    size_t wallTriangles = 0;
    double capAreaHigh = 0, capAreaLow = 0;
    size_t capTrianglesHigh = 0, capTrianglesLow = 0;
};

// Sorts the triangles by their normal and checks that each faces the side its
// normal points to.
PrismParts inspect(const DisplayMesh& m, double x0, double x1)
{
    PrismParts parts;
    for (size_t t = 0; t < m.indices.size() / 3; ++t) {
        const Vec3& n = m.normals[m.indices[t * 3]];
        const Vec3 g = triangleNormal(m, t);
        EXPECT_GT(dot3(g, n), 0.0) << "triangle " << t << " faces away from its normal";
        // Cap normals lie along X and wall normals have no X part, so 0.5 separates them clearly.
        // The first corner's normal is enough to decide for the whole triangle.
        if (n.x > 0.5) {
            ++parts.capTrianglesHigh;
            parts.capAreaHigh += len3(g) / 2;
            EXPECT_EQ(m.positions[m.indices[t * 3]].x, x1);
        } else if (n.x < -0.5) {
            ++parts.capTrianglesLow;
            parts.capAreaLow += len3(g) / 2;
            EXPECT_EQ(m.positions[m.indices[t * 3]].x, x0);
        } else {
            ++parts.wallTriangles;
        }
    }
    return parts;
}

}  // namespace

TEST(BuildSectionPrism, SquareSectionMakesABoxWithSharpCornersAndTwoCaps)
{
    for (bool ccw : {true, false}) {
        SCOPED_TRACE(ccw ? "counter-clockwise square" : "clockwise square");
        // The ends are passed as 100 and then 0, and the result must be the same box from 0 to 100
        // with its faces outward, so the order of the two ends does not matter.
        const DisplayMesh m = buildSectionPrism({square(10, ccw)}, 100, 0, 30);
        // Each of the 4 edges has 4 wall vertices of its own, which keeps the corners sharp: 16.
        // The caps add 2 triangles of 3 unshared corners at each of the 2 ends: 12.
        ASSERT_EQ(m.positions.size(), 16u + 12u);
        ASSERT_EQ(m.normals.size(), m.positions.size());
        std::set<std::tuple<double, double, double>> wallNormals;
        // Wall vertices come before the cap vertices in the list, and the tests of round and ring
        // sections rely on the same layout.
        for (size_t i = 0; i < 16; ++i)
            wallNormals.insert({m.normals[i].x, m.normals[i].y, m.normals[i].z});
        EXPECT_EQ(wallNormals, (std::set<std::tuple<double, double, double>>{
                                   {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}));
        const PrismParts parts = inspect(m, 0, 100);
        EXPECT_EQ(parts.wallTriangles, 8u);
        EXPECT_EQ(parts.capTrianglesHigh, 2u);
        EXPECT_EQ(parts.capTrianglesLow, 2u);
        EXPECT_NEAR(parts.capAreaHigh, 100.0, 1e-9);
        EXPECT_NEAR(parts.capAreaLow, 100.0, 1e-9);
        for (const Vec3& p : m.positions) {
            EXPECT_GE(p.x, 0.0);
            EXPECT_LE(p.x, 100.0);
        }
    }
}

TEST(BuildSectionPrism, RoundSectionHasSmoothWallNormals)
{
    // 72 points turn the outline by 5 degrees at each one, below the crease angle of 30, so
    // neighbouring walls share an averaged normal.
    const DisplayMesh m = buildSectionPrism({circle(0, 0, 25, 72, true)}, 0, 50, 30);
    ASSERT_GE(m.positions.size(), 72u * 4);
    for (size_t i = 0; i < 72u * 4; ++i) {
        const Vec3& p = m.positions[i];
        const Vec3& n = m.normals[i];
        // Averaged at every point: exactly radial, outward.
        EXPECT_NEAR(n.y, p.y / 25, 1e-9);
        EXPECT_NEAR(n.z, p.z / 25, 1e-9);
    }
    const PrismParts parts = inspect(m, 0, 50);
    EXPECT_EQ(parts.wallTriangles, 144u);
    // The cap fills the polygon with 72 corners, not the true circle: about 1961.0 instead of
    // 1963.5, so the expected area comes from the same points.
    EXPECT_NEAR(parts.capAreaHigh, std::fabs(signedArea(circle(0, 0, 25, 72, true))), 1e-9);
}

TEST(BuildSectionPrism, RingSectionHasInwardInnerWallsAndAnnularCaps)
{
    for (bool innerCcw : {true, false}) {
        SCOPED_TRACE(innerCcw ? "inner circle counter-clockwise" : "inner circle clockwise");
        const auto outer = circle(0, 0, 30, 72, true);
        const auto inner = circle(0, 0, 25, 72, innerCcw);
        // The inner loop is listed first and tried in both directions. Which loop is the hole must
        // follow from where the loops lie, not from their order or winding.
        const DisplayMesh m = buildSectionPrism({inner, outer}, 0, 20, 30);
        for (size_t i = 0; i < 2u * 72 * 4; ++i) {
            const Vec3& p = m.positions[i];
            const double r = std::hypot(p.y, p.z);
            const double radial = (m.normals[i].y * p.y + m.normals[i].z * p.z) / r;
            // The radii are 25 and 30, so 27.5 tells the two walls apart.
            const double expected = r > 27.5 ? 1.0 : -1.0;  // outer wall out, inner wall to the axis
            EXPECT_NEAR(radial, expected, 1e-9) << "wall vertex " << i;
        }
        const PrismParts parts = inspect(m, 0, 20);
        const double annulus = std::fabs(signedArea(outer)) - std::fabs(signedArea(inner));
        EXPECT_NEAR(parts.capAreaHigh, annulus, 1e-6);
        EXPECT_NEAR(parts.capAreaLow, annulus, 1e-6);
    }
}

TEST(BuildSectionPrism, LoopsAreCleanedBeforeUse)
{
    // The closing point (0, 1e-10) is so near to the first that it counts as a repeat; kept, it
    // would add a fifth edge with no usable direction. Four edges with 4 vertices each give the
    // 16. A loop with fewer than three distinct points encloses nothing and yields no walls and no
    // caps.
    struct Case {
        const char* name;
        std::vector<std::vector<Vec2>> polygons;
        size_t wallVertices;
    } cases[] = {
        {"a repeated first point adds no zero-length edge", {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 1e-10}}}, 16},
        {"duplicate points in a row count once", {{{0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}}}, 16},
        {"a loop of two distinct points is ignored", {{{0, 0}, {10, 0}, {10, 0}}}, 0},
        {"no loops at all", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DisplayMesh m = buildSectionPrism(c.polygons, 0, 10, 30);
        size_t walls = 0;
        for (const Vec3& n : m.normals)
            walls += std::fabs(n.x) < 0.5;
        EXPECT_EQ(walls, c.wallVertices);
        if (c.wallVertices == 0) {
            EXPECT_TRUE(m.positions.empty());
        }
    }
}

TEST(TriangulateSection, ConstrainedFirstThenDelaunayInsideThenNothing)
{
    // The L is a 30 by 10 foot with a 10 by 20 upright on it: 300 + 200 = 500. The square with a
    // hole gives 900 - 100 = 800.
    const std::vector<Vec2> lShape = {{0, 0}, {30, 0}, {30, 10}, {10, 10}, {10, 30}, {0, 30}};
    struct Case {
        const char* name;
        std::vector<std::vector<Vec2>> loops;
        CapMethod method;
        double area;  // < 0: not checked
    } cases[] = {
        {"a concave outline keeps to its edges", {lShape}, CapMethod::Constrained, 500},
        {"a square with a square hole", {square(30, true), {{10, 20}, {20, 20}, {20, 10}, {10, 10}}},
         CapMethod::Constrained, 800},
        {"a second loop outside the outer one falls back to Delaunay",
         {square(30, true), {{40, 0}, {40, 5}, {45, 5}, {45, 0}}}, CapMethod::DelaunayInside, -1},
        {"a loop of collinear points has nothing to fill", {{{0, 0}, {1, 0}, {2, 0}}}, CapMethod::None, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SectionCaps caps = triangulateSection(c.loops);
        EXPECT_EQ(caps.method, c.method);
        double area = 0;
        for (const auto& t : caps.triangles) {
            area += 0.5 * std::fabs(cross(t[1] - t[0], t[2] - t[0]));
            // Every kept triangle lies in the region (inside an odd number of loops).
            const Vec2 mid{(t[0].x + t[1].x + t[2].x) / 3, (t[0].y + t[1].y + t[2].y) / 3};
            int inside = 0;
            for (const auto& loop : c.loops)
                inside += pointInContour(mid, Contour{loop, true});
            EXPECT_EQ(inside % 2, 1);
        }
        if (c.area >= 0) {
            EXPECT_NEAR(area, c.area, 1e-9);
        }
    }
}

TEST(TriangulateSection, DelaunayFallbackDropsTrianglesOutsideTheRegion)
{
    // The notch of the L is spanned by the plain Delaunay triangulation of its
    // corners; the fallback keeps only what lies inside.
    const std::vector<Vec2> lShape = {{0, 0}, {30, 0}, {30, 10}, {10, 10}, {10, 30}, {0, 30}};
    // The fallback is called directly, because triangulateSection handles this outline with the
    // constrained method and would not reach it. A plain triangulation also covers the notch with
    // the triangle (30, 10), (10, 30), (10, 10) of area 200, whose centre lies outside the L.
    const SectionCaps caps = delaunayInsideSection({lShape});
    EXPECT_EQ(caps.method, CapMethod::DelaunayInside);
    double area = 0;
    for (const auto& t : caps.triangles) {
        area += 0.5 * std::fabs(cross(t[1] - t[0], t[2] - t[0]));
        const Vec2 mid{(t[0].x + t[1].x + t[2].x) / 3, (t[0].y + t[1].y + t[2].y) / 3};
        EXPECT_TRUE(pointInContour(mid, Contour{lShape, true}));
    }
    // The area is bounded, not matched to 500: the plain triangulation does not have to follow the
    // outline's edges, and each triangle is kept or dropped as a whole.
    EXPECT_LE(area, 500 + 1e-9);
    EXPECT_GT(area, 0.0);
}
