/*
 * Builds 3D milling paths from small made-up meshes and from model files, then checks the moves
 * against values worked out by hand, a second build or a separate check of the path. A mesh, a
 * stock, a ball tool and parameters go into build3DToolpath, which also writes to the stock: it
 * fills in automatic sizes and sets topZ. A verify3DToolpath call therefore takes the stock that
 * has already been through the build. In the moves, kind 0 is a rapid, 2 a plunge and 1 a cut, and
 * z is the height of the ball's centre. runsOf splits the list at its plunges, and runSamples
 * measures the spacing inside those runs.
 */
#include "engine/mill/toolpath.h"

#include "engine/mill/mill_gcode.h"
#include "tests/engine/mill/mill_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

using namespace quenmo;
using namespace millfix;

namespace {

// Compares with != and no tolerance, so two paths match only when each coordinate is equal. Both
// arrays must hold at least n moves: callers check the sizes first.
bool sameMoves(const Move3D* a, const Move3D* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z || a[i].kind != b[i].kind)
            return false;
    return true;
}

// Runs of a toolpath: each starts with a rapid and a plunge.
struct CutRun {
    std::vector<Move3D> moves;  // the plunge and the cuts
};
// A plunge opens a run and is also its first element, so no run is empty. Rapids are dropped, and
// so is anything before the first plunge. Kinds 0 2 1 1 0 0 2 1 give two runs, of three moves and
// two.
std::vector<CutRun> runsOf(const std::vector<Move3D>& moves)
{
    std::vector<CutRun> runs;
    for (size_t i = 0; i < moves.size(); ++i) {
        if (moves[i].kind == 2)
            runs.push_back({});
        // A separate if, not an else: the plunge that has just opened the run must be stored in it
        // too.
        if (moves[i].kind != 0 && !runs.empty())
            runs.back().moves.push_back(moves[i]);
    }
    return runs;
}

// How the moves of each run sit on its row: samples at whole steps from the
// run's start, none missing, and the points added between them.
struct RunSamples {
    // Once false it stays false: one missing, repeated or backward sample in any run spoils the
    // whole path.
    bool samplesKept = true;
    size_t added = 0;
    // The largest count of added points in a single run, for the limit on what one row may gain.
    size_t mostInARun = 0;
};
// Measures each move by its plan distance from the run's plunge, in steps, so height plays no
// part. With a step of 0.15, a move 0.45 mm away gives t = 3 and is a sample; one 0.5 mm away
// gives 3.33 and counts as added. The step must be the one the build used, or true samples are
// taken for added points.
RunSamples runSamples(const std::vector<Move3D>& moves, double step)
{
    RunSamples out;
    for (const CutRun& run : runsOf(moves)) {
        const Move3D& start = run.moves.front();
        // The plunge itself is sample 0, so the first sample expected after it is number 1.
        double next = 1.0, last = 0.0;
        const size_t before = out.added;
        for (size_t i = 1; i < run.moves.size(); ++i) {
            const double t = std::hypot(run.moves[i].x - start.x, run.moves[i].y - start.y) / step;
            // Strictly greater: a point that repeats the one before it, or steps back along the
            // row, fails.
            out.samplesKept = out.samplesKept && t > last;
            last = t;
            // The tolerance, a millionth of a step, absorbs the rounding in the square root and
            // the division, so a true sample is not taken for an added point.
            if (std::fabs(t - std::round(t)) < 1e-6) {
                out.samplesKept = out.samplesKept && std::round(t) == next;
                // Counts on from the sample found, not from the one expected, so the moves after a
                // gap are still classed by their own position.
                next = std::round(t) + 1.0;
            } else {
                ++out.added;
                // An added point must come before the next sample is due. After sample 3, a point
                // at 3.33 is fine, but one at 4.2 means that sample 4 was left out.
                out.samplesKept = out.samplesKept && t < next;
            }
        }
        out.mostInARun = std::max(out.mostInARun, out.added - before);
    }
    return out;
}

// An automatic size is the model's size plus 8 mm across and 4 mm in height: 20 x 10 x 3 becomes
// 28 x 18 x 7. A disc has to clear the corners of the footprint, so its diameter starts from the
// diagonal, sqrt(20 * 20 + 10 * 10) = sqrt(500).
TEST(Stock, AutomaticSizesComeFromTheModelAndSetSizesStay)
{
    const Mesh mesh = box(-10, -5, 0, 10, 5, 3);  // 20 x 10 x 3
    struct Case {
        const char* name;
        Stock stock;
        Stock sized;
    };
    Stock disc;
    // A size of 0 asks for the automatic one; a size above 0 is kept as set.
    disc.diameter = 0;
    disc.cylinderThickness = 0;
    Stock discSized = disc;
    discSized.diameter = std::sqrt(500.0) + 8.0;
    discSized.cylinderThickness = 7.0;
    const Case cases[] = {
        {"a block with every size automatic", block(0, 0, 0), block(28, 18, 7)},
        {"a block keeps the sizes set above 0", block(50, 0, 12), block(50, 18, 12)},
        {"a disc with every size automatic", disc, discSized},
    };
    for (const Case& c : cases) {
        // Sizing works in place, so each case is sized on a copy.
        Stock s = c.stock;
        autoSizeStock(s, mesh);
        EXPECT_DOUBLE_EQ(s.width, c.sized.width) << c.name;
        EXPECT_DOUBLE_EQ(s.length, c.sized.length) << c.name;
        EXPECT_DOUBLE_EQ(s.height, c.sized.height) << c.name;
        EXPECT_DOUBLE_EQ(s.diameter, c.sized.diameter) << c.name;
        EXPECT_DOUBLE_EQ(s.cylinderThickness, c.sized.cylinderThickness) << c.name;
    }
    // A thin model still gets 4 mm of stock height.
    Stock thin = block(0, 0, 0);
    autoSizeStock(thin, flatSquare(5, 0));
    EXPECT_DOUBLE_EQ(thin.height, 4.0);
}

// The caller's 55 is overwritten by the model's top at 7, although the stock is 10 high. The
// heights of the rapids follow from that: 7 + 5 safe height + 1 ball radius = 13.
TEST(Toolpath, StockTopIsTheModelTopWhateverTheCallerPassed)
{
    const Mesh mesh = box(-5, -5, 0, 5, 5, 7);
    Stock stock = block(20, 20, 10);
    stock.topZ = 55.0;
    const std::vector<Move3D> moves = build3DToolpath(mesh, stock, ball(2), Params3D{});
    EXPECT_DOUBLE_EQ(stock.topZ, 7.0);
    ASSERT_FALSE(moves.empty());
    EXPECT_DOUBLE_EQ(moves.front().z, 13.0);  // the first rapid: tip at top + safe Z, centre r higher
}

TEST(Toolpath, RapidsKeepTheTipSafeZAboveTheStockTopWhateverTheBall)
{
    const Mesh mesh = box(-10, -10, 0, 10, 10, 8);
    for (double diameter : {2.0, 12.0, 25.0}) {
        for (int strategy : {0, 1}) {
            // The 80 mm block reaches 30 mm beyond the 20 mm model on each side, which leaves room
            // for even the 25 mm ball beside the walls.
            Stock stock = block(80, 80, 12);
            Params3D params;
            params.strategy = strategy;
            const std::vector<Move3D> moves = build3DToolpath(mesh, stock, ball(diameter), params);
            ASSERT_FALSE(moves.empty());
            for (const Move3D& m : moves) {
                if (m.kind == 0) {
                    ASSERT_DOUBLE_EQ(m.z - diameter / 2.0, stock.topZ + params.safeZ) << diameter << " " << strategy;
                }
            }
            const VerifyReport report = verify3DToolpath(mesh, stock, ball(diameter), params, moves, 0.02);
            EXPECT_TRUE(report.contained) << diameter << " " << strategy;
        }
    }
}

// Turning the raster by 90 degrees takes the row direction from +X to +Y and the stepping
// direction from +Y to -X. The corner where an unturned raster starts, (-5, -5), becomes (5, -5),
// and the next row lies at x = 5 - 2 = 3.
TEST(Toolpath, RasterAngle90RunsRowsAlongYSteppingAlongMinusX)
{
    // The square reaches 10 mm either way from the centre and so covers the whole 10 mm block: the
    // rows end at the stock's edge, not at the model's.
    const Mesh mesh = flatSquare(10, 1);
    Stock stock = block(10, 10, 5);
    Params3D params;
    params.rasterAngle = 90;
    params.stepover = 2;
    const std::vector<CutRun> runs = runsOf(build3DToolpath(mesh, stock, ball(2), params));
    ASSERT_GE(runs.size(), 3u);
    // A tolerance is needed because the cosine of 90 degrees does not come out as exactly 0 in
    // floating point, so X may drift by rounding along a row.
    for (const CutRun& run : runs)
        for (const Move3D& m : run.moves)
            EXPECT_NEAR(m.x, run.moves.front().x, 1e-9) << "a row keeps its X";
    EXPECT_NEAR(runs[0].moves.front().x, 5.0, 1e-9);
    EXPECT_NEAR(runs[1].moves.front().x, 3.0, 1e-9);
    EXPECT_NEAR(runs[0].moves.front().y, -5.0, 1e-9);
    EXPECT_NEAR(runs[1].moves.front().y, 5.0, 1e-9);  // zigzag: the second row comes back
}

// A 10 mm block at a stepover of 2.5 has 10 / 2.5 + 1 = 5 rows, from y = -5 to 5.
TEST(Toolpath, ZigzagOffRunsEveryRowTheSameWayEachWithARapidAndAPlunge)
{
    const Mesh mesh = flatSquare(10, 1);
    Stock stock = block(10, 10, 5);
    Params3D params;
    params.zigzag = false;
    params.stepover = 2.5;
    const std::vector<Move3D> moves = build3DToolpath(mesh, stock, ball(2), params);
    const std::vector<CutRun> runs = runsOf(moves);
    ASSERT_EQ(runs.size(), 5u);
    size_t rapidsBeforePlunges = 0;
    // Starts at the second move so that there is one before it to look at. Counting only plunges
    // that directly follow a rapid shows that no row is entered straight from a cut.
    for (size_t i = 1; i < moves.size(); ++i)
        if (moves[i].kind == 2 && moves[i - 1].kind == 0)
            ++rapidsBeforePlunges;
    EXPECT_EQ(rapidsBeforePlunges, 5u);
    for (const CutRun& run : runs) {
        EXPECT_NEAR(run.moves.front().x, -5.0, 1e-9);
        // Asks only that the row gets near the far edge at 5, since the last sample may fall short
        // of it.
        EXPECT_GT(run.moves.back().x, 4.8);
        EXPECT_DOUBLE_EQ(run.moves.front().z, 2.0);  // ball centre on the flat
    }
}

// Rows one and three cross solid plate and the middle row meets the hole, so the runs number 1 + 2
// + 1 = 4. Zigzag turns the middle row round: runs[1] is its +X half and runs[2] its -X half.
TEST(Toolpath, FinishingRowAcrossAHoleBreaksIntoTwoRunsWithARetract)
{
    // A plate with a square hole: four flats around the middle.
    Mesh mesh;
    addFlat(mesh, -10, -10, 10, -3, 2);
    addFlat(mesh, -10, 3, 10, 10, 2);
    addFlat(mesh, -10, -3, -3, 3, 2);
    addFlat(mesh, 3, -3, 10, 3, 2);
    mesh.updateBounds();
    Stock stock = block(20, 20, 5);
    Params3D params;
    params.stepover = 10;  // rows at y = -10, 0, 10
    const std::vector<Move3D> moves = build3DToolpath(mesh, stock, ball(2), params);
    const std::vector<CutRun> runs = runsOf(moves);
    ASSERT_EQ(runs.size(), 4u);  // the middle row in two
    EXPECT_NEAR(runs[1].moves.front().x, 10.0, 1e-9);  // the reversed row starts at +X
    EXPECT_NEAR(runs[2].moves.back().x, -10.0, 0.15);
    // The height of the ball's centre during rapids: stock top, safe height and the 1 mm radius.
    const double clearZ = stock.topZ + params.safeZ + 1.0;
    // After the first half of the middle row: a straight retract, then a rapid
    // over to the other side of the hole.
    size_t plunges = 0;
    for (size_t i = 0; i < moves.size(); ++i) {
        // The count goes up only on plunges, as && stops at the first false operand. The third
        // plunge opens the far half of the middle row, so the moves before it are, going
        // backwards, the rapid across, the straight retract and the last cut of the near half.
        if (moves[i].kind == 2 && ++plunges == 3) {
            const Move3D& retract = moves[i - 2];
            const Move3D& lastCut = moves[i - 3];
            EXPECT_EQ(retract.kind, 0);
            EXPECT_DOUBLE_EQ(retract.z, clearZ);
            EXPECT_DOUBLE_EQ(retract.x, lastCut.x);
            // The cut ends at the hole's edge at 3, although a ball of radius 1 would go on
            // touching the rim until its centre reached 2. What breaks the row is the centre
            // leaving the plate, not the loss of contact.
            EXPECT_GE(lastCut.x, 3.0 - 1e-9);
            EXPECT_LE(moves[i].x, -3.0 + 1e-9);
        }
    }
    EXPECT_EQ(plunges, 4u);
}

// Levels are heights of the ball's centre. They start one step-down below the model's top at 20
// and end at the floor, the model's bottom plus the radius: 0 + 3. A step-down of 7 gives 13 and
// 6; the next would be -1, so the last level is set to 3.
TEST(Toolpath, RoughingLevelsRunFromTheTopDownToTheFloor)
{
    const Mesh mesh = box(-2, -2, 0, 2, 2, 20);
    struct Case {
        const char* name;
        double stepDown;
        std::vector<double> levels;
    };
    std::vector<double> everyMillimetre;
    // Counting in doubles is exact here, as the values are whole numbers; the levels are later
    // compared without a tolerance.
    for (double z = 19; z >= 3; --z)
        everyMillimetre.push_back(z);
    const Case cases[] = {
        {"a step-down of 1 gives 17 levels", 1.0, everyMillimetre},
        {"a step-down of 7 ends exactly at the floor", 7.0, {13, 6, 3}},
    };
    for (const Case& c : cases) {
        Stock stock = block(30, 30, 30);
        Params3D params;
        params.strategy = 1;
        params.stepDown = c.stepDown;
        const std::vector<Move3D> moves = build3DToolpath(mesh, stock, ball(6), params);
        std::vector<double> levels;
        // Several plunges in a row at one height count as one level. A return to an earlier height
        // would add an entry and fail the comparison, so the order of the levels is checked too.
        for (const Move3D& m : moves)
            if (m.kind == 2 && (levels.empty() || levels.back() != m.z))
                levels.push_back(m.z);
        EXPECT_EQ(levels, c.levels) << c.name;
    }
}

TEST(Toolpath, RoughingStandsOnTheWallsItTouchesAndTheCheckPasses)
{
    struct Case {
        const char* name;
        Mesh mesh;
    };
    const Case cases[] = {
        {"a tall block", box(-5, -5, 0, 5, 5, 12)},
        {"the walled tray", dataModel("walled_tray.stl")},
    };
    for (const Case& c : cases) {
        // Automatic sizes leave 4 mm of stock round the model, enough for the 3 mm radius of the
        // ball to go down beside the outer walls.
        Stock stock = block(0, 0, 0);
        const MillTool tool = ball(6);
        Params3D params;
        params.strategy = 1;
        params.stepDown = 2;
        const std::vector<Move3D> moves = build3DToolpath(c.mesh, stock, tool, params);
        ASSERT_FALSE(moves.empty()) << c.name;
        const VerifyReport report = verify3DToolpath(c.mesh, stock, tool, params, moves, 0.02);
        EXPECT_TRUE(report.ok) << c.name << ": " << report.message << " gouge " << report.maxGouge;
        // The ball went down beside the walls, not only above the model.
        double lowest = 1e9;
        for (const Move3D& m : moves)
            if (m.kind == 1)
                lowest = std::min(lowest, m.z);
        EXPECT_NEAR(lowest, c.mesh.min.z + 3.0, 1e-9) << c.name;
    }
}

// The combined strategy has to equal the two single ones joined end to end, move for move. Each
// build gets a fresh stock of automatic size, so that nothing one build writes reaches the next.
TEST(Toolpath, RoughThenFinishIsTheRoughingFollowedByTheFinishing)
{
    const Mesh mesh = dataModel("dome.stl");
    const MillTool tool = ball(4);
    Params3D params;
    params.stepover = 1.5;
    params.stepDown = 4;
    Stock stock = block(0, 0, 0);
    params.strategy = 2;
    const std::vector<Move3D> both = build3DToolpath(mesh, stock, tool, params);
    Stock s1 = block(0, 0, 0), s0 = block(0, 0, 0);
    params.strategy = 1;
    const std::vector<Move3D> rough = build3DToolpath(mesh, s1, tool, params);
    params.strategy = 0;
    const std::vector<Move3D> finish = build3DToolpath(mesh, s0, tool, params);
    ASSERT_FALSE(rough.empty());
    ASSERT_FALSE(finish.empty());
    // Must stop the test on failure: the comparisons below read both lists using these sizes.
    ASSERT_EQ(both.size(), rough.size() + finish.size());
    EXPECT_TRUE(sameMoves(both.data(), rough.data(), rough.size()));
    EXPECT_TRUE(sameMoves(both.data() + rough.size(), finish.data(), finish.size()));
    // Finishing opens with its own rapid at the clear height, here with a radius of 2, and does
    // not rely on where roughing stopped.
    const Move3D& firstFinish = both[rough.size()];
    EXPECT_EQ(firstFinish.kind, 0);
    EXPECT_DOUBLE_EQ(firstFinish.z, stock.topZ + params.safeZ + 2.0);
}

// With rows 0.1 apart, the row at y = 0 comes after 50 additions, so its y and its end points can
// miss the circle by a rounding error. A bare comparison with the radius could then drop the two
// end samples.
TEST(Toolpath, SampleOnTheStockOutlineIsInside)
{
    // A disc of radius 5 with rows 0.1 apart: the row through the centre
    // starts and ends on the circle.
    const Mesh mesh = flatSquare(10, 0);
    Stock stock;
    stock.diameter = 10;
    stock.cylinderThickness = 5;
    Params3D params;
    params.stepover = 0.1;
    params.modelOnly = false;
    const std::vector<Move3D> moves = build3DToolpath(mesh, stock, ball(2), params);
    bool westEnd = false, eastEnd = false;
    for (const Move3D& m : moves) {
        // The row through the centre is number 50 counting from 0, and even rows run towards +X.
        // Its west end is therefore the plunge and its east end a cut.
        westEnd = westEnd || (m.kind == 2 && std::fabs(m.y) < 1e-9 && std::fabs(m.x + 5.0) < 1e-9);
        eastEnd = eastEnd || (m.kind == 1 && std::fabs(m.y) < 1e-9 && std::fabs(m.x - 5.0) < 1e-9);
    }
    EXPECT_TRUE(westEnd);
    EXPECT_TRUE(eastEnd);
}

TEST(Toolpath, ModelOutsideTheStockOrNoModelGivesNoMoves)
{
    Params3D params;
    Stock stock = block(10, 10, 5);
    Mesh far;
    addFlat(far, 100, 100, 110, 110, 1);
    far.updateBounds();
    // Calls the finishing pass directly with its own grid. The model starts 100 mm from the origin
    // while the block reaches only 5 mm, so no row meets it.
    EXPECT_TRUE(parallelFinish(TriangleGrid(far, 1.0), stock, ball(2), params).empty());
    Stock untouched = block(0, 0, 0);
    EXPECT_TRUE(build3DToolpath(Mesh{}, untouched, ball(2), params).empty());
    // An empty mesh is turned away before the stock is sized: the width still holds the 0 it came
    // with.
    EXPECT_DOUBLE_EQ(untouched.width, 0.0);
}

// Threads may change the speed but not a single bit of the result, so rows must be joined in their
// own order, not in the order they finish. The 30 degree raster gives coordinates that are not
// round numbers, where a different order of arithmetic would show.
TEST(Toolpath, RowsSampledOnFourThreadsEqualOneThread)
{
    const Mesh mesh = dataModel("walled_tray.stl");
    const MillTool tool = ball(3);
    for (int strategy : {0, 1, 2}) {
        Params3D params;
        params.strategy = strategy;
        params.stepover = 0.7;
        params.rasterAngle = 30;
        Stock a = block(0, 0, 0), b = block(0, 0, 0);
        MillRun one, four;
        one.threads = 1;
        four.threads = 4;
        const std::vector<Move3D> single = build3DToolpath(mesh, a, tool, params, one);
        const std::vector<Move3D> several = build3DToolpath(mesh, b, tool, params, four);
        ASSERT_FALSE(single.empty());
        ASSERT_EQ(single.size(), several.size()) << strategy;
        EXPECT_TRUE(sameMoves(single.data(), several.data(), single.size())) << strategy;
        // Both checks get the same path and stock, so a difference can come only from the number
        // of threads used in checking.
        const VerifyReport r1 = verify3DToolpath(mesh, a, tool, params, single, 0.02, one);
        const VerifyReport r4 = verify3DToolpath(mesh, a, tool, params, single, 0.02, four);
        EXPECT_EQ(r1.maxGouge, r4.maxGouge);
        EXPECT_EQ(r1.maxAirGap, r4.maxAirGap);
        EXPECT_EQ(r1.ok, r4.ok);
    }
}

TEST(Toolpath, FinishingNeverCutsIntoRealModels)
{
    const Mesh tray = dataModel("walled_tray.stl");
    const Mesh steep = dataModel("steep_tray.stl");
    const Mesh dome = dataModel("dome.stl");
    const Mesh relief = waveRelief(70, 30.0);
    struct Case {
        const char* name;
        // Refers to one of the meshes above, which therefore have to outlive the table.
        const Mesh& mesh;
        double ball, stepover;
        // For example, the 6 mm ball has 8 % of 3 = 0.24, so 0.15 holds; the 2 mm ball has 0.08
        // and the 1 mm ball 0.04.
        double step;  // along a row: the stepover, held to 0.15 and 8 % of the radius, never below 0.02 unless it is
        double stockToLeave, angle;
        bool modelOnly, zigzag;
    };
    const Case cases[] = {
        {"the walled tray under a 4 mm ball", tray, 4, 0.5, 0.15, 0, 0, true, true},
        {"the walled tray at 30 degrees leaving 0.3", tray, 4, 0.5, 0.15, 0.3, 30, true, true},
        {"the walled tray under a 6 mm ball along Y, round its outside", tray, 6, 1.3, 0.15, 0, 90, false, true},
        {"the steep tray under a 6 mm ball", steep, 6, 0.5, 0.15, 0, 0, true, true},
        {"the steep tray at 45 degrees under a 2 mm ball leaving 0.3", steep, 2, 0.7, 0.08, 0.3, 45, true, false},
        {"the steep tray along Y, round its outside", steep, 4, 1.0, 0.15, 0, 90, false, true},
        {"the dome under a 1 mm ball", dome, 1, 0.5, 0.04, 0, 0, true, true},
        {"the dome under a 1 mm ball at 30 degrees, round its plate", dome, 1, 0.5, 0.04, 0, 30, false, true},
        {"the dome's plate edge under a 6 mm ball", dome, 6, 1.3, 0.15, 0, 0, false, true},
        {"the relief's open edge under a 4 mm ball along Y", relief, 4, 0.5, 0.15, 0, 90, false, true},
        {"the relief's open edge at 30 degrees, one way", relief, 4, 1.3, 0.15, 0, 30, false, false},
        {"the relief's open edge leaving 0.3", relief, 6, 1.3, 0.15, 0.3, 0, false, true},
    };
    for (const Case& c : cases) {
        const MillTool tool = ball(c.ball);
        Params3D params;
        params.stepover = c.stepover;
        params.stockToLeave = c.stockToLeave;
        params.rasterAngle = c.angle;
        params.modelOnly = c.modelOnly;
        params.zigzag = c.zigzag;
        Stock stock = block(0, 0, 0), again = block(0, 0, 0);
        MillRun one, four;
        one.threads = 1;
        four.threads = 4;
        const std::vector<Move3D> moves = build3DToolpath(c.mesh, stock, tool, params, one);
        const std::vector<Move3D> onFour = build3DToolpath(c.mesh, again, tool, params, four);
        ASSERT_FALSE(moves.empty()) << c.name;
        ASSERT_EQ(moves.size(), onFour.size()) << c.name;
        EXPECT_TRUE(sameMoves(moves.data(), onFour.data(), moves.size())) << c.name << ": four threads differ";
        // The path keeps within a few microns of the model; the check allows 0.02.
        const plain::MoveGouge gouge = plain::pathGouge(c.mesh, moves, c.ball / 2.0);
        EXPECT_LE(gouge.depth, 0.005) << c.name << ": move " << gouge.move << " of " << moves.size();
        const VerifyReport report = verify3DToolpath(c.mesh, stock, tool, params, moves, 0.02);
        EXPECT_TRUE(report.ok) << c.name << ": " << report.message << " gouge " << report.maxGouge;
        const RunSamples samples = runSamples(moves, c.step);
        EXPECT_TRUE(samples.samplesKept) << c.name;
        // The estimate counts a point per sample; the walls a row crosses add
        // far less than the half the build allows a row.
        EXPECT_LE(double(moves.size()), 1.2 * estimateRasterWork(c.mesh, block(0, 0, 0), tool, params).points)
            << c.name;
    }
}

// Where straight moves between samples already follow the surface closely enough, nothing may be
// added. This is the counterpart of the walled models, and keeps the added points from creeping
// into ordinary rows.
TEST(Toolpath, FlatAndGentlyCurvedRowsKeepTheirSamplesAlone)
{
    struct Case {
        const char* name;
        Mesh mesh;
        double ball;
        double angle;
        double step;  // at the stepover of 0.5
    };
    const Case cases[] = {
        {"a flat square", flatSquare(10, 2), 6, 0, 0.15},
        {"a flat square across the raster", flatSquare(10, 2), 2, 30, 0.08},
        {"the relief's bumps and hollows under a 6 mm ball", waveRelief(70, 30.0), 6, 0, 0.15},
        {"the relief under a 1 mm ball at 30 degrees", waveRelief(70, 30.0), 1, 30, 0.04},
    };
    for (const Case& c : cases) {
        Params3D params;
        params.rasterAngle = c.angle;
        Stock stock = block(0, 0, 0);
        const std::vector<Move3D> moves = build3DToolpath(c.mesh, stock, ball(c.ball), params);
        ASSERT_FALSE(moves.empty()) << c.name;
        const RunSamples samples = runSamples(moves, c.step);
        EXPECT_TRUE(samples.samplesKept) << c.name;
        EXPECT_EQ(samples.added, 0u) << c.name;
    }
}

TEST(Toolpath, FinishingSamplesFollowTheStepoverAndTheBall)
{
    // Over a flat square every sample is a move: successive cuts of a row lie
    // one step apart.
    struct Case {
        const char* name;
        double ball, stepover, step;
    };
    const Case cases[] = {
        {"a 6 mm ball samples every 0.15 mm", 6, 0.5, 0.15},
        {"a 2 mm ball samples at 8 % of its radius", 2, 0.5, 0.08},
        {"a stepover finer than 0.15 mm is the step", 6, 0.1, 0.1},
        {"a 0.2 mm ball samples no finer than 0.02 mm", 0.2, 0.5, 0.02},
        {"a stepover finer than 0.02 mm is the step under a small ball", 0.2, 0.01, 0.01},
    };
    for (const Case& c : cases) {
        const Mesh mesh = flatSquare(1, 1);
        Stock stock = block(2, 2, 3);
        Params3D params;
        params.stepover = c.stepover;
        const std::vector<Move3D> moves = build3DToolpath(mesh, stock, ball(c.ball), params);
        size_t cuts = 0;
        for (size_t i = 1; i < moves.size(); ++i)
            if (moves[i].kind == 1) {
                // The move before a cut is the plunge or another cut of the same row, so the first
                // gap is measured from the plunge.
                ASSERT_NEAR(std::hypot(moves[i].x - moves[i - 1].x, moves[i].y - moves[i - 1].y), c.step, 1e-9)
                    << c.name << " at move " << i;
                ++cuts;
            }
        // Keeps the test from passing on a path with few or no cuts: at least about one 2 mm row's
        // worth has to have been measured.
        EXPECT_GT(cuts, size_t(1.9 / c.step)) << c.name;
    }
}

TEST(Toolpath, WorkEstimateIsTheWorkTheJobDoes)
{
    // Samples every 0.15 mm on rows 0.2 or 0.5 mm apart, ends included.
    const Mesh tray = dataModel("walled_tray.stl");
    struct Case {
        const char* name;
        const Mesh& mesh;
        Stock stock;
        double ball, stepover, angle;
        double points;
        double fewestMoves, mostMoves;
    };
    const Mesh square = flatSquare(10, 2);
    // 20 / 0.5 + 1 = 41 rows, each with 133 whole steps of 0.15 in 20 mm and the sample at the
    // start: 134.
    const double fills = 41 * 134;  // a 20 mm block at stepover 0.5
    // Rows along Y step across the 40 mm side, 40 / 0.5 + 1 = 81, and hold 30 / 0.15 + 1 = 201
    // samples each.
    const double walls = 81 * 201;  // the tray's 40 x 30 mm footprint, rows along Y at stepover 0.5
    // Equal bounds in the second case pin the count exactly: 5494 samples and 2 further moves for
    // each of 41 rows make 5576. The first case has a lower bound of just 1, because the estimate
    // counts the whole 350 mm block while the tray covers 40 x 30 mm of it.
    const Case cases[] = {
        {"a 350 x 350 block at stepover 0.2 under a 6 mm ball", tray, block(350, 350, 20), 6, 0.2, 0, 1751.0 * 2334.0,
         1, 1751.0 * 2334.0},
        {"a flat model filling its stock: a move per sample, a rapid and a plunge per row", square, block(20, 20, 5), 6,
         0.5, 0, fills, fills + 2 * 41, fills + 2 * 41},
        {"walls the ball follows all over its stock add far less than the half a row may gain", tray, block(40, 30, 20),
         4, 0.5, 90, walls, walls, walls * 1.2},
    };
    for (const Case& c : cases) {
        Params3D params;
        params.stepover = c.stepover;
        params.rasterAngle = c.angle;
        const RasterWork work = estimateRasterWork(c.mesh, c.stock, ball(c.ball), params);
        EXPECT_DOUBLE_EQ(work.points, c.points) << c.name;
        Stock stock = c.stock;
        const std::vector<Move3D> moves = build3DToolpath(c.mesh, stock, ball(c.ball), params);
        EXPECT_GE(double(moves.size()), c.fewestMoves) << c.name;
        EXPECT_LE(double(moves.size()), c.mostMoves) << c.name;
    }
}

// Fins 0.1 wide and 1.2 apart leave gaps of 1.1 mm. The automatic stock is 30 + 8 = 38 mm wide, so
// a row has about 38 / 0.04 + 1 = 951 samples and may gain about 475 points.
TEST(Toolpath, ARowGainsNoMorePointsThanHalfItsSamples)
{
    // Thin upright fins with just room for a 1 mm ball between them: every
    // row climbs onto a rim and falls off one every 0.6 mm, as densely as a
    // ball can follow walls.
    Mesh comb;
    addFlat(comb, -15, -5, 15, 5, 0);
    for (double x = -14; x <= 14; x += 1.2)
        addBox(comb, x, -5, 0, x + 0.1, 5, 4);
    comb.updateBounds();
    Params3D params;
    params.stepover = 2.5;
    params.modelOnly = false;
    const MillTool tool = ball(1);
    Stock stock = block(0, 0, 0);
    const std::vector<Move3D> moves = build3DToolpath(comb, stock, tool, params);
    const RasterWork work = estimateRasterWork(comb, block(0, 0, 0), tool, params);
    const RunSamples samples = runSamples(moves, 0.04);  // 8 % of the ball's radius
    EXPECT_TRUE(samples.samplesKept);
    // Shows that the fins really do call for many added points; otherwise the limit below would be
    // met without being tested.
    EXPECT_GT(samples.mostInARun, 100u);
    EXPECT_LE(double(samples.mostInARun), work.samples / double(work.rows) / 2.0);
    EXPECT_LE(double(moves.size()), work.points);
    const VerifyReport report = verify3DToolpath(comb, stock, tool, params, moves, 0.02);
    EXPECT_TRUE(report.ok) << report.message << " gouge " << report.maxGouge;
}

TEST(Toolpath, ACancelledRunGivesNoMovesAndProgressCountsRows)
{
    const Mesh mesh = dataModel("dome.stl");
    Stock stock = block(0, 0, 0);
    Params3D params;
    std::atomic<int64_t> rows{0};
    std::atomic<bool> cancel{false};
    MillRun run;
    // The run holds only pointers, so the counter and the flag must live until the last build that
    // uses them has returned.
    run.rowsDone = &rows;
    run.cancel = &cancel;
    ASSERT_FALSE(build3DToolpath(mesh, stock, ball(4), params, run).empty());
    // Progress ends at exactly the estimated number of rows, so the estimate can serve as the
    // total of a progress display.
    EXPECT_EQ(rows.load(), estimateRasterWork(mesh, block(0, 0, 0), ball(4), params).rows);
    // The flag is already set when the second build starts, and the result has to be an empty list
    // rather than part of a path.
    cancel = true;
    Stock again = block(0, 0, 0);
    EXPECT_TRUE(build3DToolpath(mesh, again, ball(4), params, run).empty());
}

TEST(Toolpath, WorkEstimateCountsRowsAndSamples)
{
    const Mesh mesh = flatSquare(50, 0);
    Params3D params;  // stepover 0.5, 0.15 mm samples over a 100 mm block
    const RasterWork work = estimateRasterWork(mesh, block(100, 100, 5), ball(6), params);
    EXPECT_EQ(work.rows, 201);
    // 100 / 0.15 = 666.7, so a row has 667 samples with both counted ends; the tolerance allows
    // one sample more or less in each of the 201 rows.
    EXPECT_NEAR(work.samples, 201.0 * 667.0, 201.0);
    // A point per sample: what finishing adds where its moves cross walls is
    // capped per row by the build, not counted.
    EXPECT_DOUBLE_EQ(work.points, work.samples);
    params.stepover = 0.001;
    // About a million rows of a million samples make 1e12, far beyond a 32-bit integer: the count
    // must not wrap round.
    EXPECT_GT(estimateRasterWork(mesh, block(1000, 1000, 5), ball(6), params).samples, 1e11);
    // Roughing walks its samples once per level: 17 levels, 19 down to 3.
    const Mesh tall = box(-2, -2, 0, 2, 2, 20);
    params.strategy = 1;
    params.stepDown = 1;
    const RasterWork rough = estimateRasterWork(tall, block(30, 30, 30), ball(6), params);
    EXPECT_DOUBLE_EQ(rough.points, rough.samples * 17);
    Stock stock = block(30, 30, 30);
    EXPECT_LE(double(build3DToolpath(tall, stock, ball(6), params).size()), rough.points);
}

}  // namespace
