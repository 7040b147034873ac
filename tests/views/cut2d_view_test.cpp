#include "views/cut2d_view.h"
#include "tests/gui_test_util.h"

#include "common/units.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMetaObject>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <gtest/gtest.h>

namespace {

ViewPath line(std::initializer_list<QPointF> pts, double feed = 0.0, bool closed = false)
{
    ViewPath path;
    path.pts = QList<QPointF>(pts);
    path.closed = closed;
    path.feed = feed;
    return path;
}

void tick(Cut2DView& view)
{
    ASSERT_TRUE(QMetaObject::invokeMethod(&view, "stepSimulation"));
}

QPushButton* button(Cut2DView& view, const QString& text) { return byText<QPushButton>(view, text); }

class Cut2DViewTest : public ::testing::Test {
protected:
    void SetUp() override { setInches(false); }
    void TearDown() override { setInches(false); }
};

}  // namespace

TEST_F(Cut2DViewTest, FitViewFramesEveryPoint)
{
    struct Case {
        const char* name;
        QList<ViewPath> design;
        QList<ViewPath> toolpath;
        double scale;
        QPointF centre;
    };
    const Case cases[] = {
        {"empty view keeps scale 3 at the origin", {}, {}, 3.0, {0, 0}},
        {"all points equal count as empty", {line({{7, 7}, {7, 7}})}, {}, 3.0, {0, 0}},
        {"100 x 50 mm in 460 x 240 px gives 4 px/mm", {line({{10, 20}, {110, 70}})}, {}, 4.0, {60, 45}},
        {"cut paths widen the box too", {line({{10, 20}, {60, 70}})}, {line({{110, 45}})}, 4.0, {60, 45}},
        {"a box under 1 mm is framed as 1 mm", {line({{0, 0}, {0.001, 0.001}})}, {}, 240.0, {0.0005, 0.0005}},
        {"a huge box clamps to 0.01 px/mm", {line({{-1e20, 0}, {1e20, 1}})}, {}, 0.01, {0, 0.5}},
        {"a thin vertical box is framed by its height", {line({{5, 0}, {5, 100}})}, {}, 240 / 115.0, {5, 50}},
        {"a box near the largest numbers keeps a finite centre", {line({{1.5e308, 1.4e308}, {1.7e308, 1.6e308}})},
         {}, 0.01, {1.6e308, 1.5e308}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Cut2DView view;
        view.resize(460, 240);
        view.setDesign(c.design);
        view.setToolpath(c.toolpath);
        view.fitView();
        EXPECT_NEAR(view.viewScale(), c.scale, 1e-9);
        EXPECT_NEAR(view.viewCentre().x(), c.centre.x(), 1e-9 * std::max(1.0, std::abs(c.centre.x())));
        EXPECT_NEAR(view.viewCentre().y(), c.centre.y(), 1e-9 * std::max(1.0, std::abs(c.centre.y())));
    }
}

TEST_F(Cut2DViewTest, ScreenAndWorldAreInverse)
{
    Cut2DView view;
    view.resize(460, 240);
    view.setDesign({line({{10, 20}, {110, 70}})});
    view.fitView();
    const QPointF s = view.worldToScreen(QPointF(10, 20));
    EXPECT_NEAR(s.x(), 230 - 50 * 4, 1e-9);
    EXPECT_NEAR(s.y(), 120 + 25 * 4, 1e-9);
    const QPointF w = view.screenToWorld(s);
    EXPECT_NEAR(w.x(), 10, 1e-9);
    EXPECT_NEAR(w.y(), 20, 1e-9);
}

TEST_F(Cut2DViewTest, GridStepTable)
{
    struct Case {
        const char* name;
        double scale;
        bool inches;
        double stepMm;
    };
    const Case cases[] = {
        {"3 px/mm: 10 mm would be 30 px, so 20 mm", 3, false, 20},
        {"1 px/mm: 100 mm", 1, false, 100},
        {"4 px/mm: 10 mm is 40 px", 4, false, 10},
        {"7 px/mm: 10 mm is 70 px", 7, false, 10},
        {"0.01 px/mm: 10 m", 0.01, false, 10000},
        {"2000 px/mm: 0.02 mm", 2000, false, 0.02},
        {"0.3 px/mm: 200 mm is 60 px", 0.3, false, 200},
        {"3 px/mm in inches: 1 in", 3, true, 25.4},
        {"1 px/mm in inches: 2 in", 1, true, 50.8},
        {"0.5 px/mm in inches: 5 in", 0.5, true, 127},
        {"40 px/mm in inches: 0.05 in", 40, true, 1.27},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double g = Cut2DView::gridStep(c.scale, c.inches);
        EXPECT_NEAR(g, c.stepMm, 1e-9 * c.stepMm);
        EXPECT_GE(g * c.scale, 40.0 - 1e-9);
        EXPECT_LE(g * c.scale, 100.0 + 1e-9);
    }
}

TEST_F(Cut2DViewTest, PlaybackReachesTheEndAtFeedTimesSpeedPerTick)
{
    Cut2DView view;
    // 6000 mm/min at 10x for 33 ms covers 33 mm per tick.
    view.setToolpath({line({{0, 0}, {100, 0}}, 6000), line({{5, 5}}, 6000), line({{0, 10}, {10, 10}}, 6000)});
    view.toggleSim();
    ASSERT_TRUE(view.isSimulating());
    ASSERT_NE(button(view, "Stop"), nullptr);
    EXPECT_EQ(playbackMarkOf(button(view, "Stop")->icon()), "stop");

    tick(view);
    EXPECT_EQ(view.simPathIndex(), 0);
    EXPECT_NEAR(view.simFraction(), 0.33, 1e-9);
    tick(view);
    tick(view);
    EXPECT_NEAR(view.simFraction(), 0.99, 1e-9);
    // The fourth tick finishes the first cut, passes over the one-point path
    // and covers 32 mm more, which runs off the end of the last 10 mm cut.
    tick(view);
    EXPECT_FALSE(view.isSimulating());
    EXPECT_EQ(view.simPathIndex(), 3);
    ASSERT_NE(button(view, "Sim"), nullptr);
    EXPECT_EQ(playbackMarkOf(button(view, "Sim")->icon()), "play");
}

TEST_F(Cut2DViewTest, PlaybackUsesTheSpeedButtonAndTheFeedOfThePathUnderTheHead)
{
    Cut2DView view;
    view.setToolpath({line({{0, 0}, {1000, 0}}, 600), line({{0, 0}, {1000, 0}}, 60000)});
    QPushButton* speed = button(view, "10×");
    ASSERT_NE(speed, nullptr);
    speed->click();
    EXPECT_EQ(speed->text(), "50×");
    EXPECT_DOUBLE_EQ(view.simSpeedFactor(), 50.0);
    view.toggleSim();
    tick(view);
    // 600 mm/min = 10 mm/s, times 50, for 0.033 s: 16.5 mm.
    EXPECT_NEAR(view.simFraction(), 0.0165, 1e-12);
    speed->click();
    speed->click();
    EXPECT_EQ(speed->text(), "10×");

    // A new plan stops and rewinds; the speed stays.
    view.setToolpath({line({{0, 0}, {10, 0}}, 600)});
    EXPECT_FALSE(view.isSimulating());
    EXPECT_EQ(view.simPathIndex(), 0);
    EXPECT_EQ(view.simFraction(), 0.0);
    EXPECT_DOUBLE_EQ(view.simSpeedFactor(), 10.0);
}

TEST_F(Cut2DViewTest, SimWithoutCutPathsChangesNothing)
{
    Cut2DView view;
    view.toggleSim();
    EXPECT_FALSE(view.isSimulating());
    EXPECT_NE(button(view, "Sim"), nullptr);
}

TEST_F(Cut2DViewTest, StartingAgainRewindsToTheFirstCut)
{
    Cut2DView view;
    view.setToolpath({line({{0, 0}, {100, 0}}, 6000), line({{0, 10}, {100, 10}}, 6000)});
    view.toggleSim();
    for (int i = 0; i < 4; ++i)
        tick(view);
    EXPECT_EQ(view.simPathIndex(), 1);
    view.toggleSim();
    EXPECT_FALSE(view.isSimulating());
    EXPECT_EQ(view.simPathIndex(), 1);  // a stop keeps the head where it is
    view.toggleSim();
    EXPECT_TRUE(view.isSimulating());
    EXPECT_EQ(view.simPathIndex(), 0);
    EXPECT_EQ(view.simSegIndex(), 0);
    EXPECT_EQ(view.simFraction(), 0.0);

    view.clearView();
    EXPECT_FALSE(view.isSimulating());
    EXPECT_NE(button(view, "Sim"), nullptr);
}

TEST_F(Cut2DViewTest, ZoomPanAndKeys)
{
    Cut2DView view;
    view.resize(400, 300);
    view.setDesign({line({{10, 20}, {110, 70}})});

    // The wheel keeps the world point under the cursor.
    const QPointF cursor(300, 80);
    const QPointF under = view.screenToWorld(cursor);
    QWheelEvent wheel(cursor, cursor, QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&view, &wheel);
    EXPECT_NEAR(view.viewScale(), 3.0 * std::pow(1.0015, 240), 1e-9);
    EXPECT_NEAR(view.screenToWorld(cursor).x(), under.x(), 1e-9);
    EXPECT_NEAR(view.screenToWorld(cursor).y(), under.y(), 1e-9);

    // Dragging moves the drawing with the pointer: right and down on screen.
    const double scale = view.viewScale();
    const QPointF before = view.viewCentre();
    QTest::mousePress(&view, Qt::RightButton, Qt::NoModifier, QPoint(100, 100));
    QTest::mouseMove(&view, QPoint(130, 80));
    QTest::mouseRelease(&view, Qt::RightButton, Qt::NoModifier, QPoint(130, 80));
    EXPECT_NEAR(view.viewCentre().x(), before.x() - 30 / scale, 1e-9);
    EXPECT_NEAR(view.viewCentre().y(), before.y() - 20 / scale, 1e-9);
    // Without a button held the pointer moves nothing.
    QTest::mouseMove(&view, QPoint(200, 200));
    EXPECT_NEAR(view.viewCentre().x(), before.x() - 30 / scale, 1e-9);

    // R frames the drawing again: 100 x 50 mm in 400 x 300 px.
    QTest::keyClick(&view, Qt::Key_R);
    EXPECT_NEAR(view.viewScale(), 400 / 115.0, 1e-9);
    EXPECT_NEAR(view.viewCentre().x(), 60, 1e-9);
    EXPECT_NEAR(view.viewCentre().y(), 45, 1e-9);
}

// Hue of the most saturated pixel in a small column around (x, y): the
// antialiased 1.6 px line is brightest on its centre row.
int hueNear(const QImage& image, int x, int y)
{
    int bestHue = -1, bestSat = -1;
    for (int dy = -2; dy <= 2; ++dy) {
        const QColor c = image.pixelColor(x, y + dy);
        if (c.hsvSaturation() > bestSat) {
            bestSat = c.hsvSaturation();
            bestHue = c.hsvHue();
        }
    }
    return bestHue;
}

TEST_F(Cut2DViewTest, OrderHuesRunFromRedToMagenta)
{
    struct Case {
        const char* name;
        int paths;
        std::vector<int> hues;
    };
    const Case cases[] = {
        {"three cuts: 0, 150, 300", 3, {0, 150, 300}},
        {"one cut is green", 1, {120}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Cut2DView view;
        view.resize(400, 300);
        QList<ViewPath> plan;
        for (int i = 0; i < c.paths; ++i)
            plan << line({{-40, 10.0 * i}, {-30, 10.0 * i}, {0, 10.0 * i}, {30, 10.0 * i}, {40, 10.0 * i}});
        view.setToolpath(plan);
        for (const char* toggle : {"Rapids", "Order #"})
            button(view, toggle)->setChecked(false);
        const QImage image = view.grab().toImage();
        for (int i = 0; i < c.paths; ++i) {
            SCOPED_TRACE(i);
            const QPointF mid = view.worldToScreen(QPointF(0, 10.0 * i));
            const int hue = hueNear(image, int(mid.x()), int(mid.y()));
            // Hue 0 reads back as 0 or just under 360 after blending.
            const int off = std::min(std::abs(hue - c.hues[i]), 360 - std::abs(hue - c.hues[i]));
            EXPECT_LE(off, 3) << "hue " << hue;
        }
        // The dashed first segment is orange, not the order colour: 4.5 px
        // from the start is past the dot and inside the first dash.
        const QPointF lead = view.worldToScreen(QPointF(-40 + 4.5 / view.viewScale(), 0));
        EXPECT_NEAR(hueNear(image, int(lead.x()), int(lead.y())), QColor(255, 160, 40).hsvHue(), 3);
    }
}

// Brightest red channel over the columns x0..x1 of row y: a 1 px line on a
// whole-pixel x is split by antialiasing over the two pixels beside it.
int brightest(const QImage& image, int x0, int x1, int y)
{
    int best = 0;
    for (int x = x0; x <= x1; ++x)
        best = std::max(best, image.pixelColor(x, y).red());
    return best;
}

TEST_F(Cut2DViewTest, GridFollowsTheDisplayUnit)
{
    Cut2DView view;
    view.resize(400, 300);
    const int row = 250;  // clear of the buttons, the hint and the labels
    const QImage mm = view.grab().toImage();
    const int background = 24;
    // At 3 px/mm the step is 20 mm = 60 px; the axis through the origin is
    // brighter than the other lines.
    const int axis = brightest(mm, 199, 200, row);
    const int gridLine = brightest(mm, 259, 260, row);
    EXPECT_GT(axis, gridLine);
    EXPECT_GT(gridLine, background);
    EXPECT_EQ(brightest(mm, 225, 235, row), background);
    EXPECT_EQ(brightest(mm, 272, 280, row), background);

    setInches(true);
    const QImage in = view.grab().toImage();
    // The step is now 1 in = 76.2 px: nothing at 20 mm, a line at 1 in.
    EXPECT_EQ(brightest(in, 255, 265, row), background);
    EXPECT_GT(brightest(in, 275, 277, row), background);
    EXPECT_GT(brightest(in, 199, 200, row), gridLine);
}

TEST_F(Cut2DViewTest, HugeCoordinatesPaintInBoundedTime)
{
    Cut2DView view;
    view.resize(400, 300);
    view.setDesign({line({{1e20, 1e20}, {1e20 + 1e6, 1e20 + 5e5}}, 0, true)});
    view.setToolpath({line({{1e20, 1e20}, {1e20 + 1e6, 1e20}, {1e20 + 1e6, 1e20 + 5e5}}, 3000)});
    QElapsedTimer clock;
    clock.start();
    view.fitView();
    view.grab();
    // Zoomed in on the far-away part: a step no longer moves a line there.
    for (int i = 0; i < 20; ++i) {
        QWheelEvent wheel(QPointF(200, 150), QPointF(200, 150), QPoint(), QPoint(0, 1200), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&view, &wheel);
    }
    EXPECT_DOUBLE_EQ(view.viewScale(), 2000.0);
    view.grab();
    EXPECT_LT(clock.elapsed(), 5000);
}

TEST_F(Cut2DViewTest, WheelKeepsTheScaleInRange)
{
    Cut2DView view;
    view.resize(400, 300);
    for (int dy : {-120000, 120000}) {
        QWheelEvent wheel(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, dy), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&view, &wheel);
        EXPECT_DOUBLE_EQ(view.viewScale(), dy < 0 ? 0.01 : 2000.0);
    }
}
