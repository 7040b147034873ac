#include "engine/cut2d/offset.h"
#include "engine/cut2d/heal.h"
#include "engine/import/dxf.h"
#include "bench/part_sheet.h"
#include "engine/cut2d/detail/plan_path.h"
#include "engine/cut2d/planner.h"
#include "tests/plain_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

using namespace quenmo;

namespace {

Contour rect(double x0, double y0, double x1, double y1)
{
    return {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, true};
}

Contour reversedRect(double x0, double y0, double x1, double y1)
{
    return {{{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}}, true};
}

Contour circle(double cx, double cy, double r, int n = 64)
{
    Contour c;
    for (int k = 0; k < n; ++k) {
        const double a = 2 * quenmo::kPi * k / n;
        c.points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return c;
}

// The points of a closed cut that lie on its ring: after the lead-in point,
// up to and including the repeated start vertex.
std::vector<Vec2> ringOf(const CutPath& path)
{
    std::vector<Vec2> ring;
    for (size_t i = 1; i + 1 < path.points.size(); ++i) {
        if (i > 1 && path.points[i].x == path.points[1].x && path.points[i].y == path.points[1].y)
            break;
        ring.push_back(path.points[i]);
    }
    return ring;
}

Bounds2 ringBox(const CutPath& path) { return pointBounds(ringOf(path)); }

double polylineLength(const std::vector<Vec2>& p, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t k = from + 1; k <= to; ++k)
        sum += length(p[k] - p[k - 1]);
    return sum;
}

double perimeter(const std::vector<Vec2>& ring)
{
    double sum = 0.0;
    for (size_t k = 0; k < ring.size(); ++k)
        sum += length(ring[(k + 1) % ring.size()] - ring[k]);
    return sum;
}

bool samePoint(const Vec2& a, const Vec2& b, double tol = 1e-9) { return length(a - b) <= tol; }

CutJobOptions onLine()
{
    CutJobOptions o;
    o.side = CutSide::OnLine;
    return o;
}

}  // namespace

TEST(Planner, CutSideSetsTheOffset)
{
    struct Case {
        const char* name;
        CutSide side;
        double grow;  // how far the ring's box lies outside the drawn one
    };
    const Case cases[] = {
        {"outside grows by half the kerf", CutSide::Outside, 0.75},
        {"inside shrinks by half the kerf", CutSide::Inside, -0.75},
        {"on line keeps the drawn line", CutSide::OnLine, 0.0},
        {"an unknown side counts as on line", static_cast<CutSide>(7), 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CutJobOptions o;
        o.side = c.side;
        const CutPlan plan = planCuts({reversedRect(0, 0, 20, 10)}, o);
        ASSERT_EQ(plan.paths.size(), 1u);
        const Bounds2 b = ringBox(plan.paths[0]);
        EXPECT_NEAR(b.min.x, -c.grow, 1e-3);
        EXPECT_NEAR(b.max.y, 10 + c.grow, 1e-3);
        EXPECT_GT(signedArea(ringOf(plan.paths[0])), 0.0) << "rings are cut counter-clockwise";
    }
}

// On the line every lead candidate starts on the drawing, so the search finds
// nothing and the lead falls back to vertex 0 along the corner's bisector.
TEST(Planner, OnLineLeadStartsAtVertexZeroOnTheOutwardBisector)
{
    const CutPlan plan = planCuts({reversedRect(0, 0, 20, 10)}, onLine());
    ASSERT_EQ(plan.paths.size(), 1u);
    const auto& p = plan.paths[0].points;
    ASSERT_EQ(p.size(), 7u);
    // Made counter-clockwise by reversal: the drawn last point comes first.
    EXPECT_TRUE(samePoint(p[1], {20, 0}));
    const double s = 3.0 / std::sqrt(2.0);
    EXPECT_TRUE(samePoint(p[0], {20 + s, -s}));
    EXPECT_TRUE(samePoint(p[5], p[1]));
    EXPECT_TRUE(samePoint(p[6], p[0])) << "lead-out runs back along the lead-in";
    EXPECT_NEAR(plan.cutLength, 60.0, 1e-9);
}

TEST(Planner, SquarePartWithSquareHole)
{
    struct Case {
        const char* name;
        bool flipHoleSide;
        double holeGrow;
    };
    const Case cases[] = {
        {"holes flipped: the hole ring shrinks into the scrap", true, -0.75},
        {"holes not flipped: the hole ring grows like the outline", false, 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CutJobOptions o;
        o.flipHoleSide = c.flipHoleSide;
        const Contour outline = rect(0, 0, 50, 50);
        const Contour hole = rect(20, 20, 30, 30);
        const CutPlan plan = planCuts({outline, hole}, o);
        ASSERT_EQ(plan.paths.size(), 2u);
        const CutPath& first = plan.paths[0];
        const CutPath& second = plan.paths[1];
        const Bounds2 hb = ringBox(first);
        EXPECT_NEAR(hb.min.x, 20 - c.holeGrow, 1e-3) << "the hole is cut first";
        EXPECT_NEAR(hb.max.x, 30 + c.holeGrow, 1e-3);
        const Bounds2 ob = ringBox(second);
        EXPECT_NEAR(ob.min.x, -0.75, 1e-3);
        EXPECT_NEAR(ob.max.y, 50.75, 1e-3);
        EXPECT_GT(ringOf(second).size(), 4u) << "outside corners are round";
        if (c.flipHoleSide) {
            EXPECT_TRUE(pointInContour(first.points[0], hole)) << "the hole's lead starts in the hole";
        }
        EXPECT_FALSE(pointInContour(second.points[0], outline)) << "the outline's lead starts off the part";
        EXPECT_GE(distanceToContours(second.points[0], {outline}), 0.75 + 3 * 0.99);
    }
}

TEST(Planner, HoleNarrowerThanTheKerfIsNotCut)
{
    const CutPlan plan = planCuts({rect(0, 0, 50, 50), rect(20, 20, 21, 21)}, CutJobOptions{});
    ASSERT_EQ(plan.paths.size(), 1u);
    EXPECT_NEAR(ringBox(plan.paths[0]).min.x, -0.75, 1e-3);
}

TEST(Planner, OpenLineGetsLeadInAndLeadOutOnTheSameSide)
{
    struct Case {
        const char* name;
        CutSide side;
        double shift;  // the cut's distance right of the drawn line
    };
    const Case cases[] = {{"on line", CutSide::OnLine, 0.0}, {"outside", CutSide::Outside, 0.75}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CutJobOptions o;
        o.side = c.side;
        const CutPlan plan = planCuts({{{{0, 0}, {10, 0}}, false}}, o);
        ASSERT_EQ(plan.paths.size(), 1u);
        const auto& p = plan.paths[0].points;
        ASSERT_EQ(p.size(), 4u);
        // The right-hand side of a line drawn in +x is -y.
        EXPECT_TRUE(samePoint(p[1], {0, -c.shift}));
        EXPECT_TRUE(samePoint(p[2], {10, -c.shift}));
        EXPECT_TRUE(samePoint(p[0], {0, -c.shift - 3}));
        EXPECT_TRUE(samePoint(p[3], {10, -c.shift - 3}));
        EXPECT_NEAR(plan.cutLength, 10.0, 1e-9);
    }
}

// An open polyline is moved half a kerf to its right by a mitred copy: a
// square corner moves along its bisector by the mitre, a hairpin only by the
// capped amount instead of running far out.
TEST(Planner, OpenPolylineIsMitredToTheKerf)
{
    struct Case {
        const char* name;
        std::vector<Vec2> drawn;
        std::vector<Vec2> cut;
    };
    const Case cases[] = {
        {"square corner", {{0, 0}, {10, 0}, {10, 10}}, {{0, -0.75}, {10.75, -0.75}, {10.75, 10}}},
        {"hairpin", {{0, 0}, {10, 0}, {0, 2}}, {{0, -0.75}, {10.735435506768, -0.072822466159}, {0.147087101354, 2.735435506768}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CutPlan plan = planCuts({{c.drawn, false}}, CutJobOptions{});
        ASSERT_EQ(plan.paths.size(), 1u);
        const auto& p = plan.paths[0].points;
        ASSERT_EQ(p.size(), c.cut.size() + 2);
        for (size_t i = 0; i < c.cut.size(); ++i)
            EXPECT_TRUE(samePoint(p[i + 1], c.cut[i], 1e-9)) << "point " << i << " at " << p[i + 1].x << ", " << p[i + 1].y;
        EXPECT_NEAR(plan.cutLength, polylineLength(c.cut, 0, c.cut.size() - 1), 1e-9);
    }
}

TEST(Planner, OverburnRunsPastTheStartOnHolesAndSmallFeaturesOnly)
{
    CutJobOptions o;
    o.overburn = 5.0;
    const CutPlan plan = planCuts({rect(0, 0, 50, 50), rect(20, 20, 30, 30)}, o);
    ASSERT_EQ(plan.paths.size(), 2u);

    const auto& hole = plan.paths[0].points;
    const std::vector<Vec2> holeRing = ringOf(plan.paths[0]);
    const size_t n = holeRing.size();
    ASSERT_EQ(n, 4u);
    EXPECT_FALSE(samePoint(hole.back(), hole.front())) << "no lead-out after an overcut";
    EXPECT_NEAR(polylineLength(hole, n + 1, hole.size() - 1), 5.0, 1e-9);
    EXPECT_NEAR(distanceToRing(hole.back(), holeRing), 0.0, 1e-9) << "the overcut follows the ring";

    const auto& outline = plan.paths[1].points;
    EXPECT_TRUE(samePoint(outline.back(), outline.front())) << "an outline keeps its lead-out";
    EXPECT_NEAR(plan.cutLength, perimeter(holeRing) + 5.0 + perimeter(ringOf(plan.paths[1])), 1e-6);

    // A small outline is overcut like a hole.
    o.holeDia = 10.0;
    const CutPlan small = planCuts({rect(0, 0, 8, 8)}, o);
    ASSERT_EQ(small.paths.size(), 1u);
    const auto& p = small.paths[0].points;
    const size_t m = ringOf(small.paths[0]).size();
    EXPECT_FALSE(samePoint(p.back(), p.front())) << "no lead-out after an overcut";
    EXPECT_NEAR(polylineLength(p, m + 1, p.size() - 1), 5.0, 1e-9);
}

TEST(Planner, SmallFeaturesByTheLargerBoxSide)
{
    struct Case {
        const char* name;
        Contour contour;
        bool small;
    };
    const Case cases[] = {
        {"8 x 8 is below 10", rect(0, 0, 8, 8), true},
        {"10 x 4 is not below 10", rect(0, 0, 10, 4), false},
        {"an open line is never small", {{{0, 0}, {3, 0}}, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CutJobOptions o;
        o.holeDia = 10.0;
        o.holeFeed = 0.4;
        const CutPlan plan = planCuts({c.contour}, o);
        ASSERT_EQ(plan.paths.size(), 1u);
        EXPECT_EQ(plan.paths[0].smallFeature, c.small);
        EXPECT_DOUBLE_EQ(plan.paths[0].feedScale, c.small ? 0.4 : 1.0);
    }
}

TEST(Planner, CornerLoopsAtSharpOutsideCornersOnly)
{
    std::vector<Vec2> hexagon;
    for (int k = 0; k < 6; ++k)
        hexagon.push_back({10 * std::cos(k * quenmo::kPi / 3), 10 * std::sin(k * quenmo::kPi / 3)});
    struct Case {
        const char* name;
        Contour contour;
        CutSide side;
        double reach;  // furthest the cut may run past the drawing's box
        double atLeast;
    };
    const Case cases[] = {
        // A loop runs 2 x kerf straight on past the corner.
        // The ring may start inside a join, so a loop may start up to the
        // offset further on.
        {"90 degree corner gets a loop", rect(0, 0, 20, 20), CutSide::Outside, 3.75 + 1e-3, 3.0 - 1e-3},
        {"120 degree corner does not", {hexagon, true}, CutSide::Outside, 0.75 + 1e-3, 0.0},
        {"inside cuts never do", rect(0, 0, 20, 20), CutSide::Inside, -0.75 + 1e-3, -0.75 - 1e-3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CutJobOptions o;
        o.side = c.side;
        o.loops = true;
        o.smartLeads = false;
        const CutPlan plan = planCuts({c.contour}, o);
        ASSERT_EQ(plan.paths.size(), 1u);
        const Bounds2 drawn = pointBounds(c.contour.points);
        const Bounds2 cut = ringBox(plan.paths[0]);
        EXPECT_LE(cut.max.x - drawn.max.x, c.reach);
        EXPECT_GE(cut.max.x - drawn.max.x, c.atLeast);
    }
}

TEST(Planner, CornerLoopReplacesTheJoinWithAnOvershootAndACrossing)
{
    CutJobOptions o;
    o.loopLen = 4.0;
    const std::vector<Vec2> design = {{0, 0}, {20, 0}, {20, 20}, {0, 20}};
    std::vector<Vec2> ring = {{-1, -1}, {20, -1}, {20.7071, -0.7071}, {21, 0}, {21, 20}, {-1, 20}};
    addCornerLoops(ring, design, o, 1.0);
    // The join at (20, 0) ran from (20, -1) to (21, 0); the corner at (20, 20)
    // and the others have no join points in this ring.
    ASSERT_EQ(ring.size(), 7u);
    EXPECT_TRUE(samePoint(ring[1], {20, -1}));
    EXPECT_TRUE(samePoint(ring[2], {24, -1}));
    EXPECT_TRUE(samePoint(ring[3], {21, -4}));
    EXPECT_TRUE(samePoint(ring[4], {21, 0}));
}

TEST(Planner, BlockedLeadShortensRatherThanCrossTheDrawing)
{
    // An open frame drawn round the part: the cut ring lies 0.75 mm out, and a
    // lead keeps its kerf (0.75 mm) off the frame too.
    struct Case {
        const char* name;
        double frameGap;  // from the part
        double lead;
    };
    const Case cases[] = {
        {"a frame 2 mm off leaves room for an eighth of the lead", 2.0, 0.375},
        {"a frame 1 mm off leaves none: the pierce is on the path", 1.0, 0.0},
    };
    const Contour part = rect(0, 0, 10, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Contour frame = {offsetContour(part.points, c.frameGap).at(0), false};
        frame.points.push_back(frame.points.front());
        const CutPlan plan = planCuts({part, frame}, CutJobOptions{});
        ASSERT_EQ(plan.paths.size(), 2u);
        const CutPath* cut = nullptr;
        for (const CutPath& p : plan.paths)
            if (ringBox(p).max.x < 10 + c.frameGap)
                cut = &p;
        ASSERT_NE(cut, nullptr);
        PlanPath ring;
        ring.points = ringOf(*cut);
        ring.offset = 0.75;
        double lead = 3.0;
        findLeadVertex({part, frame}, ring, CutJobOptions{}, lead);
        EXPECT_DOUBLE_EQ(lead, c.lead);
        EXPECT_NEAR(length(cut->points[0] - cut->points[1]), lead, 1e-9);
        EXPECT_FALSE(segmentCrossesContours({frame, part}, cut->points[0], cut->points[1]));

        // Without the frame the same ring finds a clear lead.
        lead = 3.0;
        findLeadVertex({part}, ring, CutJobOptions{}, lead);
        EXPECT_DOUBLE_EQ(lead, 3.0);
    }
}

TEST(Planner, LeadWithNoScrapWithinReachFallsBackToVertexZeroWithTheFullLead)
{
    // Holes cut outside like the outline (flipHoleSide off): the hole's ring
    // runs in the part, so no lead and no pierce on the path lies in scrap.
    CutJobOptions o;
    o.flipHoleSide = false;
    const std::vector<Contour> design = {rect(0, 0, 40, 40), rect(10, 10, 20, 20)};
    const CutPlan plan = planCuts(design, o);
    ASSERT_EQ(plan.paths.size(), 2u);
    const CutPath& hole = plan.paths[0];
    ASSERT_LT(ringBox(hole).max.x, 21.0);
    EXPECT_NEAR(length(hole.points[0] - hole.points[1]), 3.0, 1e-9);
    EXPECT_EQ(hole.points[1].x, hole.points[hole.points.size() - 2].x);
}

TEST(Planner, ContoursThatCannotBeCutAreDropped)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<Contour> design;
        CutSide side;
    };
    const Case cases[] = {
        {"nothing", {}, CutSide::Outside},
        {"a single closed point", {{{{1, 1}}, true}}, CutSide::Outside},
        {"a single open point", {{{{1, 1}}, false}}, CutSide::Outside},
        {"no points", {{{}, true}, {{}, false}}, CutSide::Outside},
        {"a closed contour too large to offset", {rect(0, 0, 1e17, 10)}, CutSide::Outside},
        {"a closed contour wider than a double can measure", {rect(-1e308, 0, 1e308, 10)}, CutSide::Outside},
        {"a closed contour with a point not a number", {{{{0, 0}, {nan, 0}, {10, 10}}, true}}, CutSide::Outside},
        {"the same on the line", {{{{0, 0}, {nan, 0}, {10, 10}}, true}}, CutSide::OnLine},
        {"an open line to infinity", {{{{0, 0}, {inf, 0}}, false}}, CutSide::Outside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CutJobOptions o;
        o.side = c.side;
        const CutPlan plan = planCuts(c.design, o);
        EXPECT_TRUE(plan.paths.empty());
        EXPECT_EQ(plan.cutLength, 0.0);
    }
}

TEST(Planner, FragmentLeadIsSquareToTheFirstSegmentOnTheScrapSide)
{
    PlanPath fragment;
    fragment.closed = false;
    fragment.fragment = true;
    const std::vector<Contour> design = {rect(0, 0, 10, 10)};
    struct Case {
        const char* name;
        double offset;
        std::vector<Vec2> points;
        bool found;
        Vec2 lead;
    };
    const Case cases[] = {
        {"outside offset, leads away from the part", 0.75, {{2, -0.75}, {8, -0.75}}, true, {2, -3.75}},
        {"the same run backwards leads into the part", 0.75, {{8, -0.75}, {2, -0.75}}, false, {}},
        {"inside offset turns the lead over", -0.75, {{8, -0.75}, {2, -0.75}}, true, {8, -3.75}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fragment.offset = c.offset;
        Vec2 lead{-99, -99};
        EXPECT_EQ(tryFragmentLead(fragment, design, c.points, 3.0, lead), c.found);
        if (c.found) {
            EXPECT_TRUE(samePoint(lead, c.lead));
        }
    }
}

// Orders are read off by each cut's start vertex: on the line, rings keep the
// drawn points.
namespace {

std::vector<Vec2> startVertices(const CutPlan& plan)
{
    std::vector<Vec2> starts;
    for (const CutPath& p : plan.paths)
        starts.push_back(p.points[1]);
    return starts;
}

}  // namespace

TEST(Planner, CutOrder)
{
    // Part A at the origin with a far hole, part B below-left with a hole near
    // the origin: the nearest path picks the part, its holes go first.
    const Contour a = rect(5, 5, 105, 105);
    const Contour aHole = rect(90, 90, 100, 100);
    const Contour b = {{{-40, -20}, {-40, -60}, {-20, -60}, {-20, -20}}, true};
    const Contour bHole = rect(-30, -30, -25, -25);
    // A plate with a window holding a small part; and a mark drawn on a part.
    const Contour plate = rect(0, 0, 100, 100);
    const Contour window = rect(20, 20, 80, 80);
    const Contour inner = rect(40, 40, 60, 60);
    const Contour innerHole = rect(45, 45, 50, 50);
    const Contour mark = {{{10, 10}, {20, 10}}, false};

    struct Case {
        const char* name;
        std::vector<Contour> design;
        bool holesFirst;
        std::vector<Vec2> starts;
    };
    const Case cases[] = {
        {"without nesting: nearest part, its holes, then the part",
         {a, aHole, b, bHole},
         true,
         {{90, 90}, {5, 5}, {-30, -30}, {-40, -20}}},
        {"a part in another part's window is cut before the window",
         {plate, window, inner, innerHole},
         true,
         {{45, 45}, {40, 40}, {20, 20}, {0, 0}}},
        {"a mark on a part is cut before the part drops", {plate, mark}, true, {{10, 10}, {0, 0}}},
        {"holes-first off keeps the drawing's order",
         {plate, window, inner, innerHole},
         false,
         {{0, 0}, {20, 20}, {40, 40}, {45, 45}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CutJobOptions o = onLine();
        o.holesFirst = c.holesFirst;
        const std::vector<Vec2> starts = startVertices(planCuts(c.design, o));
        ASSERT_EQ(starts.size(), c.starts.size());
        for (size_t i = 0; i < starts.size(); ++i)
            EXPECT_TRUE(samePoint(starts[i], c.starts[i])) << "cut " << i << " starts at " << starts[i].x << ", "
                                                           << starts[i].y;
    }
}

// Parts closer together than the kerf overlap only in their cuts, not in the
// drawing: nothing is nested, so the order is nearest part first.
TEST(Planner, PartsCloserThanTheKerfKeepTheNearestFirstOrder)
{
    struct Case {
        const char* name;
        double gap;
    };
    const Case cases[] = {
        {"half a kerf apart", 0.75},
        {"a third of a kerf apart", 0.5},
        {"clear of each other", 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Contour> design = {rect(0, 0, 100, 50), rect(100 + c.gap, 0, 120, 50),
                                             rect(0, 50 + c.gap, 100, 70)};
        CutJobOptions o;
        o.smartLeads = false;
        const CutPlan plan = planCuts(design, o);
        ASSERT_EQ(plan.paths.size(), 3u);
        // Each ring starts at its first vertex, by the bottom right corner of its
        // part: the wide part is nearest the origin, its right neighbour next.
        std::vector<size_t> parts;
        for (const CutPath& p : plan.paths) {
            const Bounds2 box = ringBox(p);
            for (size_t k = 0; k < design.size(); ++k) {
                const Bounds2 part = pointBounds(design[k].points);
                const Vec2 centre = (part.min + part.max) * 0.5;
                if (centre.x > box.min.x && centre.x < box.max.x && centre.y > box.min.y && centre.y < box.max.y)
                    parts.push_back(k);
            }
        }
        EXPECT_EQ(parts, (std::vector<size_t>{0, 1, 2}));
    }
}

// A C whose mouth is narrower than the kerf: the grown outline encloses the
// C's inside, which is cut as its own ring first, with its lead in that void.
TEST(Planner, VoidEnclosedByTheKerfIsCutFirstFromInside)
{
    const Contour c = {{{0, 0},   {100, 0}, {100, 100}, {50.5, 100}, {50.5, 90}, {90, 90},
                        {90, 10}, {10, 10}, {10, 90},   {49.5, 90},  {49.5, 100}, {0, 100}},
                       true};
    CutJobOptions o;
    o.kerf = 2.0;
    const CutPlan plan = planCuts({c}, o);
    ASSERT_EQ(plan.paths.size(), 2u);
    const std::vector<Vec2> voidRing = ringOf(plan.paths[0]);
    EXPECT_LT(signedArea(voidRing), 0.0);
    EXPECT_NEAR(pointBounds(voidRing).min.x, 11.0, 1e-3);
    const Vec2 lead = plan.paths[0].points[0];
    EXPECT_TRUE(pointInContour(lead, {voidRing, true}));
    EXPECT_FALSE(pointInContour(lead, c));
    EXPECT_FALSE(segmentCrossesContours({c}, lead, plan.paths[0].points[1]));
    EXPECT_GT(signedArea(ringOf(plan.paths[1])), 0.0);
}

// Property checks over real drawings.
namespace {

void checkPlanProperties(const std::vector<Contour>& design, const CutJobOptions& o, size_t expectedPaths)
{
    const CutPlan plan = planCuts(design, o);
    ASSERT_EQ(plan.paths.size(), expectedPaths);
    std::vector<std::vector<Vec2>> rings;
    for (const CutPath& p : plan.paths)
        rings.push_back(ringOf(p));

    for (size_t i = 0; i < plan.paths.size(); ++i) {
        SCOPED_TRACE(i);
        const CutPath& p = plan.paths[i];
        const std::vector<Vec2>& ring = rings[i];
        // Each ring lies half a kerf from the contour it was cut for (the
        // nearest one) and no nearer to any other.
        size_t source = 0;
        for (size_t k = 0; k < design.size(); ++k)
            if (distanceToRing(ring[0], design[k].points) < distanceToRing(ring[0], design[source].points))
                source = k;
        for (size_t k = 0; k < ring.size(); ++k) {
            const Vec2 mid = (ring[k] + ring[(k + 1) % ring.size()]) * 0.5;
            ASSERT_NEAR(distanceToRing(ring[k], design[source].points), o.kerf / 2, 0.01);
            ASSERT_NEAR(distanceToRing(mid, design[source].points), o.kerf / 2, 0.01);
        }
        ASSERT_GT(distanceToContours(ring[0], design), o.kerf / 2 - 0.01);
        // A hole's ring lies in a drawn contour; an outline's in none.
        const Contour* hole = nullptr;
        for (const Contour& c : design)
            if (pointInContour(ring[0], c))
                hole = &c;
        const Vec2& lead = p.points[0];
        if (hole) {
            EXPECT_TRUE(pointInContour(lead, *hole));
            EXPECT_TRUE(pointInContour(lead, {ring, true}));
        } else {
            for (const Contour& c : design)
                ASSERT_FALSE(pointInContour(lead, c));
        }
        EXPECT_FALSE(segmentCrossesContours(design, lead, p.points[1]));
        // Inside-out: everything starting inside this ring was cut before it.
        for (size_t j = i + 1; j < plan.paths.size(); ++j)
            ASSERT_FALSE(pointInContour(rings[j][0], {ring, true})) << "cut " << j << " lies inside";
    }
}

}  // namespace

TEST(Planner, PlateWithHolesKeepsKerfLeadsAndOrder)
{
    std::vector<Contour> plate = {{{{0, 0}, {200, 0}, {200, 120}, {120, 120}, {100, 80}, {80, 120}, {0, 120}}, true}};
    for (int k = 0; k < 5; ++k)
        plate.push_back(circle(20 + k * 35, 25, 4 + k));
    plate.push_back(reversedRect(20, 60, 60, 70));  // a slot drawn clockwise
    plate.push_back(circle(170, 80, 12, 200));
    checkPlanProperties(plate, CutJobOptions{}, plate.size());
    CutJobOptions wide;
    wide.kerf = 2.5;
    wide.lead = 5.0;
    checkPlanProperties(plate, wide, plate.size());
}

TEST(Planner, SheetOfPartsKeepsKerfLeadsAndOrder)
{
    checkPlanProperties(bench::makePartSheet(120), CutJobOptions{}, 240);
}

TEST(Planner, ZeroLengthContoursAreDroppedAndContoursLeftUncutAreCounted)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Contour zeroLine{{{5, 5}, {5, 5}}, false};
    const Contour zeroCircle{std::vector<Vec2>(72, Vec2{8, 8}), true};
    const Contour onePoint{{{3, 3}}, false};
    // Two 20 mm squares joined by a 1 mm waist: cut inside with a 2 mm kerf the waist closes.
    const Contour dumbbell{{{0, 0}, {20, 0}, {20, 9.5}, {30, 9.5}, {30, 0}, {50, 0}, {50, 20}, {30, 20},
                            {30, 10.5}, {20, 10.5}, {20, 20}, {0, 20}},
                           true};
    CutJobOptions inside;
    inside.side = CutSide::Inside;
    inside.kerf = 2;
    CutJobOptions common;
    common.kerf = 2;
    common.commonCut = true;
    struct Case {
        const char* name;
        std::vector<Contour> design;
        CutJobOptions options;
        size_t paths;
        int32_t uncut;
        int32_t zeroSize;
        int32_t contoursCut;
    };
    const Case cases[] = {
        {"a zero-length line is not pierced", {zeroLine}, {}, 0, 0, 1, 0},
        {"a zero-radius circle is not pierced", {zeroCircle}, {}, 0, 0, 1, 0},
        {"a single point is not pierced", {onePoint}, {}, 0, 0, 1, 0},
        {"beside a part only the part is cut", {rect(20, 0, 40, 20), zeroLine, zeroCircle}, {}, 1, 0, 2, 1},
        {"a hole narrower than the kerf is left uncut", {rect(0, 0, 50, 50), rect(20, 20, 21, 21)}, {}, 1, 1, 0, 1},
        {"a contour with a point not a number is left uncut", {{{{0, 0}, {nan, 0}, {10, 10}}, true}}, {}, 0, 1, 0, 0},
        {"a drawing that is cut whole leaves nothing", {rect(0, 0, 50, 50), rect(20, 20, 30, 30)}, {}, 2, 0, 0, 2},
        {"a waist that closes gives two cuts from one contour", {dumbbell}, inside, 2, 0, 0, 1},
        {"parts on a common cut both count as cut", {rect(0, 0, 100, 50), rect(0, 52, 100, 50)}, common, 2, 0, 0,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CutPlan plan = planCuts(c.design, c.options);
        EXPECT_EQ(plan.paths.size(), c.paths);
        EXPECT_EQ(plan.uncut, c.uncut);
        EXPECT_EQ(plan.zeroSize, c.zeroSize);
        EXPECT_EQ(plan.contoursCut, c.contoursCut);
        EXPECT_EQ(plan.contoursCut + plan.uncut + plan.zeroSize, int32_t(c.design.size())) << "every contour is counted once";
        for (const CutPath& p : plan.paths)
            EXPECT_GT(polylineLength(p.points, 0, p.points.size() - 1), 1.0);
    }
}

namespace {

// The lead-in of a cut, shortened a little at the path end a cut on the line
// puts on the drawing.
bool leadCrossesDrawing(const std::vector<Contour>& design, const CutPath& cut)
{
    const Vec2 q = cut.points[0], v = cut.points[1];
    const double gap = length(v - q);
    if (gap < 1e-9)
        return false;
    return segmentCrossesContours(design, q, v + (q - v) * (std::min(gap / 4, 0.001) / gap));
}

}  // namespace

TEST(Planner, LeadsStartInScrap)
{
    // Material is what the operator keeps: inside the outlines, outside their
    // holes, and inside a part standing in a hole.
    using Inside = std::function<bool(const Vec2&)>;
    auto in = [](const Contour& c) { return [c](const Vec2& p) { return pointInContour(p, c); }; };
    // Narrow gaps: a full lead from a fallback vertex would reach across them.
    const Contour plate = rect(0, 0, 100, 100), window = rect(20, 20, 80, 80), island = rect(23, 23, 77, 77);
    const Contour frameHole = rect(2.5, 2.5, 97.5, 97.5);
    const Contour smallHole = circle(50, 50, 1.0, 72);

    // (e): where the lone part is pierced, a neighbour drawn 0.35 mm off.
    const Contour lone = rect(0, 0, 20, 20);
    const CutPath loneCut = planCuts({lone}, CutJobOptions{}).paths.at(0);
    const Vec2 away = normalized(loneCut.points[0] - loneCut.points[1], 1e-12);
    const Vec2 c = loneCut.points[0] + away * (0.35 + 5.0);
    Contour neighbour = rect(c.x - 5, c.y - 5, c.x + 5, c.y + 5);

    struct Case {
        const char* name;
        std::vector<Contour> design;
        std::function<void(CutJobOptions&)> set;
        Inside material;
        double clearance;  // least distance of every pierce from the other contours
    };
    const Case cases[] = {
        {"(a) a hole cut on the line is entered from inside the hole", {plate, rect(40, 40, 60, 60)},
         [](CutJobOptions& o) { o.side = CutSide::OnLine; },
         [&](const Vec2& p) { return in(plate)(p) && !in(rect(40, 40, 60, 60))(p); }, 0.0},
        {"(b) a part inside another part's hole is entered from the hole", {plate, window, island},
         [](CutJobOptions&) {}, [&](const Vec2& p) { return (in(plate)(p) && !in(window)(p)) || in(island)(p); }, 0.0},
        {"(c) cut inside, the sheet around a narrow frame is what is kept", {plate, frameHole},
         [](CutJobOptions& o) { o.side = CutSide::Inside; },
         [&](const Vec2& p) { return !(in(plate)(p) && !in(frameHole)(p)); }, 0.0},
        {"(d) a small hole with no room for the lead gets a shorter one", {plate, smallHole},
         [](CutJobOptions& o) { o.lead = 20; },
         [&](const Vec2& p) { return in(plate)(p) && !in(smallHole)(p); }, 0.0},
        {"(e) the pierce keeps half the kerf off a neighbour", {lone, neighbour}, [](CutJobOptions&) {},
         [&](const Vec2& p) { return in(lone)(p) || in(neighbour)(p); }, 0.75},
        {"a plate with a hole as drawn", {plate, rect(40, 40, 60, 60)}, [](CutJobOptions&) {},
         [&](const Vec2& p) { return in(plate)(p) && !in(rect(40, 40, 60, 60))(p); }, 0.75},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CutJobOptions o;
        k.set(o);
        const CutPlan plan = planCuts(k.design, o);
        ASSERT_EQ(plan.paths.size(), k.design.size());
        for (size_t i = 0; i < plan.paths.size(); ++i) {
            SCOPED_TRACE("cut " + std::to_string(i));
            const CutPath& cut = plan.paths[i];
            EXPECT_FALSE(k.material(cut.points[0])) << "pierce " << cut.points[0].x << " " << cut.points[0].y;
            EXPECT_FALSE(leadCrossesDrawing(k.design, cut));
            if (k.clearance > 0) {
                // Its own contour is the one the cut follows; the others are neighbours.
                double nearestOther = 1e30;
                for (const Contour& other : k.design)
                    if (distanceToContours(cut.points[1], {other}) > 0.7)
                        nearestOther = std::min(nearestOther, distanceToContours(cut.points[0], {other}));
                EXPECT_GE(nearestOther, k.clearance - 1e-9);
            }
        }
    }
    // Clean drawings keep the plan they had: the lone part's lead is the full one.
    EXPECT_NEAR(length(loneCut.points[0] - loneCut.points[1]), 3.0, 1e-12);
}

TEST(Planner, CutOrderOfScatteredPartsIsNearestFirstAsAScanFindsIt)
{
    // On the line without the lead search each cut starts at its contour's
    // first point, so the order can be checked against the plain greedy scan.
    std::mt19937 rng(11);
    struct Case {
        const char* name;
        double width, height;
    };
    const Case cases[] = {{"a wide sheet", 300, 200}, {"a narrow strip", 2000, 5}, {"a dense patch", 20, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uniform_real_distribution<double> x(0, c.width), y(0, c.height);
        std::vector<Contour> design;
        for (int i = 0; i < 300; ++i) {
            const double x0 = std::round(x(rng)), y0 = std::round(y(rng));  // whole mm: ties happen
            design.push_back(rect(x0, y0, x0 + 0.5, y0 + 0.5));
        }
        CutJobOptions o;
        o.side = CutSide::OnLine;
        o.smartLeads = false;
        const CutPlan plan = planCuts(design, o);
        ASSERT_EQ(plan.paths.size(), design.size());
        std::vector<char> taken(design.size(), 0);
        Vec2 at{0, 0};
        for (size_t k = 0; k < plan.paths.size(); ++k) {
            int pick = -1;
            double best = 0;
            for (size_t i = 0; i < design.size(); ++i) {
                const Vec2 d = design[i].points[0] - at;
                if (!taken[i] && (pick < 0 || dot(d, d) < best)) {
                    pick = static_cast<int>(i);
                    best = dot(d, d);
                }
            }
            taken[pick] = 1;
            at = design[pick].points[0];
            ASSERT_EQ(plan.paths[k].points[1].x, at.x) << "cut " << k;
            ASSERT_EQ(plan.paths[k].points[1].y, at.y) << "cut " << k;
        }
    }
}

// A hole's lead and pierce stay in the hole's own scrap: inside its cut ring,
// the kerf around every point of the lead off the drawn edges (cut on the
// line: the pierce half a kerf off them); an outline's lead likewise outside.
TEST(Planner, LeadsOfSmallHolesStayInTheirOwnScrap)
{
    struct Side {
        const char* name;
        CutSide side;
    };
    const Side sides[] = {{"outside", CutSide::Outside}, {"inside", CutSide::Inside}, {"on the line", CutSide::OnLine}};
    const double slack = 0.003;  // the offset's micrometre grid
    int cases = 0, shortened = 0;
    for (const Side& side : sides)
        for (double kerf : {0.2, 0.8, 1.5, 3.0})
            for (double lead : {3.0, 10.0})
                for (int shape = 0; shape < 2; ++shape)
                    for (double size = kerf + 0.05; size <= 12.0; size += 0.25) {
                        const Contour hole = shape == 0 ? circle(30, 30, size / 2, 72)
                                                        : rect(30 - size / 2, 25, 30 + size / 2, 35);
                        const Contour plate = rect(0, 0, 60, 60);
                        const std::vector<Contour> design = {plate, hole};
                        CutJobOptions o;
                        o.side = side.side;
                        o.kerf = kerf;
                        o.lead = lead;
                        const CutPlan plan = planCuts(design, o);
                        SCOPED_TRACE(std::string(side.name) + ", kerf " + std::to_string(kerf) + ", lead " +
                                     std::to_string(lead) + (shape == 0 ? ", hole " : ", slot ") +
                                     std::to_string(size));
                        ASSERT_EQ(plan.paths.size(), 2u);
                        ++cases;
                        for (const CutPath& cut : plan.paths) {
                            const std::vector<Vec2> ring = ringOf(cut);
                            const bool isHole = ringBox(cut).max.x < 45;
                            const Vec2 q = cut.points[0], v = cut.points[1];
                            const double leadLength = length(q - v);
                            shortened += isHole && leadLength < lead;
                            auto material = [&](const Vec2& p) {
                                const bool plateHere = pointInContour(p, plate) && !pointInContour(p, hole);
                                return plateHere != (side.side == CutSide::Inside);
                            };
                            // Cut on the line, a pierce on the path lies on the drawing.
                            if (leadLength == 0 && side.side == CutSide::OnLine)
                                continue;
                            EXPECT_FALSE(material(q)) << "pierce at " << q.x << ", " << q.y;
                            EXPECT_FALSE(segmentCrossesContours(design, q, v + (q - v) * 0.001));
                            if (leadLength > 0) {
                                // The scrap lies inside a hole's ring, and inside the outline's when cutting inside.
                                const bool scrapInRing = isHole != (side.side == CutSide::Inside);
                                EXPECT_EQ(pointInContour(q, {ring, true}), scrapInRing) << "pierce " << q.x << ", " << q.y;
                                const int samples = side.side == CutSide::OnLine ? 0 : 50;
                                for (int k = 0; k <= samples; ++k)
                                    EXPECT_GE(distanceToContours(q + (v - q) * (k / 50.0), design), kerf / 2 - slack)
                                        << "lead point " << k << " of " << q.x << ", " << q.y;
                            }
                        }
                    }
    EXPECT_GT(cases, 1000);
    EXPECT_GT(shortened, 100) << "the table reaches the holes whose leads must shorten";
}

namespace {

double plainDistance(const Vec2& p, const Contour& c)
{
    double best = 1e30;
    for (size_t i = 0; i < c.points.size(); ++i)
        best = std::min(best, plain::pointToSegment(p, c.points[i], c.points[(i + 1) % c.points.size()]));
    return best;
}

}  // namespace

// A part with a hole beside a neighbour drawn off its first corner, cut on
// every side with short and long leads: each lead keeps the length it was set
// to, and its pierce keeps half the kerf off every contour but its own. Cut
// on the line, the cut runs on its own contour: a lead shorter than half the
// kerf is the operator's, and its pierce lies in the cut's own kerf.
TEST(Planner, LeadsKeepTheirLengthAndPierceClearOfTheNeighboursOnEverySide)
{
    struct Layout {
        const char* name;
        double gap;  // from the part's first corner to the neighbour; 0 = none
    };
    const Layout layouts[] = {
        {"a lone part", 0.0},
        {"a neighbour 0.5 mm off, nearer than half of most kerfs", 0.5},
        {"a neighbour 2 mm off", 2.0},
        {"a neighbour 10 mm off", 10.0},
    };
    struct Side {
        const char* name;
        CutSide side;
    };
    const Side sides[] = {{"outside", CutSide::Outside}, {"inside", CutSide::Inside}, {"on the line", CutSide::OnLine}};
    const Contour part = rect(0, 0, 100, 50);
    const Contour hole = circle(50, 25, 10, 72);
    int onLineShortLeads = 0;
    for (const Layout& layout : layouts)
        for (const Side& side : sides)
            for (double kerf : {0.2, 0.8, 1.5, 3.0})
                for (double lead : {0.0, 0.5, 0.7, 3.0}) {
                    SCOPED_TRACE(std::string(layout.name) + ", " + side.name + ", kerf " + std::to_string(kerf) +
                                 ", lead " + std::to_string(lead));
                    std::vector<Contour> design = {part, hole};
                    if (layout.gap > 0)
                        design.push_back(rect(-layout.gap - 100, 0, -layout.gap, 50));
                    CutJobOptions o;
                    o.side = side.side;
                    o.kerf = kerf;
                    o.lead = lead;
                    const CutPlan plan = planCuts(design, o);
                    ASSERT_EQ(plan.paths.size(), design.size());
                    onLineShortLeads += side.side == CutSide::OnLine && lead > 0 && lead < kerf / 2;
                    for (const CutPath& cut : plan.paths) {
                        const Vec2 q = cut.points[0], v = cut.points[1];
                        // The contour a cut follows is the one its ring lies nearest.
                        size_t own = 0;
                        for (size_t k = 1; k < design.size(); ++k)
                            if (plainDistance(v, design[k]) < plainDistance(v, design[own]))
                                own = k;
                        SCOPED_TRACE("cut of contour " + std::to_string(own));
                        EXPECT_NEAR(length(q - v), lead, 1e-9) << "the lead fits here and is kept";
                        for (size_t k = 0; k < design.size(); ++k)
                            if (k != own) {
                                EXPECT_GE(plainDistance(q, design[k]), kerf / 2 - 1e-6)
                                    << "pierce at " << q.x << ", " << q.y << " beside contour " << k;
                            }
                        // In scrap: off the parts, or cut inside, in them; a pierce on
                        // the line is where the cut starts.
                        if (plainDistance(q, design[own]) < 1e-9)
                            continue;
                        const bool inPart = plain::insidePolygon(q, part.points) && !plain::insidePolygon(q, hole.points);
                        const bool inNeighbour = design.size() > 2 && plain::insidePolygon(q, design[2].points);
                        EXPECT_EQ(inPart || inNeighbour, side.side == CutSide::Inside) << "pierce at " << q.x << ", " << q.y;
                    }
                }
    EXPECT_GT(onLineShortLeads, 0) << "the table reaches leads shorter than half the kerf on the line";
}

// Common cut drops a ring whose whole length its neighbours cut, and chain
// cuts join cuts of several contours: every contour is still counted once, as
// cut, left uncut or of zero size.
TEST(Planner, EveryContourIsCountedOnceWithCommonCutAndChainCuts)
{
    struct Drawing {
        std::string name;
        std::vector<Contour> contours;
    };
    std::vector<Drawing> drawings = {
        {"two identical rectangles", {rect(0, 0, 100, 50), rect(0, 0, 100, 50)}},
        {"a rectangle drawn over a larger one's edge, twice", {rect(0, 0, 100, 50), rect(0, 0, 40, 50),
                                                               rect(0, 0, 40, 50)}},
        {"the part sheet", bench::makePartSheet(60)},
    };
    std::vector<Contour> grid;
    for (int i = 0; i < 12; ++i)
        grid.push_back(rect((i % 4) * 21.5, (i / 4) * 11.5, (i % 4) * 21.5 + 20, (i / 4) * 11.5 + 10));
    drawings.push_back({"rectangles one kerf apart", grid});
    std::vector<Contour> tight;
    for (int i = 0; i < 12; ++i)
        bench::addPart(tight, (i % 6) * 41.5, (i / 6) * 31.5);
    drawings.push_back({"parts one kerf apart", tight});
    for (const char* file : {"/dxf/r12_parts.dxf", "/dxf/r2000_inch.dxf", "/heal/plate.dxf", "/heal/plate_exploded.dxf"}) {
        std::vector<Contour> contours;
        ASSERT_TRUE(readDxf(std::string(TARNIVOX_TEST_DATA) + file, contours));
        drawings.push_back({std::string(file) + " as read", contours});
        drawings.push_back({std::string(file) + " healed", healContours(contours, 0.0, nullptr)});
    }
    struct Switches {
        const char* name;
        bool commonCut, chainCuts;
    };
    const Switches switchSets[] = {{"common cut", true, false}, {"chain cuts", false, true}, {"both", true, true}};
    for (const Drawing& d : drawings)
        for (const Switches& sw : switchSets)
            for (CutSide side : {CutSide::Outside, CutSide::Inside, CutSide::OnLine}) {
                SCOPED_TRACE(d.name + ", " + sw.name + ", side " + std::to_string(static_cast<int>(side)));
                CutJobOptions o;
                o.commonCut = sw.commonCut;
                o.chainCuts = sw.chainCuts;
                o.side = side;
                const CutPlan plan = planCuts(d.contours, o);
                EXPECT_EQ(plan.contoursCut + plan.uncut + plan.zeroSize, int32_t(d.contours.size()))
                    << plan.contoursCut << " cut, " << plan.uncut << " uncut, " << plan.zeroSize << " of zero size";
                if (d.name == "two identical rectangles") {
                    EXPECT_EQ(plan.contoursCut, 2) << "the copy is cut along its twin's cut";
                    EXPECT_EQ(plan.paths.size(), sw.commonCut ? 1u : 2u);
                }
            }
}
