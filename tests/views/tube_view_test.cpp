/*
 * Checks the tube view from its parts up to the whole widget: the playback clock, the wireframe
 * and the surface path are tested as plain functions, then a real view is driven with keys, mouse
 * and wheel. The helpers build small toolpaths and feature overlays whose lengths and positions
 * are round numbers, so the expected results can be worked out by hand. Tests that use the mouse
 * start from a shown view of fixed size, set a toolpath, then the overlays, and watch the signals
 * through spies. Playback is stepped by direct calls, so no test waits for a timer.
 */
#include "views/tube_view.h"

#include "common/dialogs.h"
#include "tests/gui_test_util.h"

#include <QDialog>
#include <QSignalSpy>
#include <QTest>
#include <QMouseEvent>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

using quenmo::TubeMove;
using quenmo::TubeToolpath;
using quenmo::Vec3;

namespace {

// Sets x and surfaceX to the same value, so the head stands straight over its surface point.
// Fields not named here keep their defaults.
TubeMove surfaceMove(double x, double y, double z, double a, bool rapid)
{
    TubeMove m;
    m.x = m.surfaceX = x;
    m.surfaceY = y;
    m.surfaceZ = z;
    m.a = a;
    m.rapid = rapid;
    return m;
}

// A straight run along the top of a round tube of radius 25.
TubeToolpath straightPath(double length)
{
    // The bar is 600 long whatever length the moves have. The first move is a rapid to the start,
    // so the path is one cutting step of the given length.
    TubeToolpath tp;
    tp.diameter = 50;
    tp.length = 600;
    tp.moves = {surfaceMove(0, 0, 25, 0, true), surfaceMove(length, 0, 25, 0, false)};
    return tp;
}

// A full job on a round tube 50 across and 400 long: a square cut at each end and a hole of 12
// halfway along. It gives the playback test both turning rings and a cut that moves along the bar.
TubeToolpath roundCut()
{
    quenmo::TubeSection s;
    s.kind = 0;
    s.p1 = 50;
    s.p2 = 40;
    s.length = 400;
    quenmo::TubeEndCut square;
    square.kind = 1;
    quenmo::TubeFeature hole;
    hole.posV = 200;
    hole.angle = 90;
    hole.dia = 12;
    return quenmo::buildSectionToolpath(s, {hole}, square, square, quenmo::CutJobOptions{}, quenmo::TubeReach{},
                                        nullptr);
}

// U points across the tube (y) and V along it (x). At a centre on top of the tube, such as (100,
// 0, 25), both lie flat on the surface, so halfU is the reach sideways and halfV the reach along
// the bar.
TubeFeatureOverlay overlay(int id, Vec3 centre, double halfU, double halfV, bool two)
{
    TubeFeatureOverlay o;
    o.id = id;
    o.centre = centre;
    o.axisU = {0, 1, 0};
    o.axisV = {1, 0, 0};
    o.halfU = halfU;
    o.halfV = halfV;
    o.twoSizes = two;
    return o;
}

// A press, move or release of the left button at a point between pixels:
// a drag of a few millimetres is then not rounded to whole pixels.
void leftButtonAt(QWidget& w, QEvent::Type type, QPointF at)
{
    // Qt reports the buttons still held after the event, so a release must no longer list the left
    // one.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, w.mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &event);
}

struct ShownView {
    TubeView view;
    ShownView()
    {
        view.resize(800, 600);
        view.show();
        // An EXPECT, because the ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
};

}  // namespace

TEST(TubePlayback, TicksToTheEndAndRewindsOnlyWhenFinished)
{
    struct Case {
        const char* shows;
        double total;
        int ticks;
    };
    // Two rules set the speed, and the faster one wins. 600 mm in 180 ticks is 100/30 mm a tick.
    // 60 mm would crawl at that rule, so it runs at 20/30 mm a tick and needs 90. At 120 mm both
    // rules give 20/30 mm a tick and 180 ticks.
    const Case cases[] = {
        {"a long path plays in 180 ticks", 600, 180},
        {"a short one at 20 mm per 30 ticks", 60, 90},
        {"exactly 120 mm", 120, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        TubePlayback play;
        play.reset(c.total);
        ASSERT_TRUE(play.toggle());
        int ticks = 0;
        while (play.tick())
            ++ticks;
        // The tick that reaches the end returns false and is not counted in the loop, hence the
        // one added.
        EXPECT_EQ(ticks + 1, c.ticks);
        // The run has to stop on the total itself, not a step short of it or past it.
        EXPECT_DOUBLE_EQ(play.distance(), c.total);
        EXPECT_FALSE(play.playing());
    }
    TubePlayback play;
    play.reset(600);
    play.toggle();
    play.tick();
    play.tick();
    EXPECT_FALSE(play.toggle());  // pause keeps the place
    // Two ticks at 100/30 mm each, about 6.67 mm. Neither the pause nor the resume below may move
    // the head.
    EXPECT_NEAR(play.distance(), 2 * 100.0 / 30, 1e-9);
    EXPECT_TRUE(play.toggle());
    EXPECT_NEAR(play.distance(), 2 * 100.0 / 30, 1e-9);
    while (play.tick()) {
    }
    EXPECT_TRUE(play.toggle());  // a finished run starts again from 0
    EXPECT_EQ(play.distance(), 0);
}

TEST(TubeView, WireframeOfOutlineOrToolpath)
{
    const std::vector<quenmo::SectionPolygon> rect = quenmo::sectionOutline({1, 60, 40, 3, 0, 500});
    struct Case {
        const char* shows;
        std::vector<quenmo::SectionPolygon> outline;
        TubeToolpath toolpath;
        size_t segments;
        double x0, x1;
    };
    TubeToolpath rectMoves = straightPath(100);
    rectMoves.rectangular = 1;
    rectMoves.width = 60;
    rectMoves.height = 40;
    // A box has 12 edges: four round each end and four along it. The rectangular toolpath alone
    // draws one such box, the outlined section twice as many lines, 24. The round tube gives ten
    // rings of 16 chords and 16 long lines, 176 in all. Without an outline the bar ends at the
    // toolpath's length of 600, even though the moves stop at 100.
    const Case cases[] = {
        {"an outline without moves spans the section length", rect, TubeToolpath{}, 2 * 4 * 3, 0, 500},
        {"no outline, no moves: nothing", {}, TubeToolpath{}, 0, 0, 0},
        {"a round toolpath alone: ten rings and sixteen lines", {}, straightPath(100), 10 * 16 + 16, 0, 600},
        {"a rectangular toolpath alone: its four corners", {}, rectMoves, 12, 0, 600},
        {"moves longer than the bar stretch it", rect, straightPath(900), 24, 0, 900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        const std::vector<TubeWireSegment> lines = buildTubeSceneLines(c.toolpath, c.outline, 500);
        EXPECT_EQ(lines.size(), c.segments);
        // Without lines lo and hi would keep their starting values, so the range is checked only
        // when something is drawn.
        if (lines.empty())
            continue;
        double lo = 1e9, hi = -1e9;
        for (const TubeWireSegment& s : lines) {
            lo = std::min({lo, s.a.x, s.b.x});
            hi = std::max({hi, s.a.x, s.b.x});
        }
        EXPECT_DOUBLE_EQ(lo, c.x0);
        EXPECT_DOUBLE_EQ(hi, c.x1);
    }
}

TEST(TubeView, PlayingTurnsTheCutPointUnderTheTorch)
{
    // Halfway along every cutting step, the square end rings included, the
    // bar as drawn brings the head's point on top, where the torch stands.
    const TubeToolpath tp = roundCut();
    const std::vector<TubePathPoint> path = tubeSurfacePath(tp);
    double before = 0, cut = 0;
    int checked = 0;
    for (size_t i = 1; i < path.size(); ++i) {
        // Each point closes the step from the one before it, so path[i].rapid tells whether that
        // step cuts.
        const Vec3 &p = path[i - 1].surface, &q = path[i].surface;
        const double len = std::hypot(q.x - p.x, std::hypot(q.y - p.y, q.z - p.z));
        if (!path[i].rapid && len > 1e-9) {
            // Asks for the head by distance, as playback does, at the middle of the step, where
            // angle and point are both interpolated and an error in either shows most.
            const TubeHead head = headAtDistance(path, before + len / 2);
            const QVector3D shown = tubeTurn(head.a).map(QVector3D(head.point.x, head.point.y, head.point.z));
            EXPECT_NEAR(shown.y(), 0, 0.05) << i;
            // The middle of a 5 degree chord lies 25 * (1 - cos 2.5°), about 0.024 mm, under the
            // round surface, so the height cannot be exactly 25. The tolerance of 0.1 covers that.
            EXPECT_NEAR(shown.z(), 25, 0.1) << i;
            cut += len;
            ++checked;
        }
        // Rapids and steps of no length are not checked, but their length still counts. Otherwise
        // every later distance would point to the wrong place on the path.
        before += len;
    }
    // Two rings in 5 degree chords are 144 steps, and the hole adds its own. The bound fails if a
    // ring is missing or its steps are marked as rapids.
    EXPECT_GT(checked, 150);
    // Two whole rings of 50 pi, drawn in 5 degree chords, and the hole.
    EXPECT_GT(cut, 2 * 50 * quenmo::kPi * 0.99 + 30);
    EXPECT_NEAR(tubePathLength(path), before, 1e-9);
}

TEST(TubeView, PlaybackThroughTheView)
{
    ShownView shown;
    TubeView& view = shown.view;
    QSignalSpy playing(&view, &TubeView::playingChanged);
    TubeToolpath single;
    // A single point has no distance to travel, so the space key must neither start playback nor
    // emit a signal.
    single.moves = {surfaceMove(0, 0, 25, 0, true)};
    view.setTubeToolpath(single);
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_FALSE(view.isPlaying());
    EXPECT_EQ(playing.count(), 0);

    view.setTubeToolpath(straightPath(60));
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_TRUE(view.isPlaying());
    // 60 mm at 20/30 mm a tick takes 90 steps, so the last call of this loop is the one that ends
    // the run.
    for (int i = 0; i < 90; ++i)
        view.advanceSimulation();
    EXPECT_FALSE(view.isPlaying());
    EXPECT_DOUBLE_EQ(view.playedDistance(), 60);
    // One signal for the start and one for the end reached by itself; the steps between emit none.
    ASSERT_EQ(playing.count(), 2);
    EXPECT_EQ(playing.at(1).at(0).toBool(), false);
    QTest::keyClick(&view, Qt::Key_Space);  // restart from the beginning
    EXPECT_TRUE(view.isPlaying());
    EXPECT_EQ(view.playedDistance(), 0);
    view.advanceSimulation();
    view.stopPlay();
    EXPECT_NEAR(view.playedDistance(), 20.0 / 30, 1e-9);  // stop keeps the head
    view.setTubeToolpath(straightPath(60));                 // a new toolpath rewinds
    EXPECT_EQ(view.playedDistance(), 0);
    EXPECT_EQ(view.shownAngle(), 0);
}

TEST(TubeView, AFitShowsTheWholeTubeAtAnyAspect)
{
    struct Case {
        const char* name;
        QSize size;
        bool perspective;
    } cases[] = {
        {"wide", {1200, 300}, true},
        {"tall", {300, 900}, true},
        {"square, orthographic", {600, 600}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TubeView view;
        view.resize(c.size);
        // Set before the toolpath and the fit, since the fit must suit the projection that is in
        // use.
        view.perspective = c.perspective;
        TubeToolpath stub = straightPath(60);  // a round stub 60 long and 50 across
        // The helper makes the bar 600 long. Without this line the fit would frame the long bar
        // and the box checked below would pass too easily.
        stub.length = 60;
        view.setTubeToolpath(stub);
        QTest::keyClick(&view, Qt::Key_R);
        // The box holds the whole stub: 60 along x and 25 to each side of the axis. A reach above
        // 1 would put one of its corners outside the picture.
        EXPECT_LE(boxReach(view.viewProjection(), {0, -25, -25}, {60, 25, 25}), 1.0);
    }
}

TEST(TubeView, FramesEachToolpathUntilTheUserZoomsOrPans)
{
    ShownView shown;
    TubeView& view = shown.view;
    // Fits once more and reports whether that changed anything. It returns true only if the view
    // was framed already, and it leaves the view fitted, so it must not be called where the user's
    // own zoom is being tested.
    auto framedAfresh = [&view] {
        const double zoom = view.zoom;
        const QPointF pan = view.pan;
        view.fitView();
        return zoom == view.zoom && pan == view.pan;
    };
    view.setTubeToolpath(straightPath(100));
    EXPECT_TRUE(framedAfresh());
    // Despite the path of 100 the bar is 600 long. The next path runs to 1200 and stretches it to
    // twice that, so the fitted zoom drops to about half, under the 0.6 checked below.
    const double short600 = view.zoom;
    view.setTubeToolpath(straightPath(1200));  // an import that doubles the bar
    EXPECT_TRUE(framedAfresh());
    EXPECT_LT(view.zoom, 0.6 * short600);

    // A point off the centre, so that zooming about the pointer moves the pan as well and both
    // values are put to the test.
    const QPointF at(view.width() / 3.0, view.height() / 3.0);
    QWheelEvent wheel(at, view.mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&view, &wheel);
    const double chosen = view.zoom;
    const QPointF chosenPan = view.pan;
    view.setTubeToolpath(straightPath(100));
    EXPECT_EQ(view.zoom, chosen) << "the user's zoom is kept";
    EXPECT_EQ(view.pan, chosenPan);

    QTest::keyClick(&view, Qt::Key_R);  // framed again: follows from here on
    view.setTubeToolpath(straightPath(1200));
    EXPECT_TRUE(framedAfresh());
    EXPECT_LT(view.zoom, 0.6 * short600);
}

namespace {

// A round tube 100 across and 600 long with one hole, as the Tube page builds it.
TubeToolpath barWithHole(double axial, double dia)
{
    const quenmo::TubeSection section{0, 100, 60, 0, 0, 600};
    quenmo::TubeFeature hole;
    hole.posV = axial;
    hole.dia = dia;
    return quenmo::buildSectionToolpath(section, {hole}, quenmo::TubeEndCut{}, quenmo::TubeEndCut{},
                                        quenmo::CutJobOptions{}, quenmo::TubeReach{}, nullptr);
}

}  // namespace

TEST(TubeView, TheBarSpansItsLengthWhereverItsFeaturesSit)
{
    struct Case {
        const char* shows;
        double axial, dia;
        bool reachesBeforeStart, reachesPastEnd;  // else the bar's own ends, 0 and 600
    };
    // With its radius, the hole at 12 still starts at 2 and stays on the bar. The hole at 640
    // covers about 630 to 650 and the one at -40 about -50 to -30, so each lies wholly beyond an
    // end.
    const Case cases[] = {
        {"a hole at axial 100 sits on a bar from 0 to its length", 100, 20, false, false},
        {"a larger hole there leaves the bar where it was", 100, 60, false, false},
        {"a hole near the start leaves the start at 0", 12, 20, false, false},
        {"a hole past the end stretches the bar to its cut", 640, 20, false, true},
        {"a hole before the start stretches it back to its cut", -40, 20, true, false},
    };
    const std::vector<quenmo::SectionPolygon> outline = quenmo::sectionOutline({0, 100, 60, 0, 0, 600});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        const TubeToolpath tp = barWithHole(c.axial, c.dia);
        ASSERT_FALSE(tp.moves.empty());
        double cutLo = 1e9, cutHi = -1e9;
        for (const TubeMove& m : tp.moves) {
            cutLo = std::min(cutLo, m.surfaceX);
            cutHi = std::max(cutHi, m.surfaceX);
        }
        EXPECT_GT(cutHi - cutLo, c.dia * 0.9) << "the hole's own span";
        // The expected ends come from the moves themselves, so the test does not depend on how far
        // the cut strays from the drawn hole.
        const double x0 = c.reachesBeforeStart ? cutLo : 0, x1 = c.reachesPastEnd ? cutHi : 600;
        // Reads as "if the hole reaches before the start, x0 is negative". It makes sure the case
        // really tests a stretched bar.
        EXPECT_TRUE(!c.reachesBeforeStart || x0 < 0);
        EXPECT_TRUE(!c.reachesPastEnd || x1 > 600);
        const TubeExtent e = tubeExtent(tp, 600);
        EXPECT_DOUBLE_EQ(e.x0, x0);
        EXPECT_DOUBLE_EQ(e.x1, x1);
        // The drawn lines are measured separately, because they and tubeExtent must agree on where
        // the bar ends.
        double lo = 1e9, hi = -1e9;
        for (const TubeWireSegment& s : buildTubeSceneLines(tp, outline, 600)) {
            lo = std::min({lo, s.a.x, s.b.x});
            hi = std::max({hi, s.a.x, s.b.x});
        }
        EXPECT_DOUBLE_EQ(lo, x0) << "the drawn bar";
        EXPECT_DOUBLE_EQ(hi, x1);
    }
}

TEST(TubeView, SolidToggleAndColourSignals)
{
    ShownView shown;
    TubeView& view = shown.view;
    QSignalSpy solid(&view, &TubeView::solidChanged);
    QSignalSpy colour(&view, &TubeView::solidColorChanged);
    view.setSolid(true);
    EXPECT_TRUE(view.isSolid());
    EXPECT_TRUE(view.solidToggle()->isChecked());
    // Setting the state from code stays silent; only the click below, a choice by the user, emits
    // the signal. The colour follows the same rule.
    EXPECT_EQ(solid.count(), 0);
    view.solidToggle()->click();
    EXPECT_FALSE(view.isSolid());
    ASSERT_EQ(solid.count(), 1);
    EXPECT_FALSE(solid.at(0).at(0).toBool());
    view.setSolidColor(QColor(10, 20, 30));
    EXPECT_EQ(colour.count(), 0);

    dialogs::Responder cancel;
    // Answers the colour dialog as if it had been cancelled, so the test does not block on a modal
    // window. The colour and the signal count must then stay as they were.
    cancel.exec = [](QDialog&) { return int(QDialog::Rejected); };
    dialogs::setResponder(cancel);
    view.colourChooser()->click();
    EXPECT_EQ(colour.count(), 0);
    EXPECT_EQ(view.solidColor(), QColor(10, 20, 30));
    // The responder is shared by the whole program, so it is cleared before the next test can open
    // a dialog.
    dialogs::setResponder({});
}

TEST(TubeView, HandlesSelectMoveAndResize)
{
    ShownView shown;
    TubeView& view = shown.view;
    view.setTubeToolpath(straightPath(400));
    // The second feature has id 3 at index 1, which shows whether the signals carry the id or the
    // index.
    view.setFeatureOverlays({overlay(0, {100, 0, 25}, 10, 5, true), overlay(3, {300, 0, 25}, 6, 6, false)});
    QSignalSpy selected(&view, &TubeView::featureSelected);
    QSignalSpy moved(&view, &TubeView::featureDragMove);
    QSignalSpy resized(&view, &TubeView::featureDragResize);

    // Empty space with nothing selected: nothing emitted.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(5, 590));
    EXPECT_EQ(selected.count(), 0);

    const QPoint second = view.screenPoint({300, 0, 25}).toPoint();
    QTest::mousePress(&view, Qt::LeftButton, {}, second);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toInt(), 3);
    // A drag by the screen image of one mm along U and two along V.
    const QPointF c = view.screenPoint({300, 0, 25});
    // The screen images of one mm along U and along V. Adding 4 of one and 2 of the other gives a
    // drag whose result in mm is known, whatever the camera. Whole pixels blur it a little, hence
    // the tolerance of 0.5.
    const QPointF u = view.screenPoint({300, 1, 25}) - c;
    const QPointF v = view.screenPoint({301, 0, 25}) - c;
    const QPointF target = QPointF(second) + u * 4 + v * 2;
    QTest::mouseMove(&view, target.toPoint());
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved.at(0).at(0).toInt(), 3);
    EXPECT_NEAR(moved.at(0).at(1).toDouble(), 4, 0.5);
    EXPECT_NEAR(moved.at(0).at(2).toDouble(), 2, 0.5);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, target.toPoint());

    // The U handle of the selected feature resizes without reselecting.
    QPointF handle;
    // Handle 1 belongs to U and handle 2 to V, while 0 is the centre. handlePoint returns false
    // when the selected feature lacks that handle.
    ASSERT_TRUE(view.handlePoint(1, handle));
    leftButtonAt(view, QEvent::MouseButtonPress, handle);
    leftButtonAt(view, QEvent::MouseMove, handle + u * 3);
    leftButtonAt(view, QEvent::MouseButtonRelease, handle + u * 3);
    // Still the one selection from the first press: taking a handle must not count as a new pick.
    EXPECT_EQ(selected.count(), 1);
    ASSERT_EQ(resized.count(), 1);
    EXPECT_NEAR(resized.at(0).at(1).toDouble(), 3, 0.5);
    EXPECT_DOUBLE_EQ(resized.at(0).at(2).toDouble(), 0);
    EXPECT_FALSE(view.handlePoint(2, handle));  // a hole has one size

    // Empty space with a selection clears it.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(5, 590));
    ASSERT_EQ(selected.count(), 2);
    EXPECT_EQ(selected.at(1).at(0).toInt(), -1);
    EXPECT_EQ(view.selected(), -1);

    // Paused part-way round, the handles sit on the turned bar.
    TubeToolpath turning = straightPath(400);
    // The last move keeps its place and only turns the bar to 90 degrees, so playing to the end
    // leaves the tube turned.
    turning.moves.push_back(surfaceMove(400, 0, 25, 90, false));
    view.setTubeToolpath(turning);
    view.setFeatureOverlays({overlay(0, {100, 0, 25}, 10, 5, true)});
    view.setSelectedFeature(0);
    view.togglePlay();
    while (view.isPlaying())
        view.advanceSimulation();
    ASSERT_NEAR(view.shownAngle(), 90, 1e-9);
    ASSERT_TRUE(view.handlePoint(0, handle));
    const QVector3D turned = tubeTurn(90).map(QVector3D(100, 0, 25));
    const QPointF expected = view.projectToScreen(turned.x(), turned.y(), turned.z());
    EXPECT_NEAR(handle.x(), expected.x(), 1e-3);
    EXPECT_NEAR(handle.y(), expected.y(), 1e-3);
    // A new toolpath rewinds to angle 0, so the plain screen points used below match the drawn bar
    // again.
    view.setTubeToolpath(straightPath(400));

    // A feature with no size still has its handle half a mm out.
    view.setFeatureOverlays({overlay(5, {200, 0, 25}, 0, 0, true)});
    view.setSelectedFeature(5);
    ASSERT_TRUE(view.handlePoint(1, handle));
    // Half a mm along U from the centre means y = 0.5. Without that minimum the U handle would lie
    // on the centre handle and could not be grabbed.
    EXPECT_NEAR(handle.x(), view.screenPoint({200, 0.5, 25}).x(), 1e-6);
}

TEST(TubeView, EdgeOnVanishedAndDeleteWhilePlaying)
{
    ShownView shown;
    TubeView& view = shown.view;
    view.setTubeToolpath(straightPath(400));
    TubeFeatureOverlay edgeOn = overlay(0, {100, 0, 25}, 10, 5, true);
    // With U and V along one line a drag cannot be split into two separate amounts, so the view
    // must emit no move at all.
    edgeOn.axisU = edgeOn.axisV;  // both directions on one screen line
    view.setFeatureOverlays({edgeOn});
    QSignalSpy moved(&view, &TubeView::featureDragMove);
    const QPoint c = view.screenPoint(edgeOn.centre).toPoint();
    QTest::mousePress(&view, Qt::LeftButton, {}, c);
    QTest::mouseMove(&view, c + QPoint(15, 9));
    EXPECT_EQ(moved.count(), 0);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, c + QPoint(15, 9));

    // The dragged feature goes away mid-drag: the drag ends quietly.
    view.setFeatureOverlays({overlay(0, {100, 0, 25}, 10, 5, true)});
    QTest::mousePress(&view, Qt::LeftButton, {}, c);
    // The overlay vanishes between press and move. The drag in progress then refers to an id that
    // is no longer there, and the moves after it must emit nothing.
    view.setFeatureOverlays({});
    QTest::mouseMove(&view, c + QPoint(20, 0));
    QTest::mouseMove(&view, c + QPoint(30, 0));
    EXPECT_EQ(moved.count(), 0);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, c + QPoint(30, 0));

    view.setFeatureOverlays({overlay(0, {100, 0, 25}, 10, 5, true)});
    view.setSelectedFeature(0);
    QSignalSpy deleted(&view, &TubeView::featureDeleteRequested);
    view.togglePlay();
    ASSERT_TRUE(view.isPlaying());
    QSignalSpy selected(&view, &TubeView::featureSelected);
    QTest::mouseClick(&view, Qt::LeftButton, {}, c);  // while playing a click orbits
    EXPECT_EQ(selected.count(), 0);
    // Playback blocks picking with the mouse but not the delete key, which still acts on the
    // feature selected before the run.
    QTest::keyClick(&view, Qt::Key_Delete);
    ASSERT_EQ(deleted.count(), 1);
    EXPECT_EQ(deleted.at(0).at(0).toInt(), 0);
    view.stopPlay();
}
