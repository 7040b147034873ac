/*
 * Runs auto nest on a real NestPage: parts are added, `DialogAnswer` fills in the dialog, and the
 * layout, info text and remembered counts are checked afterwards. Gaps are measured by the test
 * itself, with `outlineOf` rebuilding the placed outlines and `ringDistance` comparing them.
 * `autoNest()` returns only when the run is over but turns the event loop meanwhile, so tests that
 * cancel or interfere must schedule their action before calling it. The `DialogAnswer` has to
 * exist before the dialog opens and live until the run ends.
 */
#include "pages/nest/nest_page.h"
#include "tests/gui_test_util.h"

#include "bench/nest_parts.h"
#include "common/dialogs.h"
#include "engine/nest/nest.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

using quenmo::Contour;
using quenmo::Profile;

namespace {

using bench::rectangle;

// Answers the auto-nest dialog: per row, a count (ticked) or -1 (unticked);
// rows not listed keep what the dialog offered. Records what it was offered.
struct DialogAnswer {
    // Three answers are distinct: -1 unticks the row, 0 ticks it and asks for no copies, and a
    // positive number ticks it with that count.
    QList<int> counts;
    bool accept = true;
    QList<bool> offeredTicks;
    QList<int> offeredCounts;
    QStringList onSheet;

    DialogAnswer()
    {
        dialogs::Responder r;
        r.message = [](const QString&, const QString&) {};
        r.exec = [this](QDialog& dialog) {
            auto* table = dialog.findChild<QTableWidget*>();
            // Cleared on each call, so after several runs the records describe the latest dialog
            // only.
            offeredTicks.clear();
            offeredCounts.clear();
            onSheet.clear();
            for (int row = 0; row < table->rowCount(); ++row) {
                auto* spin = qobject_cast<QSpinBox*>(table->cellWidget(row, 1));
                // What was offered is read before the row is changed, since the answer overwrites
                // the same widgets.
                offeredTicks << (table->item(row, 0)->checkState() == Qt::Checked);
                offeredCounts << spin->value();
                onSheet << table->item(row, 2)->text();
                if (row < counts.size()) {
                    table->item(row, 0)->setCheckState(counts[row] < 0 ? Qt::Unchecked : Qt::Checked);
                    // Checked right after the tick changes, so the dialog must update the spin at
                    // once and not on a later event.
                    EXPECT_EQ(spin->isEnabled(), counts[row] >= 0) << "ticking enables the row's count";
                    if (counts[row] >= 0)
                        spin->setValue(counts[row]);
                }
            }
            return accept ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
        dialogs::setResponder(r);
    }
    // The handler captures `this`, so it is removed before the object goes.
    ~DialogAnswer() { dialogs::setResponder({}); }
};

// Smallest distance between the edges of two closed rings, or 0 as soon as two edges cross.
// Comparing every edge with every other is slow but simple enough to check the nesting engine
// against.
double ringDistance(const std::vector<quenmo::Vec2>& a, const std::vector<quenmo::Vec2>& b)
{
    double best = std::numeric_limits<double>::max();
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j) {
            // The modulo joins the last point back to the first, so the closing edge is measured
            // too.
            const quenmo::Vec2 p = a[i], q = a[(i + 1) % a.size()], r = b[j], s = b[(j + 1) % b.size()];
            if (quenmo::segmentsIntersect(p, q, r, s))
                return 0;
            // When two segments do not cross, their shortest distance touches an end point.
            // Testing the start points is enough, because q and s are the starts of the next edges
            // and get their turn there.
            best = std::min({best, quenmo::distanceToSegment(p, r, s), quenmo::distanceToSegment(r, p, q)});
        }
    return best;
}

// Rebuilds where an item lies on the sheet from its part, position, angle and mirroring. The
// profile is a copy, so reordering its contours leaves the page's part alone.
std::vector<quenmo::Vec2> outlineOf(const NestPage& page, const NestItem& item)
{
    Profile part = page.partList()[item.part].outline;
    // Puts the outer contour first; without it, element 0 below could be a hole.
    quenmo::largestOutlineFirst(part);
    // The factor turns degrees into radians, so 90 becomes 1.5708; mirroring is a scale of -1 on
    // its axis.
    return quenmo::transformContours(part, {item.x, item.y}, item.angle * 0.017453292519943295,
                                     {item.flipX ? -1.0 : 1.0, item.flipY ? -1.0 : 1.0})[0]
        .points;
}

// A job that runs for many seconds: thousands of copies in eight rotations.
void addManyParts(NestPage& page)
{
    formField<UnitSpin>(page, "Sheet W")->setMm(6000);
    formField<UnitSpin>(page, "Sheet H")->setMm(3000);
    formField<QSpinBox>(page, "Rotations")->setValue(8);
    // With the quantity set below, 20 parts of 200 copies make 4000 placements. A test that needs
    // a shorter run lowers the quantity afterwards.
    for (int i = 0; i < 20; ++i)
        page.addPart(QString("p%1").arg(i), bench::irregularPart(i, 120));
    formField<QSpinBox>(page, "Qty per part")->setValue(200);
}

// Calls `act` once, on the GUI thread, as soon as the progress dialog shows.
void whenRunning(NestPage& page, std::function<void(QProgressDialog&)> act)
{
    auto* poll = new QTimer(&page);
    poll->setInterval(20);
    // The page is the context object, so the connection ends with it. `act` is captured by value
    // because this function has returned long before the timer fires.
    QObject::connect(poll, &QTimer::timeout, &page, [&page, poll, act] {
        auto* dialog = page.findChild<QProgressDialog*>();
        // The dialog can exist before it is shown, so finding it is not enough.
        if (dialog && dialog->isVisible()) {
            // Stopped before `act` runs: an action that turns the event loop would otherwise let
            // the timer fire again and start it twice.
            poll->stop();
            poll->deleteLater();
            act(*dialog);
        }
    });
    poll->start();
}

QPushButton* buttonOf(NestPage& page, const QString& text)
{
    for (QPushButton* b : page.findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

}  // namespace

TEST(AutoNest, PartsLeftInPlaceAreAvoided)
{
    // Declared before the page, so it is destroyed after it and the responder stays installed for
    // the page's whole life.
    DialogAnswer answer;
    NestPage page;
    page.show();
    page.addPart("plate", Profile{{rectangle(0, 0, 300, 200), rectangle(20, 20, 30, 30)}});
    page.addPart("tab", Profile{{rectangle(0, 0, 60, 40)}});
    QList<NestItem> items = page.layoutView()->items;
    // Adding the parts gave one item each: the plate at index 0 and the tab at index 1. The plate
    // is mirrored here, and two more plates are appended, one of them turned by 90 degrees.
    items[0] = {0, items[0].polygons, 100, 100, 0, true, false};
    items.append({0, items[0].polygons, 500, 100, 90, false, false});
    items.append({0, items[0].polygons, 700, 400, 0, false, false});
    // The tab is mirrored too, so the later checks can tell a fresh placement from the old item
    // and see the old one return on undo.
    items[1].flipX = true;
    page.layoutView()->setItems(items);
    const QList<NestItem> plates = {items[0], items[2], items[3]};

    // The plates are unticked and must stay put; the tab's single item is replaced by 12 new ones,
    // which gives the 3 + 12 below.
    answer.counts = {-1, 12};
    QSignalSpy status(&page, &NestPage::status);
    buttonOf(page, "Auto nest")->click();
    EXPECT_EQ(answer.onSheet, QStringList({"3", "1"}));
    const QList<NestItem>& after = page.layoutView()->items;
    ASSERT_EQ(after.size(), 3 + 12);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(after[i].x, plates[i].x);
        EXPECT_EQ(after[i].angle, plates[i].angle);
        EXPECT_EQ(after[i].flipX, plates[i].flipX);
    }
    for (int i = 3; i < after.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(after[i].part, 1);
        EXPECT_FALSE(after[i].flipX) << "placements come back unmirrored";
        // Each new tab must keep at least 2 mm from all three plates, mirrored, turned and
        // overhanging alike; 1e-9 allows for rounding.
        for (int j = 0; j < 3; ++j)
            EXPECT_GE(ringDistance(outlineOf(page, after[i]), outlineOf(page, after[j])), 2 - 1e-9);
    }
    EXPECT_EQ(page.partList()[1].qty, 12);
    // The mirrored plate reaches past the sheet's left edge and the last past
    // its top right corner: they are not cut, and use none of the sheet.
    EXPECT_EQ(page.infoText(), "placed 12  |  unplaced 0  |  utilization " +
                                   QString::number(((60000 - 900) + 12 * 2400) * 100.0 / (990 * 490), 'f', 1) +
                                   "%  |  2 parts off the sheet, not cut");
    EXPECT_EQ(page.infoStyle(), "color: #e0a040;");
    EXPECT_TRUE(status.last().at(0).toString().startsWith("Auto nest: 12 placed, 0 unplaced, "));
    EXPECT_TRUE(status.last().at(0).toString().endsWith("; 2 parts off the sheet, not cut"));

    page.layoutView()->undo();
    EXPECT_EQ(page.layoutView()->items.size(), 4) << "one undo gives back the layout before the run";
    EXPECT_TRUE(page.layoutView()->items[1].flipX);
}

TEST(AutoNest, DialogTicksAndCounts)
{
    DialogAnswer answer;
    NestPage page;
    for (int i = 0; i < 3; ++i)
        page.addPart(QString("p%1").arg(i), Profile{{rectangle(0, 0, 20, 20)}});
    formField<QSpinBox>(page, "Qty per part")->setValue(3);
    struct Case {
        const char* name;
        int selectedRow;
        QList<bool> ticks;
    };
    for (const Case& c : {Case{"no selection ticks every part", -1, {true, true, true}},
                          Case{"a selected row ticks that part only", 1, {false, true, false}}}) {
        SCOPED_TRACE(c.name);
        auto* list = page.findChild<QListWidget*>();
        list->clearSelection();
        if (c.selectedRow >= 0)
            list->setCurrentRow(c.selectedRow);
        // A rejected dialog stores no counts, so the second case is offered 3 for every row again.
        answer.accept = false;
        QList<int> chosen;
        // The second argument gives the number of copies of each part already on the sheet, which
        // the dialog shows in its third column.
        EXPECT_FALSE(page.autoNestDialog(chosen, {1, 0, 2}));
        EXPECT_EQ(answer.offeredTicks, c.ticks);
        EXPECT_EQ(answer.offeredCounts, QList<int>({3, 3, 3}));
        EXPECT_EQ(answer.onSheet, QStringList({"1", "0", "2"}));
    }
    answer.accept = true;
    answer.counts = {5, -1, 0};
    QList<int> chosen;
    ASSERT_TRUE(page.autoNestDialog(chosen, {1, 0, 2}));
    EXPECT_EQ(chosen, QList<int>({5, -1, 0}));
    EXPECT_EQ(page.partList()[0].qty, 5) << "the count is remembered for next time";
    EXPECT_EQ(page.partList()[1].qty, 0);
    answer.counts = {};
    page.findChild<QListWidget*>()->clearSelection();
    page.autoNestDialog(chosen, {1, 0, 2});
    // The first part is offered its remembered 5. The unticked part and the one answered with 0
    // fall back to the 3 from "Qty per part".
    EXPECT_EQ(answer.offeredCounts, QList<int>({5, 3, 3}));
}

TEST(AutoNest, OutcomesWithoutARun)
{
    DialogAnswer answer;
    NestPage page;
    page.autoNest();
    EXPECT_EQ(page.infoText(), "Add parts first.");
    page.addPart("a", Profile{{rectangle(0, 0, 20, 20)}});
    page.addPart("b", Profile{{rectangle(0, 0, 20, 20)}});
    answer.counts = {-1, -1};
    page.autoNest();
    EXPECT_EQ(page.infoText(), "No part ticked: nothing to nest.");
    // Both items from adding the parts are still there: with nothing ticked the layout is left
    // alone.
    EXPECT_EQ(page.layoutView()->items.size(), 2);
    answer.counts = {0, -1};
    page.autoNest();
    // The part kept where it was added, below the sheet, is not cut.
    EXPECT_EQ(page.infoText(), "1 part(s) on the sheet.  |  1 part off the sheet, not cut")
        << "a count of 0 takes the part off the sheet";
    // The item left over is the unticked part, so the one answered with 0 is the one that went.
    EXPECT_EQ(page.layoutView()->items[0].part, 1);
    answer.counts = {};
    answer.accept = false;
    page.autoNest();
    EXPECT_EQ(page.layoutView()->items.size(), 1);

    answer.accept = true;
    // 5000 mm long, so it fits the 1000 x 500 sheet in no rotation.
    page.addPart("huge", Profile{{rectangle(0, 0, 5000, 20)}});
    answer.counts = {-1, -1, 1};
    page.autoNest();
    EXPECT_EQ(page.infoText(), "Nothing placed: no room left around the parts on the sheet.  |  1 part off the sheet, not cut");
    EXPECT_EQ(page.infoStyle(), "color: #e0a040;");
    // Now the remaining small part is answered with 0 and leaves as well. With nothing kept on the
    // sheet there is no lack of room to blame, so the message points to the part's size.
    answer.counts = {-1, 0, 1};
    page.autoNest();
    EXPECT_EQ(page.infoText(), "Nothing placed (parts too big for the blank?).");
}

TEST(AutoNest, GapFromSpacingKerfAndCommonCut)
{
    DialogAnswer answer;
    struct Case {
        const char* name;
        double spacing;
        bool commonCut;
        double lo, hi;  // distance between the two squares
    };
    // 1000 x 500, margin 5: the automatic step is 490 / 120 mm.
    const double step = 490.0 / 120;
    // With a kerf of 3, spacing 0 gives 3 / 2 + 1 = 2.5, and spacing 5 is used as it is. An
    // ordinary run may land up to one step of about 4.08 mm wider. Common cut must hit 3 almost
    // exactly, within about 0.000004 mm, because neighbours share one cut line.
    const Case cases[] = {
        {"spacing 0 nests kerf/2 + 1 apart", 0, false, 2.5, 2.5 + step},
        {"spacing is the gap", 5, false, 5, 5 + step},
        {"common cut nests one kerf apart, whatever spacing shows", 5, true, 3, 3 + step / (1 << 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new page for each case, so neither the layout nor the counts of one gap reach the
        // next.
        NestPage page;
        page.setKerfFeed(3, 2000);
        page.addPart("sq", Profile{{rectangle(0, 0, 10, 10)}});
        formField<UnitSpin>(page, "Spacing")->setMm(c.spacing);
        for (QCheckBox* box : page.findChildren<QCheckBox*>())
            if (box->text() == "Common cut (shared line)")
                box->setChecked(c.commonCut);
        answer.counts = {2};
        page.autoNest();
        const QList<NestItem>& items = page.layoutView()->items;
        ASSERT_EQ(items.size(), 2);
        const double distance = ringDistance(outlineOf(page, items[0]), outlineOf(page, items[1]));
        EXPECT_GE(distance, c.lo - 1e-9);
        EXPECT_LE(distance, c.hi + 1e-9);
    }
}

TEST(AutoNest, CancelLeavesTheLayoutAndInputIsBlocked)
{
    DialogAnswer answer;
    NestPage page;
    page.resize(1000, 700);
    page.show();
    addManyParts(page);
    const QList<NestItem> before = page.layoutView()->items;
    // Remembered because a cancelled run must not leave an undo step that changes nothing.
    const int undoSteps = page.layoutView()->undoStack.size();
    QStringList labels;
    bool clickSwallowed = false, cancelClicked = false;
    // Set up before `autoNest()`, which does not return until the run has ended. For the same
    // reason the captured references are still valid when the action runs.
    whenRunning(page, [&](QProgressDialog& dialog) {
        // A click on Clear while the worker reads the parts must do nothing.
        QTest::mouseClick(buttonOf(page, "Clear"), Qt::LeftButton);
        clickSwallowed = page.partList().size() == 20;
        labels << dialog.labelText();
        // Cancels a little later, so the label is sampled twice during the run. The dialog is the
        // timer's context, so nothing fires if it has gone.
        QTimer::singleShot(300, &dialog, [&dialog, &labels, &cancelClicked] {
            cancelClicked = true;
            labels << dialog.labelText();
            dialog.findChild<QPushButton*>()->click();
            EXPECT_TRUE(dialog.isVisible()) << "the dialog stays until the worker is back";
        });
    });
    QSignalSpy status(&page, &NestPage::status);
    page.autoNest();
    // Proves that the cancel really took place; if the job had ended first, the checks below would
    // say nothing about cancelling.
    EXPECT_TRUE(cancelClicked);
    EXPECT_TRUE(clickSwallowed);
    EXPECT_EQ(page.partList().size(), 20);
    EXPECT_EQ(page.infoText(), "Nest cancelled: the layout is unchanged.");
    ASSERT_GE(status.count(), 1);
    EXPECT_EQ(status.last().at(0).toString(), "Auto nest cancelled");
    ASSERT_EQ(page.layoutView()->items.size(), before.size());
    for (int i = 0; i < before.size(); ++i)
        EXPECT_EQ(page.layoutView()->items[i].x, before[i].x);
    EXPECT_EQ(page.layoutView()->undoStack.size(), undoSteps);
    EXPECT_EQ(page.partList()[0].qty, 200) << "the chosen counts are remembered";
    EXPECT_FALSE(page.autoNestRunning());
    EXPECT_EQ(page.findChild<QProgressDialog*>(), nullptr);
    for (const QString& label : labels) {
        // In a five-word label that starts with "Nesting", the third word is the progress and the
        // fifth, without its last character, the total. Progress must not pass the total; other
        // labels are skipped.
        const QStringList words = label.split(' ');
        if (words.size() == 5 && words[0] == "Nesting") {
            EXPECT_LE(words[2].toInt(), words[4].chopped(1).toInt()) << label.toStdString();
        }
    }
}

TEST(AutoNest, QueuedClickDuringARunChangesNothing)
{
    DialogAnswer answer;
    NestPage page;
    page.show();
    for (int i = 0; i < 6; ++i)
        page.addPart(QString("p%1").arg(i), bench::irregularPart(i, 60));
    formField<QSpinBox>(page, "Qty per part")->setValue(30);
    QPushButton* clear = buttonOf(page, "Clear");
    // Posted before the run: delivered by the run's own event loop.
    QTimer::singleShot(0, &page, [clear] {
        const QPoint at = clear->rect().center();
        // A click needs both the press and the release. The events are created with `new` because
        // the queue takes ownership of posted events and deletes them.
        QCoreApplication::postEvent(clear, new QMouseEvent(QEvent::MouseButtonPress, at, clear->mapToGlobal(at),
                                                           Qt::LeftButton, Qt::LeftButton, {}));
        QCoreApplication::postEvent(clear, new QMouseEvent(QEvent::MouseButtonRelease, at, clear->mapToGlobal(at),
                                                           Qt::LeftButton, Qt::NoButton, {}));
    });
    page.autoNest();
    // Delivers anything still queued, so a click that was merely held back until after the run
    // would show up in the part count.
    QCoreApplication::processEvents();
    EXPECT_EQ(page.partList().size(), 6);
    // Adding the parts gave 6 items, so more than 6 means the run's result was applied despite the
    // click.
    EXPECT_GT(page.layoutView()->items.size(), 6);
    EXPECT_TRUE(page.infoText().startsWith("placed ")) << page.infoText().toStdString();
}

TEST(AutoNest, ResultsForPartsThatWentAwayAreNotApplied)
{
    DialogAnswer answer;
    NestPage page;
    page.show();
    addManyParts(page);
    // Lowers the 200 set by the helper, leaving 60 copies; this run goes to its end instead of
    // being cancelled.
    formField<QSpinBox>(page, "Qty per part")->setValue(3);
    // Not a user's click (input is blocked) but the program's own: the parts go while the worker runs.
    QTimer::singleShot(0, &page, [&page] { buttonOf(page, "Clear")->click(); });
    page.autoNest();
    // Items refer to parts by index, so placements applied now would point into an empty list. The
    // page has to notice the change and drop the result.
    EXPECT_TRUE(page.partList().isEmpty());
    EXPECT_TRUE(page.layoutView()->items.isEmpty());
    EXPECT_EQ(page.infoText(), "The parts changed while nesting: the layout is unchanged.");
}
