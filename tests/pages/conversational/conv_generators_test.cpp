/*
 * Tables of form values go through the G-code generators, and the lines that come back are
 * compared with figures worked out by hand. A case takes one of the constant value maps, changes a
 * few keys through with(), and gets back either a full program ending in M30 or a two-line guard
 * whose second comment holds the reason for refusing. Full programs also go through the rs274
 * check. The last tests hand lines to parsePreviewGcode, which turns them into moves up to a bound
 * and reports whether it stopped early.
 */
#include "pages/conversational/conv_generators.h"

#include "tests/rs274_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using Generator = std::function<QStringList(const ConvValues&)>;

// Each operation's own defaults, as the page's registry starts them.
const ConvValues kPocket = {{"x0", 0}, {"y0", 0}, {"wx", 50}, {"wy", 30}, {"depth", 5}, {"stepdown", 2},
                            {"tool", 6}, {"stepover", 3}, {"feed", 600}, {"plunge", 200}, {"safez", 5}};
// The tool centre can reach radius 40 / 2 - 6 / 2 = 17, which is no multiple of the stepover 3.
// The rings are therefore 3, 6, 9, 12, 15 and a last, narrower step to 17.
const ConvValues kCircle = {{"cx", 0}, {"cy", 0}, {"dia", 40}, {"depth", 5}, {"stepdown", 2}, {"tool", 6},
                            {"stepover", 3}, {"feed", 600}, {"plunge", 200}, {"safez", 5}};
// Step down equals depth, so there is one level. Rows 8 mm apart would pass 56 and then 64, so the
// last one is pulled back to the edge at 60.
const ConvValues kFacing = {{"x0", 0}, {"y0", 0}, {"wx", 80}, {"wy", 60}, {"depth", 1}, {"stepdown", 1},
                            {"tool", 12}, {"stepover", 8}, {"feed", 900}, {"plunge", 300}, {"safez", 5}};
// Side 0 runs the tool outside the rectangle and 1 inside it; either way the path is shifted by
// the tool radius, here 3.
const ConvValues kProfile = {{"x0", 0}, {"y0", 0}, {"wx", 50}, {"wy", 30}, {"depth", 5}, {"stepdown", 2},
                             {"tool", 6}, {"side", 0}, {"feed", 600}, {"plunge", 200}, {"safez", 5}};
// The circle is given by its diameter, so holes lie 30 from the centre, 60 degrees apart. There is
// no step down: each hole is one plunge to full depth.
const ConvValues kBolts = {{"cx", 0}, {"cy", 0}, {"bcd", 60}, {"holes", 6}, {"startang", 0},
                           {"depth", 8}, {"feed", 150}, {"safez", 5}};
// Three holes at a pitch of 20 span 0 to 40 on each axis, so the far corner hole is at X40 Y40.
const ConvValues kGrid = {{"x0", 0}, {"y0", 0}, {"nx", 3}, {"ny", 3}, {"dx", 20}, {"dy", 20},
                          {"depth", 6}, {"feed", 150}, {"safez", 5}};

// Takes the map by value, so the shared constants stay as they are and cases cannot affect each
// other.
ConvValues with(ConvValues v, std::initializer_list<std::pair<const char*, double>> changes)
{
    // An assignment through the index adds a key that is not there yet. A misspelt key therefore
    // raises no error; the default simply stays in force and the case tests something else.
    for (const auto& [key, x] : changes)
        v[key] = x;
    return v;
}

// Keeps the order of the input. With the prefix "G1 Z" it picks out the plunges, because retracts
// are written as G0.
QStringList linesStarting(const QStringList& lines, const QString& prefix)
{
    QStringList out;
    for (const QString& l : lines)
        if (l.startsWith(prefix))
            out << l;
    return out;
}

// The checker wants one text rather than a list; every line, the last included, ends in a newline,
// just as the page writes its files.
std::string program(const QStringList& lines) { return (lines.join("\n") + "\n").toStdString(); }

}  // namespace

TEST(ConvGenerators, ProgramsFromTheFormValues)
{
    // Line counts are written as sums so that their origin stays visible. The default pocket has
    // levels at 2, 4 and 5 and nine rows from 3 to 27, giving 20 lines a level, and 3 * 20 + 6 =
    // 66. A drilling program has 3 lines before the holes, 3 for each hole and M30.
    struct Case {
        const char* name;
        Generator generate;
        ConvValues values;
        int lineCount;  // -1: not checked
        QStringList expectedLines;  // each must appear
        QStringList absentLines;
    } cases[] = {
        {"the default pocket has 66 lines, rows from y 3 to 27 between x 3 and 47", rectPocketGcode, kPocket, 66,
         {"( Rectangular pocket )", "G21 G90 G17", "G0 Z5.000", "G0 X3.000 Y3.000", "G1 Z-2.000 F200.000",
          "G1 X47.000 F600.000", "G1 Y27.000", "G1 Z-5.000 F200.000"},
         {"G1 Y30.000"}},
        {"a pocket as wide as the tool cuts one column", rectPocketGcode, with(kPocket, {{"wx", 6}}), -1,
         {"G0 X3.000 Y3.000", "G1 X3.000 F600.000"}, {"G1 X47.000 F600.000"}},
        {"the default circular pocket cuts radii 3 to 15 and 17", circPocketGcode, kCircle, -1,
         {"( Circular pocket )", "G1 X3.000 Y0.000 F600.000", "G3 X3.000 Y0.000 I-3.000 J0",
          "G3 X15.000 Y0.000 I-15.000 J0", "G3 X17.000 Y0.000 I-17.000 J0"},
         {"G3 X18.000 Y0.000 I-18.000 J0"}},
        {"a bore just above the tool cuts only its 0.1 mm circle", circPocketGcode,
         with(kCircle, {{"dia", 6.2}}), -1, {"G3 X0.100 Y0.000 I-0.100 J0"}, {"G3 X3.000 Y0.000 I-3.000 J0"}},
        {"facing ignores the tool and covers the whole rectangle", facingGcode, kFacing, -1,
         {"( Facing )", "G0 X0.000 Y0.000", "G1 Z-1.000 F300.000", "G1 X80.000 F900.000", "G1 Y60.000"}, {}},
        {"an outside profile runs the tool radius outside", rectProfileGcode, kProfile, -1,
         {"( Rectangular profile )", "G0 X-3.000 Y-3.000", "G1 X53.000 Y-3.000 F600.000", "G1 X53.000 Y33.000",
          "G1 X-3.000 Y33.000", "G1 X-3.000 Y-3.000"},
         {}},
        {"an inside profile runs the tool radius inside", rectProfileGcode, with(kProfile, {{"side", 1}}), -1,
         {"G0 X3.000 Y3.000", "G1 X47.000 Y3.000 F600.000"}, {}},
        {"a negative depth is cut like its absolute value", rectProfileGcode, with(kProfile, {{"depth", -4}}),
         -1, {"G1 Z-2.000 F200.000", "G1 Z-4.000 F200.000"}, {"G1 Z-5.000 F200.000"}},
        {"a zero feed is written as 1", rectProfileGcode, with(kProfile, {{"feed", 0}, {"plunge", -5}}), -1,
         {"G1 X53.000 Y-3.000 F1.000", "G1 Z-2.000 F1.000"}, {}},
        {"depth 0 leaves only the frame", rectProfileGcode, with(kProfile, {{"depth", 0}}), 6, {"G0 X-3.000 Y-3.000"},
         {}},
        {"the default bolt circle drills 6 holes", boltCircleGcode, kBolts, 3 + 18 + 1,
         {"( Bolt circle - 6 holes )", "G0 X30.000 Y0.000", "G1 Z-8.000 F150.000", "G0 X-30.000 Y0.000"}, {}},
        {"2.5 holes round to 3", boltCircleGcode, with(kBolts, {{"holes", 2.5}}), -1, {"( Bolt circle - 3 holes )"},
         {}},
        {"0 holes drill one at the start angle", boltCircleGcode, with(kBolts, {{"holes", 0}, {"startang", 90}}),
         3 + 3 + 1, {"( Bolt circle - 1 holes )", "G0 X0.000 Y30.000"}, {}},
        {"a 3 x 3 grid drills row by row", drillGridGcode, kGrid, 3 + 27 + 1,
         {"( Drill grid 3x3 )", "G0 X40.000 Y0.000", "G0 X0.000 Y20.000", "G0 X40.000 Y40.000"}, {}},
        {"0.4 columns and -7 rows make one hole", drillGridGcode, with(kGrid, {{"nx", 0.4}, {"ny", -7}}), 3 + 3 + 1,
         {"( Drill grid 1x1 )", "G0 X0.000 Y0.000"}, {}},
        {"a drill depth of 0 prints no negative zero", drillGridGcode, with(kGrid, {{"depth", 0}}), -1,
         {"G1 Z0.000 F150.000"}, {"G1 Z-0.000 F150.000"}},
        {"a hole at 270 degrees lies at x 0.000, not -0.000", boltCircleGcode, with(kBolts, {{"holes", 4}}),
         3 + 12 + 1, {"G0 X0.000 Y-30.000", "G0 X0.000 Y30.000"}, {"G0 X-0.000 Y-30.000"}},
        {"a 1 m bore 100 deep is written, each circle one G3 line", circPocketGcode,
         with(kCircle, {{"dia", 1000}, {"depth", 100}}), 6 + 50 * (166 * 2 + 3),
         {"G3 X497.000 Y0.000 I-497.000 J0", "G1 Z-100.000 F200.000"}, {}},
        {"a Safe Z just above the stock top is kept", rectProfileGcode, with(kProfile, {{"safez", 0.5}}), -1,
         {"G0 Z0.500"}, {}},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message; without it, a failed expectation in this loop would
        // not tell which row it came from.
        SCOPED_TRACE(c.name);
        const QStringList lines = c.generate(c.values);
        if (c.lineCount >= 0) {
            EXPECT_EQ(lines.size(), c.lineCount);
        }
        // Lines are compared whole, so three decimals and the place of the feed word are part of
        // the test. In the outside profile the first side carries F600.000 and the next ones do
        // not, since a feed stays in force until it is changed.
        for (const QString& l : c.expectedLines)
            EXPECT_TRUE(lines.contains(l)) << l.toStdString();
        for (const QString& l : c.absentLines)
            EXPECT_FALSE(lines.contains(l)) << l.toStdString();
        // value() yields an empty string when the index is past the end, so a program that is too
        // short fails here instead of crashing.
        EXPECT_EQ(lines.value(1), "G21 G90 G17");
        EXPECT_EQ(lines.last(), "M30");
        EXPECT_FALSE(lines.join('\n').contains("-0.000")) << "no number prints as a negative zero";
        rs274::expectAccepted(program(lines));
    }
}

TEST(ConvGenerators, ZeroStepsBecomeATenthOfAMillimetre)
{
    // Step 0 could never reach the depth, so it is raised to 0.1 mm. A depth of 1 then takes 1 /
    // 0.1 = 10 levels.
    const QStringList lines = rectProfileGcode(with(kProfile, {{"stepdown", 0}, {"depth", 1}}));
    // One plunge per level. An eleventh would mean that adding up tenths had left a sliver below
    // the last level.
    EXPECT_EQ(linesStarting(lines, "G1 Z").size(), 10);
    EXPECT_TRUE(lines.contains("G1 Z-0.100 F200.000"));
    EXPECT_TRUE(rs274::check(program(lines)).ok);
}

TEST(ConvGenerators, GuardProgramsAreTwoCommentLines)
{
    // The quoted move counts follow from lines per level. The 1 km bore has nearly 5 million rings
    // of 2 lines on 3 levels, about 3e+07; the profile has 10 million levels of one plunge and
    // four sides, 5e+07; the facing has 10 million levels of 10 million rows with 2 lines each,
    // 2e+14. Such sizes must be refused from the arithmetic, before lines are built.
    struct Case {
        const char* name;
        Generator generate;
        ConvValues values;
        QStringList lines;
    } cases[] = {
        {"a pocket narrower than the tool", rectPocketGcode, with(kPocket, {{"wx", 5}}),
         {"( Rectangular pocket )", "( pocket smaller than tool )"}},
        {"a bore as small as the tool", circPocketGcode, with(kCircle, {{"dia", 6}}),
         {"( Circular pocket )", "( bore smaller than tool )"}},
        {"an inside profile as wide as the tool collapses", rectProfileGcode,
         with(kProfile, {{"side", 1}, {"wx", 6}}), {"( Rectangular profile )", "( offset collapses the profile )"}},
        {"a 1 km bore at 0.1 mm stepover", circPocketGcode, with(kCircle, {{"dia", 1e6}, {"stepover", 0.1}}),
         {"( Circular pocket )", "( too many moves: 3e+07, at most 500000 )"}},
        {"a 1 m bore 149.3 deep in 0.1 mm steps is one level too many", circPocketGcode,
         with(kCircle, {{"dia", 1000}, {"depth", 149.3}, {"stepdown", 0.1}}),
         {"( Circular pocket )", "( too many moves: 5e+05, at most 500000 )"}},
        {"a 1000 x 1000 drill grid", drillGridGcode, with(kGrid, {{"nx", 1000}, {"ny", 1000}}),
         {"( Drill grid 1000x1000 )", "( too many moves: 3e+06, at most 500000 )"}},
        {"a million bolt holes", boltCircleGcode, with(kBolts, {{"holes", 1e6}}),
         {"( Bolt circle - 1000000 holes )", "( too many moves: 3e+06, at most 500000 )"}},
        {"a deep facing at the smallest step", facingGcode,
         with(kFacing, {{"depth", 1e6}, {"stepdown", 0}, {"wy", 1e6}, {"stepover", 0}}),
         {"( Facing )", "( too many moves: 2e+14, at most 500000 )"}},
        {"a profile a kilometre deep in 0.1 mm steps", rectProfileGcode, with(kProfile, {{"depth", 1e6}, {"stepdown", 0}}),
         {"( Rectangular profile )", "( too many moves: 5e+07, at most 500000 )"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList lines = c.generate(c.values);
        EXPECT_EQ(lines, c.lines) << lines.join(" | ").toStdString();
        // The guard text is the second line without its "( " in front and " )" behind: two
        // characters skipped at the start and four fewer in total.
        EXPECT_EQ(conversationalGuard(lines), c.lines[1].mid(2, c.lines[1].size() - 4));
        // Two comment lines have no program end: no interpreter takes them.
        EXPECT_FALSE(rs274::check(program(lines)).ok);
    }
    // An empty result is how a caller knows that there is a toolpath, so a real program must give
    // one.
    EXPECT_TRUE(conversationalGuard(rectPocketGcode(kPocket)).isEmpty());
    // Two lines alone do not make a guard. Here the second is a mode line rather than a comment,
    // so no reason is reported.
    EXPECT_TRUE(conversationalGuard(QStringList{"( Facing )", "G21 G90 G17"}).isEmpty());
}

TEST(ConvGenerators, ABoreJustInsideTheBoundIsWrittenWhole)
{
    // 1492 levels of 166 circles: 499826 lines, the largest such program short of the bound.
    const QStringList lines = circPocketGcode(with(kCircle, {{"dia", 1000}, {"depth", 149.2}, {"stepdown", 0.1}}));
    // Dividing 149.2 by 0.1 in floating point may land slightly beside 1492. Rounding that up
    // carelessly would add a level of 335 lines, and the exact count catches it.
    ASSERT_EQ(lines.size(), 6 + 1492 * (166 * 2 + 3));
    // One more level would give 6 + 1493 * 335 = 500161 lines, which is the 149.3 mm case that the
    // guard test expects to be refused.
    EXPECT_LE(lines.size(), kMaxConvMoves);
    EXPECT_EQ(lines.last(), "M30");
    EXPECT_TRUE(lines.contains("G1 Z-149.200 F200.000"));
    rs274::expectAccepted(program(lines));
}

TEST(ConvGenerators, ASafeZThatRapidsThroughTheStockGivesAGuard)
{
    // Rapids at this height would run through material. Z0 itself counts, and the height is judged
    // as it is printed: 0.0004 becomes Z0.000 and is refused, while 0.5 is accepted.
    const QString top = "( safe Z at or below the stock top )";
    // Chosen when Safe Z is strictly under the finished depth. With depth 5, a height of -5 still
    // gives the other reason and -5.1 gives this one; a negative depth is compared by its size.
    const QString under = "( safe Z below the cut depth )";
    struct Case {
        const char* name;
        Generator generate;
        ConvValues values;
        QStringList lines;
    } cases[] = {
        {"a pocket at Safe Z 0", rectPocketGcode, with(kPocket, {{"safez", 0}}), {"( Rectangular pocket )", top}},
        {"a bore at Safe Z -1, above its depth", circPocketGcode, with(kCircle, {{"safez", -1}}),
         {"( Circular pocket )", top}},
        {"a bore at Safe Z -6, under its 5 mm depth", circPocketGcode, with(kCircle, {{"safez", -6}}),
         {"( Circular pocket )", under}},
        {"a facing at Safe Z 0.0004, written as Z0.000", facingGcode, with(kFacing, {{"safez", 0.0004}}),
         {"( Facing )", top}},
        {"a profile at Safe Z exactly at its depth", rectProfileGcode, with(kProfile, {{"safez", -5}}),
         {"( Rectangular profile )", top}},
        {"a profile at Safe Z under a negative depth's size", rectProfileGcode,
         with(kProfile, {{"safez", -5.1}, {"depth", -5}}), {"( Rectangular profile )", under}},
        {"bolt holes at Safe Z 0", boltCircleGcode, with(kBolts, {{"safez", 0}}), {"( Bolt circle - 6 holes )", top}},
        {"a drill grid at Safe Z -20, under its 6 mm holes", drillGridGcode, with(kGrid, {{"safez", -20}}),
         {"( Drill grid 3x3 )", under}},
        {"a depth-0 drill grid at Safe Z 0", drillGridGcode, with(kGrid, {{"safez", 0}, {"depth", 0}}),
         {"( Drill grid 3x3 )", top}},
        {"the geometry guard speaks first", rectPocketGcode, with(kPocket, {{"safez", 0}, {"wx", 5}}),
         {"( Rectangular pocket )", "( pocket smaller than tool )"}},
    };
    // Both reasons are reached with otherwise valid geometry. In the last row the pocket is also
    // too narrow, and the order of the tests inside the generator decides which reason the user
    // sees.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList lines = c.generate(c.values);
        EXPECT_EQ(lines, c.lines) << lines.join(" | ").toStdString();
        EXPECT_FALSE(conversationalGuard(lines).isEmpty());
    }
}

TEST(ConvGenerators, OutlinesAreTheNominalShapes)
{
    // Side 1 is set on purpose: the outline must stay the drawn rectangle, from (5, -2) to (5 +
    // 50, -2 + 30), with no shift by the tool radius.
    const quenmo::Profile rect = rectOpOutline(with(kProfile, {{"x0", 5}, {"y0", -2}, {"side", 1}}));
    ASSERT_EQ(rect.contours.size(), 1u);
    const std::vector<quenmo::Vec2> corners = {{5, -2}, {55, -2}, {55, 28}, {5, 28}};
    // Stops the test if the count is wrong, since the loop below indexes four points.
    ASSERT_EQ(rect.contours[0].points.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rect.contours[0].points[i].x, corners[i].x);
        EXPECT_EQ(rect.contours[0].points[i].y, corners[i].y);
    }
    EXPECT_TRUE(rect.contours[0].closed);

    const quenmo::Profile circle = circOpOutline(with(kCircle, {{"cx", 10}, {"dia", 20}}));
    ASSERT_EQ(circle.contours.size(), 1u);
    // 72 points stand 5 degrees apart, so index 18 is the quarter turn. With centre x 10 and
    // radius 10, point 0 is at x 20.
    ASSERT_EQ(circle.contours[0].points.size(), 72u);
    EXPECT_DOUBLE_EQ(circle.contours[0].points[0].x, 20);
    EXPECT_NEAR(circle.contours[0].points[18].y, 10, 1e-12) << "counter-clockwise from +X";
    // A positive signed area means counter-clockwise winding for the whole loop, where the check
    // above looks at a single point.
    EXPECT_GT(quenmo::signedArea(circle.contours[0].points), 0);
}

TEST(ConvPreview, ArcsAndWordsBecomeMoves)
{
    // Kind 0 is a rapid, 1 a cut and 2 a plunge. A feed move is a plunge when it goes down in Z
    // alone; with X or Y words as well it is a cut. Arcs are split into 5 degree pieces but never
    // fewer than 8: 90 degrees give 18, and 10 degrees would give 2, so they get 8.
    struct Case {
        const char* name;
        QStringList lines;
        size_t moves;  // including the rapid at the origin
        int lastKind;
    } cases[] = {
        {"a full circle with equal ends is 72 cuts", {"G1 X10 Y0 F100", "G3 X10 Y0 I-10 J0"}, 1 + 1 + 72, 1},
        {"a quarter circle is 18 cuts", {"G1 X10 Y0", "G3 X0 Y10 I-10 J0"}, 1 + 1 + 18, 1},
        {"a 10 degree arc gets the minimum of 8", {"G1 X10 Y0", "G3 X9.84807753 Y1.73648178 I-10 J0"}, 1 + 1 + 8, 1},
        {"a clockwise full circle is 72 cuts too", {"G1 X10 Y0", "G2 X10 Y0 I-10 J0"}, 1 + 1 + 72, 1},
        {"dwell and incremental lines are skipped whole", {"G4 P0.5", "G91 X5", "G0 X1"}, 2, 0},
        {"the mode line, comments and M30 add nothing", {"( Facing )", "G21 G90 G17", "%", "M30", ""}, 1, 0},
        {"a Z-only feed move downwards is a plunge", {"G1 Z-2 F100"}, 2, 2},
        {"a Z-only feed move upwards is a cut", {"G1 Z-2", "G1 Z3"}, 3, 1},
        {"an arc mode with only Z is a straight move", {"G1 Z1", "G3 Z-1"}, 3, 2},
        {"words without numbers keep the position", {"G0 X5 Y", "Y"}, 2, 0},
        {"lower case reads the same", {"g1 x5 y5 z-1"}, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<quenmo::Move3D> moves = parsePreviewGcode(c.lines);
        // Must stop the case on failure, because an empty result would make the first and last
        // accesses below invalid.
        ASSERT_EQ(moves.size(), c.moves);
        EXPECT_EQ(moves[0].kind, 0);
        EXPECT_EQ(moves.back().kind, c.lastKind);
    }
    // Index 0 is the rapid at the origin and index 1 the straight cut to X10, so the arc's pieces
    // start at index 2. An arc whose end equals its start is a full turn, not an empty move.
    const std::vector<quenmo::Move3D> circle = parsePreviewGcode({"G1 X10 Y0 Z-1", "G3 X10 Y0 I-10 J0"});
    for (size_t i = 2; i < circle.size(); ++i) {
        EXPECT_NEAR(std::hypot(circle[i].x, circle[i].y), 10, 1e-9);
        EXPECT_EQ(circle[i].z, -1) << "arcs are flat at the target Z";
    }
    // Sine and cosine leave small errors, hence the tolerance. The arc must close on its start, or
    // the error would carry into the moves after it.
    EXPECT_NEAR(circle.back().x, 10, 1e-9);
    EXPECT_NEAR(circle.back().y, 0, 1e-9);
    EXPECT_NEAR(circle[2 + 17].x, 0, 1e-9) << "counter-clockwise: a quarter turn reaches +Y";
    EXPECT_NEAR(circle[2 + 17].y, 10, 1e-9);
}

TEST(ConvPreview, APreviewStopsAtItsBoundAndSaysSo)
{
    // The program gives one starting rapid, one cut and 2 * 72 arc pieces, 146 moves. M30 adds
    // none, so a bound of exactly 146 is not reported as cut short even though a line still
    // follows.
    const QStringList twoCircles = {"G1 X10 Y0 F100", "G3 X10 Y0 I-10 J0", "G3 X10 Y0 I-10 J0", "M30"};
    struct Case {
        const char* name;
        size_t bound;
        size_t moves;
        bool cutShort;
    } cases[] = {
        {"a bound above the program draws it whole", 1000, 1 + 1 + 144, false},
        {"a bound exactly at the program's moves draws it whole", 146, 146, false},
        {"a bound inside the second circle stops there", 100, 100, true},
        {"a bound of one keeps only the start", 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of what is expected, so the parser has to write the flag in both
        // outcomes; leaving it untouched would fail.
        bool cutShort = !c.cutShort;
        const std::vector<quenmo::Move3D> moves = parsePreviewGcode(twoCircles, c.bound, &cutShort);
        EXPECT_EQ(moves.size(), c.moves);
        EXPECT_EQ(cutShort, c.cutShort);
    }
    // The largest bore the generators write draws 18 million moves whole.
    bool cutShort = false;
    const QStringList lines = circPocketGcode(with(kCircle, {{"dia", 1000}, {"depth", 149.2}, {"stepdown", 0.1}}));
    EXPECT_EQ(parsePreviewGcode(lines, kMaxPreviewMoves, &cutShort).size(), kMaxPreviewMoves);
    EXPECT_TRUE(cutShort);
}
