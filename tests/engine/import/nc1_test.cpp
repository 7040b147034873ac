/*
 * Follows an NC1 part from its text to a finished tube program. readNc1 fills an Nc1Part with
 * header values, end cuts, holes and marks, or returns false with a message; buildNc1Toolpath
 * wraps that part round the tube; writeTubeGcode prints the moves, and rs274::check reads the
 * printed program back. The reader tests compare exact messages and coordinates, while the
 * toolpath tests rely on a part that was read successfully first. Most inputs are built in memory
 * by one header helper, so the line numbers in the expected messages depend on its layout.
 */
#include "engine/import/nc1.h"

#include "engine/core/gcode_text.h"
#include "engine/tube/nc1_toolpath.h"
#include "engine/tube/tube_gcode.h"
#include "tests/engine_test_util.h"
#include "tests/rs274_check.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace quenmo;

namespace {


std::string dataFile(const std::string& name) { return readFile(std::string(TARNIVOX_TEST_DATA) + "/nc1/" + name); }

// A header of ten kept lines around a profile, then the given blocks.
std::string part(const std::string& profile, const std::string& blocks, const std::string& length = "500",
                 const std::string& girth = "189.5", const std::string& quantity = "3")
{
    return "ST\n  O-1\n  D-1\n  1\n  P-1\n  S355\n  " + quantity + "\n  " + profile + "\n  RO\n  " + length + "\n  " +
           girth + "\n" + blocks + "EN\n";
}

// One good hole, 250.0 along the bar, 47.3 round it and 12.0 across. It gives a part valid cut
// geometry, so a header case fails for its header and not for lack of cuts.
const char kHole[] = "BO\n  v 250.0 47.3 12.0\n";

TEST(Nc1Read, MessagesForEveryRejectedFile)
{
    // `message` is compared as a whole string, so a change of wording or of the reported line
    // number in the reader breaks the row.
    struct Case {
        const char* shows;
        std::string text;
        const char* message;
    };
    // Several rows sit right at a limit. The short header has nine kept lines (O, D, 1, P, S355,
    // 1, CHS 60x4, RO, 500), one fewer than needed, and its two ** lines do not make up for it. A
    // hole of diameter 0 is left out without a message of its own, so the part then fails for
    // having no cuts.
    const Case cases[] = {
        {"no header block", "AK\n  v 0 0 0\nEN\n", "no ST header block"},
        {"nine header lines are too few, comments do not count",
         "ST\n** a\n  O\n  D\n  1\n  P\n** b\n  S355\n  1\n  CHS 60x4\n  RO\n  500\nBO\n  v 1 2 3\nEN\n",
         "ST header too short"},
        {"an I-section", part("HEA200", kHole), "unsupported profile (only CHS round tube for now)"},
        {"a profile text too short to name a kind", part("RO", kHole), "unsupported profile (only CHS round tube for now)"},
        {"the search is case-sensitive", part("chs 60x4", kHole), "unsupported profile (only CHS round tube for now)"},
        {"no length", part("CHS 60.3x4", kHole, "0"), "missing length/girth in ST header"},
        {"no girth", part("CHS 60.3x4", kHole, "500", "-1"), "missing length/girth in ST header"},
        {"only marks", part("CHS 60.3x4", "SI\n  v 10 20 0 10r A1\n"), "no cut geometry (AK/BO) found"},
        {"a hole of no diameter is no geometry", part("CHS 60.3x4", "BO\n  v 250 47.3 0\n"),
         "no cut geometry (AK/BO) found"},
        {"a length beyond a double", part("CHS 60.3x4", kHole, "1e999"), "number out of range on line 10"},
        {"a profile size beyond a double", part("CHS " + std::string(400, '9') + "x4", kHole),
         "number out of range on line 8"},
        {"a hole position beyond a double", part("CHS 60.3x4", "BO\n  v 1e400 47.3 12\n"), "number out of range on line 13"},
        {"a contour point beyond a double", part("CHS 60.3x4", "AK\n  v 0 0 0\n  v 0x1p99999 0 0\n  v 5 5 0\n"),
         "number out of range on line 14"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        Nc1Part out;
        std::string error;
        EXPECT_FALSE(readNc1(c.text, out, &error));
        EXPECT_EQ(error, c.message);
        // The error pointer is optional: with null the same text must still be refused, just
        // without a message.
        EXPECT_FALSE(readNc1(c.text, out, nullptr));
    }
}

TEST(Nc1Read, PlacesAndSizesPastAnyMachineAreRefusedAtTheirLine)
{
    // These numbers fit into a double, unlike the 1e999 of the previous test, so they parse and
    // must be stopped by the separate bound of 1000000000 mm.
    struct Case {
        const char* shows;
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"a contour point at 1e308 round the girth", dataFile("contour_1e308.nc1"),
         "number beyond 1000000000 mm on line 14"},
        {"a hole across at 1e308", dataFile("hole_across_1e308.nc1"), "number beyond 1000000000 mm on line 13"},
        {"a hole diameter at 1e308", part("CHS 60.3x4", "BO\n  v 250 47.3 1e308\n"),
         "number beyond 1000000000 mm on line 13"},
        {"a hole axial just past the bound", part("CHS 60.3x4", "BO\n  v -1000000000.5 47.3 12\n"),
         "number beyond 1000000000 mm on line 13"},
        {"a corner radius past the bound", part("CHS 60.3x4", "IK\n  v 0 0 0 0\n  v 10 0 0 2e9\n  v 10 10 0 0\n"),
         "number beyond 1000000000 mm on line 14"},
        {"an end-cut point along the bar", part("CHS 60.3x4", "AK\n  v 0 0 0\n  v 5 5 0\n  v 1e300 0 0\n"),
         "number beyond 1000000000 mm on line 15"},
        {"a mark position", part("CHS 60.3x4", std::string(kHole) + "SI\n  v 1e12 20 0 10r A1\n"),
         "number beyond 1000000000 mm on line 15"},
        {"a bar length", part("CHS 60.3x4", kHole, "1e10"), "number beyond 1000000000 mm on line 10"},
        {"a girth", part("CHS 60.3x4", kHole, "500", "-5e9"), "number beyond 1000000000 mm on line 11"},
        {"a wall", part("CHS 60.3x4", kHole, "500", "189.5\n  3e9"), "number beyond 1000000000 mm on line 12"},
        {"a profile diameter", part("CHS 2000000000x4", kHole), "number beyond 1000000000 mm on line 8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        Nc1Part out;
        std::string error;
        EXPECT_FALSE(readNc1(c.text, out, &error));
        EXPECT_EQ(error, c.message);
    }

    // A number the geometry does not use (the third of a contour line, the
    // text of a mark) is no place and is not bounded.
    Nc1Part out;
    std::string error;
    EXPECT_TRUE(readNc1(part("CHS 60.3x4", "AK\n  v 0 0 5e12\n  v 5 5 0\n  v 9 0 0\nSI\n  v 1 2 0 10r 123456789012\n"),
                        out, &error))
        << error;
}

// Sizes in the profile name win over the header. For "CHS 60.3x4" the wall is 4, not the header's
// 2.5, and the girth is pi * 60.3 = 189.44, not 300. Where the name gives no diameter the header
// girth stays, and a size that does not apply to the kind is 0.
TEST(Nc1Read, ProfileTextGivesKindAndSizes)
{
    struct Case {
        const char* shows;
        const char* profile;
        // Kind 0 is a round tube and kind 1 a rectangular or square one.
        int kind;
        double diameter, width, height, wall, girth;
    };
    // Header line 9 reads 300 in every row.
    const Case cases[] = {
        {"round tube: the girth is once round it", "CHS 60.3x4", 0, 60.3, 0, 0, 4, kPi * 60.3},
        {"round tube without a wall in its name keeps the header wall", "CHS60.3", 0, 60.3, 0, 0, 2.5, kPi * 60.3},
        {"round tube of no known diameter keeps the header girth", "CHS", 0, 0, 0, 0, 2.5, 300},
        {"rectangular tube: height, width, wall", "RHS 100x50x5", 1, 0, 50, 100, 5, 300},
        {"square tube", "SHS 80x80x4", 1, 0, 80, 80, 4, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        // The header is written out here because it needs a wall of 2.5 after the girth and a
        // quantity of 0, and part() has no argument for a wall.
        const std::string text = "ST\n O\n D\n 1\n P\n S\n 0\n " + std::string(c.profile) + "\n X\n 500\n 300\n 2.5\n" + kHole +
                                 "EN\n";
        Nc1Part out;
        std::string error;
        ASSERT_TRUE(readNc1(text, out, &error)) << error;
        EXPECT_EQ(out.profileKind, c.kind);
        EXPECT_DOUBLE_EQ(out.diameter, c.diameter);
        EXPECT_DOUBLE_EQ(out.width, c.width);
        EXPECT_DOUBLE_EQ(out.height, c.height);
        EXPECT_DOUBLE_EQ(out.wall, c.wall);
        EXPECT_NEAR(out.girth, c.girth, 1e-9);
        EXPECT_EQ(out.quantity, 1);  // a quantity of 0 is one piece
        EXPECT_EQ(out.profile, c.profile);
    }
}

TEST(Nc1Read, NumbersOfAGeometryLine)
{
    struct Case {
        const char* shows;
        const char* line;
        std::vector<double> numbers;
        const char* rest;
    };
    // A single leading letter is skipped and a letter stuck to a number is dropped, so "100.00s"
    // gives 100 and "10r" gives 10. Reading stops at the first word that holds no plain number,
    // and everything from there on becomes the rest: "12,5 3" gives no numbers at all, not even
    // the 3. Because "B-12" reads as -12, a mark text of that form ends up among the numbers.
    const Case cases[] = {
        {"face letter skipped, unit letter stripped", "  v 100.00s 47.3 12.0", {100, 47.3, 12}, ""},
        {"a comma ends the numbers", "v 12,5 3", {}, "12,5 3"},
        {"the text after the numbers", "  o  50.00 10.00 0.00 10r BRACE top  ", {50, 10, 0, 10}, "BRACE top"},
        {"a word that ends in a number reads as one", "  o  50.00 10.00 0.00 10r B-12", {50, 10, 0, 10, -12}, ""},
        {"a long word is no face letter", "abc 1 2", {}, "abc 1 2"},
        {"nothing", " \t\r", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        // The seed text shows that the function writes `rest` even when nothing is left over;
        // otherwise the rows that expect an empty rest would fail.
        std::string rest = "unset";
        EXPECT_EQ(parseNc1Numbers(c.line, &rest), c.numbers);
        EXPECT_EQ(rest, c.rest);
    }
    EXPECT_EQ(trimNc1(" \tAK\r\n"), "AK");
    // Block names must match exactly, in capitals and without blanks, so a line has to go through
    // trimNc1 before it is compared.
    EXPECT_TRUE(isNc1BlockName("BO"));
    EXPECT_FALSE(isNc1BlockName("bo"));
    EXPECT_FALSE(isNc1BlockName(" BO"));
}

TEST(Nc1Read, OuterContourSplitsIntoEndCutsAtTheSeam)
{
    // The developed rectangle 0 ... 500 along the bar and 0 ... girth round it.
    struct Case {
        const char* shows;
        const char* profile;
        const char* line9;
        double girth;  // where the outline's long edge lies
    };
    const Case cases[] = {
        {"line 9 the diameter, as tube files hold it", "CHS 60.3x4", "60.30", 189.44},
        {"line 9 already the girth", "CHS 60.3x4", "189.44", 189.44},
        {"a nominal name, line 9 the outside diameter", "CHS 60x4", "60.30", 189.44},
        {"no diameter known: line 9 is the girth", "CHS", "189.5", 189.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        const std::string g = formatNumber(c.girth);
        // The rectangle has four edges. Those at 0 and at the girth run along the bar and are the
        // two sides of the seam; those at 0 and 500 along the bar run round it and are the end
        // cuts. The closed outline must therefore break into two open pieces of two points each.
        const std::string text =
            part(c.profile, "AK\n  v 0 0 0\n  v 500 0 0\n  v 500 " + g + " 0\n  v 0 " + g + " 0\n  v 0 0 0\n", "500",
                 c.line9);
        Nc1Part out;
        std::string error;
        ASSERT_TRUE(readNc1(text, out, &error)) << error;
        ASSERT_EQ(out.endCuts.size(), 2u);
        EXPECT_TRUE(out.holes.empty());
        // The two cuts may come in either order, so their places along the bar are collected and
        // compared as minimum and maximum.
        double axials[2];
        for (size_t i = 0; i < 2; ++i) {
            const Contour& cut = out.endCuts[i];
            EXPECT_FALSE(cut.closed);
            ASSERT_EQ(cut.points.size(), 2u);
            EXPECT_DOUBLE_EQ(cut.points[0].y, cut.points[1].y);  // across the bar, never along the seam
            // In a contour x is the distance round the tube and y the distance along the bar, so
            // each end cut spans the full girth in x.
            EXPECT_NEAR(std::fabs(cut.points[1].x - cut.points[0].x), c.girth, 1e-9);
            axials[i] = cut.points[0].y;
        }
        EXPECT_DOUBLE_EQ(std::min(axials[0], axials[1]), 0);
        EXPECT_DOUBLE_EQ(std::max(axials[0], axials[1]), 500);
    }
}

TEST(Nc1Read, HoleLineMakesACircle)
{
    Nc1Part out;
    // The second line holds one number, too few for a hole. It adds nothing and does not make the
    // reader fail.
    ASSERT_TRUE(readNc1(part("CHS 60.3x4", "BO\n  v 250.0 47.3 12.0\n  v 100\n"), out, nullptr));
    ASSERT_EQ(out.holes.size(), 1u);
    const Contour& hole = out.holes[0];
    EXPECT_TRUE(hole.closed);
    ASSERT_EQ(hole.points.size(), 40u);
    for (const Vec2& p : hole.points)
        EXPECT_NEAR(std::hypot(p.x - 47.3, p.y - 250), 6, 1e-9);
    EXPECT_NEAR(hole.points[0].x, 53.3, 1e-9);
}

TEST(Nc1Read, CornersWithRadiiBecomeArcs)
{
    // A right angle with radius 5 between 6 mm edges: tangent and radius cut to 2.7.
    const std::vector<Nc1CornerPoint> square = {{{0, 0}, 5}, {{6, 0}, 5}, {{6, 6}, 5}, {{0, 6}, 5}};
    // At a right angle the tangent length equals the radius, so two radii of 5 would overlap on a
    // 6 mm edge. Cut to 2.7, which is 0.45 of the edge, two neighbouring arcs take 5.4 mm and
    // leave 0.6 mm straight between them.
    const Contour rounded = roundNc1Corners(square, true);
    EXPECT_TRUE(rounded.closed);
    // Each corner: ceil(90 / 6) = 15 pieces, 16 points.
    ASSERT_EQ(rounded.points.size(), 64u);
    // The arc of corner 0 starts on the edge that comes from the last point, at (0, 2.7), and ends
    // on the edge towards the next one, at (2.7, 0). With 15 pieces it turns 6 degrees per piece.
    EXPECT_NEAR(rounded.points[0].x, 0, 1e-9);
    EXPECT_NEAR(rounded.points[0].y, 2.7, 1e-9);
    EXPECT_NEAR(rounded.points[15].x, 2.7, 1e-9);
    EXPECT_NEAR(rounded.points[15].y, 0, 1e-9);
    const Vec2 centre{2.7, 2.7};
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(length(rounded.points[k] - centre), 2.7, 1e-9);

    // Open lists keep their ends; straight and reversing points stay; tiny radii stay sharp.
    const std::vector<Nc1CornerPoint> open = {{{0, 0}, 5}, {{10, 0}, 5}, {{20, 0}, 5}, {{5, 0}, 0.01}, {{5, 10}, 9}};
    // The five input points come back as five. The radii 5 and 9 at the two ends have no corner to
    // round, the path goes straight on at (10, 0), it turns back on itself at (20, 0), and 0.01 at
    // (5, 0) is too small to matter.
    const Contour kept = roundNc1Corners(open, false);
    EXPECT_FALSE(kept.closed);
    ASSERT_EQ(kept.points.size(), 5u);
    EXPECT_DOUBLE_EQ(kept.points[0].x, 0);
    EXPECT_DOUBLE_EQ(kept.points[4].y, 10);
}

TEST(Nc1Read, HandWrittenBraceFileReadsWhole)
{
    Nc1Part out;
    std::string error;
    ASSERT_TRUE(readNc1(dataFile("chs_60_3_brace.nc1"), out, &error)) << error;
    EXPECT_EQ(out.order, "ORD-2291");
    EXPECT_EQ(out.drawing, "DRW-104");
    EXPECT_EQ(out.piece, "B-12");
    EXPECT_EQ(out.grade, "S355J2H");
    EXPECT_EQ(out.quantity, 4);
    EXPECT_EQ(out.profile, "CHS 60.3x4");
    EXPECT_EQ(out.profileKind, 0);
    EXPECT_DOUBLE_EQ(out.diameter, 60.3);
    EXPECT_DOUBLE_EQ(out.wall, 4);
    EXPECT_DOUBLE_EQ(out.length, 1200);
    EXPECT_NEAR(out.girth, kPi * 60.3, 1e-9);  // its line 9 rounds the same to two decimals
    // The square end A and the pointed end B; the seam is no cut.
    ASSERT_EQ(out.endCuts.size(), 2u);
    // The bar is 1200 long, so a first point beyond 600 picks out the cut at end B without relying
    // on the order of the end cuts.
    size_t endBPoints = 0;
    for (const Contour& c : out.endCuts)
        if (c.points[0].y > 600)
            endBPoints = c.points.size();
    EXPECT_EQ(endBPoints, 5u);
    // The rounded slot (IK) and three drilled holes (BO), in file order.
    ASSERT_EQ(out.holes.size(), 4u);
    EXPECT_GT(out.holes[0].points.size(), 40u);
    EXPECT_NEAR(pointBounds(out.holes[0].points).max.y, 340, 1e-9);
    EXPECT_EQ(out.holes[1].points.size(), 40u);
    ASSERT_EQ(out.marks.size(), 1u);
    EXPECT_EQ(out.marks[0].text, "BRACE");
    EXPECT_DOUBLE_EQ(out.marks[0].axial, 50);
    EXPECT_DOUBLE_EQ(out.marks[0].across, 10);

    Nc1Part rect;
    ASSERT_TRUE(readNc1(dataFile("rhs_100x50x5_post.nc1"), rect, &error)) << error;
    EXPECT_EQ(rect.profileKind, 1);
    EXPECT_EQ(rect.quantity, 2);
    // A rectangular part reads without error but gives an empty toolpath, so success of readNc1
    // does not mean there is something to cut.
    EXPECT_TRUE(buildNc1Toolpath(rect, CutJobOptions{}).moves.empty());
    Nc1Part column;
    EXPECT_FALSE(readNc1(dataFile("hea200_column.nc1"), column, &error));
    EXPECT_EQ(error, "unsupported profile (only CHS round tube for now)");
}

TEST(Nc1Toolpath, RoundPartIsWrappedAndWritten)
{
    Nc1Part brace;
    ASSERT_TRUE(readNc1(dataFile("chs_60_3_brace.nc1"), brace, nullptr));
    CutJobOptions options;
    options.feed = 1600;
    const TubeToolpath tp = buildNc1Toolpath(brace, options);
    ASSERT_FALSE(tp.moves.empty());
    EXPECT_EQ(tp.rectangular, 0);
    EXPECT_FALSE(tp.useZ);
    EXPECT_DOUBLE_EQ(tp.diameter, 60.3);
    EXPECT_DOUBLE_EQ(tp.length, 1200);
    EXPECT_EQ(tp.descriptor, "DSTV B-12  CHS 60.3x4  L=1200  qty=4");
    size_t rapids = 0;
    // The tube radius is 60.3 / 2 = 30.15. Every move has to keep that height, and its surface
    // point has to lie on the circle of that radius. Rapids carry no inverse-time feed.
    for (const TubeMove& m : tp.moves) {
        rapids += m.rapid ? 1 : 0;
        EXPECT_NEAR(m.z, 30.15, 1e-9);
        EXPECT_NEAR(std::hypot(m.surfaceY, m.surfaceZ), 30.15, 1e-9);
        EXPECT_TRUE(!m.rapid || m.inverseTimeFeed == 0);
    }
    // Each cut is reached by one rapid, so counting rapids counts the cuts.
    EXPECT_EQ(rapids, 6u);  // four holes, two end cuts
    // The last end cut runs once round the tube, the girth turned to degrees.
    size_t lastRapid = tp.moves.size() - 1;
    while (!tp.moves[lastRapid].rapid)
        --lastRapid;
    // The angle follows the outline's own 189.44, not pi * 60.3: 189.44 / 30.15 in degrees is
    // about 360.004, slightly more than a full turn.
    EXPECT_NEAR(std::fabs(tp.moves.back().a - tp.moves[lastRapid].a), 189.44 / 30.15 * 180 / kPi, 1e-9);

    for (bool inches : {false, true}) {
        options.outputInches = inches;
        const std::string program = writeTubeGcode(tp, options);
        // The descriptor keeps L=1200 in both units; the length in this comment is not converted
        // to inches.
        EXPECT_NE(program.find("( DSTV B-12  CHS 60.3x4  L=1200  qty=4 )\n"), std::string::npos);
        // With useZ false the letter Z must not occur anywhere in the program, comments included.
        EXPECT_EQ(program.find('Z'), std::string::npos);
        const rs274::Result r = rs274::check(program);
        EXPECT_TRUE(r.ok) << r.messages;
    }
}

// Tube files hold the diameter on header line 9 and the outline round the
// whole developed surface: its long edges are the seam, not cuts.
TEST(Nc1Toolpath, TubeFileCutsItsEndsAndHolesNotAlongTheBar)
{
    Nc1Part tube;
    std::string error;
    ASSERT_TRUE(readNc1(dataFile("chs_60_3x4_mitred_dstv.nc1"), tube, &error)) << error;
    EXPECT_EQ(tube.profile, "CHS60.3*4");
    EXPECT_DOUBLE_EQ(tube.diameter, 60.3);
    EXPECT_DOUBLE_EQ(tube.wall, 4);
    EXPECT_DOUBLE_EQ(tube.length, 1000);
    EXPECT_EQ(tube.holes.size(), 2u);
    ASSERT_EQ(tube.endCuts.size(), 2u);
    for (const Contour& cut : tube.endCuts) {
        const Bounds2 box = pointBounds(cut.points);
        EXPECT_NEAR(box.max.x - box.min.x, 189.44, 1e-9) << "once round the tube";
        // End A is square, so all its points lie exactly at 0. The other cut must be the mitre,
        // which reaches from 980 to 1000 along the bar.
        const bool endA = box.max.y == 0;
        EXPECT_TRUE(endA || (box.min.y == 980 && box.max.y == 1000)) << box.min.y << " ... " << box.max.y;
    }

    CutJobOptions options;
    options.feed = 1600;
    const TubeToolpath tp = buildNc1Toolpath(tube, options);
    size_t rapids = 0;
    for (const TubeMove& m : tp.moves)
        rapids += m.rapid ? 1 : 0;
    EXPECT_EQ(rapids, 4u) << "two holes and two end cuts";
    const rs274::Result r = rs274::check(writeTubeGcode(tp, options));
    ASSERT_TRUE(r.ok) << r.messages;
    // The mitre moves 20 mm along the bar at most, so 25 leaves a little room, while a cut down
    // the seam would run about 1000 mm and fail.
    for (const rs274::Move& m : rs274::traceOf(r.canonical).moves)
        if (m.kind == rs274::Move::Kind::Straight) {
            EXPECT_LT(std::fabs(m.x1 - m.x0), 25) << "a cut along the bar to X" << m.x1;
        }
}

TEST(Nc1Toolpath, PartOnTheBoundStaysFiniteToTheProgram)
{
    // Every place and size at the readers' bound, on a thick and a thin tube.
    for (const char* profile : {"CHS 1000000000x4", "CHS 1x0.1"}) {
        SCOPED_TRACE(profile);
        // A value of exactly 1000000000 is accepted, with either sign. On the 1 mm tube a place
        // that far round turns into about 1.1e11 degrees, which is huge but still finite.
        const std::string text =
            part(profile,
                 "AK\n  v 0 0 0\n  v -1000000000 1000000000 0\n  v 1000000000 -1000000000 0 1000000000\n"
                 "  v 1000000000 1000000000 0\n"
                 "BO\n  v 1000000000 -1000000000 1000000000\n  v -1000000000 1000000000 0.5\n",
                 "1000000000", "1000000000");
        Nc1Part out;
        std::string error;
        ASSERT_TRUE(readNc1(text, out, &error)) << error;
        CutJobOptions options;
        options.feed = 2000;
        const TubeToolpath tp = buildNc1Toolpath(out, options);
        ASSERT_FALSE(tp.moves.empty());
        EXPECT_TRUE(std::isfinite(tp.cutLength));
        for (const TubeMove& m : tp.moves)
            for (double v : {m.x, m.y, m.z, m.a, m.inverseTimeFeed, m.surfaceX, m.surfaceY, m.surfaceZ})
                ASSERT_TRUE(std::isfinite(v));
        const std::string program = writeTubeGcode(tp, options);
        // The search covers the whole text, so a value that is not finite is found in a comment as
        // well as in a move.
        for (const char* word : {"inf", "nan", "INF", "NAN"})
            EXPECT_EQ(program.find(word), std::string::npos) << word;
        rs274::expectAccepted(program);
    }
}

TEST(Nc1Toolpath, HostileTextsStayInTheirComment)
{
    // In G-code a closing bracket ends a comment, and what follows it on the line would be read as
    // commands. The piece and profile texts therefore carry brackets, semicolons and words that
    // would move the machine.
    const std::string text =
        "ST\n O\n D\n 1\n B-1) M3 (G0 X500; M30\n S355\n 1\n CHS 60.3x4 );G1 X-9\n RO\n 500\n 189.5\n" + std::string(kHole) +
        "EN\n";
    Nc1Part out;
    ASSERT_TRUE(readNc1(text, out, nullptr));
    const std::string program = writeTubeGcode(buildNc1Toolpath(out, CutJobOptions{}), CutJobOptions{});
    std::istringstream in(program);
    std::string line;
    std::getline(in, line);
    std::getline(in, line);
    // Each bracket and semicolon becomes one blank, so ") M3 (" turns into two blanks, M3 and two
    // blanks. The descriptor is the second line of the program, hence the two reads.
    EXPECT_EQ(line, "( DSTV B-1  M3  G0 X500  M30  CHS 60.3x4   G1 X-9  L=500  qty=1 )");
    EXPECT_EQ(program.find("X-9", program.find(line) + line.size()), std::string::npos);
    // The first M30 that stands alone on a line must also be the last five characters, so the M30
    // in the piece name has not become a program end of its own.
    EXPECT_EQ(program.find("\nM30\n"), program.size() - 5);
    const rs274::Result r = rs274::check(program);
    EXPECT_TRUE(r.ok) << r.messages;
}

// The part is built by hand and only its diameter changes between the two checks, so the diameter
// alone decides whether its one closed hole gives any moves. With a diameter of 0 there is no
// surface to wrap it on.
TEST(Nc1Toolpath, OnlyRoundPartsWithADiameterBuild)
{
    Nc1Part p;
    p.profileKind = 0;
    p.diameter = 0;
    p.holes.push_back(Contour{{{0, 0}, {5, 0}, {5, 5}}, true});
    EXPECT_TRUE(buildNc1Toolpath(p, CutJobOptions{}).moves.empty());
    p.diameter = 60;
    EXPECT_FALSE(buildNc1Toolpath(p, CutJobOptions{}).moves.empty());
}

}  // namespace
