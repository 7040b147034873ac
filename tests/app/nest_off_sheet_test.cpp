// Parts off the blank on the Nest tab of the real main window: a part left
// over the edge (unticked in the auto nest, or dragged there by hand) is
// neither cut nor counted in the utilization, and the tab says so in amber.
// The saved program, read back by the interpreter, cuts only on the blank.
#include "app/main_window.h"
#include "common/dialogs.h"
#include "pages/nest/nest_page.h"
#include "tests/gui_test_util.h"
#include "tests/rs274_check.h"
#include "tests/window_test_util.h"

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using quenmo::Contour;
using quenmo::Vec2;

// A closed outline with its lower left corner at the origin, so its middle is at (w/2, h/2). Both
// tests rely on that corner: a part drawn this way and added at the sheet's corner starts inside
// the margin.
Contour rect(double w, double h) { return {{{0, 0}, {w, 0}, {w, h}, {0, h}}, true}; }

// Holds what both tests share. The responders set in the tests write into messages through this,
// so a message box the page would show becomes a line of text that can be compared or printed on
// failure.
class NestOffSheet : public FreshWindowTest {
protected:
    // Presses on the item's middle and lets go where that middle should be.
    void drag(NestView& view, int item, QPointF toWorld)
    {
        // The press point comes from the item's bounds as they are now, so the same call works on
        // a part that was nested or dragged before. Both screen points are worked out before the
        // press, so nothing that changes during the drag can shift the target.
        const QPointF from = view.toScreen(NestView::itemBounds(view.items[item]).center());
        const QPoint to = view.toScreen(toWorld).toPoint();
        QTest::mousePress(&view, Qt::LeftButton, {}, from.toPoint());
        // The move goes by way of the halfway point, so the view sees motion with the button held
        // before the pointer arrives and the release comes at the same spot.
        QTest::mouseMove(&view, (from.toPoint() + to) / 2);
        QTest::mouseMove(&view, to);
        QTest::mouseRelease(&view, Qt::LeftButton, {}, to);
    }

    QTemporaryDir dir;
    QStringList messages;
};

}  // namespace

// Follows one layout through three stages for each blank: the tab dragged over the edge, the auto
// nest that leaves it there, and a nested plate dragged off as well. After each the info text must
// give the right count of parts off the sheet, and at the end the saved program must hold just the
// plates that stayed.
TEST_F(NestOffSheet, APartOffTheBlankIsNeitherCutNorCounted)
{
    const QString plateFile = dir.filePath("plate.dxf");
    const QString tabFile = dir.filePath("tab.dxf");
    ASSERT_TRUE(writeBytes(plateFile, dxfOf({rect(40, 30)})));
    ASSERT_TRUE(writeBytes(tabFile, dxfOf({rect(30, 20)})));
    const double plateArea = 40 * 30;

    // The disc is centred on the origin while the sheet has its corner there, so the same kind of
    // overhang needs different drag targets.
    struct Case {
        const char* name;
        int blank;  // 0 sheet, 1 disc
        double width, height, diameter;
        QPointF tabTo, plateTo;  // where the middles are dragged: over the edge
        const char* offBeforeNest;  // a plate added at the origin is on the disc, but in the sheet's margin
    };
    // On the disc, of radius 100, the tab's middle lands on the rim at (0, 100). On the sheet it
    // lands on the right edge, so the 30 wide tab spans x from 285 to 315. A plate at the origin
    // has its far corner at (40, 30), 50 from the disc's centre and well within 95, which is why
    // the disc counts one part off and the sheet two.
    const Case cases[] = {
        {"a disc of 200", 1, 1000, 500, 200, {0, 100}, {-100, 0}, "1 part off the sheet, not cut"},
        {"a sheet of 300 x 200", 0, 300, 200, 0, {300, 100}, {150, 0}, "2 parts off the sheet, not cut"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each blank gets a file of its own, so the second case can't pass by reading the program
        // the first one left.
        const QString program = dir.filePath(QString("sheet%1.ngc").arg(c.blank));
        // These handlers refer to the loop's own variables, so the responder has to be cleared
        // again before the iteration ends.
        dialogs::Responder r;
        r.openFiles = [&](const QString&, const QString&, const QString&) { return QStringList{plateFile, tabFile}; };
        r.saveFile = [&program](const QString&, const QString&, const QString&) { return program; };
        r.message = [this](const QString& title, const QString& text) { messages << title + ": " + text; };
        // Four plates; the tab stays where it was left.
        r.exec = [](QDialog& dialog) {
            auto* table = dialog.findChild<QTableWidget*>();
            // Rows follow the order of the opened files: row 0 is the plate, nested four times,
            // and row 1 the tab, which is left out of the nest.
            table->item(0, 0)->setCheckState(Qt::Checked);
            qobject_cast<QSpinBox*>(table->cellWidget(0, 1))->setValue(4);
            table->item(1, 0)->setCheckState(Qt::Unchecked);
            return int(QDialog::Accepted);
        };
        dialogs::setResponder(r);

        MainWindow w;
        w.resize(1280, 800);
        auto* nest = showTab<NestPage>(w, "Nest");
        ASSERT_NE(nest, nullptr);
        w.show();
        // The drags below turn layout coordinates into widget pixels, so the window must be on
        // screen with its final size first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        formField<QComboBox>(*nest, "Blank")->setCurrentIndex(c.blank);
        formField<UnitSpin>(*nest, "Sheet W")->setMm(c.width);
        formField<UnitSpin>(*nest, "Sheet H")->setMm(c.height);
        formField<UnitSpin>(*nest, QString::fromUtf8("Disc Ø"))->setMm(c.diameter);
        windowAction(w, "&Open…")->trigger();
        ASSERT_EQ(nest->partList().size(), 2) << messages.join("\n").toStdString();
        NestView& view = *nest->layoutView();

        // Item 1 is the tab, because its file was opened second.
        drag(view, 1, c.tabTo);
        EXPECT_EQ(nest->infoText().section("  |  ", 1), c.offBeforeNest);
        byText<QPushButton>(*nest, "Auto nest")->click();
        // The usable blank is the sheet inside its 5 mm margin.
        const double usable = c.blank ? quenmo::kPi * 95 * 95 : (c.width - 10) * (c.height - 10);
        // The tab must not show up as unplaced: it was never given to the nest, and is reported
        // just as a part off the sheet.
        const QRegularExpressionMatch nested =
            QRegularExpression("^placed 4  \\|  unplaced 0  \\|  utilization (\\S+)%  \\|  1 part off the sheet, not cut$")
                .match(nest->infoText());
        ASSERT_TRUE(nested.hasMatch()) << nest->infoText().toStdString();
        // Four plates cover 4800 square mm: about 16.9% of the disc and 8.7% of the sheet.
        // Counting the tab's 600 as well would give about 19.0% and 9.8%, far outside the
        // tolerance, which allows for a figure rounded to one decimal.
        EXPECT_NEAR(nested.captured(1).toDouble(), 4 * plateArea * 100 / usable, 0.05 + 1e-9)
            << "the tab over the edge uses none of the blank";
        EXPECT_EQ(nest->infoStyle(), "color: #e0a040;");
        ASSERT_EQ(view.items.size(), 5);

        // Item 1 is a plate by now, not the tab. Were it still the tab, the count would stay at
        // one part off the sheet.
        drag(view, 1, c.plateTo);
        EXPECT_EQ(nest->infoText(), QString::fromUtf8("5 part(s) — check spacing by eye before saving."
                                                      "  |  2 parts off the sheet, not cut"));
        EXPECT_EQ(nest->infoStyle(), "color: #e0a040;");
        EXPECT_EQ(w.statusBar()->currentMessage(), "5 part(s) in the layout; 2 parts off the sheet, not cut");
        if (c.blank == 1)
            saveScreenshot(w, "nest_off_the_disc.png");

        windowAction(w, "&Save G-code…")->trigger();
        // The save finishes after the action returns, so the file is read only once nothing is
        // pending.
        QTRY_VERIFY_WITH_TIMEOUT(!nest->savePending(), 20000);
        const rs274::Result read = rs274::check(readBytes(program).toStdString());
        ASSERT_TRUE(read.ok) << read.messages;
        const rs274::Trace trace = rs274::traceOf(read.canonical);
        EXPECT_EQ(trace.starts.size(), 3u) << "one pierce for each plate left on the blank";
        // Pierce points are checked along with the cuts, since a torch lit off the blank is as
        // wrong as a cut there.
        std::vector<Vec2> cutPoints;
        for (const rs274::Start& s : trace.starts)
            cutPoints.push_back({s.x, s.y});
        // Moves with the torch off may cross the edge, so they are left out. The others are
        // sampled along their length, which catches an arc that bulges past the edge between two
        // good end points.
        for (const rs274::Move& m : trace.moves)
            if (m.on)
                rs274::appendPointsAlong(m, 0.5, cutPoints);
        // The limit is the blank's own edge, not the margin, so leads may run into the margin.
        for (const Vec2& p : cutPoints) {
            const bool onBlank = c.blank ? std::hypot(p.x, p.y) <= c.diameter / 2 + 1e-6
                                         : p.x >= -1e-6 && p.y >= -1e-6 && p.x <= c.width + 1e-6 && p.y <= c.height + 1e-6;
            ASSERT_TRUE(onBlank) << "a cut at (" << p.x << ", " << p.y << ")";
        }
        const QRegularExpressionMatch saved =
            QRegularExpression(QString::fromUtf8("^Saved — est \\S+  \\(3 pierces, \\d+ mm cut\\)  \\|  2 parts off the sheet, not cut$"))
                .match(nest->infoText());
        EXPECT_TRUE(saved.hasMatch()) << nest->infoText().toStdString();
        EXPECT_EQ(nest->infoStyle(), "color: #e0a040;");
        EXPECT_TRUE(w.statusBar()->currentMessage().endsWith("; 2 parts off the sheet, not cut"))
            << w.statusBar()->currentMessage().toStdString();
        dialogs::setResponder({});
    }
}

// Covers a layout with nothing to cut, then the same layout made cuttable by the margin alone,
// without moving the part.
TEST_F(NestOffSheet, AMarginLeavesAPartAtTheCornerUncut)
{
    const QString program = dir.filePath("corner.ngc");
    QStringList asked;
    dialogs::Responder r;
    // Recording the title shows whether the page got as far as asking for a file name.
    r.saveFile = [&](const QString& title, const QString&, const QString&) {
        asked << title;
        return program;
    };
    r.message = [this](const QString& title, const QString& text) { messages << title + ": " + text; };
    dialogs::setResponder(r);
    MainWindow w;
    auto* nest = showTab<NestPage>(w, "Nest");
    ASSERT_NE(nest, nullptr);
    nest->addPart("plate", quenmo::Profile{{rect(40, 30)}});
    EXPECT_EQ(nest->infoText(), QString::fromUtf8("1 part(s) — check spacing by eye before saving."
                                                  "  |  1 part off the sheet, not cut"))
        << "a new part lands at the sheet's corner, inside its 5 mm margin";
    windowAction(w, "&Save G-code…")->trigger();
    EXPECT_TRUE(asked.isEmpty()) << "nothing to cut: no file is asked for";
    EXPECT_EQ(messages, QStringList{"Save G-code: No part lies wholly on the sheet, inside its margin: nothing to "
                                    "cut.\nDrag the parts onto the sheet, or run Auto nest."});
    EXPECT_FALSE(QFile::exists(program));

    // With no margin the usable area reaches the sheet's edge, and a part that touches the edge at
    // the origin counts as on the sheet. The amber warning has to go away without a drag or a new
    // nest.
    formField<UnitSpin>(*nest, "Margin")->setMm(0);
    EXPECT_EQ(nest->infoText(), QString::fromUtf8("1 part(s) — check spacing by eye before saving."));
    EXPECT_EQ(nest->infoStyle(), "color: #9aa0a8;");
    windowAction(w, "&Save G-code…")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!nest->savePending(), 20000);
    const rs274::Result read = rs274::check(readBytes(program).toStdString());
    ASSERT_TRUE(read.ok) << read.messages;
    EXPECT_EQ(rs274::traceOf(read.canonical).starts.size(), 1u);
    EXPECT_TRUE(nest->infoText().startsWith(QString::fromUtf8("Saved — est "))) << nest->infoText().toStdString();
    EXPECT_EQ(nest->infoStyle(), "color: #7fc97f;");
}
