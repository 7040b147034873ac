/*
 * Builds toolpaths for bars of five section shapes and checks the moves as numbers: where cuts lie
 * on the bar, how long they are, and where the torch is when the bar turns. Most tests go through
 * buildSectionToolpath, either directly or by the endsOnly helper, with the reach check switched
 * off by noReach. A few call the face, contour and densify steps alone. Fixtures pick shapes by
 * number: section 0 is round, 1 rectangular, 2 an I-beam, 3 a channel, 4 an angle; end cut 0 is
 * none, 1 square, 2 a miter with its angle in degrees.
 */
#include "engine/tube/tube_toolpath.h"

#include "engine/tube/tube_gcode.h"
#include "tests/engine/tube/tube_fixtures.h"
#include "tests/rs274_check.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

using namespace quenmo;
using namespace tubefix;

namespace {

TubeReach noReach()
{
    // A torch diameter of zero turns the reach check off, so no rat-holes appear among the moves
    // that a test counts.
    TubeReach r;
    r.torchDia = 0;
    return r;
}

TubeToolpath endsOnly(const TubeSection& s, const TubeEndCut& a, const TubeEndCut& b = {})
{
    // With no features in the list, each cutting move belongs to an end cut, which lets callers
    // assert exact move counts. Leaving out b leaves end B uncut.
    return buildSectionToolpath(s, {}, a, b, CutJobOptions{}, noReach(), nullptr);
}

// The bar turns only with the torch lifted clear of every corner; the
// program starts at A0 with the torch at no known height.
void expectTurnsAtClearance(const TubeToolpath& tp, const TubeSection& s)
{
    // For a 100 x 60 rectangle the sweep radius is half the diagonal, about 58.3, and the turn
    // clearance comes on top of that.
    const double clearance = sectionSweepRadius(s) + kTurnClearance;
    for (size_t i = 0; i < tp.moves.size(); ++i) {
        // The first move is compared with A0, so a program that opens by turning the bar is caught
        // too.
        const double fromA = i == 0 ? 0.0 : tp.moves[i - 1].a;
        if (std::fabs(tp.moves[i].a - fromA) < 1e-9)
            continue;
        // This must be an ASSERT: the Z check below reads moves[i - 1], which does not exist for i
        // = 0. It leaves only this helper, so the calling test carries on after it.
        ASSERT_GT(i, 0u) << "the first move turns the bar";
        EXPECT_TRUE(tp.moves[i].rapid) << "move " << i;
        EXPECT_GE(tp.moves[i].z, clearance - 1e-9) << "move " << i;
        // Both ends of the turn are checked, because a rapid that climbs while it turns would end
        // high enough yet start among the corners.
        EXPECT_GE(tp.moves[i - 1].z, clearance - 1e-9) << "move " << i;
    }
}

TEST(TubeToolpath, NothingToCutGivesNoMovesButItsSummary)
{
    const TubeToolpath tp = endsOnly(section(1, 60, 40, 4, 8), endCut(0));
    // The summary fields are filled even when the move list is empty, so size and descriptor can
    // be read without a cut.
    EXPECT_TRUE(tp.moves.empty());
    EXPECT_EQ(tp.cutLength, 0);
    EXPECT_EQ(tp.rectangular, 1);
    EXPECT_TRUE(tp.useZ);
    EXPECT_EQ(tp.width, 60);
    EXPECT_EQ(tp.height, 40);
    EXPECT_EQ(tp.length, 600);
    EXPECT_EQ(tp.descriptor, "SECTION rect tube P1=60 P2=40 P3=4 P4=8 L=600");
    const TubeToolpath round = endsOnly(section(0, 48.3, 40, 0, 0, 1250.5), endCut(0));
    EXPECT_EQ(round.rectangular, 0);
    EXPECT_FALSE(round.useZ);
    EXPECT_EQ(round.descriptor, "SECTION round tube P1=48.3 P2=40 P3=0 P4=0 L=1250.5");
    // A round tube of no diameter has nothing to wrap a cut onto.
    const TubeToolpath flat = buildSectionToolpath(section(0, 0, 0), {feature(0, 0, 100, 0, 30, 20, 0, 0)}, endCut(1),
                                                   endCut(1), CutJobOptions{}, noReach(), nullptr);
    // Features and both end cuts are asked for here, yet the zero diameter must give an empty
    // list, not moves with infinite or undefined angles.
    EXPECT_TRUE(flat.moves.empty());
}

TEST(TubeToolpath, SquareEndOnARectangleCutsEachFaceOnceAndLiftsToTurn)
{
    const TubeSection s = section(1, 60, 40, 3);
    const TubeToolpath tp = endsOnly(s, endCut(1));
    // The whole outline is 2 x (60 + 40) = 200; lifts and turns between the faces add nothing to
    // it.
    EXPECT_DOUBLE_EQ(tp.cutLength, 200);
    const std::vector<TubeFace> faces = tubeSectionFaces(s);
    // Per face: a rapid to across 0 and one cut across; first a lift over the
    // start (the top face needs no turn), between faces a lift and a turn.
    ASSERT_EQ(tp.moves.size(), 1 + 8u + 2 * 3);
    // Index 0 is the first lift. Each face then takes two moves, with two more skipped before
    // every later face, so the cuts start at 1, 5, 9 and 13 of the 15 moves.
    size_t at = 1;
    for (size_t f = 0; f < faces.size(); ++f) {
        if (f > 0)
            at += 2;
        const TubeMove& start = tp.moves[at];
        const TubeMove& end = tp.moves[at + 1];
        EXPECT_TRUE(start.rapid);
        EXPECT_FALSE(end.rapid);
        EXPECT_DOUBLE_EQ(start.a, faces[f].angleDeg);
        EXPECT_DOUBLE_EQ(start.z, faces[f].distance);
        EXPECT_DOUBLE_EQ(start.x, 0);
        EXPECT_DOUBLE_EQ(end.x, 0);
        // The difference is signed, so each face has to be cut in the direction of growing Y as
        // well as over its full width.
        EXPECT_NEAR(end.y - start.y, faces[f].width, 1e-9);
        at += 2;
    }
    expectTurnsAtClearance(tp, s);
}

TEST(TubeToolpath, MiterOnTheTopFaceRunsBothWaysOfTheEnd)
{
    std::vector<CutPath> paths;
    const TubeFace top = tubeSectionFaces(section(1, 40, 30, 3))[0];
    // The face is 40 wide and tan 45 is 1, so the cut runs from 20 before the end's position to 20
    // beyond it. Half of a miter at end A therefore has negative axial positions.
    appendEndCut(paths, top, endCut(2, 45), 0);
    ASSERT_EQ(paths.size(), 1u);
    ASSERT_EQ(paths[0].points.size(), 2u);
    EXPECT_NEAR(paths[0].points[0].y, -20, 1e-9);
    EXPECT_NEAR(paths[0].points[1].y, 20, 1e-9);
    // End cut 0 appends nothing and leaves the paths already in the list alone.
    appendEndCut(paths, top, endCut(0), 0);
    EXPECT_EQ(paths.size(), 1u);
}

// A miter is the bar cut by one plane: every cut point lies in it, and the
// pieces of a closed section join up, so the part comes off.
TEST(TubeToolpath, MiterEndCutIsOnePlaneThatCloses)
{
    struct Case {
        const char* shows;
        TubeSection section;
        double angle;
        double axial;  // end A at 0, or end B at the length
        // The open profiles are checked against the plane only, as their cut runs need not meet
        // end to end.
        bool closedLoop;
    };
    const Case cases[] = {
        {"round tube, end A", section(0, 60.3, 50, 0, 0, 800), 30, 0, true},
        {"round tube, end B leaning back", section(0, 114.3, 100, 0, 0, 800), -40, 800, true},
        {"rectangle, end A", section(1, 60, 40, 3, 0, 500), 45, 0, true},
        {"tall rectangle, end B", section(1, 30, 80, 2, 0, 500), 20, 500, true},
        {"I-beam", section(2, 200, 100, 6, 10), 30, 0, false},
        {"channel", section(3, 200, 80, 6, 10), 30, 600, false},
        {"angle", section(4, 50, 40, 5), 30, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        const TubeEndCut miter = endCut(2, c.angle);
        // An axial position of 0 selects end A; any other value puts the miter on end B and leaves
        // end A uncut.
        const TubeToolpath tp = c.axial == 0 ? endsOnly(c.section, miter) : endsOnly(c.section, {}, miter);
        ASSERT_GE(tp.moves.size(), 2u);
        const double t = std::tan(c.angle * kPi / 180);
        std::vector<Vec3> cutEnds;  // the first and last points of every cut run
        for (size_t i = 0; i < tp.moves.size(); ++i) {
            const TubeMove& m = tp.moves[i];
            // A rapid counts only when a cut follows it directly, since its target is then the
            // first point of that cut. Other rapids are lifts and turns, which need not lie in the
            // plane.
            const bool cuts = !m.rapid || (i + 1 < tp.moves.size() && !tp.moves[i + 1].rapid);
            if (!cuts)
                continue;
            // The plane leans along Y alone. At 45 degrees on the 60 wide rectangle, a point at Y
            // 30 must lie 30 further along the bar than the axis does.
            EXPECT_NEAR(m.surfaceX, c.axial + t * m.surfaceY, 1e-6) << "move " << i;
            const bool runStart = m.rapid;
            const bool runEnd = !m.rapid && (i + 1 == tp.moves.size() || tp.moves[i + 1].rapid);
            // Each run adds its start and then its end, so entries 2k and 2k + 1 belong to the
            // same run. The pairing test below depends on this order.
            if (runStart || runEnd)
                cutEnds.push_back({m.surfaceX, m.surfaceY, m.surfaceZ});
        }
        if (!c.closedLoop)
            continue;
        // Every run end meets another run's end (or its own start on the round tube).
        for (size_t i = 0; i < cutEnds.size(); ++i) {
            bool met = false;
            for (size_t j = 0; j < cutEnds.size(); ++j) {
                // With several runs, i / 2 == j / 2 marks the other end of the same run, which
                // must not count as a neighbour. A single run has just two entries, and there its
                // own start is the right partner.
                if (j == i || (cutEnds.size() > 2 && j / 2 == i / 2))
                    continue;
                const double d = std::hypot(cutEnds[i].x - cutEnds[j].x,
                                            std::hypot(cutEnds[i].y - cutEnds[j].y, cutEnds[i].z - cutEnds[j].z));
                met = met || d < 1e-6;
            }
            EXPECT_TRUE(met) << "run end " << i;
        }
        // The round tube is left out because it turns while cutting, at the height of its surface,
        // which the clearance check would reject.
        if (c.section.kind != 0)
            expectTurnsAtClearance(tp, c.section);
    }
}

TEST(TubeToolpath, SquareEndOnARoundTubeIsOneTurnAtOneRate)
{
    CutJobOptions options;
    options.feed = 1800;
    const TubeToolpath tp =
        buildSectionToolpath(section(0, 50, 40), {}, endCut(1), {}, options, noReach(), nullptr);
    ASSERT_EQ(tp.moves.size(), 2u);
    EXPECT_TRUE(tp.moves[0].rapid);
    EXPECT_DOUBLE_EQ(tp.moves[0].a, 0);
    EXPECT_FALSE(tp.moves[1].rapid);
    EXPECT_NEAR(tp.moves[1].a, 360, 1e-9);
    EXPECT_DOUBLE_EQ(tp.moves[1].x, tp.moves[0].x);
    // Inverse time feed is the rate divided by the length of the move: 1800 / 157.08 is about
    // 11.46, so the full turn takes about 0.087 minutes.
    EXPECT_NEAR(tp.moves[1].inverseTimeFeed, 1800 / (50 * kPi), 1e-9);
    EXPECT_NEAR(tp.cutLength, 50 * kPi, 1e-9);
    for (const TubeMove& m : tp.moves) {
        EXPECT_DOUBLE_EQ(m.y, 0);
        // The torch stays over the axis at the radius, 50 / 2; the bar's rotation alone makes the
        // cut.
        EXPECT_DOUBLE_EQ(m.z, 25);
    }
}

TEST(TubeToolpath, FeatureContoursOnTheirFaces)
{
    const TubeFace round = tubeSectionFaces(section(0, 50, 40))[0];
    const Contour hole = featureContour(round, feature(0, 0, 100, 0, 90, 10, 0, 0));
    ASSERT_GE(hole.points.size(), 40u);
    Vec2 centre;
    for (const Vec2& p : hole.points)
        centre = centre + p * (1.0 / hole.points.size());
    // On a round tube the angle becomes a distance round the surface: 90 degrees of a 50 diameter
    // is a quarter of 50 pi, or 12.5 pi.
    EXPECT_NEAR(centre.x, 12.5 * kPi, 1e-6);
    EXPECT_NEAR(centre.y, 100, 1e-6);
    for (size_t i = 0; i < hole.points.size(); ++i)
        EXPECT_LE(length(hole.points[(i + 1) % hole.points.size()] - hole.points[i]), 2.0 + 1e-9);

    const TubeFace top = tubeSectionFaces(section(1, 60, 40, 3))[0];
    // A slot 8 long and 12 wide is shorter than its own end arcs, so the outline falls back to a
    // full circle of radius 6 instead of crossing itself.
    const Contour roundSlot = featureContour(top, feature(1, 0, 50, 20, 0, 0, 8, 12));
    EXPECT_EQ(roundSlot.points.size(), 26u);
    for (const Vec2& p : roundSlot.points)
        EXPECT_NEAR(length(p - Vec2{20, 50}), 6, 1e-9);
    const Contour slot = featureContour(top, feature(1, 0, 50, 20, 0, 0, 40, 12));
    const Bounds2 box = pointBounds(slot.points);
    EXPECT_NEAR(box.max.x - box.min.x, 40, 1e-9);
    EXPECT_NEAR(box.max.y - box.min.y, 12, 1e-9);
    // Centred at 20 across and 50 along, a 30 x 10 notch starts at 20 - 15 = 5 across and reaches
    // 50 + 5 = 55 along. It keeps four sharp corners.
    const Contour notch = featureContour(top, feature(5, 0, 50, 20, 0, 0, 30, 10));
    ASSERT_EQ(notch.points.size(), 4u);
    EXPECT_DOUBLE_EQ(notch.points[0].x, 5);
    EXPECT_DOUBLE_EQ(notch.points[2].y, 55);
}

TEST(TubeToolpath, FeaturesOnAFlatFaceCutWhereDrawn)
{
    const TubeSection s = section(1, 60, 40, 3);
    // A hole off the centre of the +Y face: every cut point lies on that face,
    // around the drawn centre.
    const TubeToolpath tp = buildSectionToolpath(s, {feature(0, 1, 200, 10, 0, 12, 0, 0), feature(0, 9, 50, 0, 0, 8, 0, 0)},
                                                 {}, {}, CutJobOptions{}, noReach(), nullptr);
    // The second feature names face 9, which this section does not have, so it must add no moves.
    // Any it did add would lie near 50 along the bar and fail the distance checks around 200.
    ASSERT_GT(tp.moves.size(), 10u);
    const TubeFace face = tubeSectionFaces(s)[1];
    const TubeMove centre = facePointToMove(face, 0, 10, 200);
    for (const TubeMove& m : tp.moves) {
        if (m.rapid && m.z > face.distance)
            continue;  // the approach over the start, turning the face up
        EXPECT_DOUBLE_EQ(m.a, 90);
        EXPECT_DOUBLE_EQ(m.surfaceY, 30);
        // The hole is measured twice, on the bar's surface and in machine coordinates, so a wrong
        // conversion between the two shows up. The kerf moves the path inwards, which makes the
        // drawn radius of 6 an upper bound.
        EXPECT_LT(std::hypot(m.surfaceX - 200, m.surfaceZ - centre.surfaceZ), 6.0 + 1e-9);
        EXPECT_LT(std::hypot(m.x - 200, m.y - centre.y), 6.0 + 1e-9);
    }
}

TEST(TubeToolpath, UnreachableWebsGetRatHolesAtTheCutEnds)
{
    struct Case {
        const char* shows;
        double torchDia;
        bool autoRat;
        TubeEndCut endB;
        bool webUnreachable;
        double ratRadius;
        // Each cut end brings two rat-holes on the web, so one end gives 2 and both ends give 4.
        size_t webClosedPaths;
    };
    const Case cases[] = {
        {"a torch too wide for the web, end A square", 20, true, {}, true, 12, 2},
        {"both ends cut", 20, true, endCut(2, 10), true, 12, 4},
        {"rat-holes switched off", 20, false, {}, true, 0, 0},
        {"no torch diameter, no reach check", 0, true, {}, false, 0, 0},
    };
    const TubeSection s = section(2, 200, 100, 6, 10, 900);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        TubeReach reach;
        reach.torchDia = c.torchDia;
        reach.autoRat = c.autoRat;
        reach.ratR = 12;
        std::vector<FilletNote> notes;
        const TubeToolpath tp = buildSectionToolpath(s, {}, endCut(1), c.endB, CutJobOptions{}, reach, &notes);
        ASSERT_EQ(notes.size(), 3u);
        EXPECT_EQ(notes[0].faceName, "web");
        // The span is the web between the flanges: 200 less two flange thicknesses of 10.
        EXPECT_DOUBLE_EQ(notes[0].filletSpan, 180);
        EXPECT_EQ(notes[0].unreachable, c.webUnreachable);
        EXPECT_DOUBLE_EQ(notes[0].ratHoleRadius, c.ratRadius);
        EXPECT_FALSE(notes[1].unreachable);
        EXPECT_FALSE(notes[2].unreachable);
        // Closed paths on the web (A 90) are the rat-holes.
        size_t closed = 0;
        for (size_t i = 0; i < tp.moves.size(); ++i) {
            // Rapids above 100 are lifted travel, not the start of a path on the web.
            if (!tp.moves[i].rapid || tp.moves[i].a != 90 || tp.moves[i].z > 100)
                continue;
            size_t j = i + 1;
            while (j + 1 < tp.moves.size() && !tp.moves[j + 1].rapid)
                ++j;
            // A closed path needs at least three cutting moves and must return to where its rapid
            // landed, which rules out the straight end cut. The count is tested first because j is
            // past the end of the list when the last move is a rapid.
            if (j > i + 2 && std::hypot(tp.moves[j].x - tp.moves[i].x, tp.moves[j].y - tp.moves[i].y) < 1e-6)
                ++closed;
        }
        EXPECT_EQ(closed, c.webClosedPaths);
        expectTurnsAtClearance(tp, s);
    }
}

// A rectangle's corners sweep past the torch whenever the bar turns, also
// on the way to the first cut.
TEST(TubeToolpath, TheFirstTurnIsMadeAboveTheCorners)
{
    struct Case {
        const char* shows;
        std::vector<TubeFeature> features;
        TubeEndCut endA, endB;
        // Counts moves that change A, not quarter turns: half a turn to face -Z is still one. An
        // end cut visits all four faces and needs 3, since the top face is already up.
        size_t turns;
    };
    const Case cases[] = {
        {"a hole on the top face", {feature(0, 0, 300, 50, 0, 20, 0, 0)}, {}, {}, 0},
        {"a hole on face +Y, a quarter turn away", {feature(0, 1, 300, 30, 0, 20, 0, 0)}, {}, {}, 1},
        {"a slot on face -Z, half a turn away", {feature(1, 2, 300, 50, 0, 0, 40, 12)}, {}, {}, 1},
        {"a notch on face -Y, three quarters round", {feature(2, 3, 300, 30, 0, 0, 20, 10)}, {}, {}, 1},
        {"end A square", {}, endCut(1), {}, 3},
        {"end B mitred", {}, {}, endCut(2, 30), 3},
    };
    const TubeSection s = section(1, 100, 60, 4, 0, 600);
    // Worked out here from half the width and half the height, so the check on the written program
    // does not lean on sectionSweepRadius as the helper does.
    const double clearance = std::hypot(50, 30) + kTurnClearance;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        CutJobOptions options;
        options.kerf = 1.5;
        const TubeToolpath tp = buildSectionToolpath(s, c.features, c.endA, c.endB, options, noReach(), nullptr);
        ASSERT_FALSE(tp.moves.empty());
        expectTurnsAtClearance(tp, s);
        // The moves are checked first, then the program written from them, so an error made in
        // writing the G-code is caught as well.
        const rs274::Result r = rs274::check(writeTubeGcode(tp, options));
        ASSERT_TRUE(r.ok) << r.messages;
        // What the interpreter moves, from its start at the origin.
        size_t turnsSeen = 0;
        for (const rs274::Move& m : rs274::traceOf(r.canonical).moves) {
            if (std::fabs(m.a1 - m.a0) < 1e-6)
                continue;
            ++turnsSeen;
            EXPECT_EQ(m.kind, rs274::Move::Kind::Traverse);
            EXPECT_GE(m.z0, clearance - 1e-3) << "turn to A" << m.a1 << " starts at Z" << m.z0;
            EXPECT_GE(m.z1, clearance - 1e-3) << "turn to A" << m.a1 << " ends at Z" << m.z1;
        }
        EXPECT_EQ(turnsSeen, c.turns);
    }
}

// A feature drawn past its face's edge or the bar's end is cut there, flat,
// off the face: the builder names it with how far its torch path runs past.
TEST(TubeToolpath, FeaturesRunningOffTheirFaceAreNamed)
{
    struct Case {
        const char* shows;
        TubeSection section;
        TubeFeature feature;
        bool named;
        // Distances come from the kerf-corrected path. A 20 hole has a path radius of 9.25, so at
        // 2 from the edge it runs 7.25 past. On the 60 wide face at 58 it reaches 67.25, again
        // 7.25 past. The notch at 598 ends at 598 + 5 - 0.75 = 602.25, which is 2.25 past end B.
        double pastEdge, pastEndA, pastEndB;
    };
    // Kerf 1.5: a path runs 0.75 inside its drawn outline.
    const TubeSection rect = section(1, 100, 60, 4, 0, 600);
    const Case cases[] = {
        {"a hole over the corner of the top face", rect, feature(0, 0, 300, 2, 0, 20, 0, 0), true, 7.25, 0, 0},
        {"a hole over the far edge of face +Y", rect, feature(0, 1, 300, 58, 0, 20, 0, 0), true, 7.25, 0, 0},
        {"a hole past end A on face -Z", rect, feature(0, 2, 5, 50, 0, 20, 0, 0), true, 0, 4.25, 0},
        {"a notch past end B on face -Y", rect, feature(2, 3, 598, 30, 0, 0, 20, 10), true, 0, 0, 2.25},
        {"a slot over a corner and end A", rect, feature(1, 3, 3, -5, 0, 0, 40, 12), true, 24.25, 2.25, 0},
        {"a hole well inside its face", rect, feature(0, 0, 300, 50, 0, 20, 0, 0), false, 0, 0, 0},
        {"only the kerf reaches past the edge", rect, feature(0, 1, 300, 9.5, 0, 20, 0, 0), false, 0, 0, 0},
        {"a feature on no face", rect, feature(0, 7, 5, 2, 0, 20, 0, 0), false, 0, 0, 0},
        {"round the round tube there is no edge", section(0, 60.3, 50, 0, 0, 600), feature(0, 0, 300, 0, 0, 20, 0, 0),
         false, 0, 0, 0},
        {"a hole past end B of a round tube", section(0, 60.3, 50, 0, 0, 600), feature(0, 0, 596, 0, 90, 20, 0, 0),
         true, 0, 0, 5.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        CutJobOptions options;
        options.kerf = 1.5;
        // A harmless feature goes first, so the reported index must be 1: it counts places in the
        // feature list, not overruns. The round tube places it by angle instead of by distance
        // across.
        const TubeFeature inside = feature(0, 0, 300, c.section.kind == 0 ? 0 : 50, 180, 10, 0, 0);
        std::vector<FeatureOverrun> overruns;
        buildSectionToolpath(c.section, {inside, c.feature}, {}, {}, options, noReach(), nullptr, &overruns);
        ASSERT_EQ(overruns.size(), c.named ? 1u : 0u);
        if (!c.named)
            continue;
        EXPECT_EQ(overruns[0].feature, 1);
        // The planner's offset of the 40-gon lies within microns of the circle's.
        EXPECT_NEAR(overruns[0].pastEdge, c.pastEdge, 0.01);
        EXPECT_NEAR(overruns[0].pastEndA, c.pastEndA, 0.01);
        EXPECT_NEAR(overruns[0].pastEndB, c.pastEndB, 0.01);
    }
}

TEST(TubeToolpath, DensifyCutsEveryEdgeToTheStep)
{
    Contour c;
    c.points = {{0, 0}, {10, 0}, {10, 1}};
    densifyContour(c, 2);
    // 10 -> 5 pieces, 1 -> 1, closing sqrt(101) -> 6.
    EXPECT_EQ(c.points.size(), 12u);
    // The closing edge of a lone point runs back to itself with no length, so nothing may be
    // inserted and no division by that length may spoil the point.
    Contour one;
    one.points = {{3, 3}};
    densifyContour(one, 2);
    EXPECT_EQ(one.points.size(), 1u);
}

}  // namespace
