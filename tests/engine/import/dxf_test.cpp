/*
 * Checks how readDxf turns DXF text into contours, and what it reports when it leaves something
 * out or refuses a file. Most tests write short "code value" lines, which pairs and entities
 * expand into DXF text; readText puts that into a temporary file, reads it and deletes it, and
 * expectShapes compares the contours. Curves come back as points along the arc, so many
 * expectations are point counts: a full circle has 72 points, a half-circle bulge has 35 between
 * its ends. Other tests read drawings from the test data folder or set up special paths, and
 * follow the error text, the list of skipped entities and the notes on a file cut short.
 */
#include "engine/import/dxf.h"
#include "tests/engine_test_util.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace quenmo;

namespace {


// Turns "code value" lines into DXF line pairs, so fixtures stay readable.
std::string pairs(const std::string& spec)
{
    // Indentation and blank lines are dropped, and each line is split at its first space: "   10
    // 5" becomes "10" and "5" on two lines. Everything after that space is the value, so a text
    // value may contain spaces. A code that stands alone gets an empty value line, which keeps
    // codes and values in step.
    std::string text;
    std::size_t pos = 0;
    while (pos < spec.size()) {
        std::size_t nl = spec.find('\n', pos);
        // The last line may lack a newline. Treating the end of the text as its end puts pos past
        // the size, which stops the loop.
        if (nl == std::string::npos)
            nl = spec.size();
        const std::string line = spec.substr(pos, nl - pos);
        pos = nl + 1;
        const std::size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos)
            continue;
        const std::size_t space = line.find(' ', start);
        // Without a space, the length passed to substr is far larger than the line, and substr
        // cuts it to what is left, so the whole line becomes the code.
        text += line.substr(start, space - start) + "\n";
        text += (space == std::string::npos ? std::string() : line.substr(space + 1)) + "\n";
    }
    return text;
}

// The spec goes between the section start and a proper end with ENDSEC and EOF. The extra newline
// lets a spec end without one; if it has one, pairs drops the blank line. Tests of unfinished
// files must use pairs directly, because this wrapper adds the EOF.
std::string entities(const std::string& spec)
{
    return pairs("0 SECTION\n2 ENTITIES\n" + spec + "\n0 ENDSEC\n0 EOF\n");
}

// The test name, the process id and a counter make the name unique, so test programs running side
// by side do not share a file. It must be called from inside a running test, since
// current_test_info is null elsewhere.
std::string tempPath()
{
    static int counter = 0;  // test-only: unique file names within one program
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return ::testing::TempDir() + "dxf_" + info->name() + "_" + std::to_string(getpid()) + "_" +
           std::to_string(counter++) + ".dxf";
}

// Bundles the outputs of one read. The defaults describe a failed read with nothing in it.
struct ReadResult {
    bool ok = false;
    std::vector<Contour> contours;
    std::string error;
};

// Reads `text` as a DXF file; `notes`, when given, gets the reader's notes.
ReadResult readText(const std::string& text, DxfReadNotes* notes = nullptr)
{
    const std::string path = tempPath();
    {
        // The inner block closes the stream, so the text is on disk before readDxf opens the file.
        // Binary mode keeps CRLF line ends and NUL bytes exactly as the test wrote them.
        std::ofstream f(path, std::ios::binary);
        f << text;
    }
    ReadResult r;
    r.ok = readDxf(path, r.contours, &r.error, nullptr, notes);
    // The file is removed before the caller checks anything, so a failed assertion leaves nothing
    // behind.
    std::remove(path.c_str());
    return r;
}

// Reads a drawing kept with the test data; unlike readText it leaves the file in place.
ReadResult readFixture(const char* name)
{
    ReadResult r;
    r.ok = readDxf(std::string(TARNIVOX_TEST_DATA) + "/dxf/" + name, r.contours, &r.error);
    return r;
}

// Gives the point at an angle counted counter-clockwise from the x axis. polar({5, 5}, 2, 355) is
// about (6.992, 4.826), the last point of a circle that starts at (7, 5).
Vec2 polar(Vec2 centre, double r, double degrees)
{
    const double a = degrees * kPi / 180.0;
    return {centre.x + r * std::cos(a), centre.y + r * std::sin(a)};
}

// Compares x and y separately against an absolute tolerance, so callers with larger coordinates
// pass a larger one.
void expectNear(const Vec2& got, const Vec2& want, const char* what, double tol = 1e-9)
{
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
}

// What a test expects of one contour: its size, its closed flag and the
// points where it starts and ends.
struct Shape {
    // A closed contour does not repeat its first point at the end. A circle therefore counts 72
    // points and ends at 355 degrees, not at 360.
    std::size_t points;
    bool closed;
    Vec2 first;
    Vec2 last;
};

// An ASSERT that fails in here leaves only this function, not the test that called it. Callers
// that go on to look at single points use at() or check for themselves.
void expectShapes(const ReadResult& r, const std::vector<Shape>& shapes, double tol = 1e-9)
{
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.contours.size(), shapes.size());
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        SCOPED_TRACE("contour " + std::to_string(i));
        const Contour& c = r.contours[i];
        // Checked first, because front and back below need a contour that has points.
        ASSERT_EQ(c.points.size(), shapes[i].points);
        EXPECT_EQ(c.closed, shapes[i].closed);
        expectNear(c.points.front(), shapes[i].first, "first point", tol);
        expectNear(c.points.back(), shapes[i].last, "last point", tol);
    }
}

}  // namespace

// Runs one small drawing per rule of the entity reader: which entities give contours, which
// section counts, how a polyline ends and how loosely numbers may be written.
TEST(Dxf, Entities)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<Shape> shapes;
    };
    // A bulge is the tangent of a quarter of the arc's angle, so 1 is a half circle: 180 / 5 = 36
    // steps, 35 points between the two vertices, 37 in all. With three vertices and one such bulge
    // it is 38. On a closed polyline the last bulge bends the edge back to the start; that edge's
    // end is the first point, so the contour stops at 175 degrees. The circle without a centre
    // uses the (8, 9) left by the POINT before it and starts at (9, 9).
    const Case cases[] = {
        {"line, circle and half-circle bulge in file order",
         entities(R"(
            0 LINE
            10 0
            20 0
            11 10
            21 0
            0 CIRCLE
            10 5
            20 5
            40 2
            0 LWPOLYLINE
            90 2
            70 0
            10 0
            20 0
            42 1
            10 10
            20 0)"),
         {{2, false, {0, 0}, {10, 0}},
          {72, true, {7, 5}, polar({5, 5}, 2, 355)},
          {37, false, {0, 0}, {10, 0}}}},
        {"INSERT between two lines is ignored",
         entities(R"(
            0 LINE
            10 0
            20 0
            11 1
            21 0
            0 INSERT
            2 BOLT
            10 50
            20 50
            0 LINE
            10 0
            20 1
            11 1
            21 1)"),
         {{2, false, {0, 0}, {1, 0}}, {2, false, {0, 1}, {1, 1}}}},
        {"entities of BLOCKS are not read",
         pairs(R"(
            0 SECTION
            2 BLOCKS
            0 BLOCK
            2 BOLT
            10 0
            20 0
            0 CIRCLE
            10 0
            20 0
            40 3
            0 ENDBLK
            0 ENDSEC
            0 SECTION
            2 ENTITIES
            0 LINE
            10 0
            20 0
            11 1
            21 0
            0 ENDSEC
            0 EOF)"),
         {{2, false, {0, 0}, {1, 0}}}},
        {"block names and pattern names inside ENTITIES keep the section",
         entities(R"(
            0 HATCH
            2 SOLID
            10 0
            20 0
            0 DIMENSION
            2 *D0
            10 0
            20 3
            0 LINE
            10 0
            20 0
            11 1
            21 0)"),
         {{2, false, {0, 0}, {1, 0}}}},
        {"unsupported entities give nothing",
         entities(R"(
            0 TEXT
            10 1
            20 1
            1 HELLO
            0 SPLINE
            10 0
            20 0
            0 POINT
            10 3
            20 3
            0 ELLIPSE
            10 0
            20 0
            0 LINE
            10 0
            20 0
            11 1
            21 0)"),
         {{2, false, {0, 0}, {1, 0}}}},
        {"open LWPOLYLINE ignores the bulge of its last vertex",
         entities(R"(
            0 LWPOLYLINE
            70 0
            10 0
            20 0
            10 10
            20 0
            42 1)"),
         {{2, false, {0, 0}, {10, 0}}}},
        {"closed LWPOLYLINE bulges its closing edge",
         entities(R"(
            0 LWPOLYLINE
            70 1
            10 0
            20 0
            10 10
            20 0
            42 1)"),
         {{37, true, {0, 0}, polar({5, 0}, 5, 175)}}},
        {"LWPOLYLINE bulge before its first vertex is ignored",
         entities(R"(
            0 LWPOLYLINE
            42 1
            10 0
            20 0
            10 10
            20 0)"),
         {{2, false, {0, 0}, {10, 0}}}},
        {"LWPOLYLINE y without a pending x is ignored",
         entities(R"(
            0 LWPOLYLINE
            20 7
            10 0
            20 0
            10 1
            20 0)"),
         {{2, false, {0, 0}, {1, 0}}}},
        {"one-vertex polyline gives no contour",
         entities(R"(
            0 LWPOLYLINE
            10 4
            20 4
            0 LINE
            10 0
            20 0
            11 1
            21 0)"),
         {{2, false, {0, 0}, {1, 0}}}},
        {"old POLYLINE keeps the header's closed flag over its vertices' 70",
         entities(R"(
            0 POLYLINE
            66 1
            10 0
            20 0
            70 1
            0 VERTEX
            10 0
            20 0
            70 0
            0 VERTEX
            10 4
            20 0
            70 0
            0 VERTEX
            10 4
            20 3
            70 0
            0 SEQEND)"),
         {{3, true, {0, 0}, {4, 3}}}},
        {"old POLYLINE without SEQEND is finished by the next entity",
         entities(R"(
            0 POLYLINE
            70 0
            0 VERTEX
            10 0
            20 0
            0 VERTEX
            10 2
            20 0
            42 -1
            0 VERTEX
            10 4
            20 0
            0 LINE
            10 0
            20 1
            11 1
            21 1)"),
         {{38, false, {0, 0}, {4, 0}}, {2, false, {0, 1}, {1, 1}}}},
        {"pairs after EOF are ignored",
         pairs(R"(
            0 SECTION
            2 ENTITIES
            0 LINE
            10 0
            20 0
            11 1
            21 0
            0 EOF
            0 LINE
            10 5
            20 5
            11 6
            21 5)"),
         {{2, false, {0, 0}, {1, 0}}}},
        {"unfinished file: entity completed, last code line without value dropped",
         "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n0\n20\n0\n11\n3\n21\n0\n21",
         {{2, false, {0, 0}, {3, 0}}}},
        {"CRLF line ends, padded codes and exponent numbers",
         "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n  0\r\nLINE\r\n 10\r\n1.5\r\n 20\r\n-2.5E+0\r\n"
         " 11\r\n+3.25\r\n 21\r\n4e-1\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n",
         {{2, false, {1.5, -2.5}, {3.25, 0.4}}}},
        {"vertical tab and form feed before a code or a number are skipped",
         "0\nSECTION\n2\nENTITIES\n0\nLINE\n\v10\n\f1.5\n\f20\n\v-2\n11\n3\n21\n0\n0\nENDSEC\n0\nEOF\n",
         {{2, false, {1.5, -2}, {3, 0}}}},
        {"old POLYLINE cut off by the end of the file keeps its last vertex",
         pairs(R"(
            0 SECTION
            2 ENTITIES
            0 POLYLINE
            70 1
            0 VERTEX
            10 0
            20 0
            0 VERTEX
            10 5
            20 0
            0 VERTEX
            10 5
            20 5)"),
         {{3, true, {0, 0}, {5, 5}}}},
        {"a CIRCLE without its own centre keeps the last one read",
         entities(R"(
            0 POINT
            10 8
            20 9
            0 CIRCLE
            40 1)"),
         {{72, true, {9, 9}, polar({8, 9}, 1, 355)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectShapes(readText(c.text), c.shapes);
    }
}

// An ARC has no direction of its own and runs counter-clockwise from start to end angle. The
// reader first brings the difference into one turn and then divides it into steps of at most five
// degrees.
TEST(Dxf, ArcsRunCounterClockwiseInFiveDegreeSteps)
{
    struct Case {
        const char* name;
        double start, end;
        // The number of steps, not of points; an open arc has one point more than it has steps.
        std::size_t steps;
        double sweep;  // degrees
    };
    // From 350 to 10 the difference is -340, and adding a turn gives 20. From -30 to 400 it is
    // 430, less a turn 70, in 14 steps. From 400 to 10 it is -390, plus two turns 330, in 66
    // steps. Exactly 360 is kept and not reduced to 0. The 20 degree arc comes in five steps of 4
    // degrees, and a zero sweep still has two steps.
    const Case cases[] = {
        {"quarter", 0, 90, 18, 90},
        {"through zero, not the long way", 350, 10, 5, 20},
        {"end before start wraps once", 90, 0, 54, 270},
        {"equal angles give a zero sweep", 0, 0, 2, 0},
        {"full turn stays a full turn", 0, 360, 72, 360},
        // Sweeps past a full turn lose whole turns.
        {"400 degrees is 40", 0, 400, 8, 40},
        {"two turns are one full turn", 0, 720, 72, 360},
        {"negative start past a turn", -30, 400, 14, 70},
        {"start a turn past the end", 400, 10, 66, 330},
    };
    // Centre and radius repeat the numbers written into the DXF text below, so both places must
    // change together.
    const Vec2 centre{3, -2};
    const double r = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char text[256];
        // Seventeen significant digits are enough for a double to survive the way through text
        // unchanged.
        std::snprintf(text, sizeof text, "0 ARC\n10 3\n20 -2\n40 10\n50 %.17g\n51 %.17g", c.start, c.end);
        const ReadResult res = readText(entities(text));
        ASSERT_TRUE(res.ok) << res.error;
        ASSERT_EQ(res.contours.size(), 1u);
        const Contour& arc = res.contours[0];
        // Holds for the full turn as well: an ARC of 360 degrees is an open contour of 73 points
        // whose last lies on its first, unlike a CIRCLE.
        EXPECT_FALSE(arc.closed);
        ASSERT_EQ(arc.points.size(), c.steps + 1);
        expectNear(arc.points.front(), polar(centre, r, c.start), "start");
        expectNear(arc.points.back(), polar(centre, r, c.start + c.sweep), "end");
        // Writing the bound as i + 1 < size avoids subtracting from an unsigned size.
        for (std::size_t i = 0; i + 1 < arc.points.size(); ++i) {
            EXPECT_NEAR(length(arc.points[i] - centre), r, 1e-9);
            // Each step turns left by the same angle.
            const double turn = cross(arc.points[i] - centre, arc.points[i + 1] - centre) / (r * r);
            // The cross product of two radii divided by r squared is the sine of the angle between
            // them, and it is positive for a left turn. For the quarter arc each step must give
            // sin(5 degrees), about 0.0872; for the zero sweep it gives 0.
            EXPECT_NEAR(turn, std::sin(c.sweep / c.steps * kPi / 180.0), 1e-9) << "step " << i;
        }
    }
}

// Bends the chord from (0, 0) to (10, 0) by different bulges, then checks the number of points,
// their distance from the centre and the side the arc lies on.
TEST(Dxf, BulgeArcs)
{
    struct Case {
        const char* name;
        double bulge;
        // Counts the points between the two vertices, one less than the number of steps, because
        // the vertices themselves are the ends of the arc.
        std::size_t interior;
        Vec2 centre;
        Vec2 middle;  // the point halfway along the arc, when it has one
    };
    // A quarter turn is 90 degrees, and a quarter of that is pi / 8, so the bulge is about 0.4142.
    const double quarter = std::tan(kPi / 8);
    // For 90 degrees, 18 steps leave 17 points between the vertices. The centre lies 5 above the
    // chord, so the radius is the square root of 50 and the middle is near (5, -2.07). For 270
    // degrees, 54 steps leave 53 points, the centre drops below the chord and the middle falls to
    // about (5, -12.07). Below a tiny bulge the radius would become enormous, so the edge is taken
    // as straight.
    const Case cases[] = {
        {"positive bulge turns left (below the chord)", 1.0, 35, {5, 0}, {5, -5}},
        {"negative bulge turns right (above the chord)", -1.0, 35, {5, 0}, {5, 5}},
        {"quarter circle", quarter, 17, {5, 5}, polar({5, 5}, std::sqrt(50.0), 270)},
        {"bulge of 3/4 turn", std::tan(3 * kPi / 8), 53, {5, -5}, polar({5, -5}, std::sqrt(50.0), 270)},
        {"tiny bulge is a straight edge", 1e-11, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char text[256];
        std::snprintf(text, sizeof text, "0 LWPOLYLINE\n10 0\n20 0\n42 %.17g\n10 10\n20 0", c.bulge);
        const ReadResult res = readText(entities(text));
        ASSERT_TRUE(res.ok) << res.error;
        const std::vector<Vec2>& pts = res.contours.at(0).points;
        ASSERT_EQ(pts.size(), c.interior + 2);
        expectNear(pts.front(), {0, 0}, "start vertex");
        expectNear(pts.back(), {10, 0}, "end vertex");
        // A straight edge has no centre, and the table holds a placeholder there, so the radius
        // checks must not run.
        if (c.interior == 0)
            continue;
        const double radius = length(Vec2{0, 0} - c.centre);
        for (const Vec2& p : pts)
            EXPECT_NEAR(length(p - c.centre), radius, 1e-9);
        // Only an odd number of points between the vertices has one in the middle. The start
        // vertex sits at index 0, so with 35 of them the middle is at index 18.
        if (c.interior % 2 == 1)
            expectNear(pts[(c.interior + 1) / 2], c.middle, "middle");
    }
}

// The arc is divided in the file's own units and its points are scaled afterwards, so the same
// drawing gets equally many points in inches and in metres.
TEST(Dxf, InsunitsScalesAfterTessellation)
{
    struct Case {
        const char* name;
        std::string header;
        double scale;
    };
    // A foot is 12 * 25.4 = 304.8 mm. Code 0, code 7 and a missing header leave the coordinates as
    // they are. The 70 belongs to the variable named by the 9 before it, so the 70 under
    // $MEASUREMENT must neither set the scale nor replace the one already found.
    const Case cases[] = {
        {"no header", "", 1.0},
        {"inches", "9 $INSUNITS\n70 1", 25.4},
        {"feet", "9 $INSUNITS\n70 2", 304.8},
        {"millimetres", "9 $INSUNITS\n70 4", 1.0},
        {"centimetres", "9 $INSUNITS\n70 5", 10.0},
        {"metres", "9 $INSUNITS\n70 6", 1000.0},
        {"unitless", "9 $INSUNITS\n70 0", 1.0},
        {"kilometres are not scaled", "9 $INSUNITS\n70 7", 1.0},
        {"another variable's 70 does not count", "9 $MEASUREMENT\n70 1", 1.0},
        {"among other variables", "9 $ACADVER\n1 AC1015\n9 $INSUNITS\n70 1\n9 $MEASUREMENT\n70 1", 25.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty header case still writes a HEADER section, just one with no variables in it.
        // The line shows the scale directly, the quarter arc shows the step count.
        const std::string text = pairs("0 SECTION\n2 HEADER\n" + c.header + R"(
            0 ENDSEC
            0 SECTION
            2 ENTITIES
            0 LINE
            10 0
            20 0
            11 1
            21 0
            0 ARC
            10 0
            20 0
            40 1
            50 0
            51 90
            0 ENDSEC
            0 EOF)");
        const ReadResult r = readText(text);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.contours.size(), 2u);
        expectNear(r.contours[0].points[1], {c.scale, 0}, "line end");
        // The step count is that of the file's units, whatever the scale.
        ASSERT_EQ(r.contours[1].points.size(), 19u);
        // The tolerance grows with the scale, since rounding errors are multiplied along with the
        // coordinates.
        expectNear(r.contours[1].points.back(), {0, c.scale}, "arc end", 1e-9 * c.scale);
    }

    // The scale is applied once everything is read, so a header written after
    // the entities still counts.
    const ReadResult late = readText(pairs(R"(
        0 SECTION
        2 ENTITIES
        0 LINE
        10 0
        20 0
        11 1
        21 0
        0 ENDSEC
        0 SECTION
        2 HEADER
        9 $INSUNITS
        70 1
        0 ENDSEC
        0 EOF)"));
    // The line was read as 0 to 1 before the unit was known, and it must still end at 25.4.
    expectShapes(late, {{2, false, {0, 0}, {25.4, 0}}});
}

// An extrusion of (0, 0, -1) means the entity is seen from behind, so (x, y) is drawn at (-x, y).
// Mirroring turns the sense of rotation round, which is why angles and bulges need a change as
// well as the coordinates.
TEST(Dxf, MirroredExtrusionComesInWhereTheDrawingShowsIt)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<Shape> shapes;
    };
    // The circle's centre moves from 2 to -2, and its points still start on the right, at -1.5.
    // The arc from 0 to 90 degrees becomes 180 - 90 = 90 to 180 - 0 = 180, so it starts at (-4, 1)
    // and ends at (-5, 0). Code 230 alone is enough, as the two other components count as 0 when
    // absent. The flag must be reset for the next entity, or the second circle of the last case
    // would move too.
    const Case cases[] = {
        {"CIRCLE centre x negated",
         entities("0 CIRCLE\n10 2\n20 1\n40 0.5\n210 0\n220 0\n230 -1"),
         {{72, true, {-1.5, 1}, polar({-2, 1}, 0.5, 355)}}},
        {"ARC angles mirrored, still counter-clockwise",
         entities("0 ARC\n10 4\n20 0\n40 1\n50 0\n51 90\n210 0.0\n220 -0.0\n230 -1.0"),
         {{19, false, {-4, 1}, {-5, 0}}}},
        {"LWPOLYLINE vertices and bulges mirrored",
         entities("0 LWPOLYLINE\n70 0\n10 1\n20 0\n42 1\n10 11\n20 0\n210 0\n220 0\n230 -1"),
         {{37, false, {-1, 0}, {-11, 0}}}},
        {"old POLYLINE mirrored by its header's extrusion",
         entities("0 POLYLINE\n70 0\n230 -1\n0 VERTEX\n10 1\n20 2\n0 VERTEX\n10 3\n20 4\n0 SEQEND"),
         {{2, false, {-1, 2}, {-3, 4}}}},
        {"LINE is in world coordinates and stays",
         entities("0 LINE\n10 1\n20 0\n11 2\n21 0\n230 -1"),
         {{2, false, {1, 0}, {2, 0}}}},
        {"another extrusion is ignored",
         entities("0 CIRCLE\n10 2\n20 1\n40 0.5\n210 1\n220 0\n230 0"),
         {{72, true, {2.5, 1}, polar({2, 1}, 0.5, 355)}}},
        {"the mirror belongs to one entity only",
         entities("0 CIRCLE\n10 2\n20 1\n40 0.5\n230 -1\n0 CIRCLE\n10 2\n20 1\n40 0.5"),
         {{72, true, {-1.5, 1}, polar({-2, 1}, 0.5, 355)}, {72, true, {2.5, 1}, polar({2, 1}, 0.5, 355)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectShapes(readText(c.text), c.shapes);
    }

    // The mirrored bulge arc sags below the chord just as the drawing shows it.
    const ReadResult r = readText(cases[2].text);
    ASSERT_TRUE(r.ok);
    // The vertices land at -1 and -11, so the centre is (-6, 0) and the radius 5. Index 18 is the
    // middle of the 37 points. If the bulge kept its sign, this point would be at y = 5. The text
    // is taken from the table by position, so the polyline case has to stay third.
    expectNear(r.contours[0].points[18], {-6, -5}, "middle of the bulge");
}

// One bad number drops the whole entity and nothing else. Passing it on would put NaN or infinity
// into the contours.
TEST(Dxf, NonFiniteNumbersDropTheirEntity)
{
    // Begins with a newline because it is appended to entity texts that end without one.
    const std::string line = "\n0 LINE\n10 0\n20 0\n11 1\n21 0";
    struct Case {
        const char* name;
        std::string entity;
    };
    // The reader has to recognise the spellings inf, nan, NAN and infinity as well as numbers that
    // overflow a double. In the last case both inputs are finite, but centre plus radius is 2e308,
    // beyond the largest double, so the computed points need a check too and not just the numbers
    // read.
    const Case cases[] = {
        {"circle radius inf", "0 CIRCLE\n10 0\n20 0\n40 inf"},
        {"circle centre nan", "0 CIRCLE\n10 nan\n20 0\n40 1"},
        {"arc end angle overflows", "0 ARC\n10 0\n20 0\n40 1\n50 0\n51 1e999"},
        {"arc start angle NaN", "0 ARC\n10 0\n20 0\n40 1\n50 NAN\n51 90"},
        {"line end overflows", "0 LINE\n10 0\n20 0\n11 -1e400\n21 0"},
        {"lwpolyline vertex -inf", "0 LWPOLYLINE\n10 0\n20 0\n10 -inf\n20 1"},
        {"lwpolyline bulge nan", "0 LWPOLYLINE\n10 0\n20 0\n42 nan\n10 1\n20 1"},
        {"polyline vertex NaN", "0 POLYLINE\n70 0\n0 VERTEX\n10 0\n20 NaN\n0 VERTEX\n10 1\n20 1\n0 SEQEND"},
        {"extrusion infinity", "0 CIRCLE\n10 0\n20 0\n40 1\n230 -infinity"},
        {"finite numbers that overflow on the way", "0 CIRCLE\n10 1e308\n20 0\n40 1e308"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Followed by a good line, only the line comes in.
        expectShapes(readText(entities(c.entity + line)), {{2, false, {0, 0}, {1, 0}}});
        // Alone, the read fails and says why.
        const ReadResult alone = readText(entities(c.entity));
        EXPECT_FALSE(alone.ok);
        EXPECT_TRUE(alone.contours.empty());
        // The count is 1 for the polylines as well, because the entity is counted and not its
        // vertices.
        EXPECT_EQ(alone.error, "no supported entities found in DXF (1 dropped for invalid numbers or runaway arcs)");
    }
}

TEST(Dxf, HugeAnglesStayBounded)
{
    // Finite but absurd angles must not run away in steps or time.
    const char* angles[][2] = {{"1e300", "-1e300"}, {"-1e300", "1e300"}, {"0", "1e308"}, {"1e308", "0"}};
    // At 1e300 neighbouring doubles are far more than 360 apart, so adding or subtracting a turn
    // changes nothing, and a loop that did so until the angle fitted would never end.
    for (const auto& a : angles) {
        SCOPED_TRACE(std::string(a[0]) + " to " + a[1]);
        const ReadResult r =
            readText(entities(std::string("0 ARC\n10 0\n20 0\n40 1\n50 ") + a[0] + "\n51 " + a[1]));
        ASSERT_TRUE(r.ok) << r.error;
        // A full turn has 72 steps and 73 points; the bound leaves room for one step more from
        // rounding.
        EXPECT_LE(r.contours[0].points.size(), 74u);
        for (const Vec2& p : r.contours[0].points)
            EXPECT_NEAR(length(p), 1.0, 1e-9);
    }
}

// Separates two kinds of failure: a file that cannot be opened does not touch the caller's
// contours, while a file that was opened and gave nothing leaves them empty.
TEST(Dxf, Failures)
{
    // A file that cannot be opened leaves the caller's contours alone.
    {
        std::vector<Contour> out{Contour{{{1, 1}, {2, 2}}, false}};
        std::string error;
        const std::string path = ::testing::TempDir() + "no/such/drawing.dxf";
        EXPECT_FALSE(readDxf(path, out, &error));
        EXPECT_EQ(error, "cannot open file: " + path);
        // The contour put in beforehand must still be there, so a mistyped path does not cost the
        // caller the drawing already loaded.
        EXPECT_EQ(out.size(), 1u);
        EXPECT_FALSE(readDxf(path, out));  // no error text wanted
    }

    struct Case {
        const char* name;
        std::string text;
        // The default serves the cases that give no text of their own; they expect the plain
        // refusal without a remark in brackets.
        const char* error = "no supported entities found in DXF";
    };
    // The remark about the missing EOF appears just where the text really ends without one; the
    // TABLES case has its EOF and gets the plain message. The binary case passes a length of 9,
    // because its first byte is NUL and the string would otherwise be empty.
    const Case cases[] = {
        {"empty file", "", "the file is empty: no DXF drawing in it"},
        {"no ENTITIES section", pairs("0 SECTION\n2 HEADER\n9 $INSUNITS\n70 4\n0 ENDSEC\n0 EOF")},
        {"only unsupported entities, named in the refusal",
         entities("0 TEXT\n10 0\n20 0\n1 HI\n0 SPLINE\n10 0\n20 0"),
         "no supported entities found in DXF (skipped: 1 TEXT, 1 SPLINE)"},
        {"only a one-vertex polyline", entities("0 LWPOLYLINE\n10 4\n20 4")},
        {"LINE outside ENTITIES", pairs("0 SECTION\n2 TABLES\n0 LINE\n10 0\n20 0\n11 1\n21 0\n0 ENDSEC\n0 EOF")},
        {"entities after ENDSEC", pairs("0 SECTION\n2 ENTITIES\n0 ENDSEC\n0 LINE\n10 0\n20 0\n11 1\n21 0"),
         "no supported entities found in DXF (the file ends before its EOF)"},
        {"binary junk", std::string("\0\1\2\n\xff\xfe\n\n\n", 9),
         "not a DXF drawing: the file holds binary data, not DXF text"},
        {"a drawing cut short in its header says so",
         pairs("0 SECTION\n2 HEADER\n9 $INSUNITS\n70 4\n0 ENDSEC\n0 SECTION\n2 TABLES"),
         "no supported entities found in DXF (the file ends before its EOF)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tempPath();
        {
            std::ofstream f(path, std::ios::binary);
            f << c.text;
        }
        // Starts with a contour in it so that the check for an empty result below proves that the
        // reader cleared it.
        std::vector<Contour> out{Contour{{{1, 1}, {2, 2}}, false}};
        std::string error;
        EXPECT_FALSE(readDxf(path, out, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(out.empty());
        std::remove(path.c_str());
    }
}

// Files that are no ASCII DXF are refused for what they are, never as a
// drawing cut short.
TEST(Dxf, FilesThatAreNoAsciiDxfSayWhatTheyAre)
{
    // Literal bytes, NULs included.
    const auto bytes = [](const auto& literal) { return std::string(literal, sizeof literal - 1); };
    // The literal is split before AC1015 because A and C are hex digits: written in one piece,
    // they would be swallowed by the \x01 escape. The lambda takes the array by reference, so
    // sizeof sees its full length; subtracting 1 drops the closing NUL and keeps those inside.
    const std::string binaryDxf = bytes("AutoCAD Binary DXF\r\n\x1a\0\0\x07SECTION\0\x02HEADER\0\x09$ACADVER\0\x01"
                                        "AC1015\0");
    const std::string png = bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x02\0\0\0\x90\x91h6");
    const std::string jpeg = bytes("\xff\xd8\xff\xe0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0\xff\xdb");
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    };
    // White space alone counts as empty. Readable text without sections is told apart from binary
    // data, and a lone EOF pair is enough to count as DXF. A 0x1A or NULs after the end must not
    // make a good text file look binary, so those two cases get the ordinary refusal with its
    // skipped list.
    const Case cases[] = {
        {"a binary DXF", binaryDxf, "binary DXF is not read: save the drawing as ASCII DXF"},
        {"a PNG image renamed .dxf", png, "not a DXF drawing: the file holds binary data, not DXF text"},
        {"a JPEG photo renamed .dxf", jpeg, "not a DXF drawing: the file holds binary data, not DXF text"},
        {"an empty file", "", "the file is empty: no DXF drawing in it"},
        {"a file of blank lines", "\n  \r\n\t\n", "the file is empty: no DXF drawing in it"},
        {"a letter saved as .dxf", "Dear customer,\nthe drawing follows.\n", "not a DXF drawing: the file has no DXF sections"},
        {"a G-code program saved as .dxf", "G21 G90\nG0 X0 Y0\nG1 X10 F500\nM30\n",
         "not a DXF drawing: the file has no DXF sections"},
        {"DXF text with nothing drawn is a DXF", pairs("0 EOF"), "no supported entities found in DXF"},
        {"a DXF ending in a DOS end-of-file mark is a DXF", entities("0 SPLINE\n10 0\n20 0") + "\x1a",
         "no supported entities found in DXF (skipped: 1 SPLINE)"},
        {"a DXF padded with NULs is a DXF", entities("0 SPLINE\n10 0\n20 0") + std::string(4, '\0'),
         "no supported entities found in DXF (skipped: 1 SPLINE)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DxfReadNotes notes;
        // Set to the wrong answer first, so the check below fails if the reader returns early
        // without writing the notes.
        notes.cutShort = true;
        const ReadResult r = readText(c.text, &notes);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.error);
        EXPECT_FALSE(notes.cutShort) << "a file that is no DXF text is not a drawing cut short";
    }
}

// Covers paths that exist but must not be read like a drawing. The kind and the size of the file
// are checked before its content is touched.
TEST(Dxf, PathsThatAreNoDrawingFile)
{
    // Serves only as a common stem; no file is created under this name itself.
    const std::string base = tempPath();
    const std::string folder = base + ".folder.dxf";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string fifo = base + ".pipe.dxf";
    // Opening a FIFO for reading waits until something opens it for writing. Nothing does so here,
    // so a reader that opened it would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Sparse: a size past the bound costs no disk and no time.
    const std::string huge = base + ".huge.dxf";
    std::ofstream(huge, std::ios::binary).close();
    // One byte past the bound: 512 * 1048576 + 1 = 536870913.
    ASSERT_EQ(truncate(huge.c_str(), (off_t(512) << 20) + 1), 0);
    struct Case {
        const char* name;
        std::string path;
        std::string error;
        bool untouched;  // the caller's contours are left as they were
    };
    // The folder and the FIFO are turned away like a file that cannot be opened, so the old
    // contours stay. The oversized file is a regular one, and its refusal leaves the contours
    // empty.
    const Case cases[] = {
        {"a folder", folder, "not a regular file: " + folder, true},
        {"a FIFO is never opened", fifo, "not a regular file: " + fifo, true},
        {"a file past the size bound is refused before it is read", huge, "DXF file is larger than 512 MB", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Contour> out{Contour{{{1, 1}, {2, 2}}, false}};
        std::string error;
        EXPECT_FALSE(readDxf(c.path, out, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(out.size(), c.untouched ? 1u : 0u);
    }
    rmdir(folder.c_str());
    std::remove(fifo.c_str());
    std::remove(huge.c_str());
}

// Number parsing that follows the C locale would stop at the point in "1.5" and return 1. The test
// therefore switches the whole process to a locale with a decimal comma, reads, and switches back.
TEST(Dxf, NumbersIgnoreTheProcessLocale)
{
    // A German numeric locale uses a comma; the reader must still take "1.5" as 1.5.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied into a string because the text behind the pointer may be overwritten by the next
    // setlocale call.
    const std::string saved = previous ? previous : "C";
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE"};
    bool german = false;
    // The spelling of the locale name differs between systems. The first one that works is kept,
    // and the short circuit prevents further calls.
    for (const char* n : names)
        german = german || std::setlocale(LC_NUMERIC, n) != nullptr;
    // Building a locale needs both the localedef tool and the German source file; without either
    // the test goes on to the skip below.
    if (!german && std::system("command -v localedef >/dev/null && test -f /usr/share/i18n/locales/de_DE") == 0) {
        // No German locale installed: build one into a private folder. Once
        // loaded it is mapped, so the folder can go at once.
        const std::string dir = ::testing::TempDir() + "dxf_locale_" + std::to_string(getpid());
        // The -c option makes localedef write its result in spite of warnings. The folder name is
        // quoted in case the temporary path contains spaces.
        const std::string make = "mkdir -p '" + dir + "' && localedef -c -i de_DE -f UTF-8 '" + dir +
                                 "/de_DE.UTF-8' >/dev/null 2>&1";
        if (std::system(make.c_str()) == 0) {
            // The C library looks for locales in this folder, so it has to be set before the
            // setlocale call that follows.
            setenv("LOCPATH", dir.c_str(), 1);
            german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
        }
        const std::string clean = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(clean.c_str()), 0);
    }
    if (!german)
        GTEST_SKIP() << "no German locale on this machine";
    // Makes sure that the locale really uses a comma. Otherwise the read below would succeed
    // without having tested anything.
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");

    const ReadResult r = readText(entities("0 LINE\n10 1.5\n20 -0.25\n11 1e3\n21 2.5e-1"));
    // Restored before the comparison, so a mismatch cannot leave the German locale in force for
    // the tests that follow.
    std::setlocale(LC_NUMERIC, saved.c_str());
    expectShapes(r, {{2, false, {1.5, -0.25}, {1000, 0.25}}});
}

TEST(Dxf, R12DrawingFromAnotherWriter)
{
    // HEADER, TABLES and BLOCKS (a block with a circle, referenced by an INSERT),
    // a TEXT, and POLYLINE vertices that carry their own 70; CRLF line ends.
    const ReadResult r = readFixture("r12_parts.dxf");
    // The outline has four vertices and one half-circle bulge, 4 + 35 = 39 points. It is the only
    // contour from a POLYLINE, and it must be closed by its header's flag although its vertices
    // carry a 70 of their own. The quarter arc has 18 steps and so 19 points.
    expectShapes(r, {{2, false, {0, 0}, {100, 0}},
                     {72, true, {60, 25}, polar({50, 25}, 10, 355)},
                     {19, false, {20, 0}, {0, 20}},
                     {39, true, {0, 0}, {0, 30}}});
    // The outline's right side bulges outwards as a half circle round (40, 15).
    const std::vector<Vec2>& outline = r.contours.at(3).points;
    // The bulge starts at vertex 1 and its 35 points fill indices 2 to 36, so the middle is 1 + 18
    // = 19 and the next vertex is 37. With a radius of 15 the middle lies at x = 40 + 15 = 55.
    expectNear(outline[1], {40, 0}, "bulge start");
    expectNear(outline[19], {55, 15}, "bulge middle");
    expectNear(outline[37], {40, 30}, "bulge end");
}

TEST(Dxf, R2000DrawingInInchesFromAnotherWriter)
{
    // HEADER with "$INSUNITS" 1, CLASSES, TABLES, BLOCKS, OBJECTS; a HATCH, a
    // rendered DIMENSION, an INSERT, a SPLINE and an MTEXT to be ignored; two
    // entities mirrored by extrusion (0, 0, -1); CRLF line ends.
    const double in = 25.4;
    // Wider than the default because the coordinates have been multiplied by 25.4 and come from
    // decimal numbers in a file.
    const double tol = 1e-6;
    const ReadResult r = readFixture("r2000_inch.dxf");
    // These points are worked out in inches, the units of the file, and multiplied by 25.4 where
    // they are used, in the same order as the reader does it.
    const Vec2 arcStart = polar({3, 0}, 1, 350), arcEnd = polar({3, 0}, 1, 10);
    const Vec2 circleEnd = polar({1, 0.5}, 0.25, 355), mirroredEnd = polar({-2, 1}, 0.5, 355);
    // The outline has four vertices and a quarter bulge with 17 points between its ends, 21 in
    // all. The arc from 350 to 10 degrees has six points, as in the arc table above. The last two
    // shapes are the mirrored ones, which is why their x values are negative.
    expectShapes(r,
                 {{21, true, {0, 0}, {0, 1 * in}},
                  {72, true, {1.25 * in, 0.5 * in}, circleEnd * in},
                  {6, false, arcStart * in, arcEnd * in},
                  {72, true, {-1.5 * in, 1 * in}, mirroredEnd * in},
                  {19, false, {-4 * in, 1 * in}, {-5 * in, 0}}},
                 tol);
    // The quarter bulge from (2, 0) to (3, 1) turns about (2, 1).
    const std::vector<Vec2>& outline = r.contours.at(0).points;
    expectNear(outline[1], {2 * in, 0}, "bulge start", tol);
    // The bulge runs from -90 to 0 degrees about (2, 1), so its middle is at -45 degrees. With 17
    // points between indices 1 and 19, that is index 10.
    expectNear(outline[10], polar({2, 1}, 1, -45) * in, "bulge middle", tol);
    expectNear(outline[19], {3 * in, 1 * in}, "bulge end", tol);
}

// Entities the reader cannot use are not an error as long as something else was read; they are
// listed with a count so the caller can tell the user what is missing.
TEST(Dxf, SkippedEntitiesAreCountedPerType)
{
    std::string splines;
    for (int i = 0; i < 14; ++i)
        splines += "0 SPLINE\n10 0\n20 0\n";
    const std::string line = "0 LINE\n10 0\n20 0\n11 5\n21 0\n";
    struct Case {
        const char* name;
        std::string text;
        size_t contours;
        // The expected list is compared in order, so the order in which types first appear is part
        // of the result.
        std::vector<std::pair<std::string, int>> skipped;
        const char* error;
    };
    // The two TEXT entities are separated by others and still share one entry with count 2. VERTEX
    // and SEQEND are parts of a POLYLINE and must not be listed as unknown types. The SPLINE
    // inside the block lies outside ENTITIES and is passed over without being counted.
    const Case cases[] = {
        {"a line among 14 splines is read, the splines counted", entities(line + splines), 1, {{"SPLINE", 14}}, ""},
        {"types in the order they first appear",
         entities("0 TEXT\n1 A\n0 INSERT\n2 BOLT\n" + line + "0 TEXT\n1 B\n0 ELLIPSE\n10 0\n20 0"), 1,
         {{"TEXT", 2}, {"INSERT", 1}, {"ELLIPSE", 1}}, ""},
        {"old-style polyline records are not skipped",
         entities("0 POLYLINE\n70 1\n0 VERTEX\n10 0\n20 0\n0 VERTEX\n10 4\n20 0\n0 VERTEX\n10 4\n20 4\n0 SEQEND"), 1,
         {}, ""},
        {"entities of a block definition are not counted",
         pairs("0 SECTION\n2 BLOCKS\n0 BLOCK\n2 B\n0 SPLINE\n0 ENDBLK\n0 ENDSEC\n0 SECTION\n2 ENTITIES\n" + line +
               "0 ENDSEC\n0 EOF"),
         1, {}, ""},
        {"nothing readable: the refusal names what was left out", entities(splines), 0, {{"SPLINE", 14}},
         "no supported entities found in DXF (skipped: 14 SPLINE)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tempPath();
        {
            std::ofstream f(path, std::ios::binary);
            f << c.text;
        }
        std::vector<Contour> out;
        // The old entry must be gone after the read, or it would appear in the comparison as one
        // type too many.
        std::vector<DxfSkipped> skipped{{"stale", 1}};
        std::string error;
        // The read succeeds exactly when at least one contour came out, so the expected result
        // follows from the contour count.
        EXPECT_EQ(readDxf(path, out, &error, &skipped), c.contours > 0);
        std::remove(path.c_str());
        EXPECT_EQ(out.size(), c.contours);
        EXPECT_EQ(error, c.error);
        // Equal sizes are required before the loop uses the same index in both lists.
        ASSERT_EQ(skipped.size(), c.skipped.size());
        for (size_t i = 0; i < skipped.size(); ++i) {
            EXPECT_EQ(skipped[i].entity, c.skipped[i].first);
            EXPECT_EQ(skipped[i].count, c.skipped[i].second);
        }
    }
}

// A missing EOF is a warning, not a failure: the contours read so far are returned, and cutShort
// tells the caller that more may have been there.
TEST(Dxf, AFileCutShortKeepsWhatWasReadAndSaysSo)
{
    const std::string fixture = readFile(std::string(TARNIVOX_TEST_DATA) + "/dxf/r12_parts.dxf");
    // Cut in its ENTITIES section, just before the outline's POLYLINE.
    const std::size_t polyline = fixture.find("  0\r\nPOLYLINE", fixture.find("ENTITIES"));
    // If the search had failed, substr would take the whole file and the case would test a
    // complete drawing without anyone noticing.
    ASSERT_NE(polyline, std::string::npos);
    const std::string line = "0 LINE\n10 0\n20 0\n11 5\n21 0\n";
    struct Case {
        const char* name;
        std::string text;
        size_t contours;
        bool cutShort;
        int dropped;
    };
    // Cutting the expanded text at 40 characters keeps the pairs up to code 20 and ends on the
    // code 11 with no value after it; the unfinished line still counts as a contour. A second
    // drawing appended after EOF is neither read nor taken as a sign of damage. In the last case
    // the circle is dropped for its centre, and the line after it remains.
    const Case cases[] = {
        {"a whole drawing ends with its EOF", entities(line), 1, false, 0},
        {"a real drawing cut before its last entity keeps the line, circle and arc", fixture.substr(0, polyline), 3,
         true, 0},
        {"the same drawing whole", fixture, 4, false, 0},
        {"a file that closes its section but has no EOF", pairs("0 SECTION\n2 ENTITIES\n" + line + "0 ENDSEC"), 1,
         true, 0},
        {"a file cut inside an entity's last pair", pairs("0 SECTION\n2 ENTITIES\n" + line).substr(0, 40), 1, true,
         0},
        {"a file cut in its header reads nothing", pairs("0 SECTION\n2 HEADER\n9 $INSUNITS"), 0, true, 0},
        {"pairs after EOF are not missed", entities(line) + pairs(line), 1, false, 0},
        {"an entity with a number that is not finite is counted as dropped",
         entities("0 CIRCLE\n10 nan\n20 0\n40 1\n" + line), 1, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both fields start with values the case does not expect, the opposite flag and a count of
        // -1, so the reader has to write them on each read, also when there is nothing to report.
        DxfReadNotes notes{!c.cutShort, -1};
        const ReadResult r = readText(c.text, &notes);
        EXPECT_EQ(r.ok, c.contours > 0) << r.error;
        EXPECT_EQ(r.contours.size(), c.contours);
        EXPECT_EQ(notes.cutShort, c.cutShort);
        EXPECT_EQ(notes.dropped, c.dropped);
    }
}

// Some writers mark a polyline closed and also repeat its first vertex at the end. Keeping both
// would give a closing edge of length zero, so the repeat is dropped, but only on closed
// polylines.
TEST(Dxf, ClosedPolylineDropsARepeatedFirstVertex)
{
    struct Case {
        const char* name;
        std::string text;
        size_t points;
    };
    // Five vertices become four in the first case and four become three in the second. The open
    // polyline keeps all four, since its last point is what brings it back to the start. In the
    // last case three vertices become two, and the half circle that led into the repeat adds its
    // 35 points as the closing edge, 37 in all.
    const Case cases[] = {
        {"closed LWPOLYLINE ending on its first vertex",
         entities("0 LWPOLYLINE\n70 1\n10 0\n20 0\n10 10\n20 0\n10 10\n20 10\n10 0\n20 10\n10 0\n20 0"), 4},
        {"closed old-style POLYLINE ending on its first vertex",
         entities("0 POLYLINE\n70 1\n0 VERTEX\n10 0\n20 0\n0 VERTEX\n10 10\n20 0\n0 VERTEX\n10 10\n20 10\n"
                  "0 VERTEX\n10 0\n20 0\n0 SEQEND"),
         3},
        {"an open polyline back at its start keeps every vertex",
         entities("0 LWPOLYLINE\n70 0\n10 0\n20 0\n10 10\n20 0\n10 10\n20 10\n10 0\n20 0"), 4},
        // The bulge of the vertex before the repeat turns the closing edge into a half circle.
        {"the arc into the repeated vertex stays",
         entities("0 LWPOLYLINE\n70 1\n10 0\n20 0\n10 10\n20 0\n42 1\n10 0\n20 0"), 2 + 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult r = readText(c.text);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.contours.size(), 1u);
        const std::vector<Vec2>& p = r.contours[0].points;
        EXPECT_EQ(p.size(), c.points);
        // The open case really does end where it starts, so the distance check applies to closed
        // contours alone.
        if (r.contours[0].closed) {
            EXPECT_GT(length(p.back() - p.front()), 1e-6) << "no zero-length closing edge";
        }
    }
}
