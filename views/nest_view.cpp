/*
 * Draws a flat layout of placed parts and lets the user arrange it by mouse and keyboard. Input
 * events turn pixels into world millimetres through plane_camera, change `items`, and request a
 * repaint, which maps the same data back to the screen. Undo works on whole copies of `items`, so
 * a change must hand its snapshot to pushUndo before it touches the list. `selected` is an index
 * into `items` and has to be reset or moved whenever the list is replaced or shortened. User
 * edits, undo and redo announce themselves with layoutChanged; the page's own setters do not.
 */
#include "views/nest_view.h"

#include "views/plane_camera.h"
#include "views/refit_on_resize.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

const QColor kBackground(24, 26, 29);
const QColor kGrid(46, 49, 54);
const QColor kSheet(140, 146, 156);
const QColor kItem(200, 204, 212);
const QColor kSelected(96, 174, 236);
const QColor kHint(96, 100, 108);
// World millimetres between grid lines.
constexpr double kGridStep = 50.0;
// Both limits bind fitView as well as the wheel, so `scale` stays positive and can be divided by.
constexpr double kMinScale = 0.01;
constexpr double kMaxScale = 2000.0;

}  // namespace

// QTransform applies the last call first, so the order here reads backwards. With flipX, angle 90
// and x = 10, the point (2, 0) goes to (-2, 0), then (0, -2), then (10, -2).
QTransform NestItem::placement() const
{
    QTransform t;
    t.translate(x, y);
    t.rotate(angle);
    t.scale(flipX ? -1 : 1, flipY ? -1 : 1);
    return t;
}

NestView::NestView(QWidget* parent) : QWidget(parent), framing(new RefitOnResize(this, [this] { fitView(); }))
{
    // Without a focus policy the widget would get no key events from a click or the Tab key.
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(320, 240);
}

// Takes the layout as it was before a change. The 65th snapshot drops the oldest, and a new change
// ends the redo branch, whose layouts no longer follow from the current one.
void NestView::pushUndo(const QList<NestItem>& snapshot)
{
    undoStack.append(snapshot);
    if (undoStack.size() > kUndoLimit)
        undoStack.removeFirst();
    redoStack.clear();
}

void NestView::addItem(const NestItem& item)
{
    pushUndo(items);
    items.append(item);
    selected = int(items.size()) - 1;
    update();
}

void NestView::setItems(const QList<NestItem>& newItems)
{
    pushUndo(items);
    items = newItems;
    // The old index may not exist in the new list.
    selected = -1;
    update();
}

// The outline is outside the history: undo and redo swap only `items`. The view is not refitted
// either.
void NestView::setSheetOutline(const QPolygonF& outline)
{
    sheet = outline;
    update();
}

void NestView::clearLayout()
{
    sheet.clear();
    items.clear();
    undoStack.clear();
    redoStack.clear();
    selected = -1;
    update();
}

// Moves the current layout to the other stack directly, because pushUndo would clear the redo
// steps. The selection is dropped since its index may be out of range in the restored list.
void NestView::undo()
{
    if (undoStack.isEmpty())
        return;
    redoStack.append(items);
    items = undoStack.takeLast();
    selected = -1;
    emit layoutChanged();
    update();
}

void NestView::redo()
{
    if (redoStack.isEmpty())
        return;
    // Needs no limit check: a redo only gives back a step that undo took off this stack.
    undoStack.append(items);
    items = redoStack.takeLast();
    selected = -1;
    emit layoutChanged();
    update();
}

// World box of the transformed contours, not of a turned box, so it stays tight at any angle. An
// item without polygons gives a null rectangle, which a union ignores.
QRectF NestView::itemBounds(const NestItem& item)
{
    const QTransform t = item.placement();
    QRectF box;
    for (const QPolygonF& polygon : item.polygons)
        box |= t.map(polygon).boundingRect();
    return box;
}

QPointF NestView::toScreen(const QPointF& w) const
{
    return plane_camera::toScreen(w, centre, scale, size());
}

QPointF NestView::toWorld(const QPointF& s) const
{
    return plane_camera::toWorld(s, centre, scale, size());
}

void NestView::fitView()
{
    framing->fitted();
    QRectF box = sheet.boundingRect();
    for (const NestItem& item : items)
        box |= itemBounds(item);
    if (box.width() == 0 && box.height() == 0) {
        centre = {0, 0};
        scale = 0.8;
    } else {
        centre = box.center();
        scale = std::clamp(std::min(height() / std::max(1.12 * box.height(), 1.0), width() / std::max(1.12 * box.width(), 1.0)),
                           kMinScale, kMaxScale);
    }
    update();
}

// Placement turns and mirrors about the part's own origin, so the box centre jumps and is shifted
// back here. A 100 x 20 part at (0, 0) has its centre at (50, 10); turned by 90 it lies at (-10,
// 50), so x gains 60 and y loses 40.
void NestView::changeSelectedInPlace(void (*change)(NestItem&))
{
    if (selected < 0)
        return;
    pushUndo(items);
    NestItem& item = items[selected];
    const QPointF before = itemBounds(item).center();
    change(item);
    const QPointF after = itemBounds(item).center();
    item.x += before.x() - after.x();
    item.y += before.y() - after.y();
    emit layoutChanged();
    update();
}

void NestView::keyPressEvent(QKeyEvent* event)
{
    // Tested before the switch so that Ctrl+Y redoes instead of mirroring.
    if (event->modifiers() & Qt::ControlModifier) {
        if (event->key() == Qt::Key_Z) {
            (event->modifiers() & Qt::ShiftModifier) ? redo() : undo();
            return;
        }
        if (event->key() == Qt::Key_Y) {
            redo();
            return;
        }
    }
    switch (event->key()) {
    case Qt::Key_Space:
        // The remainder keeps the angle below a full turn: 270 + 90 becomes 0.
        changeSelectedInPlace([](NestItem& i) { i.angle = std::fmod(i.angle + 90, 360); });
        return;
    case Qt::Key_R:
        fitView();
        return;
    case Qt::Key_X:
        changeSelectedInPlace([](NestItem& i) { i.flipX = !i.flipX; });
        return;
    case Qt::Key_Y:
        changeSelectedInPlace([](NestItem& i) { i.flipY = !i.flipY; });
        return;
    case Qt::Key_Delete:
        // Ignored while a drag is running; the key then goes on to the base class.
        if (selected >= 0 && dragMode == 0) {
            pushUndo(items);
            items.removeAt(selected);
            selected = -1;
            emit layoutChanged();
            update();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

// Searches from the last item down, so the one drawn on top wins. Each contour is tested alone, so
// a point in a hole still hits through the outer contour around it.
int NestView::itemAt(const QPointF& world) const
{
    for (int i = int(items.size()) - 1; i >= 0; --i) {
        const QTransform t = items[i].placement();
        for (const QPolygonF& polygon : items[i].polygons)
            if (t.map(polygon).containsPoint(world, Qt::OddEvenFill))
                return i;
    }
    return -1;
}

void NestView::mousePressEvent(QMouseEvent* event)
{
    setFocus();
    lastMouse = event->position();
    pressSnapshotTaken = false;
    int hit = itemAt(toWorld(event->position()));
    if (hit >= 0) {
        // Kept aside rather than pushed, so a plain click that only selects adds no undo step.
        pressItems = items;
        if (event->modifiers() & Qt::ControlModifier) {
            // The copy is already a change, so its step is recorded now. Marking it as taken makes
            // the following drag part of the same step, and one undo removes both.
            pushUndo(pressItems);
            pressSnapshotTaken = true;
            items.append(items[hit]);
            hit = int(items.size()) - 1;
            emit layoutChanged();
        }
    }
    // A press on empty space gives -1 and so deselects.
    selected = hit;
    dragMode = hit >= 0 ? 2 : 1;
    setCursor(hit >= 0 ? Qt::SizeAllCursor : Qt::ClosedHandCursor);
    update();
}

void NestView::mouseMoveEvent(QMouseEvent* event)
{
    if (dragMode == 0)
        return;
    const QPointF delta = event->position() - lastMouse;
    lastMouse = event->position();
    // Undo or redo by keyboard in the middle of a drag sets `selected` to -1, and the rest of the
    // drag then moves nothing.
    if (dragMode == 2 && selected >= 0) {
        // The drag's undo step is recorded once the item really moves.
        if (!pressSnapshotTaken) {
            pushUndo(pressItems);
            pressSnapshotTaken = true;
        }
        // Pixels become millimetres, with y reversed because world y points up. At scale 0.8, a
        // move of 40 px right and 16 px up adds 50 to x and 20 to y.
        items[selected].x += delta.x() / scale;
        items[selected].y -= delta.y() / scale;
    } else if (dragMode == 1) {
        if (!delta.isNull())
            framing->released();
        plane_camera::pan(centre, scale, delta);
    }
    update();
}

// The moves themselves emit nothing; one signal at the end covers the whole drag.
void NestView::mouseReleaseEvent(QMouseEvent*)
{
    if (dragMode == 2)
        emit layoutChanged();
    dragMode = 0;
    unsetCursor();
}

// The base class would treat this as another press; not calling it keeps the second click from
// starting a drag.
void NestView::mouseDoubleClickEvent(QMouseEvent*) { fitView(); }

// A usual wheel notch of 120 changes the scale by about 1.2 and keeps the point under the pointer
// in place.
void NestView::wheelEvent(QWheelEvent* event)
{
    framing->released();
    plane_camera::zoomAbout(centre, scale, event->position(), event->angleDelta().y(), size(), kMinScale, kMaxScale);
    update();
}

void NestView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    painter.setRenderHint(QPainter::Antialiasing);

    QPen gridPen(kGrid, 1);
    gridPen.setCosmetic(true);
    painter.setPen(gridPen);
    const QPointF topLeft = toWorld({0, 0}), bottomRight = toWorld({double(width()), double(height())});
    // World y grows upwards, so the widget's top edge gives yMax.
    const double xMin = topLeft.x(), xMax = bottomRight.x(), yMin = bottomRight.y(), yMax = topLeft.y();
    // A view zoomed far out would otherwise draw a line per pixel or more.
    if ((xMax - xMin) / kGridStep < width() && (yMax - yMin) / kGridStep < height()) {
        // Starting at a multiple of the step pins the grid to the world while panning: xMin = 130
        // starts at 100, and -30 at -50.
        for (double x = std::floor(xMin / kGridStep) * kGridStep; x <= xMax; x += kGridStep)
            painter.drawLine(toScreen({x, yMin}), toScreen({x, yMax}));
        for (double y = std::floor(yMin / kGridStep) * kGridStep; y <= yMax; y += kGridStep)
            painter.drawLine(toScreen({xMin, y}), toScreen({xMax, y}));
    }

    // Maps the points instead of setting a painter transform, so pen widths stay in pixels at any
    // zoom.
    auto screenPolygon = [this](const QPolygonF& world) {
        QPolygonF out;
        out.reserve(world.size());
        for (const QPointF& p : world)
            out << toScreen(p);
        return out;
    };
    if (!sheet.isEmpty()) {
        painter.setPen(QPen(kSheet, 1.4));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolygon(screenPolygon(sheet));
    }
    // Mostly transparent, so the grid and the parts beneath stay visible.
    QColor selectedFill = kSelected;
    selectedFill.setAlpha(36);
    for (int i = 0; i < int(items.size()); ++i) {
        const bool isSelected = i == selected;
        painter.setPen(isSelected ? QPen(kSelected, 1.8) : QPen(kItem, 1));
        painter.setBrush(isSelected ? QBrush(selectedFill) : QBrush(Qt::NoBrush));
        const QTransform t = items[i].placement();
        for (const QPolygonF& polygon : items[i].polygons)
            painter.drawPolygon(screenPolygon(t.map(polygon)), Qt::OddEvenFill);
    }

    painter.setPen(kHint);
    QFont font = painter.font();
    if (!items.isEmpty()) {
        font.setPointSize(8);
        painter.setFont(font);
        painter.drawText(rect().adjusted(6, 4, -6, -4), Qt::AlignLeft | Qt::AlignBottom,
                         QString::fromUtf8("drag = move   |   CTRL+drag = copy   |   SPACE = rotate 90°   |   X / Y = "
                                           "mirror   |   DEL = remove   |   CTRL+Z / CTRL+SHIFT+Z = undo/redo   |   "
                                           "drag space = pan"));
    } else {
        font.setPointSize(10);
        painter.setFont(font);
        painter.drawText(rect(), Qt::AlignCenter,
                         QString::fromUtf8("Add parts, then drag to arrange — SPACE rotates the grabbed part 90°"));
    }
}
