/*
 * Synthetic mouse, key and wheel events are sent to a nest view and its state is read back as
 * exact numbers. The fixture pins the size, scale and centre, so a world point maps to a known
 * pixel and a drag in pixels equals a move in millimetres. Most editing behaviour sits in one
 * table that runs an action on a fresh fixture, then compares item count, undo depth and number of
 * layoutChanged signals. The remaining tests cover the undo limit, rounding drift over four turns,
 * silent page changes, framing and painting.
 */
#include "views/nest_view.h"

#include <QApplication>
#include <QImage>
#include <QWheelEvent>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace {

NestItem square(int part, double x, double y, double w = 40, double h = 20)
{
    NestItem item;
    item.part = part;
    item.polygons = {QPolygonF({{0, 0}, {w, 0}, {w, h}, {0, h}})};
    item.x = x;
    item.y = y;
    return item;
}

// A 400 x 300 view at 1 px/mm centred on (100, 50), holding two parts; the
// first sits at screen (100..140, 110..130), the second at (200..240, 60..80).
struct ViewFixture {
    NestView view;
    ViewFixture()
    {
        view.resize(400, 300);
        view.setItems({square(0, 0, 50), square(1, 100, 100)});
        // setItems records an undo step of its own, so the history is emptied here to let the
        // tests count from zero.
        view.undoStack.clear();
        // Scale and centre are written last and directly, which keeps the mapping independent of
        // any framing the view has done before.
        view.scale = 1;
        view.centre = {100, 50};
    }
    // toPoint rounds to whole pixels. At 1 px/mm whole millimetres lose nothing, which is why
    // moves can be checked to 1e-9; a fractional scale would make those checks fail.
    QPoint screen(double x, double y) const { return view.toScreen({x, y}).toPoint(); }
    void click(QPoint at, Qt::KeyboardModifiers mods = {}) { QTest::mouseClick(&view, Qt::LeftButton, mods, at); }
    // The modifiers go with the press and the release, while the move in between carries none.
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = {})
    {
        QTest::mousePress(&view, Qt::LeftButton, mods, from);
        QTest::mouseMove(&view, to);
        QTest::mouseRelease(&view, Qt::LeftButton, mods, to);
    }
    void key(int k, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(&view, Qt::Key(k), mods); }
};

// Turning and mirroring change x and y as well as the angle or flags, so tests compare this centre
// instead of the raw position.
QPointF boxCentre(const NestItem& item) { return NestView::itemBounds(item).center(); }

}  // namespace

TEST(NestView, EditsUndoAndSignals)
{
    // Counts are totals for the whole action, including the click that selects the part. A plain
    // click announces once without an undo step, so click plus one key edit gives one step and two
    // signals. A null check means the counts say enough.
    struct Case {
        const char* name;
        std::function<void(ViewFixture&)> act;
        int items;
        int undoSteps;
        int announced;
        std::function<void(const NestView&)> check;
    };
    const Case cases[] = {
        {"a drag moves the part and records one step",
         [](ViewFixture& f) { f.drag(f.screen(10, 60), f.screen(30, 70)); }, 2, 1, 1,
         [](const NestView& v) {
             // Grabbed at (10, 60) and released at (30, 70), the part shifts by (20, 10), from (0,
             // 50) to (20, 60). The grab point inside the part must not matter.
             EXPECT_NEAR(v.items[0].x, 20, 1e-9);
             EXPECT_NEAR(v.items[0].y, 60, 1e-9);
             EXPECT_EQ(v.selected, 0);
         }},
        {"a click without a move adds no step but still announces", [](ViewFixture& f) { f.click(f.screen(10, 60)); },
         2, 0, 1, [](const NestView& v) { EXPECT_EQ(v.selected, 0); }},
        {"ctrl+drag leaves the original and moves a copy",
         [](ViewFixture& f) { f.drag(f.screen(10, 60), f.screen(10, 160), Qt::ControlModifier); }, 3, 1, 2,
         [](const NestView& v) {
             // The copy is appended, so the original keeps index 0 and the copy gets index 2 and
             // the selection. Copying and moving share one undo step, so a single undo takes back
             // both.
             EXPECT_EQ(v.items[0].y, 50);
             EXPECT_NEAR(v.items[2].y, 150, 1e-9);
             EXPECT_EQ(v.selected, 2);
         }},
        {"space turns the grabbed part about its box centre",
         [](ViewFixture& f) {
             f.click(f.screen(10, 60));
             f.key(Qt::Key_Space);
         },
         2, 1, 2,
         [](const NestView& v) {
             EXPECT_EQ(v.items[0].angle, 90);
             // The 40 x 20 box becomes 20 x 40 and must still be centred on (20, 60), now spanning
             // 10..30 by 40..80. A turn about the part's own origin would move the centre.
             EXPECT_NEAR(boxCentre(v.items[0]).x(), 20, 1e-9);
             EXPECT_NEAR(boxCentre(v.items[0]).y(), 60, 1e-9);
         }},
        {"X mirrors in place", [](ViewFixture& f) { f.click(f.screen(10, 60)); f.key(Qt::Key_X); }, 2, 1, 2,
         [](const NestView& v) {
             EXPECT_TRUE(v.items[0].flipX);
             EXPECT_FALSE(v.items[0].flipY);
             // Mirroring about the local origin alone would put the box at -40..0 with its centre
             // at -20, so this check catches a missing shift of x.
             EXPECT_NEAR(boxCentre(v.items[0]).x(), 20, 1e-9);
         }},
        {"Y mirrors in place", [](ViewFixture& f) { f.click(f.screen(10, 60)); f.key(Qt::Key_Y); }, 2, 1, 2,
         [](const NestView& v) {
             EXPECT_TRUE(v.items[0].flipY);
             EXPECT_NEAR(boxCentre(v.items[0]).y(), 60, 1e-9);
         }},
        {"delete removes the selected part", [](ViewFixture& f) { f.click(f.screen(110, 110)); f.key(Qt::Key_Delete); },
         1, 1, 2, [](const NestView& v) { EXPECT_EQ(v.items[0].part, 0); EXPECT_EQ(v.selected, -1); }},
        {"delete while dragging removes nothing",
         [](ViewFixture& f) {
             // Press and release are split so that the key arrives in mid-drag. The one signal
             // matches that of a plain click, so the ignored delete adds none.
             QTest::mousePress(&f.view, Qt::LeftButton, {}, f.screen(10, 60));
             f.key(Qt::Key_Delete);
             QTest::mouseRelease(&f.view, Qt::LeftButton, {}, f.screen(10, 60));
         },
         2, 0, 1, nullptr},
        {"keys without a selection change nothing",
         [](ViewFixture& f) {
             f.click(f.screen(300, 300));  // empty space: pan, no selection
             for (int k : {Qt::Key_Space, Qt::Key_X, Qt::Key_Y, Qt::Key_Delete})
                 f.key(k);
         },
         2, 0, 0, [](const NestView& v) { EXPECT_EQ(v.selected, -1); }},
        {"dragging empty space pans", [](ViewFixture& f) { f.drag(f.screen(300, 300), f.screen(310, 300)); }, 2, 0, 0,
         [](const NestView& v) { EXPECT_NEAR(v.centre.x(), 90, 1e-9); }},
        {"ctrl+Z undoes the last edit",
         [](ViewFixture& f) {
             f.drag(f.screen(10, 60), f.screen(30, 70));
             f.key(Qt::Key_Z, Qt::ControlModifier);
         },
         2, 0, 2, [](const NestView& v) { EXPECT_EQ(v.items[0].x, 0); EXPECT_EQ(v.redoStack.size(), 1); }},
        {"ctrl+shift+Z and ctrl+Y redo",
         [](ViewFixture& f) {
             // Two edits, two undos and two redos make six signals, and the undo stack ends at two
             // again. Both redo shortcuts are used, so either one failing leaves a part in its old
             // place.
             f.drag(f.screen(10, 60), f.screen(30, 70));
             f.drag(f.screen(130, 110), f.screen(130, 120));
             f.key(Qt::Key_Z, Qt::ControlModifier);
             f.key(Qt::Key_Z, Qt::ControlModifier);
             f.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
             f.key(Qt::Key_Y, Qt::ControlModifier);
         },
         2, 2, 6,
         [](const NestView& v) {
             EXPECT_NEAR(v.items[0].x, 20, 1e-9);
             EXPECT_NEAR(v.items[1].y, 110, 1e-9);
             EXPECT_FALSE(v.items[1].flipY) << "ctrl+Y is redo, not a mirror";
             // The second drag had selected part 1, but stepping through the history drops the
             // selection.
             EXPECT_EQ(v.selected, -1);
         }},
        {"an edit after an undo clears the redo history",
         [](ViewFixture& f) {
             // Drag, undo and drag give three signals. The closing redo finds an empty history and
             // must add none, leaving part 0 at its undone x of 0.
             f.drag(f.screen(10, 60), f.screen(30, 70));
             f.view.undo();
             f.drag(f.screen(130, 110), f.screen(130, 120));
             f.view.redo();
         },
         2, 1, 3, [](const NestView& v) { EXPECT_EQ(v.items[0].x, 0); EXPECT_TRUE(v.redoStack.isEmpty()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new view for each row keeps selection, history and panning from leaking into the next
        // one.
        ViewFixture f;
        QSignalSpy spy(&f.view, &NestView::layoutChanged);
        c.act(f);
        EXPECT_EQ(f.view.items.size(), c.items);
        EXPECT_EQ(f.view.undoStack.size(), c.undoSteps);
        EXPECT_EQ(spy.count(), c.announced);
        if (c.check)
            c.check(f.view);
    }
}

// Flipping the same part makes neighbouring layouts differ by one flag, so the parity of flipX
// tells which layout an undo reached.
TEST(NestView, UndoKeepsTheLast64Layouts)
{
    ViewFixture f;
    f.click(f.screen(10, 60));
    // One edit more than the limit: the 65th step pushes out the oldest, which held the unflipped
    // part.
    for (int i = 0; i < 65; ++i)
        f.key(Qt::Key_X);
    EXPECT_EQ(f.view.undoStack.size(), 64);
    // Going back 64 steps from 65 flips ends after the first flip, hence flipX is true. The
    // further undo below has nothing to take and must neither signal nor grow the redo stack.
    for (int i = 0; i < 64; ++i)
        f.view.undo();
    EXPECT_TRUE(f.view.items[0].flipX) << "the layout before the first edit is gone";
    QSignalSpy spy(&f.view, &NestView::layoutChanged);
    f.view.undo();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(f.view.redoStack.size(), 64);
}

TEST(NestView, FourQuarterTurnsComeBack)
{
    ViewFixture f;
    // A lopsided triangle with a 40 x 30 box: unequal sides make a quarter turn shift the
    // position, so an error in the correction would add up over four turns.
    f.view.items[0].polygons = {QPolygonF({{0, 0}, {40, 0}, {10, 30}})};
    f.click(f.screen(12, 55));
    // Without a selection Space does nothing and the comparisons below would pass for no reason,
    // so the test stops here.
    ASSERT_EQ(f.view.selected, 0);
    const NestItem before = f.view.items[0];
    for (int i = 0; i < 4; ++i)
        f.key(Qt::Key_Space);
    EXPECT_EQ(f.view.items[0].angle, 0);
    EXPECT_NEAR(f.view.items[0].x, before.x, 1e-9);
    EXPECT_NEAR(f.view.items[0].y, before.y, 1e-9);
}

TEST(NestView, PageChangesAreUndoableButSilent)
{
    NestView view;
    QSignalSpy spy(&view, &NestView::layoutChanged);
    view.addItem(square(0, 0, 0));
    EXPECT_EQ(view.selected, 0);
    // Two items may share part number 0; they remain separate entries. Replacing the list drops
    // the selection that addItem had made.
    view.setItems({square(0, 5, 5), square(0, 50, 5)});
    EXPECT_EQ(view.selected, -1);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(view.undoStack.size(), 2);
    view.setSheetOutline(QPolygonF({{0, 0}, {10, 0}, {10, 10}}));
    EXPECT_EQ(view.undoStack.size(), 2) << "the sheet is no undo step";
    // Clearing empties the history too, so it cannot be undone, unlike addItem and setItems.
    view.clearLayout();
    EXPECT_TRUE(view.items.isEmpty());
    EXPECT_TRUE(view.sheet.isEmpty());
    EXPECT_TRUE(view.undoStack.isEmpty());
}

TEST(NestView, FramingAndZoom)
{
    NestView view;
    view.resize(560, 280);
    // With nothing to frame, fitView falls back to a fixed scale and the origin.
    view.fitView();
    EXPECT_EQ(view.scale, 0.8);
    EXPECT_EQ(view.centre, QPointF(0, 0));
    view.setSheetOutline(QPolygonF({{0, 0}, {1000, 0}, {1000, 500}, {0, 500}}));
    // Placed left of the sheet so that framing has to cover both: x runs from -100 to 1000, which
    // is 1100 wide with its middle at 450. The height would allow a scale of 0.5, the width only
    // about 0.455, and the smaller one wins.
    view.addItem(square(0, -100, 0));
    view.fitView();
    EXPECT_NEAR(view.centre.x(), 450, 1e-9);
    EXPECT_NEAR(view.scale, 560 / (1.12 * 1100), 1e-9) << "560 px over 1.12 x 1100 mm: the width decides";

    const QPoint at(100, 50);
    // Taken before the wheel event, since toWorld depends on the scale and centre that the event
    // changes.
    const QPointF before = view.toWorld(at);
    QWheelEvent wheel(at, view.mapToGlobal(at), {}, {0, 240}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &wheel);
    // The zoom is exponential in the wheel angle: 240 units multiply the scale by about 1.43, and
    // turning back by the same amount would undo it.
    EXPECT_NEAR(view.scale, 560 / (1.12 * 1100) * std::pow(1.0015, 240), 1e-9);
    EXPECT_NEAR(view.toWorld(at).x(), before.x(), 1e-9) << "the point under the pointer stays";
}

TEST(NestView, PaintsTheSelectedPartFilled)
{
    ViewFixture f;
    f.click(f.screen(10, 60));
    // grab renders without showing the window. Using widget coordinates as image pixels holds at a
    // device pixel ratio of 1.
    const QImage image = f.view.grab().toImage();
    const QColor inside = image.pixelColor(f.screen(20, 60));
    const QColor other = image.pixelColor(f.screen(120, 110));
    // The unfilled colour below already has 5 more blue than red, so the margin of 10 keeps it
    // from passing as a tint.
    EXPECT_GT(inside.blue(), inside.red() + 10) << "tinted by the selection fill";
    EXPECT_EQ(other, QColor(24, 26, 29)) << "an unselected part is not filled";
}
