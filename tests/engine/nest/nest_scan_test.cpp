/*
 * Runs nestParts on small sheets whose results can be worked out by hand, and on sets of irregular
 * parts where only general rules can be checked. The nest helper gathers contours, placements and
 * statistics into one NestRun, and checkLayout then rebuilds the contours from the placements and
 * looks for overlaps, short gaps and parts off the usable sheet. Other tests cover onUsableSheet
 * directly, the counts and utilization in the statistics, cancelling through the progress
 * callback, and that four threads give exactly the placements of a run with the default thread
 * setting.
 */
#include "engine/nest/nest.h"

#include "engine/cut2d/heal.h"
#include "engine/import/dxf.h"

#include "bench/nest_parts.h"
#include "tests/nest_layout_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

using namespace quenmo;

namespace {


using bench::rectangle;

// Sets only the rectangle's own fields; the rest keep their defaults. The usable area runs from
// margin to width - margin and from margin to height - margin, so rectSheet(1000, 500, 10) leaves
// 10 to 990 by 10 to 490.
NestSheet rectSheet(double w, double h, double margin)
{
    NestSheet s;
    s.width = w;
    s.height = h;
    s.margin = margin;
    return s;
}

// The contours form one flat list, copy after copy in the order of the placements. For parts of a
// single contour the index of a contour is therefore also the index of its copy, which is why
// tests read contours[1] as the second copy.
struct NestRun {
    std::vector<Contour> contours;
    NestStats stats;
    std::vector<NestPlacement> placements;
};

NestRun nest(const std::vector<NestPartSpec>& parts, const NestSheet& sheet, const NestOptions& options)
{
    NestRun r;
    r.contours = nestParts(parts, sheet, options, &r.stats, &r.placements);
    return r;
}

// What every layout must hold: the placements reproduce the returned contours,
// and every contour of every copy keeps the gap from the other copies and the
// fixed parts, lies inside none of them and on the usable sheet.
void checkLayout(const NestRun& run, const std::vector<NestPartSpec>& parts, const NestSheet& sheet,
                 const NestOptions& options)
{
    // Contours grouped by copy, so that the fault check can tell neighbouring copies from the
    // holes and outline of one copy. The variable at is the index in the flat list where the
    // current copy starts.
    std::vector<std::vector<Contour>> copies;
    std::size_t at = 0;
    for (const NestPlacement& p : run.placements) {
        // A copy, because the contours are reordered next. The index refers to the caller's list,
        // so parts must be the same list that was nested.
        Profile part = parts[p.partIndex].outline;
        largestOutlineFirst(part);
        const std::vector<Contour> placed = transformContours(part, {p.dx, p.dy}, p.angleRad, {1, 1});
        // Guards the indexing below. A failed ASSERT leaves only this helper; the calling test
        // goes on after it.
        ASSERT_LE(at + placed.size(), run.contours.size());
        for (std::size_t c = 0; c < placed.size(); ++c) {
            // With the outline first in placed, a part of three contours is compared in the order
            // 1, 2, 0. For a single contour the index stays 0.
            const Contour& expected = placed[(c + 1) % placed.size()];  // holes first, the outline last
            const Contour& got = run.contours[at + c];
            ASSERT_EQ(got.points.size(), expected.points.size());
            for (std::size_t i = 0; i < got.points.size(); ++i) {
                EXPECT_NEAR(got.points[i].x, expected.points[i].x, 1e-9);
                EXPECT_NEAR(got.points[i].y, expected.points[i].y, 1e-9);
            }
        }
        copies.emplace_back(run.contours.begin() + at, run.contours.begin() + at + placed.size());
        at += placed.size();
    }
    // Catches contours that no placement accounts for.
    EXPECT_EQ(at, run.contours.size());
    std::vector<std::vector<Contour>> fixed;
    for (const Profile& f : options.fixedParts)
        fixed.push_back(f.contours);
    // A negative gap is checked as 0, so copies still may not overlap.
    for (const std::string& fault : nest_check::layoutFaults(copies, fixed, sheet, std::max(options.gap, 0.0)))
        ADD_FAILURE() << fault;
}

Bounds2 boxOf(const Contour& c) { return pointBounds(c.points); }

// A drawing as the Nest page adds it: read, then healed.
Profile drawingPart(const char* file)
{
    // EXPECT rather than ASSERT, since a fatal assertion needs a function returning void. A file
    // that can't be read marks the test as failed, with the reader's message, and the test
    // continues with whatever contours were read.
    std::vector<Contour> contours;
    std::string error;
    EXPECT_TRUE(readDxf(std::string(TARNIVOX_TEST_DATA) + file, contours, &error)) << error;
    return {healContours(contours, 0, nullptr)};
}

}  // namespace

TEST(NestScan, EdgeCases)
{
    const NestSheet sheet = rectSheet(1000, 500, 10);
    NestOptions plain;

    {
        SCOPED_TRACE("a quantity of 0 or -3 nests once");
        const std::vector<NestPartSpec> parts{{{{rectangle(0, 0, 100, 50)}}, 0}, {{{rectangle(0, 0, 30, 30)}}, -3}};
        const NestRun r = nest(parts, sheet, plain);
        EXPECT_EQ(r.stats.placed, 2);
        checkLayout(r, parts, sheet, plain);
    }
    {
        SCOPED_TRACE("the first copy lands at (10, 10); the automatic step is 4 mm");
        const std::vector<NestPartSpec> parts{{{{rectangle(5, 7, 100, 50)}}, 2}};
        const NestRun r = nest(parts, sheet, plain);
        // Fatal, because contours[1] is read below and would not exist if only one copy had been
        // placed.
        ASSERT_EQ(r.stats.placed, 2);
        EXPECT_DOUBLE_EQ(boxOf(r.contours[0]).min.x, 10);
        EXPECT_DOUBLE_EQ(boxOf(r.contours[0]).min.y, 10);
        EXPECT_EQ(r.placements[0].angleRad, 0);
        // Touching counts as a collision, so the second copy is one step past 110.
        EXPECT_DOUBLE_EQ(boxOf(r.contours[1]).min.x, 114);
        EXPECT_DOUBLE_EQ(boxOf(r.contours[1]).min.y, 10);
        checkLayout(r, parts, sheet, plain);
    }
    {
        SCOPED_TRACE("a part wider than the sheet is turned a quarter");
        NestOptions turns;
        turns.rotations = 4;
        // The usable width is 250 - 2 * 10 = 230, too little for 300. Turned a quarter, the part
        // is 20 wide and 300 high and fits.
        const std::vector<NestPartSpec> parts{{{{rectangle(0, 0, 300, 20)}}, 1}};
        const NestSheet narrow = rectSheet(250, 1000, 10);
        const NestRun r = nest(parts, narrow, turns);
        ASSERT_EQ(r.stats.placed, 1);
        EXPECT_DOUBLE_EQ(r.placements[0].angleRad, kPi / 2);
        // Compared with a tolerance, unlike the unturned case above, because the cosine of kPi / 2
        // is not exactly zero in floating point and leaves a rounding in the corners.
        EXPECT_NEAR(boxOf(r.contours[0]).min.x, 10, 1e-9);
        EXPECT_NEAR(boxOf(r.contours[0]).min.y, 10, 1e-9);
        checkLayout(r, parts, narrow, turns);
    }
}

TEST(NestScan, TooLargePartIsScannedOnce)
{
    int calls = 0;
    NestOptions options;
    // Called once for each row of the scan. The number done stays 0 because no copy is ever
    // placed, while the total counts all three copies.
    options.progress = [&calls](int done, int total) {
        EXPECT_EQ(done, 0);
        EXPECT_EQ(total, 3);
        ++calls;
        return true;
    };
    const NestRun r = nest({{{{rectangle(0, 0, 2000, 50)}}, 3}}, rectSheet(1000, 500, 10), options);
    EXPECT_EQ(r.stats.placed, 0);
    EXPECT_EQ(r.stats.unplaced, 3);
    EXPECT_FALSE(r.stats.cancelled);
    // 480 / 4 + 1 = 121 rows. Scanning again for the second and third copies, which can't fit
    // either, would give 363.
    EXPECT_EQ(calls, 121) << "every row from 10 to 490 in steps of 4, for the first copy only";
    EXPECT_TRUE(r.contours.empty());
}

TEST(NestScan, TwoSquaresWithAndWithoutCommonCut)
{
    const NestSheet sheet = rectSheet(1000, 500, 10);
    const std::vector<NestPartSpec> parts{{{{rectangle(0, 0, 10, 10)}}, 2}};
    struct Case {
        const char* name;
        bool commonCut;
    };
    // The first square covers x from 10 to 20, so the second may start at 22. The scan tries 10,
    // 14, 18 and 22, and accepts 22 although the distance is then exactly the gap.
    for (const Case& c : {Case{"on the scan grid", false}, Case{"slid to the gap", true}}) {
        SCOPED_TRACE(c.name);
        NestOptions options;
        options.gap = 2;
        options.commonCut = c.commonCut;
        const NestRun r = nest(parts, sheet, options);
        ASSERT_EQ(r.stats.placed, 2);
        const double x = boxOf(r.contours[1]).min.x;
        const double distance = x - boxOf(r.contours[0]).max.x;
        // Sliding may stop slightly beyond the gap but never short of it. The upper limit is the 4
        // mm step divided by 2^20, about 0.000004 mm.
        if (c.commonCut) {
            EXPECT_GE(distance, 2);
            EXPECT_LE(distance, 2 + 4.0 / (1 << 20));
        } else {
            EXPECT_DOUBLE_EQ(x, 22) << "10 plus three steps of 4: the first scan position at least 2 away";
        }
        EXPECT_DOUBLE_EQ(boxOf(r.contours[1]).min.y, 10);
        checkLayout(r, parts, sheet, options);
    }
}

TEST(NestScan, FixedPartIsAvoidedAndCounted)
{
    const NestSheet sheet = rectSheet(200, 100, 0);
    NestOptions options;
    options.gap = 1;
    // Two outlines, the larger listed second: the small square is a part of its own, not a hole.
    options.fixedParts.push_back({{rectangle(5, 5, 10, 10), rectangle(50, 0, 110, 100)}});
    // The large outline covers x from 50 to 160. Right of it 40 mm remain, but a part needs 40
    // plus the gap of 1. On the left, the small square reaches y = 15, so parts start at 16 or
    // higher, and two of them with their gap need 81 of the 84 mm left.
    const std::vector<NestPartSpec> parts{{{{rectangle(0, 0, 40, 40)}}, 4}};
    const NestRun r = nest(parts, sheet, options);
    EXPECT_EQ(r.stats.placed, 2) << "two fit left of the fixed part, above its small square; none right of it";
    EXPECT_EQ(r.contours.size(), 2u) << "the fixed part is not returned";
    // The areas of both fixed outlines are added: 11000 + 100 + 3200 = 14300 of 20000 mm2, or 71.5
    // percent.
    EXPECT_NEAR(r.stats.utilizationPercent, (11000 + 100 + 2 * 1600) * 100.0 / 20000, 1e-9);
    checkLayout(r, parts, sheet, options);
}

TEST(NestScan, UtilizationCountsOnlyFixedPartsOnTheUsableSheet)
{
    NestSheet disc;
    disc.round = 1;
    disc.diameter = 200;
    disc.margin = 5;
    struct Case {
        const char* name;
        NestSheet sheet;
        Contour fixed;
        double usable;      // mm2 of the sheet inside its margin
        double countedArea; // of the fixed part, when it lies wholly inside the margin
    };
    // On the disc, centred on the origin, the usable radius is 95. The part at (70, 70) stays
    // within the box of that circle, as its far corner is (95, 95), yet even its nearest corner is
    // about 99 from the centre.
    const Case cases[] = {
        {"a part inside the sheet's margin counts", rectSheet(300, 200, 5), rectangle(100, 100, 40, 30), 290 * 190, 1200},
        {"a part that sets its edge on the margin counts", rectSheet(300, 200, 5), rectangle(5, 5, 40, 30), 290 * 190, 1200},
        {"a part in the margin does not", rectSheet(300, 200, 5), rectangle(2, 50, 40, 30), 290 * 190, 0},
        {"a part over the sheet's edge does not", rectSheet(300, 200, 5), rectangle(280, 50, 40, 30), 290 * 190, 0},
        {"a part beside the sheet does not", rectSheet(300, 200, 5), rectangle(400, 50, 40, 30), 290 * 190, 0},
        {"a part on the disc counts", disc, rectangle(-20, -15, 40, 30), kPi * 95 * 95, 1200},
        {"a part over the disc's rim does not", disc, rectangle(70, -15, 40, 30), kPi * 95 * 95, 0},
        {"a part in the corner of the disc's box does not", disc, rectangle(70, 70, 25, 25), kPi * 95 * 95, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NestOptions options;
        options.gap = 1;
        options.fixedParts.push_back({{c.fixed}});
        const std::vector<NestPartSpec> parts{{{{rectangle(0, 0, 20, 10)}}, 3}};
        const NestRun r = nest(parts, c.sheet, options);
        ASSERT_EQ(r.stats.placed, 3);
        // The three nested parts give 600 mm2. With a counted fixed part on the rectangular sheet
        // that makes 1800 of 55100 mm2, about 3.27 percent; without it, 600 of 55100.
        EXPECT_NEAR(r.stats.utilizationPercent, (3 * 200 + c.countedArea) * 100 / c.usable, 1e-9);
        // Counted or not, the fixed part keeps the nested ones off where it lies.
        checkLayout(r, parts, c.sheet, options);
    }
}

TEST(NestScan, OnUsableSheet)
{
    NestSheet disc;
    disc.round = 1;
    disc.diameter = 200;
    disc.margin = 5;
    const NestSheet sheet = rectSheet(300, 200, 5);
    const double nan = std::nan("");
    struct Case {
        const char* name;
        // A reference, so each sheet must outlive the array. The two named sheets do, and the
        // temporary in the case of the wide margin lives as long as the array because the array is
        // initialized with braces.
        const NestSheet& sheet;
        std::vector<Contour> contours;
        bool on;
    };
    // The limits are tested closely: 1e-9 past the margin passes and 0.01 does not. The point
    // (67.3, 67.3) has both coordinates below 95 but lies about 95.18 from the centre. With
    // diameter 10 and margin 6 the radius is -1; the triangle's points are at most 1 from the
    // centre, so comparing squares alone would wrongly accept them.
    const Case cases[] = {
        {"inside the margin", sheet, {rectangle(5, 5, 290, 190)}, true},
        {"a rounding past the margin", sheet, {rectangle(5 - 1e-9, 5, 290 + 2e-9, 190)}, true},
        {"a hundredth into the margin", sheet, {rectangle(4.99, 50, 10, 10)}, false},
        {"past the top margin", sheet, {rectangle(50, 186, 10, 9.01)}, false},
        {"an open line beside a part on the sheet", sheet, {rectangle(50, 50, 10, 10), {{{60, 60}, {400, 60}}, false}}, false},
        {"a point that is not a number", sheet, {{{{50, 50}, {nan, 60}, {60, 50}}, true}}, false},
        {"within the disc's radius less its margin", disc, {{{{95, 0}, {0, 95}, {-95, 0}, {0, -95}}, true}}, true},
        {"a point past it on the diagonal", disc, {{{{0, 0}, {67.3, 67.3}, {0, 67.3}}, true}}, false},
        {"a margin wider than the disc", NestSheet{1, 0, 0, 10, 6}, {{{{0, 0}, {1, 0}, {0, 1}}, true}}, false},
        {"no points at all", sheet, {Contour{}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(onUsableSheet(c.contours, c.sheet), c.on);
    }
}

TEST(NestScan, NoUsableSheet)
{
    struct Case {
        const char* name;
        NestSheet sheet;
    };
    NestSheet disc;
    disc.round = 1;
    disc.diameter = 100;
    disc.margin = 60;
    // The usable sides are 100 - 120 = -20 and the usable radius is 50 - 60 = -10. Multiplied or
    // squared, these give a positive area, so the utilization must be set to 0 on the sign and not
    // by the division.
    for (const Case& c : {Case{"margins wider than the sheet", rectSheet(100, 100, 60)}, Case{"a margin past the disc's radius", disc}}) {
        SCOPED_TRACE(c.name);
        NestOptions options;
        options.fixedParts.push_back({{rectangle(10, 10, 20, 20)}});
        const NestRun r = nest({{{{rectangle(0, 0, 5, 5)}}, 3}}, c.sheet, options);
        EXPECT_EQ(r.stats.placed, 0);
        EXPECT_EQ(r.stats.unplaced, 3);
        EXPECT_EQ(r.stats.utilizationPercent, 0);
    }
}

TEST(NestScan, CancelAtTheFirstCall)
{
    NestOptions options;
    options.progress = [](int, int) { return false; };
    // All 5 + 2 copies must be reported as unplaced, including those of the second part, whose
    // turn never comes.
    const NestRun r = nest({{{{rectangle(0, 0, 10, 10)}}, 5}, {{{rectangle(0, 0, 20, 10)}}, 2}}, rectSheet(100, 100, 0), options);
    EXPECT_TRUE(r.contours.empty());
    EXPECT_TRUE(r.placements.empty());
    EXPECT_EQ(r.stats.placed, 0);
    EXPECT_EQ(r.stats.unplaced, 7);
    EXPECT_TRUE(r.stats.cancelled);
}

TEST(NestScan, DiscSheet)
{
    NestSheet disc;
    disc.round = 1;
    disc.diameter = 600;
    disc.margin = 10;
    const std::vector<NestPartSpec> parts{{{{rectangle(0, 0, 100, 60)}}, 40}};
    NestOptions options;
    options.gap = 3;
    const NestRun r = nest(parts, disc, options);
    EXPECT_GT(r.stats.placed, 20);
    EXPECT_GT(r.stats.unplaced, 0);
    // The scan starts at -300: the first copy is the lowest that fits, touching radius 290 from inside.
    const Bounds2 first = boxOf(r.contours[0]);
    // The bottom corners lie 50 to either side when the part is centred, so its lower edge can
    // reach about -285.7 at best. The limit of -270 leaves room for the scan step.
    EXPECT_LT(first.min.y, -270);
    EXPECT_NEAR(r.stats.utilizationPercent, r.stats.placed * 6000 * 100 / (kPi * 290 * 290), 1e-9);
    checkLayout(r, parts, disc, options);
}

TEST(NestScan, IrregularPartsHoldTheRulesAndThreadsChangeNothing)
{
    std::vector<NestPartSpec> parts;
    for (int i = 0; i < 8; ++i)
        parts.push_back({bench::irregularPart(i, 60), 3});
    parts.push_back({{{rectangle(0, 0, 1, 1)}}, 1});
    parts[8].outline.contours[0].points[1].x = std::nan("");  // a point that is not a number is never placed
    const NestSheet sheet = rectSheet(500, 300, 5);
    for (bool commonCut : {false, true}) {
        SCOPED_TRACE(commonCut ? "common cut" : "no common cut");
        NestOptions options;
        options.gap = 2;
        options.rotations = 4;
        options.commonCut = commonCut;
        options.fixedParts.push_back({{rectangle(200, 100, 50, 50)}});
        const NestRun one = nest(parts, sheet, options);
        EXPECT_GT(one.stats.placed, 15);
        // Eight parts with three copies each and the one with the bad point make 25. That last one
        // has to be counted as unplaced, not dropped.
        EXPECT_EQ(one.stats.placed + one.stats.unplaced, 25);
        checkLayout(one, parts, sheet, options);
        // Only the thread count changes. The positions are then compared for exact equality,
        // without a tolerance, so a result that depended on which thread finished first would
        // show.
        options.threads = 4;
        const NestRun four = nest(parts, sheet, options);
        ASSERT_EQ(four.placements.size(), one.placements.size());
        for (std::size_t i = 0; i < one.placements.size(); ++i) {
            EXPECT_EQ(four.placements[i].partIndex, one.placements[i].partIndex);
            EXPECT_EQ(four.placements[i].dx, one.placements[i].dx);
            EXPECT_EQ(four.placements[i].dy, one.placements[i].dy);
            EXPECT_EQ(four.placements[i].angleRad, one.placements[i].angleRad);
        }
    }
}

TEST(NestScan, CancelReturnsQuickly)
{
    std::vector<NestPartSpec> parts;
    for (int i = 0; i < 10; ++i)
        parts.push_back({bench::irregularPart(i, 80), 20});
    // Shared between the nesting and the stopper thread, hence atomic.
    std::atomic<bool> cancel{false}, finished{false};
    std::atomic<int> calls{0};
    NestOptions options;
    options.rotations = 4;
    options.gap = 2;
    options.progress = [&](int, int) {
        ++calls;
        return !cancel.load();
    };
    std::chrono::steady_clock::time_point flagged;
    std::thread stopper([&] {
        // Waits until the nesting is well under way. The finished flag ends the wait if nesting
        // returns before 200 calls; without it, the join below would hang.
        while (calls.load() < 200 && !finished.load())
            std::this_thread::yield();
        // Taken before the flag is set, so the measured time includes the whole reaction. The main
        // thread reads it only after the join, so it needs no atomic.
        flagged = std::chrono::steady_clock::now();
        cancel = true;
    });
    NestStats stats;
    nestParts(parts, rectSheet(1500, 1000, 10), options, &stats);
    const auto returned = std::chrono::steady_clock::now();
    finished = true;
    stopper.join();
    const auto latency = returned - flagged;
    // Also gives the time limit its meaning: had the nesting run to its end first, the flag would
    // be set after the return and the latency would be negative, which passes the next check.
    EXPECT_TRUE(stats.cancelled);
    EXPECT_LT(std::chrono::duration<double>(latency).count(), 0.1);
}

TEST(NestScan, DrawingsOfSeveralOutlinesKeepApartAndOnTheSheet)
{
    const std::vector<NestPartSpec> parts{{drawingPart("/dxf/r12_parts.dxf"), 3}, {drawingPart("/dxf/r2000_inch.dxf"), 3},
                                          {bench::separateSquares(), 2},          {bench::ringOfParts(), 2},
                                          {bench::linesBesideAnOutline(), 3},            {{{rectangle(0, 0, 14, 14)}}, 12}};
    NestSheet disc;
    disc.round = 1;
    disc.diameter = 290;
    disc.margin = 5;
    const NestSheet sheet = rectSheet(300, 190, 5);
    struct Case {
        const char* name;
        const NestSheet& sheet;
        double gap;
        bool commonCut;
        int rotations;
        bool fixedRing;  // a ring of parts already on the sheet, its middle free
    };
    const Case cases[] = {
        {"sheet, gap 0", sheet, 0, false, 4, false},
        {"sheet, gap 2.5", sheet, 2.5, false, 4, true},
        {"sheet, gap 2.5, common cut", sheet, 2.5, true, 4, false},
        {"sheet, gap 0, common cut, thirds of a turn", sheet, 0, true, 3, true},
        {"disc, gap 0", disc, 0, false, 4, true},
        {"disc, gap 2.5, common cut", disc, 2.5, true, 4, false},
        {"disc, gap 2.5, thirds of a turn", disc, 2.5, false, 3, false},
        {"disc, gap 1, common cut, half turns", disc, 1, true, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NestOptions options;
        options.gap = c.gap;
        options.rotations = c.rotations;
        options.commonCut = c.commonCut;
        if (c.fixedRing) {
            Profile ring = bench::ringOfParts();
            // The rectangle has its corner at the origin and the disc its centre, so the ring
            // needs a different shift to lie on each.
            const Vec2 shift = c.sheet.round ? Vec2{-40, -40} : Vec2{120, 50};
            for (Contour& contour : ring.contours)
                for (Vec2& p : contour.points)
                    p = p + shift;
            options.fixedParts.push_back(ring);
        }
        const NestRun one = nest(parts, c.sheet, options);
        // 3 + 3 + 2 + 2 + 3 + 12 copies; the fixed ring is not among them.
        EXPECT_EQ(one.stats.placed + one.stats.unplaced, 25);
        EXPECT_GE(one.stats.placed, 18);
        checkLayout(one, parts, c.sheet, options);
        options.threads = 4;
        const NestRun four = nest(parts, c.sheet, options);
        // Fatal, so that the loop below can index both lists with one counter.
        ASSERT_EQ(four.placements.size(), one.placements.size());
        for (std::size_t i = 0; i < one.placements.size(); ++i) {
            EXPECT_EQ(four.placements[i].partIndex, one.placements[i].partIndex);
            EXPECT_EQ(four.placements[i].dx, one.placements[i].dx);
            EXPECT_EQ(four.placements[i].dy, one.placements[i].dy);
            EXPECT_EQ(four.placements[i].angleRad, one.placements[i].angleRad);
        }
    }
}
