/*
 * Ties together three views of a bar: the outline of its cross-section, the flat or wrapped faces
 * offered for cutting, and the machine position that cuts a given face point. Section points are
 * pairs of Y and Z, held in the x and y of a Vec2. The main rule is that turning a section point
 * by a move's A angle must bring it to that move's Y and Z. Face tables and outlines are checked
 * against hand-worked sizes, and the mapping is then checked against the outline, so the two
 * cannot drift apart unnoticed.
 */
#include "engine/tube/tube_section.h"

#include "engine/tube/tube_toolpath.h"
#include "tests/engine/tube/tube_fixtures.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

using namespace quenmo;
using namespace tubefix;

namespace {

// Walks the edges between neighbouring points without wrapping round, which is enough because each
// outline polygon repeats its first point at the end. An empty outline gives 1e300 and so fails a
// closeness check.
double distanceToOutline(const Vec2& p, const std::vector<SectionPolygon>& outline)
{
    double best = 1e300;
    for (const SectionPolygon& polygon : outline)
        for (size_t i = 0; i + 1 < polygon.size(); ++i)
            best = std::min(best, distanceToSegment(p, polygon[i], polygon[i + 1]));
    return best;
}

TEST(TubeSectionFaces, EachKindHasItsFaceTable)
{
    struct Row {
        const char* name;
        // The angle is the turn that brings the face on top, and the distance is its height above
        // the axis once it is there. A filletSpan of 0 means nothing stands beside the face.
        double angleDeg, distance, width, filletSpan;
    };
    struct Case {
        const char* shows;
        TubeSection section;
        std::vector<Row> faces;
    };
    // Sizes follow from the section: the 60 x 40 rectangle has its 60 wide face 40 / 2 = 20 from
    // the axis and its 40 wide face 60 / 2 = 30 from it. The I-beam web spans 200 - 2 * 10 = 180
    // between the flanges and, being 6 thick, lies 3 from the axis. The channel web keeps the full
    // 200 on its outer side, yet its filletSpan is still 180.
    const Case cases[] = {
        {"a round tube of 50 has one wrapped face of width 50 pi", section(0, 50, 40),
         {{"tube", 0, 25, 50 * kPi, 0}}},
        {"a 60 x 40 rectangle has four faces a quarter turn apart", section(1, 60, 40, 3),
         {{"face +Z", 0, 20, 60, 0}, {"face +Y", 90, 30, 40, 0}, {"face -Z", 180, 20, 60, 0},
          {"face -Y", 270, 30, 40, 0}}},
        {"an I-beam web spans between its flanges", section(2, 200, 100, 6, 10),
         {{"web", 90, 3, 180, 180}, {"top flange", 0, 100, 100, 0}, {"bottom flange", 180, 100, 100, 0}}},
        {"a channel web is its full outer side", section(3, 200, 80, 6, 10),
         {{"web", 270, 6, 200, 180}, {"top flange", 0, 100, 80, 0}, {"bottom flange", 180, 100, 80, 0}}},
        {"an angle offers the inner faces of its legs", section(4, 50, 40, 5),
         {{"leg 1", 90, 5, 50, 0}, {"leg 2", 0, 5, 40, 0}}},
        {"an unknown kind has no faces", section(7, 50, 40), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        const std::vector<TubeFace> faces = tubeSectionFaces(c.section);
        // Both lists are indexed together below, so a wrong count has to stop here.
        ASSERT_EQ(faces.size(), c.faces.size());
        for (size_t i = 0; i < faces.size(); ++i) {
            EXPECT_EQ(faces[i].name, c.faces[i].name);
            EXPECT_DOUBLE_EQ(faces[i].angleDeg, c.faces[i].angleDeg);
            EXPECT_DOUBLE_EQ(faces[i].distance, c.faces[i].distance);
            EXPECT_NEAR(faces[i].width, c.faces[i].width, 1e-9);
            EXPECT_DOUBLE_EQ(faces[i].filletSpan, c.faces[i].filletSpan);
            // Only the round tube is wrapped, and flat faces report a diameter of 0.
            EXPECT_EQ(faces[i].wrapped, c.section.kind == 0);
            EXPECT_DOUBLE_EQ(faces[i].diameter, c.section.kind == 0 ? c.section.p1 : 0.0);
        }
    }
}

// The turn convention is the wrap's: a point drawn at angle a round the tube
// comes to the top when the rotary axis stands at a.
TEST(TubeSectionFaces, TurningConventionIsTheWrappedTubes)
{
    CutPath path;
    path.points = {{0, 0}, {10, 0}, {40, 5}, {70, 9}};
    TubeWrapParams wrap;
    wrap.diameter = 50;
    wrap.feed = 1000;
    for (const TubeMove& m : wrapTubeContours({path}, wrap).moves) {
        // The top of a tube of diameter 50 is Y 0, Z 25, whatever the angle of the point was.
        const Vec2 top = turnSectionPoint({m.surfaceY, m.surfaceZ}, m.a);
        EXPECT_NEAR(top.x, 0, 1e-9);
        EXPECT_NEAR(top.y, 25, 1e-9);
        // Turning back by the same angle must return the drawn point, so the two functions stay
        // exact inverses.
        const Vec2 back = unturnMachinePoint(top, m.a);
        EXPECT_NEAR(back.x, m.surfaceY, 1e-9);
        EXPECT_NEAR(back.y, m.surfaceZ, 1e-9);
    }
}

// A face point drawn on the bar, once the bar turns the face on top, must lie
// under the torch where the move sends it: otherwise a feature off the centre
// line is cut mirrored or shifted from where it is drawn.
TEST(TubeSectionFaces, EveryFacePointTurnedOnTopIsWhereItsMoveCuts)
{
    // Flat faces only, with a rectangle both wider than tall and taller than wide so that swapped
    // sides would show.
    const TubeSection sections[] = {section(1, 60, 40, 3), section(1, 30, 80, 2), section(2, 200, 100, 6, 10),
                                    section(3, 200, 80, 6, 10), section(4, 50, 40, 5)};
    for (const TubeSection& s : sections) {
        const std::vector<SectionPolygon> outline = sectionOutline(s);
        for (const TubeFace& face : tubeSectionFaces(s)) {
            SCOPED_TRACE("kind " + std::to_string(s.kind) + " " + face.name);
            double previousY = -1e300;
            // The middle of a centred face lands on Y 0 even when mirrored, so the quarter point
            // and the two edges are what expose a flip.
            for (double across : {0.0, 0.25 * face.width, 0.5 * face.width, face.width}) {
                // The first distance is an offset added to the position along the bar: 7 + 30 =
                // 37. The turn is about that same axis, so the drawn X and the machine X agree.
                const TubeMove m = facePointToMove(face, 7, across, 30);
                EXPECT_DOUBLE_EQ(m.x, 37);
                EXPECT_DOUBLE_EQ(m.a, face.angleDeg);
                EXPECT_DOUBLE_EQ(m.surfaceX, 37);
                // On the material...
                EXPECT_LT(distanceToOutline({m.surfaceY, m.surfaceZ}, outline), 1e-9);
                // ...and, turned on top, under the torch at the move's Y and Z.
                const Vec2 top = turnSectionPoint({m.surfaceY, m.surfaceZ}, m.a);
                EXPECT_NEAR(top.x, m.y, 1e-9);
                EXPECT_NEAR(top.y, m.z, 1e-9);
                // Across grows towards +Y, as a face lying flat on the table.
                EXPECT_GT(m.y, previousY);
                previousY = m.y;
            }
        }
    }
}

TEST(TubeSectionFaces, FacesCentredOnTheAxisRunTheirCentreLineUnderTheTorch)
{
    // The channel and the angle are left out because their faces do not all lie centred over the
    // axis. On a 60 wide face, across 12.5 gives Y 12.5 - 30 = -17.5.
    for (const TubeSection& s : {section(1, 60, 40, 3), section(2, 200, 100, 6, 10)})
        for (const TubeFace& face : tubeSectionFaces(s))
            for (double across : {0.0, 12.5, face.width})
                EXPECT_NEAR(facePointToMove(face, 0, across, 0).y, across - face.width / 2, 1e-9) << face.name;
}

TEST(TubeSectionFaces, TopFaceOfTheRectangleMapsAsDrawn)
{
    // The first face needs no turn, so drawn and machine coordinates coincide: across 0 is the
    // edge at Y -30, and the height is half of 40.
    const TubeFace top = tubeSectionFaces(section(1, 60, 40, 3))[0];
    const TubeMove m = facePointToMove(top, 0, 0, 125);
    EXPECT_DOUBLE_EQ(m.x, 125);
    EXPECT_DOUBLE_EQ(m.y, -30);
    EXPECT_DOUBLE_EQ(m.z, 20);
    EXPECT_DOUBLE_EQ(m.a, 0);
    EXPECT_FALSE(m.rapid);
    EXPECT_DOUBLE_EQ(m.inverseTimeFeed, 0);
    EXPECT_DOUBLE_EQ(m.surfaceY, -30);
    EXPECT_DOUBLE_EQ(m.surfaceZ, 20);
}

TEST(TubeSectionOutline, InnerBoundaryOnlyWhereTheWallLeavesOne)
{
    struct Case {
        const char* shows;
        TubeSection section;
        size_t polygons;
        size_t outerPoints;
    };
    // Counts include the repeated first point: 72 + 1 for a circle, 4 + 1 for a rectangle, 12 + 1
    // for the I-beam. A wall of 20 on the 40 side leaves 40 - 2 * 20 = 0 inside, so the inner
    // polygon is dropped rather than given no area.
    const Case cases[] = {
        {"a round tube with a bore", section(0, 50, 40), 2, 73},
        {"a round tube without a bore", section(0, 50, 0), 1, 73},
        {"a bore as wide as the tube is no bore", section(0, 50, 50), 1, 73},
        {"a rectangle with a wall", section(1, 60, 40, 3), 2, 5},
        {"a rectangle of wall 0 is solid", section(1, 60, 40, 0), 1, 5},
        {"a wall of half the smaller side fills it", section(1, 60, 40, 20), 1, 5},
        {"an I-beam", section(2, 200, 100, 6, 10), 1, 13},
        {"a channel", section(3, 200, 80, 6, 10), 1, 9},
        {"an angle", section(4, 50, 40, 5), 1, 7},
        {"an unknown kind", section(-1, 50, 40), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        const std::vector<SectionPolygon> outline = sectionOutline(c.section);
        ASSERT_EQ(outline.size(), c.polygons);
        // An unknown kind has no first polygon to look at.
        if (outline.empty())
            continue;
        EXPECT_EQ(outline[0].size(), c.outerPoints);
        for (const SectionPolygon& p : outline) {
            EXPECT_DOUBLE_EQ(p.front().x, p.back().x);
            EXPECT_DOUBLE_EQ(p.front().y, p.back().y);
        }
    }
    // The circle starts at the top and runs towards +Y, so point 18 of 72 stands at 90 degrees, in
    // line with the +Y faces being turned up at A 90.
    const SectionPolygon circle = circlePolygon(72, 25);
    EXPECT_NEAR(circle[0].x, 0, 1e-12);
    EXPECT_NEAR(circle[0].y, 25, 1e-12);
    EXPECT_NEAR(circle[18].x, 25, 1e-12);  // a quarter turn lies at +Y
}

TEST(TubeSectionOutline, SweepRadiusIsTheFarthestCorner)
{
    EXPECT_NEAR(sectionSweepRadius(section(1, 60, 40, 3)), std::sqrt(30.0 * 30 + 20 * 20), 1e-9);
    EXPECT_NEAR(sectionSweepRadius(section(0, 50, 40)), 25, 1e-9);
    // The angle is measured from its outer corner, not its middle: the tip of the 50 leg at (5,
    // 50) is 50.25 away, farther than (40, 5) at 40.3.
    EXPECT_NEAR(sectionSweepRadius(section(4, 50, 40, 5)), std::hypot(5.0, 50.0), 1e-9);
}

}  // namespace
