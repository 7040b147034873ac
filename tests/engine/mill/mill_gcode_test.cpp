/*
 * Tests the checking of ball-end milling paths and the writing of those paths as G-code. A move is
 * {x, y, z, kind}, where kind 0 is a rapid, 1 a cut and 2 a plunge, and z is the height of the
 * ball's centre, so a 6 mm ball resting on a face at 4 stands at 7. The checking tests give
 * verify3DToolpath built or handwritten moves and compare its report with worked distances. The
 * writing tests compare the program's text, or read it back with finalPosition and rs274::check.
 * Stock::topZ has to be settled before either step, because the stock's bottom and the clearance
 * height are measured from it.
 */
#include "engine/mill/mill_gcode.h"

#include "engine/mill/toolpath.h"
#include "tests/engine/mill/mill_fixtures.h"
#include "tests/engine_test_util.h"
#include "tests/rs274_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace quenmo;
using namespace millfix;

namespace {

// The position the program leaves the machine at, word by word.
Vec3 finalPosition(const std::string& program)
{
    // An axis word left out of a line means that axis stays put, so p carries over from line to
    // line: G1 X4 followed by G1 Z3.5 leaves x at 4.
    Vec3 p;
    for (const std::string& line : programLines(program)) {
        // The set-up lines begin with G21, G54, T and S, so this test on the start of the line
        // passes over them.
        if (line.rfind("G0", 0) != 0 && line.rfind("G1", 0) != 0)
            continue;
        std::istringstream words(line);
        for (std::string w; words >> w;) {
            if (w[0] == 'X')
                p.x = std::stod(w.substr(1));
            if (w[0] == 'Y')
                p.y = std::stod(w.substr(1));
            if (w[0] == 'Z')
                p.z = std::stod(w.substr(1));
        }
    }
    return p;
}

TEST(VerifyToolpath, PassAndFailCases)
{
    const Mesh flat = flatSquare(20, 4);
    const MillTool tool = ball(6);
    Params3D params;
    params.modelOnly = true;
    Stock stock = block(30, 30, 10);
    const std::vector<Move3D> finish = build3DToolpath(flat, stock, tool, params);
    // Without moves the first two cases would have nothing to measure, so the test stops here.
    ASSERT_FALSE(finish.empty());
    std::vector<Move3D> lowered = finish;
    // Rapids keep their height; cuts and plunges drop from 7 to 6.95, which brings the centre
    // within 2.95 of the face, 0.05 less than the ball's radius.
    for (Move3D& m : lowered)
        if (m.kind != 0)
            m.z -= 0.05;
    const double clearZ = stock.topZ + params.safeZ + 3.0;
    const double bottom = stock.topZ - stock.height;
    // A null message means that the text is not compared, only the verdict and the figures.
    struct Case {
        const char* name;
        std::vector<Move3D> moves;
        bool ok;
        const char* message;
        double gouge;
    };
    // The 30 x 30 block is centred on the origin, so its sides are at 15 and a point at 15.5 is
    // outside. In the rapid case the ball's centre starts 2 mm under the face at 4, which would
    // count as a 1 mm gouge (3 - 2) if rapids were measured.
    const Case cases[] = {
        {"finishing a flat model follows it", finish, true, "ok", 0.0},
        {"finishing lowered by 0.05 gouges", lowered, false, "gouge exceeds tolerance", 0.05},
        {"a plunge 0.01 below the stock bottom beside the model",
         {{14, 14, clearZ, 0}, {14, 14, bottom - 0.01, 2}}, false, "containment violated", 0.0},
        {"a point outside the block outline", {{15.5, 0, clearZ, 0}, {15.5, 0, 7, 2}}, false,
         "containment violated", 0.0},
        {"a rapid through the model is not measured", {{0, 0, 2, 0}, {0, 0, 7, 2}, {1, 0, 7, 1}}, true, "ok", 0.0},
        {"nothing to check", {}, false, nullptr, 0.0},
    };
    for (const Case& c : cases) {
        const VerifyReport report = verify3DToolpath(flat, stock, tool, params, c.moves, 0.02);
        EXPECT_EQ(report.ok, c.ok) << c.name << ": " << report.message;
        EXPECT_EQ(report.moveCount, int(c.moves.size())) << c.name;
        if (c.message) {
            EXPECT_EQ(report.message, c.message) << c.name;
        }
        EXPECT_NEAR(report.maxGouge, c.gouge, 1e-9) << c.name;
    }
    // A path held too high would show no gouge either, so the air gap is checked as well: zero
    // means the ball touches the face.
    const VerifyReport followed = verify3DToolpath(flat, stock, tool, params, finish, 0.02);
    EXPECT_NEAR(followed.maxAirGap, 0.0, 1e-9);
    EXPECT_TRUE(followed.contained);
}

TEST(VerifyToolpath, SaysWhereAndHowFarTheStockIsLeft)
{
    const Mesh flat = flatSquare(20, 4);
    const MillTool tool = ball(6);
    Params3D params;
    Stock blockStock = block(30, 40, 10);
    // The check is given a const Stock and cannot place the top itself, so it is set here to the
    // height of the model's face.
    blockStock.topZ = 4;
    Stock disc;
    disc.cylinder = 1;
    disc.diameter = 30;
    disc.cylinderThickness = 10;
    disc.topZ = 4;
    // The stock top at 4: bottom -6, rapids at 4 + 5 + 3 = 12 (ball centre).
    struct Case {
        const char* name;
        const Stock& stock;
        std::vector<Move3D> moves;
        double below, outside, above;
    };
    // The block's sides are at x = 15 and y = 20, and the disc's rim is at radius 15. Past a
    // corner the straight distance counts: (18, 24) is 3 and 4 over, so 5. On the disc (12, 16)
    // lies 20 from the centre, again 5 over. Depth is taken from the ball's centre, so -100 is 94
    // under the bottom at -6. The last case also cuts down through the model's face, yet
    // containment is the message expected.
    const Case cases[] = {
        {"a path inside the block", blockStock, {{0, 0, 12, 0}, {0, 0, 7, 2}, {14, 19, 7, 1}}, 0, 0, 0},
        {"a finish 94 mm under the bottom, the deepest point counts", blockStock,
         {{0, 0, 12, 0}, {0, 0, -50, 2}, {1, 0, -100, 1}, {2, 0, -60, 1}}, 94, 0, 0},
        {"a plunge just past the bottom's allowance", blockStock, {{0, 0, 12, 0}, {0, 0, -6.01, 2}}, 0.01, 0, 0},
        {"a cut past the block's side", blockStock, {{0, 0, 12, 0}, {0, 0, 7, 2}, {17.5, 0, 7, 1}}, 0, 2.5, 0},
        {"a cut past the block's corner", blockStock, {{0, 0, 12, 0}, {0, 0, 7, 2}, {18, 24, 7, 1}}, 0, 5, 0},
        {"a rapid beyond the disc's rim", disc, {{0, 0, 12, 0}, {12, 16, 12, 0}}, 0, 5, 0},
        {"a rapid over the clearance height", blockStock, {{0, 0, 12, 0}, {0, 0, 20, 0}}, 0, 0, 8},
        {"outside and under at once", disc, {{0, 0, 12, 0}, {0, 20, 7, 2}, {0, 0, -8, 1}}, 2, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VerifyReport report = verify3DToolpath(flat, c.stock, tool, params, c.moves, 0.02);
        EXPECT_NEAR(report.belowStock, c.below, 1e-9);
        EXPECT_NEAR(report.outsideStock, c.outside, 1e-9);
        EXPECT_NEAR(report.aboveClearance, c.above, 1e-9);
        // Comparing with exact zero works because these are the literals of the table, not
        // computed distances.
        const bool inside = c.below == 0 && c.outside == 0 && c.above == 0;
        EXPECT_EQ(report.contained, inside);
        if (!inside) {
            EXPECT_EQ(report.message, "containment violated");
        }
    }
}

TEST(VerifyToolpath, ARidgeBetweenTwoCutsRaisesTheGouge)
{
    // A knife-edge ridge along Y at x = 1, 2 mm high, on a floor at 0.
    Mesh mesh;
    addFlat(mesh, -10, -10, 0.9, 10, 0);
    addFlat(mesh, 1.1, -10, 10, 10, 0);
    addTriangle(mesh, {0.9, -10, 0}, {1.0, -10, 2}, {1.0, 10, 2});
    addTriangle(mesh, {0.9, -10, 0}, {1.0, 10, 2}, {0.9, 10, 0});
    addTriangle(mesh, {1.0, -10, 2}, {1.1, -10, 0}, {1.1, 10, 0});
    addTriangle(mesh, {1.0, -10, 2}, {1.1, 10, 0}, {1.0, 10, 2});
    // addTriangle leaves the bounds alone, so they have to be updated before max.z is read for the
    // stock's top.
    mesh.updateBounds();
    const MillTool tool = ball(1);
    Stock stock = block(30, 30, 10);
    stock.topZ = mesh.max.z;
    // At the height of the centre, 0.5, the ridge's near face is at x = 0.925, well beyond the 0.5
    // radius from either end. Only a point between the ends can find the gouge. The figure
    // expected below, about 0.425, belongs to a sample at x = 1 exactly; one at 0.925 would read
    // the full 0.5, so a change of sample spacing can change it.
    const std::vector<Move3D> overRidge = {{0, 0, 7, 0}, {0, 0, 0.5, 2}, {2, 0, 0.5, 1}};
    const VerifyReport report = verify3DToolpath(mesh, stock, tool, Params3D{}, overRidge, 0.02);
    EXPECT_FALSE(report.ok);
    EXPECT_EQ(report.message, "gouge exceeds tolerance");
    // Both ends rest on the floor; the middle sample sits inside the ridge,
    // 0.15 / |(0.1, 2)| from its face.
    EXPECT_NEAR(report.maxGouge, 0.5 - 0.15 / std::sqrt(4.01), 1e-9);
}

TEST(MillGcode, MoveLinesFeedsAndFixedLines)
{
    // The last move differs from the one before by less than 0.0005 on each axis, so it rounds to
    // the same words and gets no line. The lines expected also show that cuts name only the axes
    // that change, and that F appears only when the feed changes.
    const std::vector<Move3D> moves = {
        {1, 2, 13, 0}, {1, 2, 3, 2}, {4, 2, 3, 1}, {5, 2, 3.5, 1}, {5.0004, 2.0003, 3.5002, 1},
    };
    Stock stock;
    stock.topZ = 5;
    const std::string program = writeMillGcode(moves, ball(6), Params3D{}, stock);
    const std::string expected =
        "( Generated by Tarnivox 0.1.0 )\n"
        "( strategy: parallel-finish  tool: ball D6  stepover 0.5 )\n"
        "G21 G90 G17 G94\n"
        "G54\n"
        "T1 M6\n"
        "S12000 M3\n"
        "G0 Z13\n"
        "G0 X1 Y2 Z13\n"
        "G1 Z3 F200\n"
        "G1 X4 F800\n"
        "G1 X5 Z3.5\n"
        "G0 Z13\n"
        "M5\n"
        "M30\n";
    EXPECT_EQ(program, expected);
    EXPECT_TRUE(rs274::check(program).ok) << rs274::check(program).messages;
    // The program above has 14 lines; without its rapid and three G1 lines, 10 remain, both
    // retracts to Z13 among them.
    EXPECT_EQ(programLines(writeMillGcode({}, ball(6), Params3D{}, stock)).size(), 10u);
}

TEST(MillGcode, StrategyNames)
{
    struct Case {
        int strategy;
        const char* name;
    };
    // A strategy outside the known ones, here 5, is named like strategy 0.
    const Case cases[] = {{0, "parallel-finish"}, {1, "z-level-rough"}, {2, "rough+finish"}, {5, "parallel-finish"}};
    for (const Case& c : cases) {
        Params3D params;
        params.strategy = c.strategy;
        EXPECT_EQ(programLines(writeMillGcode({}, ball(3.175), params, Stock{}))[1],
                  std::string("( strategy: ") + c.name + "  tool: ball D3.175  stepover 0.5 )");
    }
}

TEST(MillGcode, SlowDriftIsWrittenOnceItAddsUp)
{
    // A 20 mm row rising at 0.1 degrees in 0.15 mm steps: each step rises
    // 0.00026 mm, less than a written digit.
    std::vector<Move3D> moves = {{0, 0, 13, 0}, {0, 0, 1, 2}};
    const double rise = std::tan(0.1 * quenmo::kPi / 180.0);
    // 133 steps reach x = 19.95 and rise about 0.035 in all. Measured from the last height
    // written, the rise rounds to a new digit after two steps (0.00052); measured from the
    // previous move it never would, and Z would stay at 1.
    for (int i = 1; i <= 133; ++i)
        moves.push_back({0.15 * i, 0, 1 + 0.15 * i * rise, 1});
    const Move3D end = moves.back();
    Stock stock;
    stock.topZ = 5;
    const std::string program = writeMillGcode(moves, ball(6), Params3D{}, stock);
    // The last position the program reaches before its final retract.
    const std::string body = program.substr(0, program.rfind("G0 Z13"));
    const Vec3 reached = finalPosition(body);
    EXPECT_NEAR(reached.x, end.x, 5e-4);
    EXPECT_NEAR(reached.z, end.z, 1e-3);  // within one written digit and its rounding
    EXPECT_GT(end.z - 1.0, 0.03);        // what comparing with the previous move would lose
    EXPECT_TRUE(rs274::check(program).ok);
}

TEST(MillGcode, ProgramsOfARealModelPassTheInterpreter)
{
    const Mesh mesh = dataModel("walled_tray.stl");
    for (int strategy : {0, 1, 2}) {
        Params3D params;
        params.strategy = strategy;
        params.stepover = 1.0;
        params.stepDown = 3.0;
        Stock stock;  // a disc, sized by hand
        // Starts at a value no count can have, so the check below also shows that make3DGcode
        // fills it in.
        int32_t count = -1;
        const std::string program = make3DGcode(mesh, stock, ball(4), params, &count);
        EXPECT_GT(count, 100) << strategy;
        EXPECT_DOUBLE_EQ(stock.topZ, mesh.max.z);
        EXPECT_GT(programLines(program).size(), 100u);
        const rs274::Result result = rs274::check(program);
        EXPECT_TRUE(result.ok) << strategy << ": " << result.messages;
        // The same moves written again give the same program.
        Stock again;
        // A fresh Stock goes through build3DToolpath before the writer uses it, so equal programs
        // also show that both routes leave the same stock top for the clearance height.
        const std::vector<Move3D> moves = build3DToolpath(mesh, again, ball(4), params);
        EXPECT_EQ(program, writeMillGcode(moves, ball(4), params, again)) << strategy;
    }
}

}  // namespace
