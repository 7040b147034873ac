#include "engine/cut2d/cut_job_entry.h"

#include "bench/nest_parts.h"
#include "bench/part_sheet.h"
#include "engine/cut2d/profile_gcode.h"
#include "engine/core/gcode_text.h"
#include "engine/core/parallel.h"
#include "engine/import/dxf.h"
#include "tests/plain_geometry.h"
#include "tests/rs274_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>

using namespace quenmo;

namespace {

CutPath path(std::vector<Vec2> points, double feedScale = 1.0)
{
    CutPath p;
    p.points = std::move(points);
    p.feedScale = feedScale;
    return p;
}

// The length stored here is independent of the points. estimateCutTime is expected to report 100
// mm for oneCut although its plan stores 0, so the estimate has to measure the points, while
// checkKerfGouge is expected to hand the stored value through unchanged.
CutPlan planOf(std::vector<CutPath> paths, double cutLength = 0.0)
{
    CutPlan plan;
    plan.paths = std::move(paths);
    plan.cutLength = cutLength;
    return plan;
}

// 100 mm along x, pierced 50 mm from the origin.
CutPlan oneCut(double feedScale = 1.0)
{
    return planOf({path({{50, 0}, {150, 0}}, feedScale)});
}

// Three 10 mm cuts starting at x = 0, 30 and 90 on one line.
CutPlan threeCuts()
{
    // Each cut runs along y and ends at y = 10, so the rapid to the next start is a diagonal. The
    // first cut starts at the origin and adds no rapid.
    return planOf({path({{0, 0}, {0, 10}}), path({{30, 0}, {30, 10}}), path({{90, 0}, {90, 10}})});
}

// From (0, 10) to (30, 0), then from (30, 10) to (90, 0): about 31.62 + 60.83 = 92.45 mm.
const double kThreeRapid = std::hypot(30.0, 10.0) + std::hypot(60.0, 10.0);
// The same walk with starts at x = 0, 30 and 60, so both rapids span 30 mm in x.
const double kSpacedRapid = 2 * std::hypot(30.0, 10.0);
// Seconds for one probe: 18.8 mm at 300 mm/min is 3.76 s.
const double kProbe = (15.0 + 3.8) / 300.0 * 60.0;

}  // namespace

TEST(EstimateCutTime, Cases)
{
    struct Case {
        std::string name;
        CutPlan plan;
        std::function<void(CutJobOptions&)> set;
        // Filled by position in the tables below, so reordering the fields of TimeEstimate would
        // shift the expected values without a compile error wherever the types still convert.
        TimeEstimate expected;  // cutTime, rapidTime, pierceTime, totalTime, cutLength, rapidLength, pierceCount
    };
    // A pierce height of zero switches probing off, which keeps probe time out of the expected
    // pierce time whatever the default probe mode is.
    const auto noZ = [](CutJobOptions& o) { o.pierceH = 0.0; };
    // Base numbers: 100 mm in 3.0 s is a feed of 2000 mm/min, and 50 mm of rapid at 10000 mm/min
    // is 0.3 s, or 0.006 s per mm. A feed scale of 0.6 gives 1200 mm/min and 5.0 s. Three laser
    // passes over the open cut add two 100 mm returns, so the rapid length is 50 + 200 = 250 mm.
    // In skip mode, starts at 0, 30 and 60 probe at 0 and 60: the third is 60 mm from the last
    // probe though only 30 mm from the last cut.
    const std::vector<Case> cases = {
        {"empty plan is all zero", CutPlan{}, noZ, {0, 0, 0, 0, 0, 0, 0}},
        {"one plasma cut of 100 mm", oneCut(), noZ, {3.0, 0.3, 0.5, 3.8, 100, 50, 1}},
        {"feed scale slows the cut", oneCut(0.6), noZ, {5.0, 0.3, 0.5, 5.8, 100, 50, 1}},
        {"feed below 1 mm/min counts as 1", oneCut(), [](CutJobOptions& o) { o.pierceH = 0; o.feed = 0.25; },
         {6000.0, 0.3, 0.5, 6000.8, 100, 50, 1}},
        {"laser passes count the length three times, the dwell once, the way back twice", oneCut(),
         [](CutJobOptions& o) { o.machine = MachineKind::Laser; o.passes = 3; o.pierceSec = 0.7; },
         {9.0, 0.3 + 1.2, 0.7, 11.2, 300, 250, 1}},
        {"a closed laser cut needs no way back", planOf({path({{0, 0}, {100, 0}, {0, 0}})}),
         [](CutJobOptions& o) { o.machine = MachineKind::Laser; o.passes = 3; },
         {18.0, 0.0, 0.0, 18.0, 600, 0, 1}},
        {"one laser pass and no pierce step", oneCut(),
         [](CutJobOptions& o) { o.machine = MachineKind::Laser; o.passes = 1; },
         {3.0, 0.3, 0.0, 3.3, 100, 50, 1}},
        {"passes are ignored on plasma", oneCut(), [](CutJobOptions& o) { o.pierceH = 0; o.passes = 3; },
         {3.0, 0.3, 0.5, 3.8, 100, 50, 1}},
        {"waterjet dwells", oneCut(), [](CutJobOptions& o) { o.machine = MachineKind::Waterjet; },
         {3.0, 0.3, 0.5, 3.8, 100, 50, 1}},
        {"router has no dwell", oneCut(), [](CutJobOptions& o) { o.machine = MachineKind::Router2D; },
         {3.0, 0.3, 0.0, 3.3, 100, 50, 1}},
        {"unknown machine has no dwell", oneCut(), [](CutJobOptions& o) { o.machine = static_cast<MachineKind>(9); },
         {3.0, 0.3, 0.0, 3.3, 100, 50, 1}},
        {"rapids run from the last point of the previous cut", threeCuts(), noZ,
         {0.9, kThreeRapid * 0.006, 1.5, 0.9 + kThreeRapid * 0.006 + 1.5, 30, kThreeRapid, 3}},
        {"probe at every pierce", threeCuts(), [](CutJobOptions& o) { o.probeMode = ProbeMode::EveryPierce; },
         {0.9, kThreeRapid * 0.006, 1.5 + 3 * kProbe, 0.9 + kThreeRapid * 0.006 + 1.5 + 3 * kProbe, 30, kThreeRapid,
          3}},
        {"skip mode probes the first and the cut beyond the radius", threeCuts(),
         [](CutJobOptions& o) { o.probeMode = ProbeMode::SkipWithinRadius; },
         {0.9, kThreeRapid * 0.006, 1.5 + 2 * kProbe, 0.9 + kThreeRapid * 0.006 + 1.5 + 2 * kProbe, 30, kThreeRapid,
          3}},
        {"skip distance runs from the last probe, not from the last cut",
         planOf({path({{0, 0}, {0, 10}}), path({{30, 0}, {30, 10}}), path({{60, 0}, {60, 10}})}),
         [](CutJobOptions& o) { o.probeMode = ProbeMode::SkipWithinRadius; },
         {0.9, kSpacedRapid * 0.006, 1.5 + 2 * kProbe, 0.9 + kSpacedRapid * 0.006 + 1.5 + 2 * kProbe, 30,
          kSpacedRapid, 3}},
        {"unknown probe mode counts as skip mode", threeCuts(),
         [](CutJobOptions& o) { o.probeMode = static_cast<ProbeMode>(7); },
         {0.9, kThreeRapid * 0.006, 1.5 + 2 * kProbe, 0.9 + kThreeRapid * 0.006 + 1.5 + 2 * kProbe, 30, kThreeRapid,
          3}},
        {"no probing without a pierce height", threeCuts(),
         [](CutJobOptions& o) { o.probeMode = ProbeMode::EveryPierce; o.pierceH = 0; },
         {0.9, kThreeRapid * 0.006, 1.5, 0.9 + kThreeRapid * 0.006 + 1.5, 30, kThreeRapid, 3}},
        {"no probing off plasma", threeCuts(),
         [](CutJobOptions& o) { o.probeMode = ProbeMode::EveryPierce; o.machine = MachineKind::Waterjet; },
         {0.9, kThreeRapid * 0.006, 1.5, 0.9 + kThreeRapid * 0.006 + 1.5, 30, kThreeRapid, 3}},
        {"paths of one point are not pierced and do not move the torch",
         planOf({path({{500, 500}}), path({{50, 0}, {150, 0}}), path({})}), noZ, {3.0, 0.3, 0.5, 3.8, 100, 50, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh defaults for each case; a setting left over from an earlier case would change the
        // expected times.
        CutJobOptions options;
        c.set(options);
        // The rapid rate is passed separately from the options, in mm/min, and the 0.006 factors
        // in the table depend on this value.
        const TimeEstimate e = estimateCutTime(c.plan, options, 10000.0);
        EXPECT_NEAR(e.cutTime, c.expected.cutTime, 1e-9);
        EXPECT_NEAR(e.rapidTime, c.expected.rapidTime, 1e-9);
        EXPECT_NEAR(e.pierceTime, c.expected.pierceTime, 1e-9);
        EXPECT_NEAR(e.totalTime, c.expected.totalTime, 1e-9);
        EXPECT_NEAR(e.cutLength, c.expected.cutLength, 1e-9);
        EXPECT_NEAR(e.rapidLength, c.expected.rapidLength, 1e-9);
        EXPECT_EQ(e.pierceCount, c.expected.pierceCount);
    }
}

TEST(EstimateCutTime, ZeroRatesGiveAFiniteEstimate)
{
    CutJobOptions options;
    options.probeMode = ProbeMode::EveryPierce;
    options.probeFeed = 0.0;
    // Both the rapid rate and the probe feed are zero here, so an unguarded division by either
    // would make the total infinite or NaN.
    const TimeEstimate e = estimateCutTime(threeCuts(), options, 0.0);
    EXPECT_TRUE(std::isfinite(e.totalTime));
    // 60 s per mm means a rapid rate of zero is treated as 1 mm/min, the same floor the feed has
    // in the table above.
    EXPECT_NEAR(e.rapidTime, kThreeRapid * 60.0, 1e-6);
}

namespace {

std::vector<Contour> square()
{
    return {Contour{{{0, 0}, {100, 0}, {100, 100}, {0, 100}}, true}};
}

// The square offset by `d` (negative: inside), square corners, lead from the left.
CutPlan squareCut(double d)
{
    // With d = 1 the outline runs from -1 to 101 and the lead starts at x = -5. With d = -1 it
    // runs from 1 to 99, but the lead still starts on the left, at x = -3, so it crosses the edge
    // of the part. The stored length covers the four sides only, 4 * 102 = 408 for d = 1, and
    // leaves out both leads.
    const double lo = -d, hi = 100 + d;
    return planOf({path({{lo - 4, 50}, {lo, 50}, {lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}, {lo, 50}, {lo - 4, 50}})},
                  4 * (100 + 2 * d));
}

}  // namespace

TEST(CheckKerfGouge, Cases)
{
    struct Case {
        std::string name;
        std::vector<Contour> design;
        CutPlan plan;
        CutSide side;
        double kerf;
        double maxGouge;
        bool pass;
    };
    const std::vector<Case> cases = {
        {"empty plan fails with nothing measured", square(), CutPlan{}, CutSide::Outside, 2, 0, false},
        {"outside cut offset by half the kerf passes", square(), squareCut(1), CutSide::Outside, 2, 0, true},
        {"the same cut checked on line passes", square(), squareCut(1), CutSide::OnLine, 2, 0, true},
        {"cut on the line while outside is asked gouges half the kerf", square(), squareCut(0), CutSide::Outside, 2,
         1, false},
        {"unknown side is checked as outside", square(), squareCut(0), static_cast<CutSide>(5), 2, 1, false},
        {"inside cut checked as outside runs in the part: half the kerf plus its depth", square(), squareCut(-1),
         CutSide::Outside, 2, 2, false},
        {"cut offset for a narrower kerf gouges the difference", square(),
         planOf({path({{5, 50}, {1, 50}, {1, 1}, {99, 1}, {99, 99}, {1, 99}, {1, 50}, {5, 50}})}), CutSide::Inside, 4,
         1, false},
        {"checked inside, a cut outside runs in the sheet that is kept", square(), squareCut(1), CutSide::Inside, 2,
         1 + 5, false},
        {"gouge within the tolerance passes", square(), squareCut(0.96), CutSide::Outside, 2, 0.04, true},
        {"gouge beyond the tolerance fails", square(), squareCut(0.94), CutSide::Outside, 2, 0.06, false},
        {"a cut ending on the part's edge gouges half the kerf", square(),
         planOf({path({{-5, 50}, {-1, 50}, {-1, 20}, {0, 20}})}), CutSide::Outside, 2, 1, false},
        {"a pierce on the part's edge gouges half the kerf", square(), planOf({path({{0, 50}, {-1, 50}, {-1, 20}})}),
         CutSide::Outside, 2, 1, false},
        {"a lead-in ending half the kerf off the part is clean", square(),
         planOf({path({{-1.5, 50}, {-1, 50}, {-1, 20}})}), CutSide::Outside, 2, 0, true},
        {"a pierce nearer the part than half the kerf gouges by the difference", square(),
         planOf({path({{-0.4, 60}, {-1, 50}, {-1, 20}})}), CutSide::Outside, 2, 0.6, false},
        {"a lead-in passing a corner of the part gouges where it comes nearest", square(),
         planOf({path({{-0.5, -3}, {-1, 50}, {-1, 20}})}), CutSide::Outside, 2, 1 - 28 / std::hypot(0.5, 53.0),
         false},
        {"a lone pierce half a millimetre off the part gouges the rest of half the kerf", square(),
         planOf({path({{-0.5, 50}})}), CutSide::Outside, 2, 0.5, false},
        {"cut on the line, a lead-in meeting the line where the cut starts is clean", square(),
         planOf({path({{-3, 50}, {0, 50}, {0, 0}, {100, 0}})}), CutSide::OnLine, 2, 0, true},
        {"a segment through the part gouges by its depth", square(),
         planOf({path({{-9, -9}, {-5, 50}, {105, 50}, {109, 109}})}), CutSide::Outside, 2, 51, false},
        {"a lead across the part gouges by its depth", square(), planOf({path({{50, -9}, {50, 109}, {60, 109}})}),
         CutSide::Outside, 2, 51, false},
        {"open drawing has no closing edge",
         {Contour{{{0, 0}, {100, 0}, {100, 100}, {0, 100}}, false}},
         planOf({path({{-9, -9}, {0, 50}, {-9, -9}})}), CutSide::Outside, 2, 0, true},
        {"nothing drawn: no vertex is near", {}, squareCut(0), CutSide::Outside, 2, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CutJobOptions options;
        options.side = c.side;
        options.kerf = c.kerf;
        const GougeReport r = checkKerfGouge(c.design, options, c.plan, 0.05);
        EXPECT_EQ(r.cutCount, static_cast<int32_t>(c.plan.paths.size()));
        EXPECT_EQ(r.cutLength, c.plan.cutLength);
        EXPECT_NEAR(r.maxGouge, c.maxGouge, 1e-9);
        EXPECT_GE(r.maxGouge, 0.0);
        EXPECT_EQ(r.pass, c.pass);
    }
}

TEST(CheckKerfGouge, PlannedCutsCheckedAgainstEachSide)
{
    // A plate with a hole, planned with kerf 2 and checked as the pages do.
    const std::vector<Contour> design = bench::makePartSheet(1);
    struct Case {
        const char* name;
        CutSide plannedSide;
        CutSide checkedSide;
        double maxGouge;
        // Tolerance on maxGouge. It is 0.0 for the on-line check, which has to return exactly
        // zero, and 0.01 where the distance comes from planned geometry.
        double within;
        bool pass;
    };
    const Case cases[] = {
        {"offset outside, checked outside", CutSide::Outside, CutSide::Outside, 0.0, 0.01, true},
        {"offset outside, checked on line", CutSide::Outside, CutSide::OnLine, 0.0, 0.0, true},
        {"cut on the line, checked outside", CutSide::OnLine, CutSide::Outside, 1.0, 0.01, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CutJobOptions options;
        options.kerf = 2.0;
        options.side = c.plannedSide;
        const CutPlan plan = planCuts(design, options);
        // One path for the plate's outline and one for its hole. The assertion stops here if a
        // contour was dropped, since the gouge figures would then describe a different job.
        ASSERT_EQ(plan.paths.size(), 2u);
        // Only the check sees this side; the plan above was already made with plannedSide. Cutting
        // on the line and checking outside gives half of kerf 2, hence the expected 1.0.
        options.side = c.checkedSide;
        const GougeReport r = checkKerfGouge(design, options, plan, 0.05);
        EXPECT_EQ(r.cutCount, 2);
        EXPECT_EQ(r.cutLength, plan.cutLength);
        EXPECT_NEAR(r.maxGouge, c.maxGouge, c.within);
        EXPECT_EQ(r.pass, c.pass);
    }
}

TEST(CheckKerfGouge, IndexedSearchMatchesEverySegmentAgainstEveryEdge)
{
    const std::vector<Contour> design = bench::makePartSheet(60);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> x(-5, 505), y(-5, 85), step(-4, 4);
    auto outsideEverything = [&](const Vec2& v) {
        for (const Contour& c : design)
            if (pointInContour(v, c))
                return false;
        return true;
    };
    // The plain form of the measure beside the material: the least distance of
    // a segment to any drawn edge.
    auto plainDistance = [&](const Vec2& a, const Vec2& b) {
        double best = 1e30;
        for (const Contour& c : design)
            forEachEdge(c, [&](size_t, const Vec2& e0, const Vec2& e1) {
                const double d = segmentsIntersect(a, b, e0, e1)
                                     ? 0.0
                                     : std::min(std::min(distanceToSegment(a, e0, e1), distanceToSegment(b, e0, e1)),
                                                std::min(distanceToSegment(e0, a, b), distanceToSegment(e1, a, b)));
                best = std::min(best, d);
            });
        return best;
    };
    struct Case {
        double kerf;
        double clearance;  // points at least this far from the drawing
    };
    // Far points make the largest gouge come from an edge well outside the
    // segment's own grid cells.
    for (const Case& c : {Case{0.5, 0}, Case{2, 0}, Case{6, 0}, Case{40, 0}, Case{30, 6}, Case{20, 8}}) {
        const double kerf = c.kerf;
        SCOPED_TRACE("kerf " + std::to_string(kerf) + " clearance " + std::to_string(c.clearance));
        CutPlan plan;
        for (int p = 0; p < 20; ++p) {
            // A walk through the scrap that never enters a part.
            CutPath cut;
            Vec2 at;
            do
                at = {x(rng), y(rng)};
            while (!outsideEverything(at) || distanceToContours(at, design) < c.clearance);
            cut.points.push_back(at);
            for (int tries = 0; cut.points.size() < 25 && tries < 10000; ++tries) {
                const Vec2 v = at + Vec2{step(rng), step(rng)};
                if (outsideEverything(v) && distanceToContours(v, design) >= c.clearance &&
                    !segmentCrossesContours(design, at, v)) {
                    cut.points.push_back(v);
                    at = v;
                }
            }
            plan.paths.push_back(cut);
        }
        CutJobOptions options;
        options.kerf = kerf;
        double expected = 0.0;
        for (const CutPath& cut : plan.paths)
            for (size_t k = 1; k < cut.points.size(); ++k)
                expected = std::max(expected, kerf / 2 - plainDistance(cut.points[k - 1], cut.points[k]));
        EXPECT_EQ(checkKerfGouge(design, options, plan, 0.05).maxGouge, expected);
    }
}

TEST(Make2DGcode, IsThePlanWrittenAsAStandaloneProgram)
{
    struct Case {
        std::string name;
        std::vector<Contour> design;
        std::function<void(CutJobOptions&)> set;
    };
    const std::vector<Case> cases = {
        {"plate with a hole, plasma defaults", bench::makePartSheet(1), [](CutJobOptions&) {}},
        {"laser in inches with three passes", bench::makePartSheet(2),
         [](CutJobOptions& o) { o.machine = MachineKind::Laser; o.passes = 3; o.outputInches = true; }},
        {"router on line without arcs", square(),
         [](CutJobOptions& o) { o.machine = MachineKind::Router2D; o.side = CutSide::OnLine; o.arcOutput = false; }},
        {"chained parts", bench::makePartSheet(3), [](CutJobOptions& o) { o.chainCuts = true; }},
        {"nothing to cut", {}, [](CutJobOptions&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CutJobOptions options;
        c.set(options);
        // The reference result: planning and writing as two separate calls with the same options,
        // which make2DGcode has to match character for character.
        const CutPlan expected = planCuts(c.design, options);
        const std::string program = writeProfileGcode(expected, options, true);

        // The plan output is optional, and leaving it out must not change the program.
        EXPECT_EQ(make2DGcode(c.design, options, nullptr), program);

        CutPlan copy = planOf({path({{1, 2}, {3, 4}})}, 99.0);  // replaced, not appended to
        EXPECT_EQ(make2DGcode(c.design, options, &copy), program);
        EXPECT_EQ(copy.cutLength, expected.cutLength);
        // Asserted rather than expected, because the loop below indexes both plans with the same
        // i.
        ASSERT_EQ(copy.paths.size(), expected.paths.size());
        for (size_t i = 0; i < copy.paths.size(); ++i) {
            EXPECT_EQ(copy.paths[i].smallFeature, expected.paths[i].smallFeature);
            EXPECT_EQ(copy.paths[i].feedScale, expected.paths[i].feedScale);
            ASSERT_EQ(copy.paths[i].points.size(), expected.paths[i].points.size());
            for (size_t k = 0; k < copy.paths[i].points.size(); ++k) {
                EXPECT_EQ(copy.paths[i].points[k].x, expected.paths[i].points[k].x);
                EXPECT_EQ(copy.paths[i].points[k].y, expected.paths[i].points[k].y);
            }
        }
    }
}

TEST(CheckKerfGouge, ContoursLeftUncutAreCountedAndFailTheCheck)
{
    // Both outlines wind the same way, so the small one is recognised as a hole by lying within
    // the plate. At 1 mm wide it can't hold a cut offset by half the default 1.5 mm kerf from each
    // side.
    const std::vector<Contour> plate{{{{0, 0}, {50, 0}, {50, 50}, {0, 50}}, true},
                                     {{{20, 20}, {21, 20}, {21, 21}, {20, 21}}, true}};
    CutJobOptions options;
    CutPlan plan;
    const std::string program = make2DGcode(plate, options, &plan);
    EXPECT_EQ(plan.uncut, 1) << "make2DGcode hands on the whole plan";
    // Leaving a contour out must still give a program that the interpreter accepts.
    const rs274::Result checked = rs274::check(program);
    EXPECT_TRUE(checked.ok) << checked.messages;
    const GougeReport r = checkKerfGouge(plate, options, plan, 0.05);
    EXPECT_EQ(r.cutCount, 1);
    EXPECT_EQ(r.uncut, 1);
    EXPECT_NEAR(r.maxGouge, 0.0, 0.01) << "what is cut is cut well";
    EXPECT_FALSE(r.pass) << "a hole narrower than the kerf is not cut";

    // With kerf 0.5 the offset is 0.25 mm from each side, which leaves a 0.5 mm square to follow.
    // The kerf is set before the call because both the planning and the check read it.
    options.kerf = 0.5;
    const GougeReport narrow = checkKerfGouge(plate, options, planCuts(plate, options), 0.05);
    EXPECT_EQ(narrow.uncut, 0);
    EXPECT_TRUE(narrow.pass);
}

namespace {

// Length moved with the beam on, as the interpreter reads the program: feed
// moves between a spindle start and the next stop, arcs along their circle.
double beamOnLength(const std::string& canonical)
{
    double total = 0;
    for (const rs274::Move& m : rs274::traceOf(canonical).moves) {
        if (!m.on || m.kind == rs274::Move::Kind::Traverse)
            continue;
        if (m.kind == rs274::Move::Kind::Straight)
            total += std::hypot(m.x1 - m.x0, m.y1 - m.y0);
        else
            total += std::hypot(m.x0 - m.cx, m.y0 - m.cy) * std::fabs(m.sweep);
    }
    return total;
}

Contour box(double x0, double y0, double x1, double y1)
{
    return {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, true};
}

}  // namespace

TEST(LaserPasses, EveryPassOfEveryPathIsCutAndCounted)
{
    struct Case {
        const char* name;
        std::vector<Contour> design;
        std::function<void(CutJobOptions&)> set;
    };
    // The common-cut boxes are 1.5 mm apart, the default kerf, so a single cut fits between them.
    // The open line needs a return between passes, which runs with the beam off and so must not
    // show up in the measured length.
    const Case cases[] = {
        {"chained parts", {box(0, 0, 30, 20), box(36, 0, 66, 20)},
         [](CutJobOptions& o) { o.chainCuts = true; }},
        {"common-cut pieces", {box(0, 0, 30, 20), box(31.5, 0, 61.5, 20)},
         [](CutJobOptions& o) { o.commonCut = true; }},
        {"overburned holes", {box(0, 0, 40, 40), box(10, 10, 20, 20)}, [](CutJobOptions& o) { o.overburn = 3; }},
        {"an open line", {Contour{{{0, 0}, {20, 5}, {40, 0}}, false}}, [](CutJobOptions&) {}},
        {"closed parts alone", {box(0, 0, 30, 20)}, [](CutJobOptions&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CutJobOptions o;
        o.machine = MachineKind::Laser;
        c.set(o);
        double once = 0.0;
        // The single pass has to come first, since it sets the length that three passes are
        // compared with.
        for (int passes : {1, 3}) {
            o.passes = passes;
            CutPlan plan;
            const std::string program = make2DGcode(c.design, o, &plan);
            const rs274::Result r = rs274::check(program);
            ASSERT_TRUE(r.ok) << r.messages;
            const double cut = beamOnLength(r.canonical);
            const TimeEstimate estimate = estimateCutTime(plan, o, 10000.0);
            // The estimate comes from the points of the plan and the measured length from the
            // moves of the program, which may be arcs, so they are held to one part in a thousand.
            // Comparing two programs for the same path allows the tighter 1e-6 below.
            EXPECT_NEAR(estimate.cutLength, cut, 1e-3 * cut) << passes << " passes: the estimate counts what is cut";
            if (passes == 1)
                once = cut;
            else
                EXPECT_NEAR(cut, 3 * once, 1e-6 * cut) << "three passes cut three times the length";
        }
        // Guards against an empty success: if nothing were cut, all the comparisons above would
        // hold as 0 = 0.
        EXPECT_GT(once, 10.0);
    }
}

TEST(CheckKerfGouge, SeesLeadsOverlapsPartsInHolesAndWhatIsLeftUncut)
{
    const std::vector<Contour> plateWithIsland = {box(0, 0, 100, 100), box(20, 20, 80, 80), box(23, 23, 77, 77)};
    CutJobOptions options;  // kerf 1.5, outside
    // The island's cut pierced in the plate across the gap, as a lead falling
    // back to its full length would come out.
    const CutPlan islandLeadInPlate = planOf({path({{19.25, 50}, {22.25, 50}, {22.25, 22.25}, {77.75, 22.25},
                                                    {77.75, 77.75}, {22.25, 77.75}, {22.25, 50}, {19.25, 50}})});
    // Only the first segment gouges, running through the middle of the 100 mm part up to 50 mm
    // deep. The second stays 0.75 below the bottom edge, exactly half the kerf.
    const CutPath acrossThePart = path({{50, 109}, {50, -0.75}, {60, -0.75}});
    // Overlapping outlines, each starting outside the other so neither is a hole.
    const std::vector<Contour> overlapping = {box(0, 0, 50, 50), Contour{{{80, 10}, {80, 60}, {30, 60}, {30, 10}}, true}};

    struct Case {
        const char* name;
        std::vector<Contour> design;
        CutPlan plan;
        double atLeast;  // the gouge found is at least this
        double atMost;
        int32_t uncut;
    };
    // In the overlapping pair, the second outline's left side is cut at x = 29.25, which is 20.75
    // from the first part's right edge at 50. The lower bound of 19 leaves some slack, and 1e9
    // means no upper limit.
    const Case cases[] = {
        {"a lead across a part", {box(0, 0, 100, 100)}, planOf({acrossThePart}), 0.75 + 49.5, 0.75 + 50 + 1e-9, 0},
        {"overlapping outlines: each cut runs through the other part", overlapping, planCuts(overlapping, options),
         0.75 + 19, 1e9, 0},
        {"a part in a hole, planned: clean", plateWithIsland, planCuts(plateWithIsland, options), 0.0, 0.02, 0},
        {"a part in a hole pierced in the plate", plateWithIsland, islandLeadInPlate, 1.5 - 0.01, 1.5 + 0.3, 0},
        {"a hole narrower than the kerf is left uncut", {box(0, 0, 50, 50), box(20, 20, 21, 21)},
         planCuts({box(0, 0, 50, 50), box(20, 20, 21, 21)}, options), 0.0, 0.02, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GougeReport r = checkKerfGouge(c.design, options, c.plan, 0.05);
        EXPECT_GE(r.maxGouge, c.atLeast);
        EXPECT_LE(r.maxGouge, c.atMost);
        EXPECT_EQ(r.uncut, c.uncut);
        // The verdict follows from the case's own limits: 0.02 with nothing uncut must pass, while
        // the narrow hole has the same limit but must fail for its one uncut contour.
        EXPECT_EQ(r.pass, c.atMost <= 0.05 && c.uncut == 0);
        EXPECT_FALSE(c.plan.paths.empty());
    }
}

// The planner and the kerf check split their work over threads: the plan, the
// program and the report are the same for any thread count.
TEST(Threads, SheetFixturesPlanCheckAndWriteTheSameOnAnyThreadCount)
{
    struct Drawing {
        const char* name;
        std::vector<Contour> contours;
    };
    std::vector<Drawing> drawings = {{"part sheet", bench::makePartSheet(300)}};
    std::vector<Contour> tight;
    // Two rows of six. The integer division picks the row, so i = 7 lands at (41.5, 31.5).
    for (int i = 0; i < 12; ++i)
        bench::addPart(tight, (i % 6) * 41.5, (i / 6) * 31.5);
    drawings.push_back({"parts one kerf apart", tight});
    for (const char* file : {"/heal/plate.dxf", "/dxf/r12_parts.dxf", "/dxf/r2000_inch.dxf"}) {
        std::vector<Contour> contours;
        // Asserted, because an unreadable drawing would leave an empty contour list that matches
        // itself on any thread count.
        ASSERT_TRUE(readDxf(std::string(TARNIVOX_TEST_DATA) + file, contours));
        drawings.push_back({file, contours});
    }
    struct Options {
        const char* name;
        std::function<void(CutJobOptions&)> set;
    };
    const Options optionSets[] = {
        {"plasma outside", [](CutJobOptions&) {}},
        {"common cut and chains", [](CutJobOptions& o) { o.commonCut = true; o.chainCuts = true; }},
        {"waterjet inside with loops", [](CutJobOptions& o) {
             o.machine = MachineKind::Waterjet;
             o.side = CutSide::Inside;
             o.loops = true;
         }},
        {"laser on the line in inches", [](CutJobOptions& o) {
             o.machine = MachineKind::Laser;
             o.side = CutSide::OnLine;
             o.outputInches = true;
             o.passes = 2;
         }},
    };
    for (const Drawing& d : drawings)
        for (const Options& set : optionSets) {
            SCOPED_TRACE(std::string(d.name) + ", " + set.name);
            CutJobOptions options;
            set.set(options);
            // Set after the case's own settings, so the reference run is single-threaded whatever
            // they contain. From here on only the thread count changes.
            options.threads = 1;
            CutPlan onePlan;
            const std::string oneProgram = make2DGcode(d.contours, options, &onePlan);
            const GougeReport oneReport = checkKerfGouge(d.contours, options, onePlan, 0.05);
            // The interpreter runs once per setup; the programs for other thread counts must equal
            // this string, so its verdict covers them too.
            const rs274::Result checked = rs274::check(oneProgram);
            EXPECT_TRUE(checked.ok) << checked.messages;
            for (int threads : {3, 8, 0}) {
                SCOPED_TRACE(threads);
                options.threads = threads;
                CutPlan plan;
                // Equality is exact here and for the lengths and gouges below. Floating-point sums
                // depend on the order of their terms, so partial results have to be combined in a
                // fixed order and not as the threads finish.
                EXPECT_EQ(make2DGcode(d.contours, options, &plan), oneProgram);
                ASSERT_EQ(plan.paths.size(), onePlan.paths.size());
                EXPECT_EQ(plan.cutLength, onePlan.cutLength);
                EXPECT_EQ(plan.uncut, onePlan.uncut);
                const GougeReport report = checkKerfGouge(d.contours, options, plan, 0.05);
                EXPECT_EQ(report.maxGouge, oneReport.maxGouge);
                EXPECT_EQ(report.uncut, oneReport.uncut);
                EXPECT_EQ(report.pass, oneReport.pass);
                EXPECT_EQ(report.cutLength, oneReport.cutLength);
            }
        }
}

// Small holes and slots, the most common features of a cut plate, planned and
// written under each machine's usual options and read back by the
// interpreter: the torch's moves and pierces are measured against the drawing
// with the tests' own plain geometry.
namespace {

// A 50 x 50 plate with one feature in its middle, as a new user draws it.
const Vec2 kPlateMiddle{25, 25};

Contour plateOutline() { return box(0, 0, 50, 50); }

// A round hole as a drawing's circle reads: 72 points, counter-clockwise.
Contour roundHole(double dia)
{
    Contour c;
    for (int k = 0; k < 72; ++k) {
        const double a = 2 * kPi * k / 72;
        c.points.push_back({kPlateMiddle.x + dia / 2 * std::cos(a), kPlateMiddle.y + dia / 2 * std::sin(a)});
    }
    return c;
}

// A slot 8 mm between its end centres, turned 30 degrees, its round ends in 5 degree steps.
Contour slotHole(double width)
{
    const Vec2 along{std::cos(kPi / 6), std::sin(kPi / 6)};
    const Vec2 across{-along.y, along.x};
    Contour c;
    for (int end = 0; end < 2; ++end) {
        const Vec2 centre = kPlateMiddle + along * (end == 0 ? 4.0 : -4.0);
        for (int k = 0; k <= 36; ++k) {
            const double a = -kPi / 2 + kPi * k / 36 + end * kPi;
            c.points.push_back(centre + (along * std::cos(a) + across * std::sin(a)) * (width / 2));
        }
    }
    return c;
}

// The plate as this test sees it: the outline, its holes, and which side is kept.
struct PlateGeometry {
    std::vector<std::vector<Vec2>> rings;  // outline first
    std::vector<Bounds2> boxes;
    bool keepInside = true;                // cut inside: the plate is the scrap

    bool material(const Vec2& p) const
    {
        bool plate = plain::insidePolygon(p, rings[0]);
        for (size_t r = 1; r < rings.size(); ++r)
            plate = plate && !plain::insidePolygon(p, rings[r]);
        return plate == keepInside;
    }

    double distance(const Vec2& p) const
    {
        double best = 1e30;
        for (size_t r = 0; r < rings.size(); ++r) {
            const Bounds2& b = boxes[r];
            const double dx = std::max({b.min.x - p.x, 0.0, p.x - b.max.x});
            const double dy = std::max({b.min.y - p.y, 0.0, p.y - b.max.y});
            if (std::hypot(dx, dy) >= best)
                continue;
            const std::vector<Vec2>& ring = rings[r];
            for (size_t i = 0; i < ring.size(); ++i)
                best = std::min(best, plain::pointToSegment(p, ring[i], ring[(i + 1) % ring.size()]));
        }
        return best;
    }
};

PlateGeometry plateGeometry(const std::vector<Contour>& design, CutSide side)
{
    PlateGeometry g;
    for (const Contour& c : design) {
        g.rings.push_back(c.points);
        g.boxes.push_back(pointBounds(c.points));
    }
    g.keepInside = side != CutSide::Inside;
    return g;
}

// The interpreter's moves are measured every 5 micrometres.
constexpr double kTraceStep = 0.005;

// The torch's positions while it runs: every pierce and points along every move.
std::vector<Vec2> torchSamples(const rs274::Trace& trace)
{
    std::vector<Vec2> out;
    for (const rs274::Start& s : trace.starts)
        out.push_back({s.x, s.y});
    for (const rs274::Move& m : trace.moves)
        if (m.on && m.kind != rs274::Move::Kind::Traverse)
            rs274::appendPointsAlong(m, kTraceStep, out);
    return out;
}

// Whether the cut after this pierce starts right there: its first move that
// goes anywhere runs the allowed distance from the drawing.
bool piercedOnThePath(const rs274::Trace& trace, const rs274::Start& start, const PlateGeometry& plate,
                      double allowed, double tolerance)
{
    for (size_t i = start.nextMove; i < trace.moves.size() && trace.moves[i].on; ++i) {
        const rs274::Move& m = trace.moves[i];
        if (std::hypot(m.x1 - m.x0, m.y1 - m.y0) < 1e-9 && m.kind != rs274::Move::Kind::Arc)
            continue;
        std::vector<Vec2> along;
        rs274::appendPointsAlong(m, kTraceStep, along);
        for (const Vec2& p : along)
            if (std::fabs(plate.distance(p) - allowed) > tolerance)
                return false;
        return true;
    }
    return false;
}

// What one program does to its plate.
struct PlateOutcome {
    bool accepted = false;
    std::string messages;
    double gouge = 0.0;         // deepest the kerf reaches past its allowed edge, mm
    Vec2 gougeAt;
    double pierceGouge = 0.0;   // deepest the kerf around a pierce off the path reaches the drawing
    int onPathPierces = 0;      // pierces on the path itself
    double uncut = 0.0;         // the farthest a drawn point lies from the kerf's edge
    GougeReport report;
};

PlateOutcome cutPlate(const std::vector<Contour>& design, const CutJobOptions& options, double tolerance)
{
    PlateOutcome out;
    CutPlan plan;
    const std::string program = make2DGcode(design, options, &plan);
    out.report = checkKerfGouge(design, options, plan, 0.05);
    const rs274::Result read = rs274::check(program);
    out.accepted = read.ok;
    out.messages = read.messages;
    if (!read.ok)
        return out;
    const rs274::Trace trace = rs274::traceOf(read.canonical);
    const PlateGeometry plate = plateGeometry(design, options.side);
    // The kerf edge may reach the drawing when cutting on the line, and half
    // the kerf away from it otherwise.
    const double allowed = options.side == CutSide::OnLine ? 0.0 : options.kerf / 2;
    const std::vector<Vec2> samples = torchSamples(trace);
    for (const Vec2& p : samples) {
        const double d = plate.distance(p);
        const double g = plate.material(p) ? allowed + d : allowed - d;
        if (g > out.gouge) {
            out.gouge = g;
            out.gougeAt = p;
        }
    }
    // A pierce keeps half the kerf off every drawn line, also cut on the line,
    // unless the cut starts right there.
    for (const rs274::Start& s : trace.starts) {
        if (piercedOnThePath(trace, s, plate, allowed, tolerance))
            ++out.onPathPierces;
        else
            out.pierceGouge = std::max(out.pierceGouge, options.kerf / 2 - plate.distance({s.x, s.y}));
    }
    // Every drawn contour is cut: the middles of 16 of its edges (corners
    // cut inside keep a round) lie the allowed distance from the torch,
    // within the spacing of every tenth sample.
    for (const std::vector<Vec2>& ring : plate.rings)
        for (size_t i = 0; i < ring.size(); i += std::max<size_t>(1, ring.size() / 16)) {
            const Vec2 middle = (ring[i] + ring[(i + 1) % ring.size()]) * 0.5;
            double nearest = 1e30;
            for (size_t k = 0; k < samples.size(); k += 10)
                nearest = std::min(nearest, length(samples[k] - middle));
            out.uncut = std::max(out.uncut, nearest - allowed);
        }
    return out;
}

}  // namespace

namespace {

// The option sets a new user tries first, each with the tolerance of its
// measure. The writer may put an arc up to arcTol (0.01 mm) off the points it
// replaces, the offset's round joins run up to 0.005 mm inside their arc and
// its points are rounded to the micrometre. Inch programs round every
// coordinate and every arc's centre offset to 0.001 inch: the arcs the
// interpreter draws from them lie up to about that step (0.0254 mm) off.
struct ShopOptions {
    const char* name;
    std::function<void(CutJobOptions&)> set;
    double tolerance;  // mm the measured kerf may reach past its edge
};

constexpr double kMmTolerance = 0.016;
constexpr double kInchTolerance = kMmTolerance + 0.001 * kMmPerInch;

const ShopOptions kShopOptions[] = {
    {"plasma defaults", [](CutJobOptions&) {}, kMmTolerance},
    {"plasma, overburn 2", [](CutJobOptions& o) { o.overburn = 2; }, kMmTolerance},
    {"laser, two passes chained, overburn 1", [](CutJobOptions& o) {
         o.machine = MachineKind::Laser;
         o.passes = 2;
         o.chainCuts = true;
         o.overburn = 1;
     }, kMmTolerance},
    {"waterjet inside", [](CutJobOptions& o) { o.machine = MachineKind::Waterjet; o.side = CutSide::Inside; },
     kMmTolerance},
    {"router on the line", [](CutJobOptions& o) { o.machine = MachineKind::Router2D; o.side = CutSide::OnLine; },
     kMmTolerance},
    {"plasma defaults in inches", [](CutJobOptions& o) { o.outputInches = true; }, kInchTolerance},
};

struct PlateRow {
    const ShopOptions* options;
    std::string name;
    std::vector<Contour> design;
};

// Plans, writes, checks and reads back every row, six at a time.
std::vector<PlateOutcome> cutPlates(const std::vector<PlateRow>& rows)
{
    std::vector<PlateOutcome> outcomes(rows.size());
    parallelFor(rows.size(), 6, 1, [&](size_t, size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            CutJobOptions o;
            rows[i].options->set(o);
            o.threads = 1;
            outcomes[i] = cutPlate(rows[i].design, o, rows[i].options->tolerance);
        }
    });
    return outcomes;
}

void expectCutClean(const PlateRow& row, const PlateOutcome& r)
{
    const double tolerance = row.options->tolerance;
    EXPECT_TRUE(r.accepted) << r.messages;
    EXPECT_LE(r.gouge, tolerance) << "the kerf reaches into the plate at " << r.gougeAt.x << ", " << r.gougeAt.y;
    EXPECT_LE(r.pierceGouge, tolerance) << "a pierce lies nearer a drawn line than half the kerf";
    EXPECT_LE(r.uncut, 0.05) << "a drawn contour is left uncut";
    EXPECT_TRUE(r.report.pass) << "the kerf check reports " << r.report.maxGouge << " with " << r.report.uncut
                               << " contours uncut";
}

// The rows the planner of before got wrong, kept to document the fault: its
// lead into a small hole or slot ran across the hole, through the hole's own
// cut, and pierced within half a kerf of the far edge (0.05 to 0.75 mm into
// the plate; cut on the line, the pierce came that near the far side). The
// kerf check said CHECK at the defaults, and PASS with an overburn or the
// laser's passes, where no lead-out ran back over the pierce. Cut inside,
// the holes are kept and their leads run in the plate: no row failed.
struct FailedBefore {
    const char* options;
    const char* feature;
    double from, to;  // sizes, mm
};
const FailedBefore kFailedBefore[] = {
    {"plasma defaults", "hole", 1.505, 2.9},
    {"plasma defaults", "hole", 3.8, 4.4},
    {"plasma defaults", "slot", 2.2, 4.2},
    {"plasma, overburn 2", "hole", 1.505, 2.9},
    {"plasma, overburn 2", "hole", 3.8, 4.4},
    {"plasma, overburn 2", "slot", 2.2, 4.2},
    {"laser, two passes chained, overburn 1", "hole", 1.505, 2.9},
    {"laser, two passes chained, overburn 1", "hole", 3.8, 4.4},
    {"laser, two passes chained, overburn 1", "slot", 2.2, 4.2},
    {"router on the line", "hole", 1.505, 2.2},
    {"router on the line", "hole", 3.1, 3.7},
    {"router on the line", "slot", 2.2, 3.6},
    {"plasma defaults in inches", "hole", 1.505, 2.9},
    {"plasma defaults in inches", "hole", 3.8, 4.4},
    {"plasma defaults in inches", "slot", 2.2, 4.2},
};

bool failedBefore(const FailedBefore& f, const PlateRow& row)
{
    const std::string prefix = std::string(f.feature) + " ";
    if (row.options->name != std::string(f.options) || row.name.rfind(prefix, 0) != 0)
        return false;
    const double size = std::atof(row.name.c_str() + prefix.size());
    return size >= f.from - 1e-9 && size <= f.to + 1e-9;
}

}  // namespace

TEST(SmallHoles, EveryLeadPierceAndCutKeepsTheKerfOffThePlate)
{
    std::vector<PlateRow> rows;
    for (const ShopOptions& set : kShopOptions) {
        CutJobOptions o;
        set.set(o);
        auto add = [&](const std::string& name, Contour feature) {
            rows.push_back({&set, name, {plateOutline(), std::move(feature)}});
        };
        // Barely wider than the kerf: cut rings of 2.5 and 10 micrometres radius.
        add("hole " + formatNumber(o.kerf + 0.005), roundHole(o.kerf + 0.005));
        add("hole " + formatNumber(o.kerf + 0.02), roundHole(o.kerf + 0.02));
        for (int tenths = 16; tenths <= 120; ++tenths)
            add("hole " + formatNumber(tenths / 10.0), roundHole(tenths / 10.0));
        for (int fifths = 11; fifths <= 30; ++fifths)
            add("slot " + formatNumber(fifths / 5.0), slotHole(fifths / 5.0));
    }
    const std::vector<PlateOutcome> outcomes = cutPlates(rows);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(std::string(rows[i].options->name) + ", " + rows[i].name);
        expectCutClean(rows[i], outcomes[i]);
        CutJobOptions o;
        rows[i].options->set(o);
        // Inch programs round the whole ring to one point.
        if (rows[i].name == "hole " + formatNumber(o.kerf + 0.005) && o.side == CutSide::Outside && !o.outputInches) {
            EXPECT_GE(outcomes[i].onPathPierces, 1) << "no lead fits a ring this small: the pierce is on the path";
        }
    }
    for (const FailedBefore& f : kFailedBefore)
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const PlateRow& row) { return failedBefore(f, row); }))
            << f.options << ", " << f.feature << " " << f.from << " to " << f.to << " is a row of the table";
}

// Plates as a new user draws them: fifteen holes of 2 to 8 mm, a web of at
// least 2.5 mm between them and to the edge, so every cut can run clean.
TEST(SmallHoles, RandomPlatesOfFifteenHolesCutClean)
{
    std::mt19937 rng(26);
    std::uniform_real_distribution<double> at(2.5, 47.5);
    std::uniform_int_distribution<int> tenths(20, 80);
    std::vector<PlateRow> rows;
    for (int plate = 0; plate < 40; ++plate) {
        std::vector<Contour> design = {plateOutline()};
        std::vector<std::pair<Vec2, double>> holes;
        for (int tries = 0; holes.size() < 15 && tries < 10000; ++tries) {
            const double r = tenths(rng) / 20.0;
            const Vec2 c{at(rng), at(rng)};
            bool fits = c.x - r >= 2.5 && c.y - r >= 2.5 && c.x + r <= 47.5 && c.y + r <= 47.5;
            for (const auto& h : holes)
                fits = fits && length(h.first - c) >= h.second + r + 2.5;
            if (fits)
                holes.push_back({c, r});
        }
        ASSERT_EQ(holes.size(), 15u);
        for (const auto& h : holes) {
            Contour hole = roundHole(2 * h.second);
            for (Vec2& p : hole.points)
                p = p - kPlateMiddle + h.first;
            design.push_back(hole);
        }
        for (int set : {0, 1, 4})
            rows.push_back({&kShopOptions[set], "plate " + std::to_string(plate), design});
    }
    const std::vector<PlateOutcome> outcomes = cutPlates(rows);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(std::string(rows[i].options->name) + ", " + rows[i].name);
        expectCutClean(rows[i], outcomes[i]);
    }
}

// Open lines: a front panel's single-stroke lettering and a sheet of parts
// nested closer than a lead, planned and written under plasma defaults and
// read back by the interpreter. Each lead-in and lead-out is measured against
// the drawing with the tests' own plain geometry.
namespace {

// Single strokes 10 mm high as a panel's lettering draws them: a comb of
// strokes 1 to 3 mm apart, a T whose stem starts on its bar, an L, a C, an E
// whose bars stand 1 mm off its back, a Z, and one stroke far from the rest.
std::vector<Contour> panelLettering()
{
    std::vector<Contour> strokes;
    auto stroke = [&](std::vector<Vec2> points) { strokes.push_back({std::move(points), false}); };
    double x = 0;
    for (double gap : {1.0, 1.5, 2.0, 3.0, 0.0}) {
        stroke(strokes.size() % 2 ? std::vector<Vec2>{{x, 10}, {x, 0}} : std::vector<Vec2>{{x, 0}, {x, 10}});
        x += gap;
    }
    stroke({{12, 10}, {18, 10}});
    stroke({{15, 10}, {15, 0}});
    stroke({{21, 10}, {21, 0}, {26, 0}});
    std::vector<Vec2> c;
    for (int k = 0; k <= 24; ++k) {
        const double a = kPi / 4 + 1.5 * kPi * k / 24;
        c.push_back({32 + 4 * std::cos(a), 5 + 4 * std::sin(a)});
    }
    stroke(c);
    stroke({{39, 0}, {39, 10}});
    stroke({{40, 10}, {44, 10}});
    stroke({{40, 5}, {43, 5}});
    stroke({{40, 0}, {44, 0}});
    stroke({{47, 10}, {52, 10}, {47, 0}, {52, 0}});
    stroke({{80, 0}, {80, 10}});
    return strokes;
}

// Copies of a plate with its dimension line, ticks and an open arc, nested
// 1 mm apart (below the lead and half the kerf), every other row turned over.
std::vector<Contour> nestedLineParts()
{
    const quenmo::Profile part = bench::linesBesideAnOutline();
    const Bounds2 box = contourBounds(part.contours);
    const Vec2 size = box.max - box.min;
    std::vector<Contour> sheet;
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 3; ++col) {
            const Vec2 at{col * (size.x + 1.0), row * (size.y + 1.0)};
            for (Contour c : part.contours) {
                for (Vec2& p : c.points)
                    p = row == 0 ? p - box.min + at : box.max - p + at;
                sheet.push_back(c);
            }
        }
    return sheet;
}

// A lead as the interpreter ran it: from its far end q (the pierce, or where a
// lead-out stops) to v, where it meets its cut.
struct RunLead {
    Vec2 q, v;
};

struct CutRun {
    RunLead in, out;
    bool closed = false;  // it ends where it was pierced
};

std::vector<CutRun> cutRuns(const rs274::Trace& trace, double tolerance)
{
    std::vector<CutRun> runs;
    for (const rs274::Start& s : trace.starts) {
        size_t last = s.nextMove;
        while (last + 1 < trace.moves.size() && trace.moves[last + 1].on)
            ++last;
        if (s.nextMove >= trace.moves.size())
            continue;
        const rs274::Move& first = trace.moves[s.nextMove];
        const rs274::Move& end = trace.moves[last];
        CutRun run;
        run.in = {{s.x, s.y}, {first.x1, first.y1}};
        // A lead-out is straight; an arc ending the run leaves none.
        run.out = end.kind == rs274::Move::Kind::Arc ? RunLead{{end.x1, end.y1}, {end.x1, end.y1}}
                                                     : RunLead{{end.x1, end.y1}, {end.x0, end.y0}};
        run.closed = std::hypot(end.x1 - s.x, end.y1 - s.y) < tolerance;
        runs.push_back(run);
    }
    return runs;
}

// How far the kerf around the lead q-v reaches past its allowed edge: onto a
// drawn point of any contour that the cut's own kerf at v does not reach
// (one half a kerf or more from v). Drawn edges are sampled every 5 micrometres.
double leadReach(const std::vector<Contour>& design, const Vec2& q, const Vec2& v, double kerf, double tolerance)
{
    const double half = kerf / 2;
    const Bounds2 lead = segmentBox(q, v, half);
    double worst = 0;
    for (const Contour& c : design)
        for (size_t i = 0; i + 1 < c.points.size() + (c.closed ? 1 : 0); ++i) {
            const Vec2 a = c.points[i], b = c.points[(i + 1) % c.points.size()];
            if (!intersects(lead, segmentBox(a, b)))
                continue;
            const int steps = std::max(1, static_cast<int>(std::ceil(length(b - a) / kTraceStep)));
            for (int k = 0; k <= steps; ++k) {
                const Vec2 x = a + (b - a) * (static_cast<double>(k) / steps);
                if (length(x - v) < half + tolerance)
                    continue;
                worst = std::max(worst, half - plain::pointToSegment(x, q, v));
            }
        }
    return worst;
}

double drawingDistance(const std::vector<Contour>& design, const Vec2& p)
{
    double best = 1e30;
    for (const Contour& c : design)
        for (size_t i = 0; i + 1 < c.points.size() + (c.closed ? 1 : 0); ++i)
            best = std::min(best, plain::pointToSegment(p, c.points[i], c.points[(i + 1) % c.points.size()]));
    return best;
}

// The right-hand unit normal of a-b.
Vec2 rightNormal(const Vec2& a, const Vec2& b)
{
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    return {(b.y - a.y) / len, -(b.x - a.x) / len};
}

struct LeadOutcome {
    bool accepted = false;
    std::string messages;
    double reach = 0;             // worst kerf reach of an open cut's lead past its allowed edge
    double pierceShort = 0;       // worst shortfall of a lead's far end from the drawing
    int fullKept = 0, fullLost = 0;        // ends whose full lead is clear
    int blockedKept = 0, blockedCut = 0;   // ends whose full lead is not
    int endsMissing = 0;          // open contour ends no run meets
};

LeadOutcome cutOpenLines(const std::vector<Contour>& design, const CutJobOptions& o, double tolerance)
{
    LeadOutcome out;
    const std::string program = make2DGcode(design, o, nullptr);
    const rs274::Result read = rs274::check(program);
    out.accepted = read.ok;
    out.messages = read.messages;
    if (!read.ok)
        return out;
    const std::vector<CutRun> runs = cutRuns(rs274::traceOf(read.canonical), tolerance);
    const double half = o.kerf / 2;
    // A lead's far end keeps half the kerf off the drawing; a lead set
    // shorter than that keeps its own length off its own line.
    const double farEnd = std::min(half, o.lead);
    for (const CutRun& run : runs)
        for (const RunLead& lead : {run.in, run.out}) {
            if (length(lead.q - lead.v) > tolerance)
                out.pierceShort = std::max(out.pierceShort, farEnd - drawingDistance(design, lead.q));
            if (!run.closed)
                out.reach = std::max(out.reach, leadReach(design, lead.q, lead.v, o.kerf, tolerance));
        }
    // Each end of an open contour: where its cut meets it and where the full
    // lead would go, square to its end segment on the side of the offset.
    const double offset = o.side == CutSide::Outside ? half : (o.side == CutSide::Inside ? -half : 0.0);
    const double turn = offset < 0 ? -1.0 : 1.0;
    const double margin = 0.01;  // full leads nearer their limit than this are not judged
    for (const Contour& c : design) {
        if (c.closed)
            continue;
        const size_t n = c.points.size();
        for (int end = 0; end < 2; ++end) {
            const Vec2 at = end == 0 ? c.points[0] : c.points[n - 1];
            const Vec2 normal = end == 0 ? rightNormal(c.points[0], c.points[1]) : rightNormal(c.points[n - 2], c.points[n - 1]);
            const Vec2 v = at + normal * offset;
            const Vec2 q = v + normal * (turn * o.lead);
            std::vector<Contour> others;
            for (const Contour& k : design)
                if (&k != &c)
                    others.push_back(k);
            const double reach = leadReach(design, q, v, o.kerf, 0.0);
            const double pierce = std::min(drawingDistance(others, q) - half, drawingDistance({c}, q) - farEnd);
            const bool clear = reach < -margin || (reach <= 0 && pierce > margin);
            const bool blocked = reach > margin || pierce < -margin;
            const RunLead* found = nullptr;
            for (const CutRun& run : runs) {
                const RunLead& lead = end == 0 ? run.in : run.out;
                if (length(lead.v - v) < 2 * tolerance)
                    found = &lead;
            }
            if (!found) {
                ++out.endsMissing;
                continue;
            }
            const bool full = std::fabs(length(found->q - found->v) - o.lead) < 2 * tolerance;
            if (clear && pierce > margin)
                (full ? out.fullKept : out.fullLost)++;
            else if (blocked)
                (full ? out.blockedKept : out.blockedCut)++;
        }
    }
    return out;
}

}  // namespace

TEST(OpenPathLeads, LeadsOfCloseStrokesAndNestedLinesStayOffTheOtherLines)
{
    struct Row {
        const char* name;
        std::vector<Contour> design;
        std::function<void(CutJobOptions&)> set;
        double tolerance;
    };
    auto plasma = [](CutJobOptions&) {};
    auto onLine = [](CutJobOptions& o) { o.side = CutSide::OnLine; };
    auto inside = [](CutJobOptions& o) { o.side = CutSide::Inside; };
    auto inches = [](CutJobOptions& o) { o.outputInches = true; };
    const std::vector<Contour> lettering = panelLettering(), sheet = nestedLineParts();
    const Row rows[] = {
        {"lettering, plasma kerf 1.5 lead 3", lettering, plasma, kMmTolerance},
        {"lettering cut on the line", lettering, onLine, kMmTolerance},
        {"lettering cut inside", lettering, inside, kMmTolerance},
        {"lettering in inches", lettering, inches, kInchTolerance},
        {"nested sheet 1 mm apart, plasma", sheet, plasma, kMmTolerance},
        {"nested sheet cut on the line", sheet, onLine, kMmTolerance},
        {"nested sheet in inches", sheet, inches, kInchTolerance},
    };
    int fullKept = 0, blockedCut = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CutJobOptions o;
        row.set(o);
        o.threads = 1;
        o.pierceH = 0;  // no Z moves: the first move after each pierce is its lead-in
        const LeadOutcome r = cutOpenLines(row.design, o, row.tolerance);
        EXPECT_TRUE(r.accepted) << r.messages;
        EXPECT_LE(r.reach, row.tolerance) << "an open cut's lead reaches another line";
        EXPECT_LE(r.pierceShort, row.tolerance) << "a lead ends nearer the drawing than allowed";
        EXPECT_EQ(r.endsMissing, 0);
        EXPECT_EQ(r.fullLost, 0) << "a lead that is clear at full length was shortened";
        EXPECT_EQ(r.blockedKept, 0) << "a lead that reaches another line kept its full length";
        fullKept += r.fullKept;
        blockedCut += r.blockedCut;
    }
    EXPECT_GT(fullKept, 10) << "the drawings hold ends whose leads are clear";
    EXPECT_GT(blockedCut, 20) << "the drawings hold ends whose leads are not";
}
