/*
 * Checks the plane geometry helpers with small shapes whose answers can be worked out by hand:
 * areas, containment, segment crossings, normals, distances, boxes and edge walks. Most tests are
 * tables of named cases run through one loop, with SCOPED_TRACE putting the case name into a
 * failure. The cases concentrate on boundaries: empty and one-point input, closing edges, touching
 * within a tolerance, and values that are not finite. Some helpers are also checked through
 * others, as when edge normals are tested by asking whether a point moved along them has left the
 * ring.
 */
#include "engine/core/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace quenmo;

namespace {

// The first point is not repeated at the end; the edge from the last point back to the first is
// implied. Both squares cover the same area and differ in direction alone, which is what the sign
// and winding cases rely on.
const std::vector<Vec2> kSquareCcw{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
const std::vector<Vec2> kSquareCw{{0, 0}, {0, 1}, {1, 1}, {1, 0}};

}  // namespace

TEST(Geometry, SignedArea)
{
    struct Case {
        const char* name;
        std::vector<Vec2> points;
        double area;
    };
    // Counter-clockwise gives a positive area. The triangle has legs 4 and 3, so its area is 6,
    // and its distance from the origin shows that the large cross products of the single edges
    // cancel: (-40 + 82 - 30) / 2 = 6.
    const Case cases[] = {
        {"unit square counter-clockwise", kSquareCcw, 1.0},
        {"unit square clockwise", kSquareCw, -1.0},
        {"empty list", {}, 0.0},
        {"single point", {{3, 4}}, 0.0},
        {"two points enclose nothing", {{0, 0}, {5, 5}}, 0.0},
        {"triangle away from the origin", {{10, 10}, {14, 10}, {10, 13}}, 6.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(signedArea(c.points), c.area);
    }
}

TEST(Geometry, PointInContour)
{
    // A ring that runs twice round the same square, counter-clockwise.
    std::vector<Vec2> twice = kSquareCcw;
    // Eight points that pass round the square twice. A ray from the centre crosses the boundary an
    // even number of times, so a test by odd and even crossings would call the centre outside; the
    // expected answer is inside.
    twice.insert(twice.end(), kSquareCcw.begin(), kSquareCcw.end());
    // An L shape: the notch at the upper right is outside.
    const std::vector<Vec2> ell{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    struct Case {
        const char* name;
        Contour contour;
        Vec2 p;
        bool inside;
    };
    // The cases level with a vertex put the point at y = 1, the height of the L's corners (2, 1)
    // and (1, 1). A horizontal ray then runs through shared end points and along an edge, where
    // careless counting takes a corner twice or misses it.
    const Case cases[] = {
        {"centre of counter-clockwise square", {kSquareCcw, true}, {0.5, 0.5}, true},
        {"centre of clockwise square", {kSquareCw, true}, {0.5, 0.5}, true},
        {"outside to the right", {kSquareCcw, true}, {1.5, 0.5}, false},
        {"outside above", {kSquareCcw, true}, {0.5, 1.5}, false},
        {"open flag is not consulted", {kSquareCcw, false}, {0.5, 0.5}, true},
        {"two points are never a ring", {{{0, 0}, {1, 1}}, true}, {0.5, 0.5}, false},
        {"wound twice counts as inside", {twice, true}, {0.5, 0.5}, true},
        {"notch of an L is outside", {ell, true}, {1.5, 1.5}, false},
        {"leg of an L is inside", {ell, true}, {0.5, 1.5}, true},
        {"level with a vertex, inside", {ell, true}, {0.5, 1.0}, true},
        {"level with a vertex, outside", {ell, true}, {2.5, 1.0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pointInContour(c.p, c.contour), c.inside);
    }
}

TEST(Geometry, SegmentsIntersect)
{
    struct Case {
        const char* name;
        Vec2 a, b, c, d;
        bool meet;
    };
    // Touching counts as meeting, with a small tolerance: collinear ends 5e-10 apart still meet,
    // while a gap of 2e-9 is a miss. The T junctions put an end point of one segment in the middle
    // of the other, which a test for proper crossings alone would not report.
    const Case cases[] = {
        {"proper crossing", {0, 0}, {2, 2}, {0, 2}, {2, 0}, true},
        {"shared end point only", {0, 0}, {1, 0}, {1, 0}, {1, 1}, true},
        {"T junction", {0, 0}, {2, 0}, {1, 0}, {1, 1}, true},
        {"T junction, stem first", {1, 0}, {1, 1}, {0, 0}, {2, 0}, true},
        {"collinear overlap", {0, 0}, {2, 0}, {1, 0}, {3, 0}, true},
        {"collinear, one inside the other", {0, 0}, {3, 0}, {1, 0}, {2, 0}, true},
        {"collinear disjoint", {0, 0}, {1, 0}, {1 + 2e-9, 0}, {2, 0}, false},
        {"collinear ends 5e-10 apart", {0, 0}, {1, 0}, {1 + 5e-10, 0}, {2, 0}, true},
        {"parallel apart", {0, 0}, {1, 0}, {0, 1}, {1, 1}, false},
        {"would cross if extended", {0, 0}, {1, 0}, {2, -1}, {2, 1}, false},
        {"near miss past an end", {0, 0}, {1, 1}, {1.1, 0}, {1.1, 0.5}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(segmentsIntersect(c.a, c.b, c.c, c.d), c.meet);
        EXPECT_EQ(segmentsIntersect(c.c, c.d, c.a, c.b), c.meet) << "argument order must not matter";
    }
}

TEST(Geometry, SegmentNormalAndNormalized)
{
    struct Case {
        const char* name;
        Vec2 a, b, normal;
    };
    // The normal lies to the right of the direction of travel. For (3, 4) the length is 5, and the
    // direction (0.8... scaled by a fifth, turned clockwise, gives (4/5, -3/5). A zero-length
    // segment has no direction and yields the zero vector instead of a division by zero.
    const Case cases[] = {
        {"zero length", {1, 1}, {1, 1}, {0, 0}},
        {"along +x points down", {0, 0}, {1, 0}, {0, -1}},
        {"along +y points right", {0, 0}, {0, 5}, {1, 0}},
        {"diagonal is unit length", {0, 0}, {3, 4}, {0.8, -0.6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vec2 n = segmentNormal(c.a, c.b);
        EXPECT_DOUBLE_EQ(n.x, c.normal.x);
        EXPECT_DOUBLE_EQ(n.y, c.normal.y);
    }

    // Each edge normal of a counter-clockwise ring points out of it.
    for (std::size_t i = 0; i < kSquareCcw.size(); ++i) {
        // The remainder brings the closing edge in: for i = 3 the second point is point 0 again.
        const Vec2& a = kSquareCcw[i];
        const Vec2& b = kSquareCcw[(i + 1) % kSquareCcw.size()];
        // Steps 0.1 from the middle of the edge along its normal. For the bottom edge this gives
        // (0.5, -0.1), outside; a normal of the wrong sign would give (0.5, 0.1), inside the
        // square, and fail.
        const Vec2 probe = (a + b) * 0.5 + segmentNormal(a, b) * 0.1;
        EXPECT_FALSE(pointInContour(probe, {kSquareCcw, true})) << "edge " << i;
    }

    EXPECT_DOUBLE_EQ(length({3, 4}), 5.0);
    // The second argument is the length below which a vector counts as having no direction. (3, 4)
    // is scaled by 1/5, while the vector of length 1e-13 further down comes back as exact zeros.
    const Vec2 u = normalized({3, 4}, 1e-12);
    EXPECT_DOUBLE_EQ(u.x, 0.6);
    EXPECT_DOUBLE_EQ(u.y, 0.8);
    const Vec2 z = normalized({1e-13, 0}, 1e-12);
    EXPECT_EQ(z.x, 0.0);
    EXPECT_EQ(z.y, 0.0);
}

TEST(Geometry, DistanceToRing)
{
    struct Case {
        const char* name;
        std::vector<Vec2> ring;
        Vec2 p;
        double distance;
    };
    // The distance is unsigned, so a point inside gets the gap to the nearest edge. The point
    // (-0.25, 0.5) faces the closing edge from (0, 1) to (0, 0) and is 0.25 away; without that
    // edge the nearest points would be the corners, about 0.56 away. An empty ring answers 1e30,
    // which loses any comparison for the least ordinary distance.
    const Case cases[] = {
        {"empty list", {}, {1, 1}, 1e30},
        {"one point", {{1, 1}}, {4, 5}, 5.0},
        {"inside near an edge", kSquareCcw, {0.5, 0.9}, 0.1},
        {"closing edge counts", kSquareCcw, {-0.25, 0.5}, 0.25},
        {"beyond a corner", kSquareCcw, {4, 5}, 5.0},
        {"on an edge", kSquareCcw, {1, 0.3}, 0.0},
        {"edge shorter than 1e-6 is its first point", {{0, 0}, {1e-7, 0}}, {0, 2}, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(distanceToRing(c.p, c.ring), c.distance, 1e-12);
    }
}

TEST(Geometry, DistanceToContoursAndCrossing)
{
    // The open and closed paths share the same points, so any difference in their results comes
    // from the diagonal that closes the second one.
    const Contour openPath{{{0, 0}, {10, 0}, {10, 10}}, false};
    const Contour closedPath{{{0, 0}, {10, 0}, {10, 10}}, true};
    const Contour single{{{5, 5}}, true};
    const Contour twoPointOpen{{{0, 0}, {4, 0}}, false};
    struct Case {
        const char* name;
        std::vector<Contour> contours;
        Vec2 p;
        double distance;
    };
    // Unlike distanceToRing, a contour of one point is skipped here, not measured. For (4, 6) the
    // two sides of the open path are both 6 away, while the diagonal y = x of the closed path is
    // |4 - 6| / sqrt(2) = sqrt(2) away.
    const Case cases[] = {
        {"no contours", {}, {0, 0}, 1e30},
        {"one-point contour is ignored", {single}, {5, 5}, 1e30},
        {"one-point contour beside a real one", {single, twoPointOpen}, {5, 5}, std::sqrt(26.0)},
        {"open two-point contour is its one segment", {twoPointOpen}, {2, -3}, 3.0},
        {"open contour has no closing edge", {openPath}, {4, 6}, 6.0},
        {"closed contour has its closing edge", {closedPath}, {4, 6}, std::sqrt(2.0)},
        {"least over all contours", {openPath, twoPointOpen}, {2, 1}, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(distanceToContours(c.p, c.contours), c.distance, 1e-12);
    }

    struct Cross {
        const char* name;
        std::vector<Contour> contours;
        Vec2 a, b;
        bool crosses;
    };
    // The segment from (4, 6) to (6, 4) meets the diagonal at (5, 5), so it crosses the closed
    // path and misses the open one. Touching a vertex counts as crossing, as it does for
    // segmentsIntersect.
    const Cross crosses[] = {
        {"across an edge", {openPath}, {5, -1}, {5, 1}, true},
        {"across the missing closing edge", {openPath}, {4, 6}, {6, 4}, false},
        {"across the closing edge", {closedPath}, {4, 6}, {6, 4}, true},
        {"touching a vertex", {openPath}, {10, 10}, {12, 12}, true},
        {"one-point contour on the segment", {single}, {0, 5}, {10, 5}, false},
        {"clear of everything", {openPath, twoPointOpen}, {20, 20}, {30, 30}, false},
    };
    for (const Cross& c : crosses) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(segmentCrossesContours(c.contours, c.a, c.b), c.crosses);
    }
}

TEST(Geometry, PointBounds)
{
    // With no points the corners are plain zeros, which look like a real box at the origin; valid
    // is what tells the two apart.
    const Bounds2 none = pointBounds({});
    EXPECT_FALSE(none.valid);
    EXPECT_EQ(none.min.x, 0.0);
    EXPECT_EQ(none.min.y, 0.0);
    EXPECT_EQ(none.max.x, 0.0);
    EXPECT_EQ(none.max.y, 0.0);

    // All negative: the first point must seed the box, not (0, 0).
    const Bounds2 b = pointBounds({{-3, -7}, {-5, -2}, {-4, -9}});
    EXPECT_TRUE(b.valid);
    EXPECT_EQ(b.min.x, -5.0);
    EXPECT_EQ(b.min.y, -9.0);
    EXPECT_EQ(b.max.x, -3.0);
    EXPECT_EQ(b.max.y, -2.0);

    const Bounds2 one = pointBounds({{2, 3}});
    EXPECT_TRUE(one.valid);
    EXPECT_EQ(one.min.x, 2.0);
    EXPECT_EQ(one.max.y, 3.0);
}

TEST(Geometry, ContourBoundsSpanEveryContourAndSkipPointsThatAreNotFinite)
{
    EXPECT_FALSE(contourBounds({}).valid);
    EXPECT_FALSE(contourBounds({Contour{{}, true}}).valid);

    const double inf = std::numeric_limits<double>::infinity();
    // The box has to draw on both contours: the left and top sides come from the second, the right
    // and bottom from the first. The point with the infinite x is passed over; taken in, it would
    // push the right side to infinity.
    const std::vector<Contour> drawing = {
        Contour{{{120, -40}, {150, -40}, {150, -10}}, true},
        Contour{{{100, 5}, {inf, 0}, {130, 20}}, false},
    };
    const Bounds2 b = contourBounds(drawing);
    EXPECT_TRUE(b.valid);
    EXPECT_EQ(b.min.x, 100.0);
    EXPECT_EQ(b.min.y, -40.0);
    EXPECT_EQ(b.max.x, 150.0);
    EXPECT_EQ(b.max.y, 20.0);
}

TEST(Geometry, BoxContainsAndIntersects)
{
    const Bounds2 box{{0, 0}, {10, 5}, true};
    struct Case {
        const char* name;
        Vec2 p;
        double pad;
        bool inside;
    };
    // The box is closed, so its border belongs to it, and the pad widens it on the test's behalf:
    // 10.001 lies within 10 + 0.01. A NaN coordinate is refused even with a generous pad.
    const Case points[] = {
        {"a corner is inside", {10, 5}, 0.0, true},
        {"just past an edge is outside", {10.001, 2}, 0.0, false},
        {"the pad takes it in", {10.001, 2}, 0.01, true},
        {"a point not a number is outside", {std::nan(""), 2}, 1.0, false},
    };
    for (const Case& c : points) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(contains(box, c.p, c.pad), c.inside);
    }
    struct Pair {
        const char* name;
        Bounds2 other;
        bool meets;
    };
    // These boxes leave valid at its default, and intersects is still expected to answer from
    // their corners. Boxes have to overlap in both x and y to meet, hence one case that fails in
    // each axis alone. The loop asks in both orders.
    const Pair pairs[] = {
        {"touching along an edge", {{10, 1}, {12, 2}}, true},
        {"one inside the other", {{1, 1}, {2, 2}}, true},
        {"apart in y only", {{1, 6}, {2, 7}}, false},
        {"apart in x only", {{-3, 1}, {-1, 2}}, false},
    };
    for (const Pair& c : pairs) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(intersects(box, c.other), c.meets);
        EXPECT_EQ(intersects(c.other, box), c.meets);
    }
    const Bounds2 wide = widened(box, 1.0);
    EXPECT_TRUE(wide.valid);
    EXPECT_DOUBLE_EQ(wide.min.x, -1.0);
    EXPECT_DOUBLE_EQ(wide.max.y, 6.0);
    // A default box counts as not finite, so isFinite also screens out a box that was never
    // filled. allFinite accepts an empty list, as there is no point in it to object to.
    EXPECT_FALSE(isFinite(Bounds2{}));
    EXPECT_FALSE(isFinite(Bounds2{{0, 0}, {std::numeric_limits<double>::infinity(), 1}, true}));
    EXPECT_TRUE(allFinite({}));
    EXPECT_FALSE(allFinite({{0, 0}, {1, std::nan("")}}));
}

TEST(Geometry, ForEachEdgeVisitsClosedOpenAndShortContours)
{
    struct Case {
        const char* name;
        Contour contour;
        std::vector<size_t> firstPoints;  // of the edges visited, in order
    };
    const Case cases[] = {
        {"closed square: four edges, the last back to point 0", {kSquareCcw, true}, {0, 1, 2, 3}},
        {"open polyline: no closing edge", {kSquareCcw, false}, {0, 1, 2}},
        {"one point: no edge", {{{1, 1}}, true}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<size_t> seen;
        // This visitor returns nothing, whereas the one at the end of the test returns a bool, so
        // forEachEdge has to accept both kinds. One without a result cannot stop the walk, and the
        // call then returns false.
        const bool stopped = forEachEdge(c.contour, [&](size_t i, const Vec2& a, const Vec2& b) {
            seen.push_back(i);
            const size_t n = c.contour.points.size();
            EXPECT_DOUBLE_EQ(a.x, c.contour.points[i].x);
            // Wraps for the closing edge alone: with four points, edge 3 ends at point (3 + 1) % 4
            // = 0.
            EXPECT_DOUBLE_EQ(b.y, c.contour.points[(i + 1) % n].y);
        });
        EXPECT_FALSE(stopped);
        EXPECT_EQ(seen, c.firstPoints);
    }
    int visits = 0;
    // Edge 0 answers false and edge 1 answers true, so the walk ends after two visits and the call
    // returns true.
    EXPECT_TRUE(forEachEdge(Contour{kSquareCcw, true}, [&](size_t i, const Vec2&, const Vec2&) {
        ++visits;
        return i == 1;
    }));
    EXPECT_EQ(visits, 2) << "a visitor returning true stops the walk";
}
