/*
 * Checks a toolpath preview in three stages: the pure functions that size the grid and turn moves
 * into coloured line vertices, the view's bookkeeping of bounds, camera and visibility, and
 * finally the drawn frame. Moves and meshes both feed the preview bounds; new content reframes the
 * camera, while hiding or clearing leaves it alone. The bookkeeping tests work on a view that is
 * not shown, and the frame test needs a visible window with OpenGL.
 */
#include "views/path3d_view.h"

#include "tests/gui_test_util.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using quenmo::Move3D;

namespace {

// Narrows the kind to a byte. In the tests below 0 is a rapid, 1 a cut and 2 a plunge; the kind
// describes the segment that ends at this point.
Move3D move(double x, double y, double z, int kind) { return Move3D{x, y, z, std::uint8_t(kind)}; }

}  // namespace

TEST(Path3DView, GridFollowsTheSceneByOneTwoFiveSteps)
{
    // Bounds that have not met any point start with min at the largest value and max at the
    // lowest. Arithmetic on these would overflow, so the empty scene needs its own answer.
    constexpr double big = std::numeric_limits<double>::max();
    struct Case {
        const char* name;
        std::array<double, 3> min, max;
        double extent, step;
        int lines;
        double axis, cx, cy;
    } cases[] = {
        {"an empty scene shows a 100 mm grid", {big, big, big}, {-big, -big, -big}, 100, 20, 5, 40, 0, 0},
        {"a 300 x 200 path", {0, 0, -5}, {300, 200, 0}, 420, 50, 9, 100, 150, 100},
        {"a small path keeps a 50 mm minimum", {-2, -3, 0}, {4, 5, 1}, 70, 10, 7, 20, 1, 1},
        {"a 1 m path", {-500, -100, 0}, {500, 100, 0}, 1400, 200, 7, 400, 0, 0},
        {"a 40 mm path steps by 10 at the 1.5 boundary", {0, 0, 0}, {64.2857142857, 0, 0}, 90, 10, 9, 20,
         32.14285714285, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PreviewGrid g = previewGrid(c.min, c.max);
        EXPECT_NEAR(g.extent, c.extent, 1e-6);
        EXPECT_DOUBLE_EQ(g.step, c.step);
        EXPECT_EQ(g.lines, c.lines);
        EXPECT_NEAR(g.axisLength, c.axis, 1e-6);
        EXPECT_NEAR(g.cx, c.cx, 1e-6);
        EXPECT_NEAR(g.cy, c.cy, 1e-6);
    }
}

TEST(Path3DView, MovesBecomeColouredSegments)
{
    // Six moves make five segments, because the first one just gives the starting point. Two
    // segments are rapids and three are cuts, at two vertices each: 4 and 6. The first segment is
    // a 30-40-50 triangle, which keeps the distances whole.
    const std::vector<Move3D> moves = {move(0, 0, 10, 0), move(30, 40, 10, 0), move(30, 40, 0, 2),
                                       move(60, 40, 0, 1),  move(60, 40, 10, 7), move(0, 0, 10, 0)};
    QList<LineVertex> cuts, rapids;
    appendMoveLines(moves, 0, 10, cuts, rapids);
    // The rows below index into both lists, so wrong sizes have to stop the test here.
    ASSERT_EQ(rapids.size(), 4);
    ASSERT_EQ(cuts.size(), 6);
    struct Row {
        const char* name;
        LineVertex v;
        QColor colour;
        float dist;
    } rows[] = {
        {"first rapid starts at 0", rapids[0], QColor(60, 200, 220), 0},
        {"first rapid ends after its 50 mm", rapids[1], QColor(60, 200, 220), 50},
        {"the last rapid counts every move before it", rapids[2], QColor(60, 200, 220), 50 + 10 + 30 + 10},
        {"plunges are orange", cuts[0], QColor(255, 160, 40), 0},
        {"a cut at the lowest Z is hue 100", cuts[2], QColor::fromHsv(100, 200, 255), 0},
        {"an unknown kind is drawn as a cut; the highest Z is hue 60", cuts[5], QColor::fromHsv(60, 200, 255), 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(QColor(r.v.r, r.v.g, r.v.b).rgb(), r.colour.rgb());
        EXPECT_FLOAT_EQ(r.v.dist, r.dist);
    }

    QList<LineVertex> flatCuts, none;
    // Lowest and highest Z are both 3, so there is no height range to divide by; the hue must
    // still come out as that of the lowest cut.
    appendMoveLines({move(0, 0, 3, 1), move(10, 0, 3, 1), move(10, 10, 3, 1)}, 3, 3, flatCuts, none);
    for (const LineVertex& v : flatCuts)
        EXPECT_EQ(QColor(v.r, v.g, v.b).rgb(), QColor::fromHsv(100, 200, 255).rgb()) << "a flat path is all hue 100";
    EXPECT_TRUE(none.isEmpty());
}

TEST(Path3DView, BoundsFollowMovesAndMeshAndClearingKeepsTheCamera)
{
    Path3DView view;
    view.resize(800, 600);
    // Framed on the scene: a fit now changes nothing, and the scene is the preview's.
    auto framed = [&view] {
        // Calls the fit itself and looks for a change, so it leaves the view framed even when it
        // returns false. Exact comparison works because the same bounds and camera give the same
        // result.
        const double zoom = view.zoom;
        const std::array<double, 3> target = view.target;
        view.fitView();
        return view.zoom == zoom && view.target == target && view.sceneMin == view.previewMin() &&
               view.sceneMax == view.previewMax();
    };
    view.setPreviewToolpath({move(-10, 0, 0, 0), move(90, 40, -5, 1)});
    EXPECT_EQ(view.previewMin(), (std::array<double, 3>{-10, 0, -5}));
    EXPECT_EQ(view.previewMax(), (std::array<double, 3>{90, 40, 0}));
    EXPECT_TRUE(framed()) << "framed on the moves";

    quenmo::Mesh loose;  // corners only, no faces: nothing to draw, nothing to widen
    view.setPreviewMesh(loose);
    EXPECT_EQ(view.previewMax(), (std::array<double, 3>{90, 40, 0}));

    quenmo::Mesh block;
    // The triangle reaches x = 200 and z = 30 but stays at y = 0, so the expected maximum takes y
    // = 40 from the moves. This shows that both sources are joined, not replaced.
    block.triangles.push_back({{0, 0, 0}, {200, 0, 0}, {0, 0, 30}, {0, -1, 0}});
    view.setPreviewMesh(block);
    EXPECT_EQ(view.previewMax(), (std::array<double, 3>{200, 40, 30}));
    EXPECT_TRUE(framed()) << "framed on moves and mesh";

    quenmo::DisplayMesh built = quenmo::buildDisplayMesh(block, 30);
    // No triangle uses this extra corner, yet it raises the top to 90: the bounds follow the
    // positions of the display mesh. The normal is added with it to keep both lists equally long.
    built.positions.push_back({0, 0, 90});
    built.normals.push_back({0, 0, 1});
    view.setPreviewDisplayMesh(std::move(built));
    EXPECT_EQ(view.previewMax()[2], 90) << "a mesh built elsewhere widens the bounds the same way";
    EXPECT_TRUE(built.positions.empty()) << "taken over, not copied";

    // Hiding the moves or showing them again changes only the drawing: the
    // moves, the scene, the uploaded batches and the user's zoom stay.
    view.zoom = 5;
    for (bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown again" : "hidden");
        // Cleared by hand, because without a shown window no frame is drawn that could do it. If
        // the flag is set afterwards, the toggle has asked for an upload.
        view.sceneDirty = false;  // as after a frame
        view.setToolpathShown(shown);
        EXPECT_EQ(view.toolpathShown(), shown);
        EXPECT_EQ(view.previewToolpath().size(), 2u);
        EXPECT_EQ(view.previewMin(), (std::array<double, 3>{-10, 0, -5})) << "the moves still count in the scene";
        EXPECT_EQ(view.sceneMin, view.previewMin());
        EXPECT_EQ(view.zoom, 5) << "no refit";
        EXPECT_FALSE(view.sceneDirty) << "nothing to upload again";
    }
    view.setToolpathShown(false);
    view.setPreviewToolpath({move(-10, 0, 0, 0), move(90, 40, -5, 1)});
    EXPECT_TRUE(view.toolpathShown()) << "a new toolpath is drawn";
    // Hidden again, so that the last check of the test can see the clearing switch it back on.
    view.setToolpathShown(false);

    view.zoom = 7;
    view.clearPreview();
    EXPECT_TRUE(view.previewToolpath().empty());
    EXPECT_TRUE(view.previewMesh().indices.empty());
    // Min above max is the mark of an empty scene. Both pairs must carry it, or a later fit would
    // still frame the removed content.
    EXPECT_GT(view.previewMin()[0], view.previewMax()[0]);
    EXPECT_GT(view.sceneMin[0], view.sceneMax[0]);
    EXPECT_EQ(view.zoom, 7) << "clearing does not reframe";
    EXPECT_EQ(view.grid().step, 20);
    EXPECT_TRUE(view.toolpathShown()) << "the next toolpath is drawn";
}

TEST(Path3DView, FrameShowsHeightHuesTriadAndTexts)
{
    // The odd y values put the lines in the middle of a pixel row: at 2 px per mm, 150 + 2 * 0.25
    // = 150.5 and 150 - 2 * 19.75 = 110.5. Without the quarter millimetre the centre would fall
    // between two rows. The cuts span columns 80 to 320.
    const std::vector<Move3D> kPath = {move(-60, -0.25, 10, 0), move(-60, -0.25, 0, 2), move(60, -0.25, 0, 1),
                                       move(60, 19.75, 10, 1), move(-60, 19.75, 10, 1)};
    struct Case {
        const char* name;
        std::vector<Move3D> moves;
        bool shown, pointsText, hint;
    } cases[] = {
        {"an empty view shows the hint", {}, true, false, true},
        {"a single move shows neither text", {move(0, 0, 0, 1)}, true, false, false},
        {"a path shows its point count", kPath, true, true, false},
        {"a hidden path draws no moves and no count, and the empty scene its hint", kPath, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Path3DView view;
        view.resize(400, 300);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        std::vector<Move3D> moves = c.moves;
        view.setPreviewToolpath(std::move(moves));
        // Must follow the new toolpath, which turns drawing back on. The camera is set later
        // still, since the new toolpath also reframes the view.
        view.setToolpathShown(c.shown);
        // Straight down, 2 px per mm about the origin.
        view.pitch = 0;
        view.yaw = 0;
        view.updateRotation();
        view.perspective = false;
        view.zoom = 2;
        view.target = {0, 0, 0};
        const QImage frame = view.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        ASSERT_TRUE(view.hasGl());
        frame.save(QString("/tmp/tarnivox_path3d_%1%2.png").arg(c.moves.size()).arg(c.shown ? "" : "_hidden"));

        const QColor text(96, 100, 108);
        const int hintPixels = countColour(frame, QRect(60, 130, 280, 40), text, 12);
        const int countPixels = countColour(frame, QRect(300, 0, 100, 20), text, 12);
        // Comparing the truth values checks both directions: the text must be there when expected
        // and absent otherwise. The thresholds ignore a few stray pixels of a similar grey.
        EXPECT_EQ(hintPixels > 20, c.hint);
        EXPECT_EQ(countPixels > 10, c.pointsText);
        // The X label sits beyond the X arm's end.
        const PreviewGrid g = view.grid();
        const QPointF xEnd = view.projectToScreen(g.cx + g.axisLength, g.cy, 0);
        // Looks in a small box starting 3 px right of the arm's end. For the empty scene the arm
        // is 40 mm long, so it ends at column 200 + 2 * 40 = 280.
        EXPECT_GT(countColour(frame, QRect(xEnd.toPoint() + QPoint(3, -8), QSize(10, 14)), QColor(220, 90, 90), 40), 3);
        // Row 150 holds the low cut's centre (y = -0.25), row 110 the high one's.
        const QColor low(frame.pixel(200, 150));
        const QColor high(frame.pixel(200, 110));
        // The cuts are drawn with saturation 200, so the limit of 150 separates them from the grid
        // and the arms. The scanned columns 100 to 300 lie inside the span that a visible path
        // would cover.
        if (!c.shown) {
            // Nothing of the cuts' saturation along the two rows (the Y arm crossing row 110 is paler).
            for (int y : {150, 110})
                for (int x = 100; x <= 300; ++x)
                    EXPECT_LE(QColor(frame.pixel(x, y)).hsvSaturation(), 150) << "a cut drawn at " << x << ", " << y;
            continue;
        }
        if (!c.pointsText)
            continue;
        // Hue is compared with a small tolerance for rounding. The brightness checks below make
        // sure the pixel belongs to the line itself, since hue says little about a dark pixel.
        EXPECT_NEAR(low.hsvHue(), 100, 4) << "lowest cut";
        EXPECT_NEAR(high.hsvHue(), 60, 4) << "highest cut";
        EXPECT_GT(low.value(), 200);
        EXPECT_GT(high.value(), 200);
    }
}
