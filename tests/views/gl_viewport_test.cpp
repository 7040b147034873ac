/*
 * Checks an OpenGL view from the camera arithmetic up to the drawn pixels. A small view subclass
 * holds fixed line and mesh batches, uploads them through the renderer and counts uploads and
 * overlay calls, so that a test can tell a rebuild from a plain redraw. The camera tests set
 * public fields, fit or send input events, and compare the result with numbers worked out by hand;
 * they need no visible window. The frame tests show the view first, wait until it is exposed, then
 * read single pixels back. The fallback is tested by starting this same program again with a
 * changed environment.
 */
#include "views/gl/gl_viewport.h"

#include "tests/gui_test_util.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QProcess>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The point lies in the plane z = 0. The last argument is the distance travelled along the line up
// to this point; the dash pattern and the playback cursor are measured against it, so it must grow
// along a line at the true length.
LineVertex vertex(float x, float y, QColor c, float dist)
{
    return LineVertex{x, y, 0.0f, std::uint8_t(c.red()), std::uint8_t(c.green()), std::uint8_t(c.blue()),
                      std::uint8_t(c.alpha()), dist};
}

const QColor kRed(255, 0, 0), kGreen(0, 255, 0), kWhite(255, 255, 255);

// A view of fixed batches: a dashed line, a line with the playback cursor at
// a quarter of its length, the same line without cursor, and a lit square.
class SampleView : public GLViewport {
public:
    // With no pan and the target at the origin, zoom 2 in a 400 x 300 widget puts world (0, 0) at
    // pixel (200, 150) with 2 px per mm. screenOf repeats exactly this mapping, so changing the
    // camera here moves every probed pixel.
    SampleView()
    {
        pitch = 0;  // straight down: world x to the right, y up
        yaw = 0;
        perspective = false;
        zoom = 2;
        background = Qt::black;
        sceneMin = {-100, -100, -10};
        sceneMax = {100, 100, 10};
        // The rotation is kept apart from yaw and pitch. Whoever writes those two fields directly
        // has to refresh it, as the tests below do when they turn the camera by hand.
        updateRotation();
        dashed.dashPeriod = 8;
        dashed.dashDuty = 0.55f;
        dashed.width = 3;
        // The cursor is in the same unit as the vertex distance: the line runs from 0 to 100, so
        // 25 lies at world x = -50 + 25 = -25, which is pixel column 150.
        played.cursor = 25;
        played.doneColour = kGreen;
        played.width = 5;
        unplayed.width = 5;
        face.colour = QColor(200, 100, 50);
    }
    LineBatch dashed, played, unplayed;
    MeshBatch face;
    // Stays at 1 however often the view repaints in one context; a second count means the scene
    // was built again.
    int uploads = 0;
    int overlays = 0;

protected:
    void uploadScene() override
    {
        ++uploads;
        // The distances 0 and 160 match the length from x = -80 to 80. At 2 px per mm that is 320
        // px, or 40 dash periods of 8 px.
        renderer.uploadLines(dashed, {vertex(-80, 40, kWhite, 0), vertex(80, 40, kWhite, 160)});
        renderer.uploadLines(played, {vertex(-50, 0, kRed, 0), vertex(50, 0, kRed, 100)});
        renderer.uploadLines(unplayed, {vertex(-50, -20, kRed, 0), vertex(50, -20, kRed, 100)});
        quenmo::DisplayMesh square;
        square.positions = {{50, -60, 0}, {90, -60, 0}, {90, -20, 0}, {50, -20, 0}};
        // One normal per corner, all towards the viewer of the top view, so the square is lit
        // head-on and has one even colour. The two triangles share the diagonal from corner 0 to
        // corner 2.
        square.normals.assign(4, quenmo::Vec3{0, 0, 1});
        square.indices = {0, 1, 2, 0, 2, 3};
        renderer.uploadMesh(face, square);
    }
    void drawScene(const QMatrix4x4& mvp, const QVector3D& axis) override
    {
        // Zoom and pixel ratio go along with each draw: the dash period is counted in pixels while
        // the vertex distances are in millimetres, so the pattern cannot be settled at upload
        // time.
        const float ratio = float(devicePixelRatioF());
        renderer.drawLines(dashed, mvp, float(zoom), ratio);
        renderer.drawLines(played, mvp, float(zoom), ratio);
        renderer.drawLines(unplayed, mvp, float(zoom), ratio);
        renderer.drawMesh(face, mvp, axis);
    }
    void drawOverlay(QPainter&) override { ++overlays; }
};

// Screen pixel of a world point in SampleView's 400 x 300 top view.
QPoint screenOf(double x, double y) { return QPoint(int(200 + 2 * x), int(150 - 2 * y)); }

// Compares channel by channel and ignores alpha. The default tolerance leaves room for rounding in
// shading and in the framebuffer, yet is far too small to mix up the colours used here.
bool near(QColor c, int r, int g, int b, int tolerance = 6)
{
    return std::abs(c.red() - r) <= tolerance && std::abs(c.green() - g) <= tolerance && std::abs(c.blue() - b) <= tolerance;
}

}  // namespace

// Neither a window nor a context exists here. The names and counts still being zero afterwards
// show that the uploads left the batches alone instead of filling them halfway.
TEST(SceneRendererGL, CallsBeforeInitialisationDoNothing)
{
    SceneRendererGL renderer;
    LineBatch lines;
    MeshBatch mesh;
    renderer.uploadLines(lines, {vertex(0, 0, kRed, 0), vertex(1, 0, kRed, 1)});
    renderer.uploadMesh(mesh, quenmo::DisplayMesh{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, {0, 1, 2}});
    renderer.drawLines(lines, QMatrix4x4(), 1, 1);
    renderer.releaseGl();
    EXPECT_FALSE(renderer.isInitialised());
    EXPECT_EQ(lines.vao, 0u);
    EXPECT_EQ(lines.count, 0);
    EXPECT_EQ(mesh.vao, 0u);
    EXPECT_EQ(mesh.indexCount, 0);
}

// The view has two ways to place a world point on screen: the matrix used for drawing and
// projectToScreen, used for things such as labels and pointer checks. If they drifted apart,
// labels would no longer sit on the geometry.
TEST(GLViewport, ViewProjectionAgreesWithProjectToScreen)
{
    struct Case {
        const char* name;
        bool perspective;
        double yaw, pitch, zoom;
        QPointF pan;
    } cases[] = {
        {"orthographic top view", false, 0, 0, 2, {0, 0}},
        {"orthographic turned and panned", false, -35, 55, 3.5, {40, -25}},
        {"perspective at the start camera", true, -35, 20, 3, {0, 0}},
        {"perspective steep, zoomed and panned", true, 120, 80, 7, {-60, 30}},
    };
    // Apart from the origin the points lie off the axes and at different heights, so a swapped
    // axis, a wrong sign or a missing perspective divide shows up.
    const double points[][3] = {{0, 0, 0}, {40, -10, 5}, {-30, 25, -12}, {12, 7, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampleView view;
        view.resize(800, 600);
        view.perspective = c.perspective;
        view.yaw = c.yaw;
        view.pitch = c.pitch;
        view.zoom = c.zoom;
        view.pan = c.pan;
        // A target away from the origin makes the translation part of the matrix count as well.
        view.target = {5, -3, 2};
        view.distance = 400;
        view.updateRotation();
        const QMatrix4x4 mvp = view.viewProjection();
        for (const auto& p : points) {
            const QVector4D clip = mvp * QVector4D(float(p[0]), float(p[1]), float(p[2]), 1.0f);
            // Dividing by w gives -1 to 1 across the view, which is then stretched over the 800
            // px: 0.5 becomes (0.5 + 1) / 2 * 800 = 600. The vertical line below flips the sign,
            // because clip y points up and pixel y points down.
            const double sx = (clip.x() / clip.w() + 1) / 2 * 800;
            const double sy = (1 - clip.y() / clip.w()) / 2 * 600;
            const QPointF expected = view.projectToScreen(p[0], p[1], p[2]);
            EXPECT_NEAR(sx, expected.x(), 0.02);
            EXPECT_NEAR(sy, expected.y(), 0.02);
        }
        // A millimetre at the target spans `zoom` pixels in both projections.
        const QPointF at = view.projectToScreen(5, -3, 2);
        // The transpose of a rotation is its inverse, so this turns the screen's right direction
        // back into world axes. A step along it stays at the target's depth, and perspective does
        // not alter its length.
        const QVector3D right = view.rotation.transposed().map(QVector3D(1, 0, 0));
        const QPointF step = view.projectToScreen(5 + right.x(), -3 + right.y(), 2 + right.z());
        EXPECT_NEAR(step.x() - at.x(), c.zoom, 1e-3);
    }
    SampleView empty;
    // A widget cannot be resized below its minimum size, so the minimum is lifted first. With no
    // width or height there is no aspect ratio to divide by.
    empty.setMinimumSize(0, 0);
    empty.resize(0, 0);
    EXPECT_TRUE(empty.viewProjection().isIdentity()) << "a zero-size widget gets the identity";
}

// The expected distance is three times the longest side plus 50: 3 * 200 + 50 = 650 for the box
// and 3 * 1 + 50 = 53 for the point. Bounds with min above max stand for an empty scene and get
// fixed values instead.
TEST(GLViewport, FitViewFramesTheSceneBounds)
{
    struct Case {
        const char* name;
        std::array<double, 3> min, max;
        std::array<double, 3> target;
        double zoom, distance;
    } cases[] = {
        {"empty bounds frame the origin", {1, 1, 1}, {-1, -1, -1}, {0, 0, 0}, 3, 500},
        // Its zoom is what fits its corners (FitKeepsEveryCornerInView).
        {"a 200 x 100 x 50 box", {0, 0, 0}, {200, 100, 50}, {100, 50, 25}, NAN, 650},
        {"a point counts as 1 mm wide", {7, 8, 9}, {7, 8, 9}, {7, 8, 9}, 480, 53},
        {"a huge scene stops at the lowest zoom", {0, 0, 0}, {1e9, 0, 0}, {5e8, 0, 0}, 0.01, 3e9 + 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampleView view;
        view.resize(800, 600);
        view.yaw = 12;
        view.pitch = 34;
        // Starts away from zero, so that the fit has to reset it. Yaw and pitch are set for the
        // opposite reason: the fit must leave them as they are.
        view.pan = QPointF(30, 40);
        view.sceneMin = c.min;
        view.sceneMax = c.max;
        view.fitView();
        EXPECT_EQ(view.pan, QPointF(0, 0));
        for (int i = 0; i < 3; ++i)
            EXPECT_DOUBLE_EQ(view.target[i], c.target[i]);
        // NAN marks the row without a fixed zoom. It compares unequal to everything, itself
        // included, so it has to be filtered out before the comparison.
        if (!std::isnan(c.zoom)) {
            EXPECT_NEAR(view.zoom, c.zoom, 1e-12);
        }
        EXPECT_DOUBLE_EQ(view.distance, c.distance);
        EXPECT_EQ(view.yaw, 12);
        EXPECT_EQ(view.pitch, 34);
    }
}

// A reach of 1 is the edge of the view. The boxes range from flat to tall and long, and each meets
// a wide, a tall and a square view, so that width limits some fits and height others.
TEST(GLViewport, FitKeepsEveryCornerInViewAtAnyAspect)
{
    struct Case {
        const char* name;
        std::array<double, 3> min, max;
        double yaw, pitch;
    } cases[] = {
        {"a 20 mm cube from the toolpath preview's camera", {-10, -10, 0}, {10, 10, 20}, -35, 55},
        {"a 20 mm cube from the start camera", {-10, -10, 0}, {10, 10, 20}, -35, 20},
        {"a flat relief seen from straight above", {-100, -75, 0}, {100, 75, 5}, 0, 0},
        {"a tall tower seen from the side", {-5, -5, 0}, {5, 5, 300}, 10, 90},
        {"a long bar, turned and tilted far", {0, -25, -25}, {600, 25, 25}, 120, 80},
        {"a box far from the origin", {1000, 2000, -40}, {1200, 2100, 10}, -35, 55},
    };
    struct Size {
        const char* name;
        int w, h;
    } sizes[] = {{"wide", 1200, 300}, {"tall", 300, 900}, {"square", 600, 600}, {"the Mill 3D view", 960, 740}};
    for (const Case& c : cases) {
        for (const Size& size : sizes) {
            for (bool perspective : {true, false}) {
                SCOPED_TRACE(std::string(c.name) + ", " + size.name +
                             (perspective ? ", perspective" : ", orthographic"));
                SampleView view;
                view.resize(size.w, size.h);
                view.yaw = c.yaw;
                view.pitch = c.pitch;
                view.perspective = perspective;
                view.updateRotation();
                view.sceneMin = c.min;
                view.sceneMax = c.max;
                view.fitView();
                // The corners through the matrix the frame is drawn with, in
                // both projections: P after a fit keeps the scene in view.
                for (bool shown : {perspective, !perspective}) {
                    view.perspective = shown;
                    const double reach = boxReach(view.viewProjection(), c.min, c.max);
                    EXPECT_LE(reach, 1.0) << (shown ? "perspective" : "orthographic") << " after the fit";
                    // Framed, not lost in the middle: the fullest corner
                    // reaches the fitted share of the view.
                    if (shown == perspective && perspective) {
                        // The exact share is expected just for the perspective view right after
                        // its own fit. Orthographic drawing has no growth of near corners, so the
                        // same zoom may fill less of the view; there a lower bound of 0.6 of the
                        // share is enough.
                        EXPECT_NEAR(reach, GLViewport::kFitShare, 1e-3);
                    } else {
                        EXPECT_GT(reach, 0.6 * GLViewport::kFitShare);
                    }
                }
            }
        }
    }
}

TEST(GLViewport, DragOrbitsPansAndClampsPitchOnlyWhenAsked)
{
    for (bool clamp : {true, false}) {
        SCOPED_TRACE(clamp ? "pitch clamped" : "pitch free");
        SampleView view;
        view.resize(400, 300);
        view.clampPitch = clamp;
        view.pitch = 20;
        QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(100, 10));
        // The 28 small moves make the clamp act in the middle of the drag. From 20 degrees the
        // limit of 89 is reached after 69 / 0.4 = 172.5 px, and the pitch must stay there for the
        // rest of the way down.
        for (int y = 20; y <= 290; y += 10)
            QTest::mouseMove(&view, QPoint(100, y));
        QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(100, 290));
        // 280 px down at 0.4 degrees per pixel: 20 + 112.
        EXPECT_DOUBLE_EQ(view.pitch, clamp ? 89.0 : 132.0);
    }
    SampleView view;
    view.resize(400, 300);
    // Panning follows the pointer one to one in pixels: 30 right and 20 up gives (30, -20), since
    // pixel y grows downwards.
    QTest::mousePress(&view, Qt::RightButton, {}, QPoint(100, 100));
    QTest::mouseMove(&view, QPoint(130, 80));
    QTest::mouseRelease(&view, Qt::RightButton, {}, QPoint(130, 80));
    EXPECT_EQ(view.pan, QPointF(30, -20));
    EXPECT_EQ(view.yaw, 0) << "panning does not orbit";
}

namespace {

// Fills in the angle delta and leaves the pixel delta empty, like a plain mouse wheel. sendEvent
// delivers at once, so the caller can read the new zoom and pan directly afterwards.
void wheel(QWidget& w, QPointF at, int delta)
{
    QWheelEvent event(at, w.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&w, &event);
}

}  // namespace

// Each unit of delta multiplies the zoom by 1.0015, so 240 gives a factor of about 1.43. From 1900
// that would be about 2720, above the limit of 2000; the pan must then follow the ratio really
// applied, 2000 / 1900, or the point slips away from the pointer.
TEST(GLViewport, WheelZoomsAboutThePointerAndStopsAtTheLimits)
{
    struct Case {
        const char* name;
        double startZoom;
        int delta;
        double endZoom;
    } cases[] = {
        {"zooming in keeps the point under the pointer", 3, 240, 3 * std::pow(1.0015, 240)},
        {"zooming out keeps the point under the pointer", 3, -480, 3 * std::pow(1.0015, -480)},
        {"at the highest zoom nothing moves", 2000, 240, 2000},
        {"at the lowest zoom nothing moves", 0.01, -240, 0.01},
        {"a step past the limit moves only as far as the limit", 1900, 240, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampleView view;
        view.resize(400, 300);
        view.perspective = false;
        view.zoom = c.startZoom;
        view.pan = QPointF(10, 5);
        const QPointF pointer(300, 80);
        // The world point now under the pointer, on the plane through the target.
        const QVector3D right = view.rotation.transposed().map(QVector3D(1, 0, 0));
        const QVector3D up = view.rotation.transposed().map(QVector3D(0, 1, 0));
        // Undoes the projection: take off the widget's centre and the pan, then divide by the
        // zoom. For zoom 3, u = (300 - 200 - 10) / 3 = 30 and v = -(80 - 150 - 5) / 3 = 25. No
        // target is added, so this holds while the view looks at the origin.
        const double u = (pointer.x() - 200 - view.pan.x()) / view.zoom;
        const double v = -(pointer.y() - 150 - view.pan.y()) / view.zoom;
        const QVector3D world = right * float(u) + up * float(v);
        wheel(view, pointer, c.delta);
        // The tolerance scales with the value, because the expected zooms run from 0.01 to 2000.
        EXPECT_NEAR(view.zoom, c.endZoom, 1e-9 * c.endZoom);
        const QPointF after = view.projectToScreen(world.x(), world.y(), world.z());
        EXPECT_NEAR(after.x(), pointer.x(), 0.01);
        EXPECT_NEAR(after.y(), pointer.y(), 0.01);
    }
}

TEST(GLViewport, KeysFrameAndSwitchTheProjection)
{
    SampleView view;
    view.resize(800, 600);
    view.sceneMin = {0, 0, 0};
    view.sceneMax = {200, 100, 50};
    view.target = {1, 2, 3};
    view.perspective = true;
    QTest::keyClick(&view, Qt::Key_P);
    EXPECT_FALSE(view.perspective);
    EXPECT_EQ(view.target, (std::array<double, 3>{1, 2, 3})) << "switching projection keeps the target";
    QTest::keyClick(&view, Qt::Key_P);
    EXPECT_TRUE(view.perspective);
    view.fitView();
    // The fitted zoom depends on how the corners project, so it is taken from a direct fit and not
    // written as a number. Projection and angles stay the same from here on, which makes it
    // comparable with the later fits.
    const double fitted = view.zoom;
    view.zoom = 9;
    view.target = {1, 2, 3};
    QTest::keyClick(&view, Qt::Key_R);
    EXPECT_DOUBLE_EQ(view.zoom, fitted);
    EXPECT_EQ(view.target, (std::array<double, 3>{100, 50, 25}));
    // Disturbs the zoom once more; otherwise the value left by the R key would let the double
    // click pass without doing anything.
    view.zoom = 9;
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_DOUBLE_EQ(view.zoom, fitted);
}

TEST(GLViewport, FrameShowsDashesCursorWideLinesAndAShadedFace)
{
    SampleView view;
    view.resize(400, 300);
    view.show();
    // The context is made when the window comes up. Stopping here on failure matters, because the
    // lines below use the context's pointer.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QImage frame = view.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    ASSERT_TRUE(view.hasGl()) << "Xvfb gives an OpenGL 3.3 context";
    const QSurfaceFormat format = view.context()->format();
    EXPECT_EQ(format.profile(), QSurfaceFormat::CoreProfile) << "wide lines without leaving the core profile";
    EXPECT_GE(format.majorVersion() * 10 + format.minorVersion(), 33);
    // Showing and grabbing may paint more than once, so overlays has just a lower bound, while the
    // upload must happen exactly once.
    EXPECT_EQ(view.uploads, 1);
    EXPECT_GE(view.overlays, 1);
    frame.save("/tmp/tarnivox_gl_viewport.png");

    // Dashes: 8 px period, 55 % drawn, along the line's 320 px.
    const int row = screenOf(0, 40).y();
    // The scan starts and stops 4 mm inside the line's ends, from column 48 to 352. That is 304 px
    // or 38 periods, so about 167 lit pixels in 38 runs are expected.
    int lit = 0, runs = 0;
    bool inRun = false;
    for (int x = screenOf(-76, 0).x(); x < screenOf(76, 0).x(); ++x) {
        const bool on = QColor(frame.pixel(x, row)).lightness() > 128;
        lit += on;
        // A run is counted at its first lit pixel, where the pixel before it was dark. Counting
        // runs as well as lit pixels tells real dashes from one solid piece of the same total
        // length.
        runs += on && !inRun;
        inRun = on;
    }
    const int span = screenOf(76, 0).x() - screenOf(-76, 0).x();
    EXPECT_NEAR(double(lit) / span, 0.55, 0.05);
    EXPECT_NEAR(runs, span / 8, 1);

    // Playback cursor at 25 of 100 mm: the first quarter in the done colour.
    struct Probe {
        // The first probe lies 10 mm along its line, before the cursor at 25, and the second 70 mm
        // along, after it. For the width, rows 148 and 151 have their middles 1.5 px from the
        // centre line at 150, which is why the offsets are -2 and +1. The face expects 0.87 *
        // (200, 100, 50).
        const char* name;
        QPoint at;
        int r, g, b;
    } probes[] = {
        {"travelled part of the played line", screenOf(-40, 0), 0, 255, 0},
        {"part ahead of the cursor", screenOf(20, 0), 255, 0, 0},
        {"the line without cursor keeps its colour", screenOf(-40, -20), 255, 0, 0},
        // The line's centre falls between two pixel rows: 2.5 px either side.
        {"a 5 px line covers 2 px above its centre", screenOf(20, 0) + QPoint(0, -2), 255, 0, 0},
        {"a 5 px line covers 2 px below its centre", screenOf(20, 0) + QPoint(0, 1), 255, 0, 0},
        {"a face seen head-on is 0.87 of its colour", screenOf(70, -40), 174, 87, 43},
        {"background around", screenOf(-70, -60), 0, 0, 0},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.name);
        const QColor c(frame.pixel(p.at));
        EXPECT_TRUE(near(c, p.r, p.g, p.b)) << c.red() << "," << c.green() << "," << c.blue();
    }
    EXPECT_TRUE(near(QColor(frame.pixel(screenOf(20, 0) + QPoint(0, -5))), 0, 0, 0)) << "no wider than asked";

    // GL calls act on the current context, so it has to be bound before the error state is read.
    view.makeCurrent();
    EXPECT_EQ(view.context()->functions()->glGetError(), GLenum(GL_NO_ERROR));
    view.doneCurrent();
}

TEST(GLViewport, MovingToAnotherWindowRebuildsTheScene)
{
    // A new top-level window gives the view a new context: every GL name and
    // program of the old one is gone.
    QWidget first, second;
    first.resize(400, 300);
    second.resize(400, 300);
    auto* view = new SampleView;
    // The parent takes ownership, so the view lives on the heap and is deleted with the window
    // that holds it last.
    view->setParent(&first);
    view->resize(400, 300);
    first.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&first));
    const QImage before = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(near(QColor(before.pixel(screenOf(70, -40))), 174, 87, 43));

    view->setParent(&second);
    view->resize(400, 300);
    // Changing the parent hides a widget, so it has to be shown again explicitly before the new
    // window appears.
    view->show();
    second.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    const QImage after = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    // One upload per context: if the view trusted its old batches it would draw with names that
    // mean nothing in the new context, and the pixel checks below would fail too.
    EXPECT_EQ(view->uploads, 2) << "the scene is uploaded again into the new context";
    EXPECT_TRUE(near(QColor(after.pixel(screenOf(70, -40))), 174, 87, 43)) << "the shaded face";
    EXPECT_TRUE(near(QColor(after.pixel(screenOf(-40, 0))), 0, 255, 0)) << "the played line";
    view->makeCurrent();
    EXPECT_EQ(view->context()->functions()->glGetError(), GLenum(GL_NO_ERROR));
    view->doneCurrent();
}

TEST(GLViewport, LineWidthIsClampedToTheDriverRange)
{
    SampleView view;
    view.resize(400, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.grabFramebuffer();
    SceneRendererGL probe;
    // The second renderer borrows the view's context. It has to be current from the initialisation
    // through to the release, since both work on GL objects and driver limits of that context.
    view.makeCurrent();
    probe.initializeRenderer();
    EXPECT_GT(probe.maxLineWidth(), 1.0f) << "wide lines are available in the 3.3 core context";
    // Both requests lie outside the range on purpose, one far above and one far below, so the
    // result must be the limit itself.
    EXPECT_EQ(probe.clampedLineWidth(1e6f), probe.maxLineWidth());
    EXPECT_EQ(probe.clampedLineWidth(0.1f), probe.minLineWidth());
    probe.releaseGl();
    EXPECT_FALSE(probe.isInitialised());
    LineBatch after;
    probe.uploadLines(after, {vertex(0, 0, kRed, 0), vertex(1, 0, kRed, 1)});
    EXPECT_EQ(after.vao, 0u) << "nothing is made after release";
    view.doneCurrent();
}

// The fallback runs in a child process: the OpenGL version a driver offers
// and the platform plugin are fixed when the first context is made.
TEST(GLViewport, FallbackChild)
{
    // The variable both enables the test and selects the way OpenGL is missing. In an ordinary run
    // it is unset and the test skips.
    const QByteArray mode = qgetenv("TARNIVOX_GL_FALLBACK_CHILD");
    if (mode.isEmpty())
        GTEST_SKIP() << "runs only as the child of FallbackTextIsShownWithoutOpenGL33";
    SampleView view;
    view.resize(400, 300);
    QImage image;
    if (mode == "no-context") {
        // Where the platform has no OpenGL a window holding a GL widget cannot
        // be put on screen at all (the platform itself fails); what the view
        // paints is still checked, rendered into an image.
        image = QImage(400, 300, QImage::Format_RGB32);
        // White differs from the view's black background, so the corner check below proves that
        // the view painted the image.
        image.fill(Qt::white);
        // Painting twice also covers a repaint after the first attempt found no context.
        view.render(&image);
        view.render(&image);
        EXPECT_TRUE(!view.context() || !view.context()->isValid());
    } else {
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        QTest::qWait(50);
        image = view.grabFramebuffer();
    }
    EXPECT_FALSE(view.hasGl());
    EXPECT_EQ(view.uploads, 0);
    EXPECT_EQ(view.overlays, 0);
    // Counts the pixels close to the text colour. The wide tolerance of 30 takes in part of the
    // smoothed letter edges, and a count avoids depending on the font's exact shapes.
    int pen = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            pen += near(QColor(image.pixel(x, y)), 200, 120, 120, 30);
    EXPECT_GT(pen, 30) << "the fallback text is painted";
    EXPECT_TRUE(near(QColor(image.pixel(3, 3)), 0, 0, 0, 2)) << "on the background";
    image.save("/tmp/tarnivox_gl_fallback_" + QString::fromLatin1(mode) + ".png");
}

TEST(GLViewport, FallbackTextIsShownWithoutOpenGL33)
{
    EXPECT_TRUE(GLViewport::fallbackText().contains("LIBGL_ALWAYS_SOFTWARE=1"));
    EXPECT_TRUE(GLViewport::fallbackText().startsWith("3D view unavailable — OpenGL 3.3 required."));
    struct Case {
        const char* name;
        const char* variable;
        const char* value;
        const char* mode;
    } cases[] = {
        {"a driver that offers only OpenGL 3.2", "MESA_GL_VERSION_OVERRIDE", "3.2", "old-gl"},
        {"a platform without OpenGL gives no context at all", "QT_QPA_PLATFORM", "offscreen", "no-context"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(c.variable, c.value);
        if (std::string(c.mode) == "no-context")
            env.remove("DISPLAY");  // the offscreen platform reaches GLX through an X display
        env.insert("TARNIVOX_GL_FALLBACK_CHILD", c.mode);
        child.setProcessEnvironment(env);
        // The child is this same executable, limited to the one test, and reads its mode from the
        // environment set above.
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=GLViewport.FallbackChild"});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QByteArray out = child.readAllStandardOutput() + child.readAllStandardError();
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        // The exit code alone is not enough: a skipped test also ends with 0. The summary reports
        // one passed test just when the child really ran the checks, for instance not when the
        // variable failed to reach it.
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    }
}
