#include "engine/cut2d/detail/plan_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace quenmo;

namespace {


// Counter-clockwise box ring with round corners of radius r (the shape an
// outside kerf offset gives), starting `shift` vertices on from the bottom
// right corner.
std::vector<Vec2> roundedBox(double x0, double y0, double x1, double y1, double r, int perCorner = 6,
                             int shift = 0)
{
    std::vector<Vec2> ring;
    const Vec2 centres[4] = {{x1 - r, y0 + r}, {x1 - r, y1 - r}, {x0 + r, y1 - r}, {x0 + r, y0 + r}};
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < perCorner; ++k) {
            const double a = (c - 1) * kPi / 2 + k * (kPi / 2) / (perCorner - 1);
            ring.push_back({centres[c].x + r * std::cos(a), centres[c].y + r * std::sin(a)});
        }
    std::rotate(ring.begin(), ring.begin() + (shift % static_cast<int>(ring.size())), ring.end());
    return ring;
}

std::vector<Vec2> box(double x0, double y0, double x1, double y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

PlanPath ringPath(std::vector<Vec2> points, int group, double offset = 1.0)
{
    PlanPath p;
    p.points = std::move(points);
    p.group = group;
    p.offset = offset;
    return p;
}

double openLength(const std::vector<Vec2>& p)
{
    double sum = 0.0;
    for (size_t i = 1; i < p.size(); ++i)
        sum += length(p[i] - p[i - 1]);
    return sum;
}

std::vector<int> identityOrder(size_t n)
{
    std::vector<int> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = static_cast<int>(i);
    return order;
}

CutJobOptions commonOptions(double kerf)
{
    CutJobOptions o;
    o.kerf = kerf;
    o.commonCut = true;
    return o;
}

}  // namespace

TEST(PointAtArcLength, ReducesToOneTurnAndInterpolates)
{
    const std::vector<Vec2> ring = {{0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}};
    const std::vector<double> table = {0, 10, 10, 20, 30, 40};
    struct Case {
        const char* name;
        double s;
        Vec2 expected;
    } cases[] = {
        {"start", 0.0, {0, 0}},
        {"middle of the first edge", 4.0, {4, 0}},
        {"past a zero-length edge", 12.5, {10, 2.5}},
        {"more than a turn", 44.0, {4, 0}},
        {"negative wraps back", -5.0, {0, 5}},
        {"exactly the perimeter", 40.0, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vec2 p = pointAtArcLength(ring, table, c.s);
        EXPECT_NEAR(p.x, c.expected.x, 1e-12);
        EXPECT_NEAR(p.y, c.expected.y, 1e-12);
    }
}

TEST(NearOtherPart, NeedsAnotherGroupWithinTolerance)
{
    std::vector<ProcessedPath> processed(1);
    processed[0].points = box(0, 0, 10, 10);
    processed[0].box = pointBounds(processed[0].points);
    processed[0].group = 3;
    PlanPath other = ringPath({}, 4);
    PlanPath same = ringPath({}, 3);
    EXPECT_TRUE(nearOtherPart({5, 10.04}, processed, other, 0.05));
    EXPECT_FALSE(nearOtherPart({5, 10.06}, processed, other, 0.05));
    EXPECT_FALSE(nearOtherPart({5, 10.0}, processed, same, 0.05));
    // Inside the box but far from the ring itself.
    EXPECT_FALSE(nearOtherPart({5, 5}, processed, other, 0.05));
}

// Two 100 x 50 parts one kerf (2 mm) apart along a long edge: their outside
// offsets coincide on y = 51. The second is cut as one open piece that leaves
// out the shared edge but for the 1 mm margin at each end. Rows vary where the
// ring starts, including a start corner inside the end overlap.
TEST(CommonCut, SharedLongEdgeLeavesOneFragment)
{
    const CutJobOptions options = commonOptions(2.0);
    for (int shift = 0; shift < 24; shift += 1) {
        SCOPED_TRACE("ring starts at vertex " + std::to_string(shift));
        std::vector<PlanPath> paths = {ringPath(roundedBox(-1, -1, 101, 51, 1.0), 0),
                                       ringPath(roundedBox(-1, 51, 101, 103, 1.0, 6, shift), 1)};
        const std::vector<Vec2> second = paths[1].points;
        const std::vector<int> order = commonCutPass(paths, {0, 1}, options);
        ASSERT_EQ(order.size(), 2u);
        EXPECT_EQ(order[0], 0);
        ASSERT_EQ(order[1], 2);
        const PlanPath& f = paths[2];
        EXPECT_FALSE(f.closed);
        EXPECT_TRUE(f.fragment);
        EXPECT_EQ(f.group, 1);
        EXPECT_EQ(f.offset, 1.0);

        // Both ends on the shared edge, the margin in from where the rings part
        // (about 0.25 mm round each corner), to within the 0.5 mm sample spacing
        // (a run starts at its first near sample and ends at the next far one).
        const Vec2 start = f.points.front();
        const Vec2 end = f.points.back();
        EXPECT_NEAR(start.y, 51.0, 1e-9);
        EXPECT_NEAR(end.y, 51.0, 1e-9);
        EXPECT_NEAR(std::max(start.x, end.x), 99.5, 0.3);
        EXPECT_NEAR(std::min(start.x, end.x), 1.0, 0.3);
        const double perimeter = 2 * 100 + 2 * 50 + 2 * kPi * 1.0;
        EXPECT_NEAR(openLength(f.points), perimeter - 98.5, 0.6);

        // The piece follows the ring: no corner is cut across.
        for (size_t i = 1; i < f.points.size(); ++i)
            EXPECT_LT(distanceToRing((f.points[i - 1] + f.points[i]) * 0.5, second), 1e-9) << "segment " << i;
    }
}

// A ring so short that the margin reaches back past its start: with a 0.1 mm
// kerf the one shared sample near the start gives a piece from arc length
// -0.05 round to beyond a full turn, and the corner just before the start
// (at -0.02) must be kept.
TEST(CommonCut, PieceReachingBackPastTheRingStartKeepsThatCorner)
{
    const std::vector<Vec2> ring = {{0.02, 1}, {0.45, 1}, {0.45, 1.45}, {0, 1.45}, {0, 1}};
    std::vector<PlanPath> paths = {ringPath(box(0.1, 0, 0.3, 1), 0), ringPath(ring, 1)};
    const std::vector<int> order = commonCutPass(paths, {0, 1}, commonOptions(0.1));
    ASSERT_EQ(order, (std::vector<int>{0, 2}));
    const std::vector<Vec2>& f = paths[2].points;
    EXPECT_NEAR(f.front().x, 0.0, 1e-12);
    EXPECT_NEAR(f.front().y, 1.03, 1e-12);
    EXPECT_NEAR(openLength(f), 0.225 + 1.8 + 0.5 - (0.45 - 0.5), 1e-9);
    for (size_t i = 1; i < f.size(); ++i)
        EXPECT_LT(distanceToRing((f[i - 1] + f[i]) * 0.5, ring), 1e-9) << "segment " << i;
}

TEST(CommonCut, PartBetweenTwoNeighboursKeepsItsTwoEnds)
{
    std::vector<PlanPath> paths = {ringPath(roundedBox(-1, -1, 101, 51, 1.0), 0),
                                   ringPath(roundedBox(-1, 103, 101, 155, 1.0), 2),
                                   ringPath(roundedBox(-1, 51, 101, 103, 1.0), 1)};
    const std::vector<int> order = commonCutPass(paths, {0, 1, 2}, commonOptions(2.0));
    ASSERT_EQ(order, (std::vector<int>{0, 1, 3, 4}));
    for (int i : {3, 4}) {
        SCOPED_TRACE(i);
        // Each piece is one short side with the margin round each corner.
        EXPECT_NEAR(openLength(paths[i].points), 50 + kPi + 2.0, 1.2);
        EXPECT_TRUE(paths[i].fragment);
    }
}

TEST(CommonCut, WhatIsDroppedKeptOrSplit)
{
    struct Case {
        const char* name;
        std::vector<PlanPath> paths;
        std::vector<int> order;
        std::vector<int> expected;
    } cases[] = {
        {"a stacked copy of another part is dropped",
         {ringPath(box(0, 0, 100, 50), 0), ringPath(box(0, 0, 100, 50), 1)}, {0, 1}, {0}},
        {"a hole never shares with its own outline",
         {ringPath(box(0, 0, 100, 50), 0), ringPath(box(0.01, 0.01, 99.99, 49.99), 0, -1.0)}, {1, 0}, {1, 0}},
        {"a shared stretch shorter than twice the kerf is cut twice",
         {ringPath(box(0, 0, 100, 50), 0), ringPath(box(97, 50, 197, 100), 1)}, {0, 1}, {0, 1}},
        {"a longer stretch is shared",
         {ringPath(box(0, 0, 100, 50), 0), ringPath(box(90, 50, 190, 100), 1)}, {0, 1}, {0, 2}},
        {"one working path is left alone", {ringPath(box(0, 0, 100, 50), 0)}, {0}, {0}},
        {"open paths keep their place and share nothing",
         {PlanPath{{{0, 0}, {100, 0}}, false}, ringPath(box(0, 0, 100, 50), 1), ringPath(box(0, 0, 100, 50), 2)},
         {0, 1, 2},
         {0, 1}},
        {"a ring with a non-finite point is left as it is",
         {ringPath(box(0, 0, 100, 50), 0), ringPath({{0, 0}, {100, 0}, {NAN, 50}, {0, 50}}, 1)}, {0, 1}, {0, 1}},
        {"the first ring visited is never split, whatever the order",
         {ringPath(box(0, 0, 100, 50), 0), ringPath(box(0, 0, 100, 50), 1)}, {1, 0}, {1}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (PlanPath& p : c.paths)
            p.group = p.group < 0 ? 9 : p.group;
        EXPECT_EQ(commonCutPass(c.paths, c.order, commonOptions(2.0)), c.expected);
    }
}

TEST(CommonCut, MatchesAPlainScanOnAMixedSheet)
{
    // A sheet of parts, most one kerf apart, some stacked, some shifted off
    // the grid; each sample is judged against the plain scan of the processed
    // list, and the pass must drop, keep or split every ring accordingly.
    const double kerf = 1.5;
    const CutJobOptions options = commonOptions(kerf);
    std::vector<PlanPath> paths;
    int group = 0;
    for (int row = 0; row < 6; ++row)
        for (int col = 0; col < 8; ++col) {
            const double x = col * (30 + kerf) + (row == 3 ? 7.3 : 0.0);
            const double y = row * (20 + kerf) + (col == 5 ? 0.9 : 0.0);
            paths.push_back(ringPath(roundedBox(x - kerf / 2, y - kerf / 2, x + 30 + kerf / 2, y + 20 + kerf / 2,
                                                kerf / 2, 5, (row * 8 + col) % 20),
                                     group++));
            if ((row + col) % 7 == 0)
                paths.push_back(paths.back()), paths.back().group = group++;
        }
    std::vector<int> order = identityOrder(paths.size());
    std::reverse(order.begin() + 10, order.begin() + 30);
    const std::vector<PlanPath> before = paths;
    const std::vector<int> result = commonCutPass(paths, order, options);

    const double tol = std::max(0.05, 0.03 * kerf);
    const double step = std::max(0.25 * kerf, 0.25);
    std::vector<ProcessedPath> processed;
    size_t at = 0;
    int dropped = 0, split = 0;
    for (const int index : order) {
        const PlanPath& p = before[index];
        const size_t n = p.points.size();
        std::vector<double> table(n + 1, 0.0);
        for (size_t k = 0; k < n; ++k)
            table[k + 1] = table[k] + length(p.points[(k + 1) % n] - p.points[k]);
        const double perimeter = table[n];
        const long m = std::max(8L, static_cast<long>(perimeter / step));
        std::vector<char> near(m);
        for (long k = 0; k < m; ++k)
            near[k] = !processed.empty() &&
                      nearOtherPart(pointAtArcLength(p.points, table, k * perimeter / m), processed, p, tol);
        int runs = 0;
        const long first = std::find(near.begin(), near.end(), 0) - near.begin();
        for (long a = 1, run = 0; a <= m && first < m; ++a) {
            if (a < m && near[(first + a) % m]) {
                ++run;
            } else {
                runs += run * perimeter / m >= 2 * kerf;
                run = 0;
            }
        }
        SCOPED_TRACE("path " + std::to_string(index));
        if (first == m) {
            ++dropped;
        } else if (runs == 0) {
            ASSERT_LT(at, result.size());
            EXPECT_EQ(result[at++], index);
        } else {
            ++split;
            for (int r = 0; r < runs; ++r) {
                ASSERT_LT(at, result.size());
                const PlanPath& f = paths[result[at++]];
                EXPECT_TRUE(f.fragment);
                EXPECT_EQ(f.group, p.group);
            }
        }
        processed.push_back({p.points, pointBounds(p.points), p.group});
    }
    EXPECT_EQ(at, result.size());
    EXPECT_GT(dropped, 0);
    EXPECT_GT(split, 20);
}

namespace {

// A finished closed cut: pierce at `lead`, round the ring, back out to `lead`.
CutPath closedCut(const std::vector<Vec2>& ring, Vec2 lead, bool small = false, double feedScale = 1.0)
{
    CutPath c;
    c.points.push_back(lead);
    c.points.insert(c.points.end(), ring.begin(), ring.end());
    c.points.push_back(ring.front());
    c.points.push_back(lead);
    c.smallFeature = small;
    c.feedScale = feedScale;
    return c;
}

CutJobOptions chainOptions(double chainMax = 15.0)
{
    CutJobOptions o;
    o.chainCuts = true;
    o.chainMax = chainMax;
    return o;
}

// Two 10 mm squares whose lead points lie `gap` apart on y = -3.
CutPlan twoParts(double gap, bool secondSmall = false, double secondFeed = 1.0)
{
    CutPlan plan;
    plan.paths.push_back(closedCut(box(0, 0, 10, 10), {0, -3}));
    plan.paths.push_back(closedCut(box(gap, 0, gap + 10, 10), {gap, -3}, secondSmall, secondFeed));
    plan.cutLength = 80.0;
    return plan;
}

}  // namespace

TEST(ChainCuts, JoinsCloseCutsOnly)
{
    const std::vector<Contour> nothing;
    struct Case {
        const char* name;
        CutPlan plan;
        std::vector<Contour> design;
        CutJobOptions options;
        size_t paths;
    } cases[] = {
        {"5 mm apart, nothing between: one pierce", twoParts(5.0), nothing, chainOptions(), 1},
        {"20 mm apart: two pierces", twoParts(20.0), nothing, chainOptions(), 2},
        {"exactly chainMax still chains", twoParts(15.0), nothing, chainOptions(), 1},
        {"the next pierce exactly at the last end", twoParts(0.0), nothing, chainOptions(), 2},
        {"a small feature is not chained to a normal cut", twoParts(5.0, true, 1.0), nothing, chainOptions(), 2},
        {"different feed scales", twoParts(5.0, false, 0.6), nothing, chainOptions(), 2},
        {"a drawn line across the link", twoParts(5.0), {Contour{{{2, -5}, {2, -1}}, false}}, chainOptions(), 2},
        {"a drawn line short of the link", twoParts(5.0), {Contour{{{2, -5}, {2, -3.1}}, false}}, chainOptions(),
         1},
        {"a drawn line across the link a hundredth from the next pierce", twoParts(5.0),
         {Contour{{{4.99, -5}, {4.99, -1}}, false}}, chainOptions(), 2},
        {"chain cuts off", twoParts(5.0), nothing, [] { CutJobOptions o = chainOptions(); o.chainCuts = false; return o; }(), 2},
        {"chainMax 0", twoParts(5.0), nothing, chainOptions(0.0), 2},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CutPlan before = c.plan;
        chainCutPass(c.plan, c.design, c.options);
        ASSERT_EQ(c.plan.paths.size(), c.paths);
        if (c.paths == 2) {
            EXPECT_EQ(c.plan.cutLength, before.cutLength);
            continue;
        }
        // The second cut's points follow the first's, pierce point first; the
        // link and the second lead-in are now cut with the beam on.
        std::vector<Vec2> joined = before.paths[0].points;
        joined.insert(joined.end(), before.paths[1].points.begin(), before.paths[1].points.end());
        ASSERT_EQ(c.plan.paths[0].points.size(), joined.size());
        for (size_t i = 0; i < joined.size(); ++i)
            EXPECT_EQ(length(c.plan.paths[0].points[i] - joined[i]), 0.0);
        const double gap = length(before.paths[1].points[0] - before.paths[0].points.back());
        EXPECT_DOUBLE_EQ(c.plan.cutLength, before.cutLength + gap + 3.0);
    }
}

TEST(ChainCuts, LinkNeverCrossesAPlannedCutOrAnEarlierLink)
{
    // Cut 0 runs straight across the gap between cuts 1 and 2.
    {
        CutPlan plan;
        plan.paths.push_back(CutPath{{{5, -10}, {5, 10}}});
        plan.paths.push_back(CutPath{{{10, 5}, {2, 0}}});
        plan.paths.push_back(CutPath{{{8, 0}, {8, 5}}});
        chainCutPass(plan, {}, chainOptions());
        EXPECT_EQ(plan.paths.size(), 2u);
        EXPECT_EQ(plan.paths[0].points.size(), 4u);
        EXPECT_EQ(plan.paths[1].points.front().x, 8.0) << "the 2 -> 8 link crosses cut 0";
    }
    // The link made from cut 0 to cut 1 blocks the later link from 2 to 3.
    {
        CutPlan plan;
        plan.paths.push_back(CutPath{{{0, 30}, {0, 0}}});
        plan.paths.push_back(CutPath{{{10, 0}, {10, -20}}});
        plan.paths.push_back(CutPath{{{-20, 5}, {5, 5}}});
        plan.paths.push_back(CutPath{{{5, -5}, {5, -30}}});
        chainCutPass(plan, {}, chainOptions());
        ASSERT_EQ(plan.paths.size(), 3u);
        EXPECT_EQ(plan.paths[0].points.size(), 4u);
        EXPECT_EQ(plan.paths[1].points.size(), 2u);
    }
}

TEST(ChainCuts, SheetOfSmallPartsMatchesAPlainScan)
{
    // 6 mm squares on a 10 mm pitch, pierced 2 mm off their lower left corner;
    // some links are blocked by drawn marks, some cuts are small features.
    std::vector<Contour> design;
    CutPlan plan;
    for (int row = 0; row < 12; ++row)
        for (int col = 0; col < 12; ++col) {
            const double x = col * 10.0, y = row * 10.0;
            design.push_back(Contour{box(x, y, x + 6, y + 6), true});
            if (col % 3 == 2)
                design.push_back(Contour{{{x + 7, y - 3}, {x + 7, y - 1}}, false});
            plan.paths.push_back(closedCut(box(x, y, x + 6, y + 6), {x - 2, y - 2}, (row * 12 + col) % 5 == 4));
        }
    plan.cutLength = 1000.0;
    const CutJobOptions options = chainOptions(15.0);
    const CutPlan before = plan;

    // The plain scan over the design and every cut planned so far.
    CutPlan expected;
    expected.cutLength = before.cutLength;
    expected.paths.push_back(before.paths[0]);
    for (size_t j = 1; j < before.paths.size(); ++j) {
        const CutPath& b = before.paths[j];
        CutPath& a = expected.paths.back();
        const Vec2 e = a.points.back(), s = b.points.front();
        const double g = length(s - e);
        bool join = g > 1e-9 && g <= options.chainMax && a.smallFeature == b.smallFeature &&
                    a.feedScale == b.feedScale;
        if (join) {
            const Vec2 u = (s - e) * (1.0 / g);
            const double t = std::min(g / 4, 0.001);
            const Vec2 la = e + u * t, lb = s - u * t;
            join = !segmentCrossesContours(design, la, lb);
            for (const CutPath& p : expected.paths)
                join = join && !segmentCrossesPath(la, lb, p);
        }
        if (join) {
            expected.cutLength += g + length(b.points[1] - b.points[0]);
            a.points.insert(a.points.end(), b.points.begin(), b.points.end());
        } else {
            expected.paths.push_back(b);
        }
    }

    chainCutPass(plan, design, options);
    EXPECT_LT(plan.paths.size() + 40, before.paths.size());
    EXPECT_GT(plan.paths.size(), 12u);
    ASSERT_EQ(plan.paths.size(), expected.paths.size());
    EXPECT_EQ(plan.cutLength, expected.cutLength);
    for (size_t k = 0; k < plan.paths.size(); ++k) {
        ASSERT_EQ(plan.paths[k].points.size(), expected.paths[k].points.size()) << "path " << k;
        EXPECT_EQ(plan.paths[k].smallFeature, expected.paths[k].smallFeature);
    }
    // Every link within chainMax: walk the original cuts through the joined ones.
    size_t original = 0;
    for (const CutPath& joined : plan.paths) {
        size_t at = 0;
        for (bool firstPart = true; at < joined.points.size(); firstPart = false) {
            ASSERT_LT(original, before.paths.size());
            const std::vector<Vec2>& part = before.paths[original].points;
            if (!firstPart) {
                EXPECT_LE(length(part.front() - joined.points[at - 1]), options.chainMax);
            }
            at += part.size();
            ++original;
        }
    }
    EXPECT_EQ(original, before.paths.size());
}

// ---- Through the planner ----

#include "engine/cut2d/cut_job_entry.h"
#include "engine/cut2d/planner.h"
#include "engine/cut2d/profile_gcode.h"
#include "tests/rs274_check.h"
#include "engine/core/spatial_grid.h"

namespace {

Contour rect(double x, double y, double w, double h)
{
    return Contour{box(x, y, x + w, y + h), true};
}

double shortestDistanceToCuts(const Vec2& p, double reach, const SpatialGrid& grid,
                              const std::vector<std::pair<Vec2, Vec2>>& segments, std::vector<int>& found)
{
    querySpatialGrid(grid, pointBox(p, reach), found);
    double best = 1e30;
    for (int i : found)
        best = std::min(best, distanceToSegment(p, segments[i].first, segments[i].second));
    return best;
}

// Every design edge, sampled every 0.5 mm, has a cut within kerf/2 + 0.01 mm.
void expectEveryEdgeCut(const std::vector<Contour>& design, const CutPlan& plan, double kerf)
{
    std::vector<std::pair<Vec2, Vec2>> segments;
    for (const CutPath& c : plan.paths) {
        const std::vector<Vec2>& p = c.points;
        // Not the lead-in, nor a lead-out back to the pierce point.
        size_t last = p.size();
        if (last >= 2 && length(p.back() - p.front()) == 0.0)
            --last;
        for (size_t i = 2; i < last; ++i)
            segments.push_back({p[i - 1], p[i]});
    }
    std::vector<Bounds2> boxes;
    for (const auto& s : segments)
        boxes.push_back(segmentBox(s.first, s.second));
    const SpatialGrid grid = buildSpatialGrid(boxes);
    const double reach = kerf / 2 + 0.01;
    std::vector<int> found;
    int uncut = 0;
    for (const Contour& c : design)
        for (size_t i = 0; i < c.points.size(); ++i) {
            const Vec2 a = c.points[i], b = c.points[(i + 1) % c.points.size()];
            const int steps = std::max(1, static_cast<int>(length(b - a) / 0.5));
            for (int k = 0; k <= steps; ++k) {
                const Vec2 p = a + (b - a) * (double(k) / steps);
                uncut += shortestDistanceToCuts(p, reach, grid, segments, found) > reach;
            }
        }
    EXPECT_EQ(uncut, 0);
}

}  // namespace

TEST(CommonCutPlan, TwoRectanglesOneKerfApart)
{
    CutJobOptions options;
    options.kerf = 2.0;
    const std::vector<Contour> design = {rect(0, 0, 100, 50), rect(0, 52, 100, 50)};
    const CutPlan plain = planCuts(design, options);
    options.commonCut = true;
    const CutPlan plan = planCuts(design, options);
    ASSERT_EQ(plan.paths.size(), 2u);

    // The first is cut whole and led out; the second is one open piece that
    // starts on the shared edge. Any lead there would bring its kerf onto the
    // first part, so the piece is entered on the shared line itself, in the
    // kerf the first cut has opened.
    EXPECT_EQ(length(plan.paths[0].points.front() - plan.paths[0].points.back()), 0.0);
    const std::vector<Vec2>& f = plan.paths[1].points;
    EXPECT_GT(length(f.front() - f.back()), 90.0);
    EXPECT_NEAR(f[1].y, 51.0, 1e-6);
    EXPECT_NEAR(f.back().y, 51.0, 1e-6);
    EXPECT_EQ(length(f[0] - f[1]), 0.0);
    EXPECT_TRUE(checkKerfGouge(design, options, plan, 0.05).pass);

    // About the shared 100 mm less, but for the 1 mm margin at each end.
    EXPECT_NEAR(plain.cutLength - plan.cutLength, 98.5, 0.6);
    expectEveryEdgeCut(design, plan, options.kerf);
}

TEST(CommonCutPlan, FragmentLeadFallsBackToTheReversedPiece)
{
    // The neighbour below is longer and tilts up towards the piece's start, so
    // every lead there runs into it; the piece's other end, past the corner,
    // leads out clear, and the piece is cut from that end backwards.
    CutJobOptions options;
    options.kerf = 2.0;
    options.lead = 6.0;
    options.commonCut = true;
    options.commonTol = 0.6;
    for (double dx : {0.0, 0.13, 0.29, 0.41}) {
        SCOPED_TRACE(dx);
        const std::vector<Contour> design = {Contour{{{dx, 0}, {dx + 130, 0}, {dx + 130, 50.65}, {dx, 50}}, true},
                                             rect(dx, 52, 100, 50)};
        const CutPlan plan = planCuts(design, options);
        ASSERT_EQ(plan.paths.size(), 2u);
        const std::vector<Vec2>& f = plan.paths[1].points;
        ASSERT_GE(f.size(), 3u);
        EXPECT_LT(f[1].x, dx + 1.0);
        EXPECT_LT(f[2].x, f[1].x) << "the reversed piece runs clockwise";
        EXPECT_GT(f.back().x, dx + 99.0);
        EXPECT_FALSE(segmentCrossesContours(design, f[0], f[1]));
        for (const Contour& c : design)
            EXPECT_FALSE(pointInContour(f[0], c));
    }
}

TEST(CommonCutPlan, GridOfRectanglesOneKerfApart)
{
    CutJobOptions options;
    options.kerf = 1.5;
    const double w = 20.0, h = 10.0;
    std::vector<Contour> design;
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < 20; ++col)
            design.push_back(rect(col * (w + options.kerf), row * (h + options.kerf), w, h));
    const CutPlan plain = planCuts(design, options);
    options.commonCut = true;
    const CutPlan plan = planCuts(design, options);

    // Each shared edge is cut once, but for the margin cut twice at its ends
    // (0.75 mm each side, less up to a sample spacing).
    const int sharedEdges = 19 * 25 + 20 * 24;
    const double shared = 19 * 25 * h + 20 * 24 * w;
    const double saved = plain.cutLength - plan.cutLength;
    EXPECT_LT(saved, shared);
    EXPECT_GT(saved, shared - sharedEdges * 1.5);
    expectEveryEdgeCut(design, plan, options.kerf);

    const rs274::Result check = rs274::check(writeProfileGcode(plan, options, true));
    EXPECT_TRUE(check.ok) << check.messages;
}

TEST(ChainCutPlan, SheetOfSmallPartsPiercesLess)
{
    CutJobOptions options;
    options.kerf = 1.5;
    std::vector<Contour> design;
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 10; ++col)
            design.push_back(rect(col * 14.0, row * 14.0, 8.0, 8.0));
    const CutPlan plain = planCuts(design, options);
    options.chainCuts = true;
    const CutPlan plan = planCuts(design, options);
    EXPECT_LT(plan.paths.size(), plain.paths.size());

    // The chained plan is the plain one with some cuts joined end to start.
    size_t original = 0;
    double links = 0.0;
    for (const CutPath& joined : plan.paths) {
        for (size_t at = 0; at < joined.points.size(); ++original) {
            ASSERT_LT(original, plain.paths.size());
            const std::vector<Vec2>& part = plain.paths[original].points;
            if (at > 0) {
                const double link = length(part.front() - joined.points[at - 1]);
                EXPECT_LE(link, options.chainMax);
                EXPECT_FALSE(segmentCrossesContours(design, joined.points[at - 1], part.front()));
                links += link + length(part[1] - part[0]);
            }
            at += part.size();
        }
    }
    EXPECT_EQ(original, plain.paths.size());
    EXPECT_NEAR(plan.cutLength, plain.cutLength + links, 1e-6);

    const rs274::Result check = rs274::check(writeProfileGcode(plan, options, true));
    EXPECT_TRUE(check.ok) << check.messages;
}
