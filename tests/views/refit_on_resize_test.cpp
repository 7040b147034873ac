// The views stay framed on their content through resizes until the user
// zooms or pans; a fit (double click, R, Fit) makes them follow again.
#include "views/refit_on_resize.h"

#include "views/cut2d_view.h"
#include "views/engrave_view.h"
#include "views/nest_view.h"
#include "views/path3d_view.h"
#include "views/tube_view.h"
#include "tests/gui_test_util.h"

#include <QImage>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Puts the different views behind one set of calls, since they keep their zoom and centre under
// different names. The functions read the view live, so a value needed after a resize has to be
// copied before it.
struct Framed {
    QWidget* view;
    std::function<void()> fit;
    std::function<double()> zoom;
    std::function<QPointF()> centre;  // the 3D views: their pan, which a drag or the wheel moves
};

quenmo::Move3D move(double x, double y, int kind)
{
    quenmo::Move3D m;
    m.x = x;
    m.y = y;
    m.kind = kind;
    return m;
}

// One of each view, holding 200 x 100 mm of content (the tube: a bar 200 long).
struct Views {
    // Parent and owner of the views, which are deleted with it. It stays the first member because
    // the pointers below are initialised with its address.
    QWidget holder;
    Cut2DView* cut2d = new Cut2DView(&holder);
    NestView* nest = new NestView(&holder);
    EngraveView* engrave = new EngraveView(&holder);
    Path3DView* path3d = new Path3DView(&holder);
    TubeView* tube = new TubeView(&holder);

    Views()
    {
        ViewPath outline;
        outline.pts = {{0, 0}, {200, 0}, {200, 100}, {0, 100}};
        outline.closed = true;
        cut2d->setDesign({outline});
        nest->setSheetOutline(QPolygonF({{0, 0}, {200, 0}, {200, 100}, {0, 100}}));
        QImage picture(40, 20, QImage::Format_Grayscale8);
        picture.fill(0);
        engrave->setImage(picture, {0, 0}, {200, 100});
        path3d->setPreviewToolpath({move(0, 0, 0), move(200, 0, 1), move(200, 100, 1), move(0, 100, 1)});
        tube->setSectionOutline(quenmo::sectionOutline({0, 50, 40, 0, 0, 200}), 200);
        tube->setTubeToolpath(quenmo::TubeToolpath{});
        holder.resize(1200, 900);
        // Qt sends a resize event at once only to a visible widget. With the holder hidden, the
        // setGeometry calls in the tests would not reach the views before their zoom is read.
        holder.show();
    }
    // The functions capture this, so the list must not be used once its Views object is gone.
    std::vector<Framed> all()
    {
        return {
            {cut2d, [this] { cut2d->fitView(); }, [this] { return cut2d->viewScale(); },
             [this] { return cut2d->viewCentre(); }},
            {nest, [this] { nest->fitView(); }, [this] { return nest->scale; }, [this] { return nest->centre; }},
            {engrave, [this] { engrave->fitView(); }, [this] { return engrave->viewZoom(); },
             [this] { return engrave->viewCentre(); }},
            {path3d, [this] { path3d->fitView(); }, [this] { return path3d->zoom; }, [this] { return path3d->pan; }},
            {tube, [this] { tube->fitView(); }, [this] { return tube->zoom; }, [this] { return tube->pan; }},
        };
    }
};

void pan(QWidget* view)
{
    // A corner of the view: empty canvas in every view, never a part. The
    // right button pans in every view (the left one orbits the 3D views).
    const QPoint from(12, 12);
    QTest::mousePress(view, Qt::RightButton, {}, from);
    QTest::mouseMove(view, from + QPoint(30, 20));
    QTest::mouseRelease(view, Qt::RightButton, {}, from + QPoint(30, 20));
}

// The same stroke as pan, but with the left button: it turns a 3D view and must leave its framing
// in force.
void orbit(QWidget* view)
{
    const QPoint from(12, 12);
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    QTest::mouseMove(view, from + QPoint(30, 20));
    QTest::mouseRelease(view, Qt::LeftButton, {}, from + QPoint(30, 20));
}

}  // namespace

TEST(RefitOnResize, AFittedViewFollowsItsSizeUntilTheUserZoomsOrPans)
{
    struct Case {
        const char* name;
        std::function<void(QWidget*)> userDoes;
        bool follows;
    };
    const Case cases[] = {
        {"left as fitted", [](QWidget*) {}, true},
        {"zoomed with the wheel", [](QWidget* v) { wheelNotch(v, 240); }, false},
        {"panned by a drag", pan, false},
        {"a click without a drag is no pan", [](QWidget* v) { QTest::mouseClick(v, Qt::LeftButton, {}, {12, 12}); }, true},
    };
    for (const Case& c : cases) {
        // Fresh views for each case, so that a zoom or pan from one case does not carry over into
        // the next.
        Views views;
        for (const Framed& f : views.all()) {
            SCOPED_TRACE(std::string(c.name) + ", " + f.view->metaObject()->className());
            f.view->setGeometry(0, 0, 400, 300);
            f.fit();
            c.userDoes(f.view);
            const double zoomBefore = f.zoom();
            const QPointF centreBefore = f.centre();
            // Growing from 400 x 300 to 1000 x 800 leaves room for a zoom 2.5 times as large, the
            // smaller of 1000/400 and 800/300. The check for more than 1.5 times is loose enough
            // for each view's own margins.
            f.view->setGeometry(0, 0, 1000, 800);
            // Read before the next fit, which would frame the view itself and so hide a resize
            // that had changed nothing.
            const double shown = f.zoom();
            const QPointF shownCentre = f.centre();
            if (c.follows) {
                f.fit();
                EXPECT_DOUBLE_EQ(shown, f.zoom()) << "framed for the new size";
                EXPECT_GT(shown, 1.5 * zoomBefore);
            } else {
                EXPECT_DOUBLE_EQ(shown, zoomBefore) << "the user's zoom is kept";
                EXPECT_EQ(shownCentre, centreBefore) << "the user's centre is kept";
            }
        }
    }
}

TEST(RefitOnResize, AFitAfterZoomingFollowsTheSizeAgain)
{
    Views views;
    for (const Framed& f : views.all()) {
        SCOPED_TRACE(f.view->metaObject()->className());
        f.view->setGeometry(0, 0, 400, 300);
        f.fit();
        wheelNotch(f.view, 240);
        // The wheel has ended the following by now. This fit has to start it again, or the resize
        // below would keep the old zoom.
        f.fit();
        f.view->setGeometry(0, 0, 1000, 800);
        const double shown = f.zoom();
        f.fit();
        EXPECT_DOUBLE_EQ(shown, f.zoom());
    }
}

TEST(RefitOnResize, AnOrbitKeepsTheThreeDViewsFramed)
{
    Views views;
    // The element type is spelled out because the two pointers are of different classes and meet
    // only in their base, GLViewport.
    for (GLViewport* view : std::initializer_list<GLViewport*>{views.path3d, views.tube}) {
        SCOPED_TRACE(view->metaObject()->className());
        view->setGeometry(0, 0, 400, 300);
        view->fitView();
        const double yaw = view->yaw;
        orbit(view);
        // Proves that the drag did turn the view; otherwise the checks below would also pass for a
        // stroke that did nothing.
        EXPECT_NE(view->yaw, yaw);
        const double turned = view->yaw;
        view->setGeometry(0, 0, 1000, 800);
        const double shown = view->zoom;
        view->fitView();
        EXPECT_DOUBLE_EQ(shown, view->zoom) << "framed for the new size";
        EXPECT_EQ(view->yaw, turned) << "from the angle the user turned to";
    }
}
