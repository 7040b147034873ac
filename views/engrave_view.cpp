/*
 * Draws a raster picture and overlay polylines, both held in world millimetres with Y up, through
 * a camera made of a centre point and a zoom. The setters only store data and ask for a repaint;
 * they leave the camera alone, so a caller that wants new content framed calls fitView()
 * afterwards. Axes, picture and overlays all pass through worldToScreen(). Wheel and drag move the
 * camera and release the fit held by framing, which fitView() takes up again.
 */
#include "views/engrave_view.h"

#include "views/plane_camera.h"
#include "views/refit_on_resize.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Wider than the other painter views: a raster may be a few mm or metres across.
constexpr double kMinZoom = 0.05;
constexpr double kMaxZoom = 200.0;
constexpr double kFitMargin = 1.15;

const QColor kBackground(30, 32, 36);
const QColor kAxis(70, 74, 80);
const QColor kFrame(120, 160, 220);
const QColor kOverlay(230, 150, 60);
const QColor kHint(150, 150, 155);

}  // namespace

EngraveView::EngraveView(QWidget* parent) : QWidget(parent), framing(new RefitOnResize(this, [this] { fitView(); }))
{
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(400, 300);
    // Move events now arrive with no button held as well, so mouseMoveEvent() has to check panning
    // first.
    setMouseTracking(true);
}

void EngraveView::setImage(const QImage& newImage, QPointF originMm, QSizeF sizeMm)
{
    image = newImage;
    // The origin is the corner with the smallest x and y. With Y up, top() of this rectangle is
    // therefore the picture's lower edge: origin (10, 20) and size 100 x 50 give top() = 20, while
    // the upper edge lies at y = 70.
    imageRect = QRectF(originMm, sizeMm);
    update();
}

void EngraveView::setOverlayPaths(const QList<QList<QPointF>>& paths)
{
    overlays = paths;
    update();
}

void EngraveView::clearImage()
{
    image = QImage();
    imageRect = QRectF();
    overlays.clear();
    update();
}

void EngraveView::setHint(const QString& text)
{
    hint = text;
    update();
}

QPointF EngraveView::worldToScreen(const QPointF& w) const
{
    return plane_camera::toScreen(w, centre, zoom, size());
}

void EngraveView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), kBackground);

    painter.setPen(QPen(kAxis, 1));
    const QPointF origin = worldToScreen({0, 0});
    const int axisRow = static_cast<int>(origin.y());
    const int axisColumn = static_cast<int>(origin.x());
    if (axisRow >= 0 && axisRow <= height())
        painter.drawLine(QPointF(0, origin.y()), QPointF(width(), origin.y()));
    if (axisColumn >= 0 && axisColumn <= width())
        painter.drawLine(QPointF(origin.x(), 0), QPointF(origin.x(), height()));

    if (!image.isNull() && imageRect.width() > 0 && imageRect.height() > 0) {
        // The picture's first row lies along its top edge, world y = origin + height.
        const QRectF frame(worldToScreen({imageRect.left(), imageRect.top() + imageRect.height()}),
                           worldToScreen({imageRect.left() + imageRect.width(), imageRect.top()}));
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(frame, image);
        QPen dashed(kFrame, 1, Qt::DashLine);
        painter.setPen(dashed);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(frame);
    }

    painter.setPen(QPen(kOverlay, 1.5));
    painter.setBrush(Qt::NoBrush);
    for (const QList<QPointF>& path : overlays) {
        QPolygonF screen;
        screen.reserve(path.size());
        for (const QPointF& p : path)
            screen << worldToScreen(p);
        // The polyline is left open, so a closed outline has to repeat its first point.
        painter.drawPolyline(screen);
    }

    if (image.isNull() && overlays.isEmpty()) {
        painter.setPen(kHint);
        painter.drawText(rect(), Qt::AlignCenter, hint);
    }
}

void EngraveView::fitView()
{
    // Comes before the early return below, so a call that finds nothing to frame also counts as a
    // fit.
    framing->fitted();
    QRectF box;
    bool haveBox = false;
    if (!image.isNull() && imageRect.isValid()) {
        box = imageRect;
        haveBox = true;
    }
    for (const QList<QPointF>& path : overlays) {
        if (path.isEmpty())
            continue;
        const QRectF bounds = QPolygonF(path).boundingRect();
        // A straight line has a box of no height; it still widens the frame.
        box = haveBox ? box.united(bounds) : bounds;
        haveBox = true;
    }
    // Content without extent in one direction, such as a single horizontal line, keeps the old
    // camera; the zoom below would divide by zero.
    if (box.isEmpty() || !(box.width() > 0) || !(box.height() > 0)) {
        update();
        return;
    }
    centre = box.center();
    // The tighter direction decides. A 100 x 50 mm box in a 400 x 300 px view gives 400 / 115 =
    // 3.48 and 300 / 57.5 = 5.22, so the zoom becomes 3.48.
    zoom = std::clamp(std::min(width() / (kFitMargin * box.width()), height() / (kFitMargin * box.height())), kMinZoom,
                      kMaxZoom);
    update();
}

void EngraveView::wheelEvent(QWheelEvent* event)
{
    framing->released();
    plane_camera::zoomAbout(centre, zoom, event->position(), event->angleDelta().y(), size(), kMinZoom, kMaxZoom);
    update();
    event->accept();
}

void EngraveView::mousePressEvent(QMouseEvent* event)
{
    panning = true;
    lastMouse = event->position();
}

void EngraveView::mouseMoveEvent(QMouseEvent* event)
{
    if (!panning)
        return;
    const QPointF d = event->position() - lastMouse;
    // A move event without displacement does not end the fit.
    if (!d.isNull())
        framing->released();
    plane_camera::pan(centre, zoom, d);
    lastMouse = event->position();
    update();
}

void EngraveView::mouseReleaseEvent(QMouseEvent*) { panning = false; }

// The second press of a double click arrives here and not in mousePressEvent(), so it starts no
// pan.
void EngraveView::mouseDoubleClickEvent(QMouseEvent*) { fitView(); }

void EngraveView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_R) {
        fitView();
        return;
    }
    QWidget::keyPressEvent(event);
}
