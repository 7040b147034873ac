/*
 * Checks how fitArcs turns a polyline into straight and arc moves under a tolerance, with a list
 * of point indices that must be reached straight. Tests build points on a known circle, run the
 * fit, then pass points and moves to expectWellFormed, which walks both in step. The larger tests
 * add what that walk cannot see: the number of moves, their direction, centre and sweep. Small
 * inputs go through a table that lists the expected straight or arc flag of each move.
 */
#include "engine/cut2d/arc_fit.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace quenmo;

namespace {


// `count` points 5 degrees apart on a circle about (cx, cy), then the first point again.
std::vector<Vec2> circlePoints(double r, int count = 72, double cx = 0, double cy = 0, bool ccw = true)
{
    std::vector<Vec2> pts;
    for (int k = 0; k < count; ++k) {
        // The product runs left to right in double, so k / count is never an integer division.
        const double a = (ccw ? 1 : -1) * 2 * kPi * k / count;
        pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    // A copy, not a point computed at k = count, so that first and last compare equal bit for bit.
    pts.push_back(pts.front());
    return pts;
}

// Angle travelled from a to b about c in the given direction. atan2 jumps at 180 degrees, so the
// raw difference is shifted by whole turns until its sign fits: from 170 to -170 counter-clockwise
// gives -340, then 20. Equal directions count as a full turn, not zero.
double sweepDegrees(const Vec2& a, const Vec2& b, const Vec2& c, bool ccw)
{
    double d = std::atan2(b.y - c.y, b.x - c.x) - std::atan2(a.y - c.y, a.x - c.x);
    if (ccw)
        while (d <= 0)
            d += 2 * kPi;
    else
        while (d >= 0)
            d -= 2 * kPi;
    return std::fabs(d) * 180 / kPi;
}

// Every move ends on an input point in order, the last one on the last point,
// and every arc ends on its own circle.
void expectWellFormed(const std::vector<Vec2>& pts, const std::vector<ArcFitMove>& moves, double tol)
{
    ASSERT_FALSE(moves.empty());
    Vec2 previous = pts.front();
    size_t at = 0;
    for (const ArcFitMove& m : moves) {
        size_t next = at + 1;
        // Exact comparison: a move must end on an unchanged input point. The search starts past
        // the current index, so the closing point of a ring is not mistaken for its first.
        while (next < pts.size() && (pts[next].x != m.end.x || pts[next].y != m.end.y))
            ++next;
        // A failed ASSERT leaves just this helper; the calling test carries on.
        ASSERT_LT(next, pts.size()) << "a move ends off the input points";
        if (!m.isArc) {
            EXPECT_EQ(next, at + 1) << "a straight move skips points";
        } else {
            EXPECT_NEAR(length(m.end - m.centre), length(previous - m.centre), tol);
        }
        at = next;
        previous = m.end;
    }
    EXPECT_EQ(at, pts.size() - 1);
}

}  // namespace

TEST(ArcFit, CircleOfRadiusTenBecomesThreeArcs)
{
    const std::vector<Vec2> pts = circlePoints(10);
    const std::vector<ArcFitMove> moves = fitArcs(pts, 0.01, {});
    expectWellFormed(pts, moves, 0.01);
    // A 5 degree chord at radius 10 bows 10 * (1 - cos 2.5°) = 0.0095, just under the tolerance.
    ASSERT_EQ(moves.size(), 3u);
    Vec2 previous = pts.front();
    for (const ArcFitMove& m : moves) {
        EXPECT_TRUE(m.isArc);
        EXPECT_TRUE(m.ccw);
        EXPECT_NEAR(m.centre.x, 0, 1e-9);
        EXPECT_NEAR(m.centre.y, 0, 1e-9);
        EXPECT_LE(sweepDegrees(previous, m.end, m.centre, true), 170 + 1e-6);
        previous = m.end;
    }
    // 34 steps of 5 degrees, twice, then the remaining four.
    EXPECT_NEAR(moves[0].end.x, pts[34].x, 0);
    EXPECT_NEAR(moves[1].end.x, pts[68].x, 0);
}

TEST(ArcFit, CircleOfRadiusTwentyStaysStraight)
{
    // Its chord midpoints lie 0.019 mm inside the circle, beyond 0.01.
    const std::vector<Vec2> pts = circlePoints(20);
    const std::vector<ArcFitMove> moves = fitArcs(pts, 0.01, {});
    ASSERT_EQ(moves.size(), pts.size() - 1);
    for (const ArcFitMove& m : moves)
        EXPECT_FALSE(m.isArc);
}

TEST(ArcFit, ClockwiseOffCentreCircle)
{
    const std::vector<Vec2> pts = circlePoints(10, 72, 120.5, -33.25, false);
    const std::vector<ArcFitMove> moves = fitArcs(pts, 0.01, {});
    expectWellFormed(pts, moves, 0.01);
    ASSERT_EQ(moves.size(), 3u);
    for (const ArcFitMove& m : moves) {
        EXPECT_TRUE(m.isArc);
        EXPECT_FALSE(m.ccw);
        EXPECT_NEAR(m.centre.x, 120.5, 1e-6);
        EXPECT_NEAR(m.centre.y, -33.25, 1e-6);
    }
}

TEST(ArcFit, SmallCases)
{
    struct Case {
        const char* name;
        std::vector<Vec2> points;
        double tol;
        // Indices into points. An arc may start at a fixed point but not end on it or run through
        // it: with index 2 of five, moves 0-1 and 1-2 are straight and 2-3-4 is one arc.
        std::vector<int> fixed;
        std::vector<bool> arcs;  // isArc of each move, in order
    };
    std::vector<Vec2> five;  // co-circular, 10 degrees apart, radius 50
    for (int k = 0; k < 5; ++k)
        five.push_back({50 * std::cos(k * kPi / 18), 50 * std::sin(k * kPi / 18)});
    std::vector<Vec2> fine;  // radius 10, 5 degrees apart
    for (int k = 0; k < 5; ++k)
        fine.push_back({10 * std::cos(k * kPi / 36), 10 * std::sin(k * kPi / 36)});
    // Chords of `fine` bow 0.0095 and those of `five` 0.19, which puts them on either side of the
    // 0.01 tolerance; 0.5 admits both.
    const Case cases[] = {
        {"three collinear points give two lines", {{0, 0}, {1, 1}, {2, 2}}, 0.01, {}, {false, false}},
        {"two points give one line", {{0, 0}, {3, 4}}, 0.01, {}, {false}},
        {"one point gives nothing", {{1, 1}}, 0.01, {}, {}},
        {"no points give nothing", {}, 0.01, {}, {}},
        {"co-circular points without a fixed index make one arc", fine, 0.01, {}, {true}},
        {"a fixed index 2 keeps the first move straight", fine, 0.01, {2}, {false, false, true}},
        {"a fixed last point is reached straight", fine, 0.01, {4}, {true, false}},
        {"indices outside the list are ignored", fine, 0.01, {-1, 5, 99}, {true}},
        {"tolerance 0 gives only lines", fine, 0.0, {}, {false, false, false, false}},
        {"chords bowing beyond the tolerance stay straight", five, 0.01, {}, {false, false, false, false}},
        {"a wide tolerance takes the same chords", five, 0.5, {}, {true}},
        {"a step above 90 degrees stops the arc", {{10, 0}, {0, 10}, {-10, 0}, {0, -10}}, 20, {}, {false, false, false}},
        {"repeated points never join an arc", {{10, 0}, {10, 0}, {0, 10}}, 1, {}, {false, false}},
        {"non-finite points stay straight", {{0, 0}, {NAN, 1}, {2, 0}, {3, 1}}, 0.01, {}, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ArcFitMove> moves = fitArcs(c.points, c.tol, c.fixed);
        // Must stop the test on a mismatch, since the loop below indexes c.arcs by move.
        ASSERT_EQ(moves.size(), c.arcs.size());
        for (size_t k = 0; k < moves.size(); ++k) {
            EXPECT_EQ(moves[k].isArc, c.arcs[k]) << "move " << k;
            if (!moves[k].isArc) {
                EXPECT_EQ(moves[k].centre.x, 0);
                EXPECT_FALSE(moves[k].ccw);
            }
        }
        // NaN equals nothing, itself included, so a non-finite last point could not be compared.
        // Testing moves first also keeps back() off an empty point list.
        if (!moves.empty() && std::isfinite(c.points.back().x)) {
            EXPECT_EQ(moves.back().end.x, c.points.back().x);
            EXPECT_EQ(moves.back().end.y, c.points.back().y);
        }
    }
}

TEST(ArcFit, ClosedCutWithTheWritersFixedIndices)
{
    // Lead-in from the centre, a full circle, lead-out back to the start
    // vertex: the lead-in and the return to the start vertex stay straight.
    std::vector<Vec2> pts{{0, 0}};
    const std::vector<Vec2> ring = circlePoints(10);
    pts.insert(pts.end(), ring.begin(), ring.end());
    pts.push_back({0, 0});
    const int n = static_cast<int>(pts.size());
    // The ring's 73 points sit at indices 1 to 73 of 75, so n - 2 is its closing point.
    const std::vector<ArcFitMove> moves = fitArcs(pts, 0.01, {1, n - 2});
    expectWellFormed(pts, moves, 0.01);
    // One lead-in, at least one arc and two closing lines; this also keeps size() - 2 from
    // wrapping.
    ASSERT_GE(moves.size(), 4u);
    EXPECT_FALSE(moves.front().isArc);
    EXPECT_FALSE(moves[moves.size() - 2].isArc);
    EXPECT_FALSE(moves.back().isArc);
    for (size_t k = 1; k + 2 < moves.size(); ++k)
        EXPECT_TRUE(moves[k].isArc) << "move " << k;
}

TEST(ArcFit, EndRadiusEqualsStartRadiusOnNoisyCircles)
{
    // Points jittered within a third of the tolerance still fit, and every arc
    // ends within the tolerance of its start radius.
    for (const double r : {2.0, 5.0, 10.0, 40.0, 300.0}) {
        SCOPED_TRACE(r);
        // Steps whose chords bow 0.004 mm leave room for the jitter.
        const int count = static_cast<int>(std::ceil(kPi / std::acos(1 - 0.004 / r)));
        std::vector<Vec2> pts;
        for (int k = 0; k <= count; ++k) {
            const double a = 2 * kPi * k / count;
            // A sine of the index varies from point to point yet repeats on each run. Bow and
            // jitter together reach at most about 0.007 of the 0.01 allowed.
            const double jitter = 0.003 * std::sin(k * 1.7);
            pts.push_back({(r + jitter) * std::cos(a), (r + jitter) * std::sin(a)});
        }
        const std::vector<ArcFitMove> moves = fitArcs(pts, 0.01, {});
        expectWellFormed(pts, moves, 0.01);
        size_t arcs = 0;
        for (const ArcFitMove& m : moves)
            arcs += m.isArc;
        // Needed because expectWellFormed also accepts a result made of straight moves alone.
        EXPECT_GT(arcs, 0u);
    }
}
