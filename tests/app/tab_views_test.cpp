// The 3D views of the real window as a user meets them: what arrives while
// their tab is hidden is framed at the size the tab is shown at, until the
// user zooms; and the Tube tab's bar stays where it is under its features.
#include "app/main_window.h"
#include "pages/conversational/conversational_page.h"
#include "pages/mill3d/mill3d_page.h"
#include "pages/tube/tube_page.h"
#include "tests/gui_test_util.h"
#include "tests/window_test_util.h"
#include "views/path3d_view.h"
#include "views/tube_view.h"

#include <QApplication>
#include <QDockWidget>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

namespace {

const QString kData = QStringLiteral(TARNIVOX_TEST_DATA);

// The view's camera is what a fresh fit at its present size gives.
void expectFramedAtItsSize(GLViewport* view)
{
    const double zoom = view->zoom;
    const QPointF pan = view->pan;
    const std::array<double, 3> target = view->target;
    view->fitView();
    EXPECT_DOUBLE_EQ(zoom, view->zoom);
    EXPECT_EQ(pan, view->pan);
    EXPECT_EQ(target, view->target);
    // The middle of what it holds is the middle of the view.
    const QPointF middle = view->projectToScreen((view->sceneMin[0] + view->sceneMax[0]) / 2,
                                                 (view->sceneMin[1] + view->sceneMax[1]) / 2,
                                                 (view->sceneMin[2] + view->sceneMax[2]) / 2);
    EXPECT_NEAR(middle.x(), view->width() / 2.0, 1.0);
    EXPECT_NEAR(middle.y(), view->height() / 2.0, 1.0);
}

void showTab(MainWindow& w, QWidget* page)
{
    w.tabWidget()->setCurrentWidget(page);
    QApplication::processEvents();
}

void showDocks(MainWindow& w, bool on)
{
    w.plasmaDockWidget()->setVisible(on);
    w.laserDockWidget()->setVisible(on);
    QApplication::processEvents();
}

// The X extent of the bar the Tube view draws.
std::pair<double, double> drawnBar(const TubeView& view)
{
    double lo = 1e300, hi = -1e300;
    for (const TubeWireSegment& s : view.wireframe()) {
        lo = std::min({lo, s.a.x, s.b.x});
        hi = std::max({hi, s.a.x, s.b.x});
    }
    return {lo, hi};
}

class TabViews : public FreshWindowTest {
protected:
    void SetUp() override
    {
        FreshWindowTest::SetUp();
        QSettings().clear();
    }
};

}  // namespace

TEST_F(TabViews, WhatArrivesBehindAnotherTabIsFramedAtTheShownSize)
{
    struct Case {
        const char* tab;
        // Puts content in the tab's view while another tab is shown; the
        // second call brings a larger one.
        std::function<GLViewport*(QWidget* page, int round)> fill;
    };
    const Case cases[] = {
        {"Tube",
         [](QWidget* page, int round) -> GLViewport* {
             auto* tube = qobject_cast<TubePage*>(page);
             if (round == 0)
                 byText<QPushButton>(*tube, "Add feature")->click();
             else
                 formField<UnitSpin>(*tube, "Length")->setMm(1200);  // as an NC1 import that doubles the bar
             return tube->view;
         }},
        {"Mill 3D",
         [](QWidget* page, int round) -> GLViewport* {
             auto* mill = qobject_cast<Mill3DPage*>(page);
             EXPECT_TRUE(mill->loadModel(kData + (round == 0 ? "/mill/dome.stl" : "/mill/walled_tray.stl")));
             EXPECT_TRUE(QTest::qWaitFor([mill] { return !mill->previewPending(); }, 10000));
             return mill->preview();
         }},
        {"Conversational",
         [](QWidget* page, int round) -> GLViewport* {
             auto* conversational = qobject_cast<ConversationalPage*>(page);
             if (round == 0)
                 conversational->refreshPreview();
             else
                 formField<UnitSpin>(*conversational, "Width X")->setMm(400);
             EXPECT_TRUE(QTest::qWaitFor([conversational] { return !conversational->previewPending(); }, 10000));
             return conversational->preview();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab);
        MainWindow w;
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        QWidget* other = tabPage<QWidget>(w, "2D Cut");
        QWidget* page = tabPage<QWidget>(w, c.tab);
        ASSERT_NE(page, nullptr);
        ASSERT_NE(w.tabWidget()->currentWidget(), page);

        // A tab never shown yet.
        GLViewport* view = c.fill(page, 0);
        QApplication::processEvents();
        showTab(w, page);
        ASSERT_GE(view->sceneMax[0], view->sceneMin[0]) << "the view holds something";
        expectFramedAtItsSize(view);

        // Shown before, then hidden while the docks take room and the content grows.
        showTab(w, other);
        showDocks(w, true);
        const int before = view->width();
        c.fill(page, 1);
        QApplication::processEvents();
        showTab(w, page);
        EXPECT_LT(view->width(), before) << "the docks took room from the view";
        expectFramedAtItsSize(view);

        // The user's zoom stays through the next resize.
        wheelNotch(view, 240);
        const double chosen = view->zoom;
        const QPointF chosenPan = view->pan;
        showDocks(w, false);
        EXPECT_GT(view->width(), before - 1);
        EXPECT_EQ(view->zoom, chosen);
        EXPECT_EQ(view->pan, chosenPan);
    }
}

TEST_F(TabViews, TheTubeBarHoldsStillUnderAFeatureAtAxial100)
{
    MainWindow w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto* tube = tabPage<TubePage>(w, "Tube");
    ASSERT_NE(tube, nullptr);
    showTab(w, tube);
    ASSERT_EQ(formField<UnitSpin>(*tube, "Length")->mm(), 600);
    ASSERT_EQ(formField<QDoubleSpinBox>(*tube, "Axial X")->value(), 100);
    ASSERT_EQ(formField<QDoubleSpinBox>(*tube, "Ø")->value(), 20);
    byText<QPushButton>(*tube, "Add feature")->click();
    ASSERT_EQ(tube->view->overlays().size(), 1u);
    EXPECT_EQ(drawnBar(*tube->view), std::make_pair(0.0, 600.0)) << "a Ø20 hole at axial 100";

    formField<QDoubleSpinBox>(*tube, "Ø")->setValue(40);  // the selected feature grows
    EXPECT_EQ(drawnBar(*tube->view), std::make_pair(0.0, 600.0)) << "a larger hole leaves the bar where it is";

    formField<QDoubleSpinBox>(*tube, "Axial X")->setValue(700);
    const auto [start, end] = drawnBar(*tube->view);
    EXPECT_EQ(start, 0.0);
    EXPECT_GT(end, 700.0) << "a hole past the end stretches the bar to it";
    expectFramedAtItsSize(tube->view);
}
