/*
 * Draws a flat design and its toolpath on a grid and plays the cutting order as a simulation.
 * World coordinates are in mm with y up; centre and scale (pixels per mm) turn them into screen
 * points, and every drawing step goes through that one mapping. A Playback object holds the
 * position of the head as track, segment and fraction, which index straight into the toolpath, so
 * both must be replaced together. The timer advances it and each tick repaints. Fitting lets the
 * view follow its size, while a zoom or a drag ends that until the next fit.
 */
#include "views/cut2d_view.h"

#include "common/units.h"
#include "engine/core/geometry.h"
#include "views/plane_camera.h"
#include "views/playback_icons.h"
#include "views/refit_on_resize.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

const QColor kBackground(24, 26, 29);
const QColor kGridLine(46, 49, 54);
const QColor kAxisLine(70, 74, 82);
const QColor kLabel(96, 100, 108);
const QColor kClosedContour(200, 204, 212);
const QColor kOpenContour(230, 70, 70);
const QColor kRapid(60, 200, 220);
const QColor kOrange(255, 160, 40);
const QColor kOrderNumber(235, 238, 245);
const QColor kHeadDisc(255, 200, 80);

// Limits for scale in pixels per mm, used by both the fit and the wheel. The lower one also keeps
// scale above zero, which gridStep needs for its logarithm.
const double kMinScale = 0.01;
const double kMaxScale = 2000.0;

// A grid step is at least 40 px, so this covers any real screen; it only bites
// when world coordinates are so large that adding a step no longer moves x.
const int kMaxGridLines = 512;

// The overlay style's text colour, for the drawn marks beside the texts.
const QColor kOverlayText(220, 223, 228);
// The text colour #dcdfe4 is kOverlayText in hex (dc = 220, df = 223, e4 = 228). Change both
// together, or icons and labels no longer match.
const char* kOverlayStyle =
    "QPushButton { background: rgba(55,58,64,180); color: #dcdfe4; border: 1px solid #4a4e55;  "
    "border-radius: 3px; padding: 2px 8px; }";
const char* kToggleStyle =
    "QPushButton { background: rgba(55,58,64,180); color: #dcdfe4; border: 1px solid #4a4e55;  "
    "border-radius: 3px; padding: 2px 8px; }"
    "QPushButton:checked { background: rgba(42,130,218,160); border-color: #2a82da; }";

QPushButton* makeOverlayButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    // A button that took the focus on a click would keep the R key from reaching the view.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(kOverlayStyle);
    return button;
}

// Spreads the cuts over the hues from red (0) to magenta (300): four cuts get 0, 100, 200 and 300.
// It stops short of 360, where the last cut would be as red as the first. A single cut is green.
QColor orderColour(int i, int count)
{
    const int hue = count == 1 ? 120 : int(i * 300.0 / std::max(count - 1, 1));
    return QColor::fromHsv(hue, 200, 255, 255);
}

}  // namespace

Cut2DView::Cut2DView(QWidget* parent) : QWidget(parent), framing(new RefitOnResize(this, [this] { fitView(); }))
{
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(320, 240);

    // The grid labels are written in the current unit, so a change of unit needs a repaint
    // although the drawing stays the same.
    connect(units::Notifier::instance(), &units::Notifier::changed, this, qOverload<>(&QWidget::update));

    auto* fitButton = makeOverlayButton("Fit", this);
    connect(fitButton, &QPushButton::clicked, this, &Cut2DView::fitView);

    auto* designToggle = makeOverlayToggle("Design", showDesign, this);
    connect(designToggle, &QPushButton::toggled, this, [this](bool on) {
        showDesign = on;
        update();
    });
    auto* rapidsToggle = makeOverlayToggle("Rapids", showRapids, this);
    connect(rapidsToggle, &QPushButton::toggled, this, [this](bool on) {
        showRapids = on;
        update();
    });
    auto* orderToggle = makeOverlayToggle("Order #", showOrder, this);
    connect(orderToggle, &QPushButton::toggled, this, [this](bool on) {
        showOrder = on;
        update();
    });

    simButton = makeOverlayButton("Sim", this);
    simButton->setIcon(playbackIcon(PlaybackMark::Play, kOverlayText));
    simButton->setIconSize(QSize(12, 12));  // no taller than its text: the row keeps one height
    connect(simButton, &QPushButton::clicked, this, &Cut2DView::toggleSim);

    // This label and the starting speed of playback have to agree, as the text is not set again
    // until cycleSimSpeed runs.
    speedButton = new QPushButton("10×", this);
    speedButton->setFocusPolicy(Qt::NoFocus);
    speedButton->setCursor(Qt::PointingHandCursor);
    speedButton->setStyleSheet(simButton->styleSheet());
    speedButton->setToolTip("Simulation speed");
    connect(speedButton, &QPushButton::clicked, this, &Cut2DView::cycleSimSpeed);

    timer = new QTimer(this);
    // About 30 steps a second. stepSimulation hands the same interval to playback, so the two
    // cannot drift apart when it is changed here.
    timer->setInterval(33);
    connect(timer, &QTimer::timeout, this, &Cut2DView::stepSimulation);

    auto* overlay = new QHBoxLayout;
    overlay->setContentsMargins(0, 6, 6, 0);
    overlay->setSpacing(4);
    // The stretch pushes the buttons to the right, and the one in the column below keeps the row
    // at the top. The layout only places the buttons; the canvas is painted under them over the
    // full widget.
    overlay->addStretch();
    overlay->addWidget(simButton);
    overlay->addWidget(speedButton);
    overlay->addWidget(fitButton);
    overlay->addWidget(designToggle);
    overlay->addWidget(rapidsToggle);
    overlay->addWidget(orderToggle);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(overlay);
    column->addStretch();
}

QPushButton* Cut2DView::makeOverlayToggle(const QString& text, bool initial, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setCheckable(true);
    // Set before the caller connects to toggled, so the starting state does not trigger the
    // handler.
    button->setChecked(initial);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(kToggleStyle);
    return button;
}

// Leaves zoom and centre alone; a caller that wants the new design framed has to call fitView.
void Cut2DView::setDesign(const QList<ViewPath>& paths)
{
    design = paths;
    update();
}

// Gives playback one track per path, including paths too short to have a segment, so that a track
// number is also an index into toolpath. Skipping the empty ones would make drawCuts and drawHead
// mark the wrong path.
void Cut2DView::setToolpath(const QList<ViewPath>& paths)
{
    // Comes first, so that a running simulation does not go on with positions from the old paths.
    stopSimulation();
    toolpath = paths;
    std::vector<Playback::Track> tracks;
    tracks.reserve(static_cast<size_t>(toolpath.size()));
    for (const ViewPath& path : toolpath) {
        Playback::Track track;
        track.feed = path.feed;
        // Five points give four lengths; a path of one point or none gives an empty list.
        for (qsizetype j = 1; j < path.pts.size(); ++j) {
            const QPointF d = path.pts[j] - path.pts[j - 1];
            track.segmentLengths.push_back(std::hypot(d.x(), d.y()));
        }
        tracks.push_back(std::move(track));
    }
    playback.setTracks(std::move(tracks));
    update();
}

// Empties the drawing and the playback together, but keeps the current zoom and centre.
void Cut2DView::clearView()
{
    stopSimulation();
    design.clear();
    toolpath.clear();
    playback.clear();
    update();
}

QPointF Cut2DView::worldToScreen(const QPointF& p) const
{
    return plane_camera::toScreen(p, centre, scale, size());
}

QPointF Cut2DView::screenToWorld(const QPointF& p) const
{
    return plane_camera::toWorld(p, centre, scale, size());
}

double Cut2DView::gridStep(double pixelsPerMm, bool inches)
{
    const double k = inches ? quenmo::kMmPerInch : 1.0;
    double c = std::pow(10.0, std::floor(std::log10(100.0 / (pixelsPerMm * k))));
    if (c * k * pixelsPerMm < 40.0)
        c *= (2.0 * c * k * pixelsPerMm >= 40.0) ? 2.0 : 5.0;
    return c * k;
}

void Cut2DView::fitView()
{
    // Tells the framing that the view is fitted, so later resizes call this method again until
    // released() is called.
    framing->fitted();
    bool any = false;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (const QList<ViewPath>* list : {&design, &toolpath}) {
        for (const ViewPath& path : *list) {
            for (const QPointF& p : path.pts) {
                // The first point sets all four bounds. Starting from zero instead would pull the
                // origin into the frame of a drawing that lies far from it.
                if (!any) {
                    minX = maxX = p.x();
                    minY = maxY = p.y();
                    any = true;
                    continue;
                }
                minX = std::min(minX, p.x());
                maxX = std::max(maxX, p.x());
                minY = std::min(minY, p.y());
                maxY = std::max(maxY, p.y());
            }
        }
    }
    const double w = maxX - minX;
    const double h = maxY - minY;
    // Nothing to measure: no points at all, or all of them on one spot. The view falls back to 3
    // pixels per mm around the origin.
    if (w == 0.0 && h == 0.0) {
        centre = QPointF(0.0, 0.0);
        scale = 3.0;
    } else {
        // Halves first: the sum of two coordinates near the largest double
        // overflows and would leave the drawing off screen for good.
        centre = QPointF(minX / 2.0 + maxX / 2.0, minY / 2.0 + maxY / 2.0);
        // The factor 1.15 leaves a margin. For 200 x 100 mm in 1000 x 800 pixels, 1000/230 = 4.35
        // and 800/115 = 6.96, so the width decides. The lower limit of 1 avoids a division by zero
        // for a straight horizontal or vertical line.
        const double fit = std::min(width() / std::max(1.15 * w, 1.0), height() / std::max(1.15 * h, 1.0));
        scale = std::clamp(fit, kMinScale, kMaxScale);
    }
    update();
}

// Brings button text, icon and timer in line with playback. Call it after each change of the
// running state; otherwise the timer would keep ticking or never start.
void Cut2DView::showSimState()
{
    simButton->setText(playback.running() ? "Stop" : "Sim");
    simButton->setIcon(playbackIcon(playback.running() ? PlaybackMark::Stop : PlaybackMark::Play, kOverlayText));
    if (playback.running())
        timer->start();
    else
        timer->stop();
    update();
}

void Cut2DView::stopSimulation()
{
    if (!playback.running())
        return;
    playback.stop();
    showSimState();
}

void Cut2DView::toggleSim()
{
    const bool wasRunning = playback.running();
    // Not running before and not running after means there was nothing to play, so the button
    // stays as it is.
    if (!playback.toggle() && !wasRunning)
        return;
    showSimState();
}

void Cut2DView::stepSimulation()
{
    // A false result means the run has ended; showSimState then stops the timer and puts the play
    // mark back. While it runs, a repaint is enough.
    if (!playback.tick(timer->interval()))
        showSimState();
    else
        update();
}

void Cut2DView::cycleSimSpeed()
{
    speedButton->setText(QString("%1×").arg(int(playback.cycleSpeed())));
}

void Cut2DView::drawGrid(QPainter& painter)
{
    const bool inches = outputInches();
    const double k = lengthDisplayFactor();
    const double g = gridStep(scale, inches);
    const QPointF topLeft = screenToWorld(QPointF(0, 0));
    const QPointF bottomRight = screenToWorld(QPointF(width(), height()));
    const double xMin = topLeft.x(), xMax = bottomRight.x();
    // World y points up and screen y down, so the bottom corner of the screen gives the smaller y.
    const double yMin = bottomRight.y(), yMax = topLeft.y();

    QFont font = painter.font();
    font.setPointSizeF(7.5);
    painter.setFont(font);
    QPen linePen(kGridLine, 1);
    linePen.setCosmetic(true);

    // Starts on the multiple of the step at or before the left edge, so the lines stay fixed in
    // the world while the view is panned.
    const double firstX = std::floor(xMin / g) * g;
    for (int i = 0; i < kMaxGridLines; ++i) {
        // Worked out from the index rather than by adding g each time, so rounding errors do not
        // build up across the grid.
        const double x = firstX + i * g;
        // Written as a negation so that a NaN, for which every comparison is false, ends the loop
        // as well.
        if (!(x <= xMax))
            break;
        const double xs = worldToScreen(QPointF(x, 0)).x();
        // The line at zero may come out as a tiny number instead of 0, so anything within half a
        // step counts as the axis.
        linePen.setColor(std::abs(x) < g / 2 ? kAxisLine : kGridLine);
        painter.setPen(linePen);
        painter.drawLine(QPointF(xs, 0), QPointF(xs, height()));
        painter.setPen(kLabel);
        painter.drawText(QPointF(xs + 3, height() - 4), QString::number(x / k, 'g', 6));
    }
    const double firstY = std::floor(yMin / g) * g;
    for (int i = 0; i < kMaxGridLines; ++i) {
        const double y = firstY + i * g;
        if (!(y <= yMax))
            break;
        const double ys = worldToScreen(QPointF(0, y)).y();
        linePen.setColor(std::abs(y) < g / 2 ? kAxisLine : kGridLine);
        painter.setPen(linePen);
        painter.drawLine(QPointF(0, ys), QPointF(width(), ys));
        painter.setPen(kLabel);
        painter.drawText(QPointF(4, ys - 3), QString::number(y / k, 'g', 6));
    }
    painter.setPen(kLabel);
    painter.drawText(rect().adjusted(6, 4, -6, -4), Qt::AlignRight | Qt::AlignBottom, inches ? "in" : "mm");
}

// Both ends are included: from 1 to 3 gives three points. Callers keep from at or below to and
// inside the list.
QPolygonF Cut2DView::screenPolyline(const QList<QPointF>& pts, int from, int to) const
{
    QPolygonF line;
    line.reserve(to - from + 1);
    for (int j = from; j <= to; ++j)
        line << worldToScreen(pts[j]);
    return line;
}

void Cut2DView::drawDesign(QPainter& painter) const
{
    painter.setBrush(Qt::NoBrush);
    for (const ViewPath& path : design) {
        if (path.pts.size() < 2)
            continue;
        const QPolygonF line = screenPolyline(path.pts, 0, int(path.pts.size()) - 1);
        if (path.closed) {
            painter.setPen(QPen(kClosedContour, 1));
            // drawPolygon joins the last point to the first, so a closed path need not repeat its
            // start.
            painter.drawPolygon(line);
        } else {
            painter.setPen(QPen(kOpenContour, 1.6));
            painter.drawPolyline(line);
        }
    }
}

void Cut2DView::drawRapids(QPainter& painter) const
{
    painter.setPen(QPen(kRapid, 1, Qt::DashLine));
    // The head is taken to start at the world origin. From there each dashed line runs to the
    // start of a path, and the next one leaves from that path's end.
    QPointF current = worldToScreen(QPointF(0, 0));
    for (const ViewPath& path : toolpath) {
        if (path.pts.isEmpty())
            continue;
        const QPointF first = worldToScreen(path.pts.first());
        painter.drawLine(current, first);
        current = worldToScreen(path.pts.last());
    }
}

// Each cut in its order colour, dimmed ahead of the head; the lead-in and
// lead-out dashed, a pierce dot and the order number.
void Cut2DView::drawCuts(QPainter& painter, const QFont& baseFont) const
{
    const int count = int(toolpath.size());
    const bool simulating = playback.running();
    const int simPath = playback.track();
    QFont orderFont = baseFont;
    orderFont.setPointSizeF(8.5);
    orderFont.setWeight(QFont::Bold);
    for (int i = 0; i < count; ++i) {
        const QList<QPointF>& pts = toolpath[i].pts;
        if (pts.size() < 2)
            continue;
        QColor colour = orderColour(i, count);
        // During a simulation later cuts are faintest and the current one is half dimmed, so the
        // full-colour trail from drawHead stands out on it. Finished cuts keep their full colour.
        if (simulating && i > simPath)
            colour.setAlpha(60);
        else if (simulating && i == simPath)
            colour.setAlpha(110);
        // The first and last segments count as lead-in and lead-out. With five points the cut runs
        // from 1 to 3, with the leads 0 to 1 and 3 to 4. With two points s and e are both 1, so
        // only the lead-in is drawn.
        const int last = int(pts.size()) - 1;
        const int s = std::min(1, last);
        const int e = std::max(s, last - 1);
        painter.setPen(QPen(colour, 1.6));
        painter.drawPolyline(screenPolyline(pts, s, e));

        painter.setPen(QPen(kOrange, 1.4, Qt::DashLine));
        painter.drawLine(worldToScreen(pts[0]), worldToScreen(pts[s]));
        if (e < last)
            painter.drawLine(worldToScreen(pts[e]), worldToScreen(pts[last]));

        const QPointF dot = worldToScreen(pts[0]);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kOrange);
        painter.drawEllipse(dot, 3.5, 3.5);
        if (showOrder) {
            painter.setPen(kOrderNumber);
            painter.setFont(orderFont);
            painter.drawText(QPointF(dot.x() + 6, dot.y() - 6), QString::number(i + 1));
        }
        painter.setBrush(Qt::NoBrush);
    }
}

// The trail cut so far on the current path and the head with its crosshair.
void Cut2DView::drawHead(QPainter& painter) const
{
    const int count = int(toolpath.size());
    const int simPath = playback.track();
    const int simSeg = playback.segment();
    // The head needs a segment with both ends: a path of four points has segments 0 to 2. Anything
    // beyond that, or a stopped playback, draws no head.
    if (!playback.running() || simPath >= count || simSeg + 1 >= toolpath[simPath].pts.size())
        return;
    const QList<QPointF>& pts = toolpath[simPath].pts;
    const QPointF a = pts[simSeg];
    const QPointF head = worldToScreen(a + (pts[simSeg + 1] - a) * playback.fraction());
    QPolygonF trail = screenPolyline(pts, 0, simSeg);
    trail << head;
    painter.setPen(QPen(orderColour(simPath, count), 2));
    painter.drawPolyline(trail);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kHeadDisc);
    painter.drawEllipse(head, 5, 5);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kOrange, 1.2));
    painter.drawEllipse(head, 9, 9);
    const double x = head.x(), y = head.y();
    painter.drawLine(QPointF(x - 14, y), QPointF(x - 9, y));
    painter.drawLine(QPointF(x + 9, y), QPointF(x + 14, y));
    painter.drawLine(QPointF(x, y - 14), QPointF(x, y - 9));
    painter.drawLine(QPointF(x, y + 9), QPointF(x, y + 14));
}

void Cut2DView::drawEmptyHint(QPainter& painter, const QFont& baseFont) const
{
    QFont hintFont = baseFont;
    hintFont.setPointSizeF(10);
    painter.setFont(hintFont);
    painter.setPen(kLabel);
    painter.drawText(rect(), Qt::AlignCenter, "Open a DXF to begin  (File → Open DXF…)");
}

void Cut2DView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Taken before drawGrid sets its smaller font on the painter, since the order numbers and the
    // hint are sized from the original.
    const QFont baseFont = painter.font();

    // Later steps cover earlier ones: grid, design, rapids, cuts and the head on top.
    drawGrid(painter);
    if (showDesign)
        drawDesign(painter);
    if (showRapids && !toolpath.isEmpty())
        drawRapids(painter);
    drawCuts(painter, baseFont);
    drawHead(painter);
    if (design.isEmpty() && toolpath.isEmpty())
        drawEmptyHint(painter, baseFont);
}

void Cut2DView::mousePressEvent(QMouseEvent* event)
{
    // Any button starts a pan, as the button is not checked.
    panning = true;
    lastMouse = event->position();
    setCursor(Qt::ClosedHandCursor);
}

void Cut2DView::mouseMoveEvent(QMouseEvent* event)
{
    if (!panning)
        return;
    const QPointF delta = event->position() - lastMouse;
    // A move event without a change of position is not a pan, so a plain click leaves the view
    // following its size.
    if (!delta.isNull())
        framing->released();
    plane_camera::pan(centre, scale, delta);
    lastMouse = event->position();
    update();
}

void Cut2DView::mouseReleaseEvent(QMouseEvent*)
{
    panning = false;
    unsetCursor();
}

void Cut2DView::mouseDoubleClickEvent(QMouseEvent*)
{
    fitView();
}

void Cut2DView::wheelEvent(QWheelEvent* event)
{
    // The wheel always ends the following, even when scale is already at its limit.
    framing->released();
    plane_camera::zoomAbout(centre, scale, event->position(), event->angleDelta().y(), size(), kMinScale, kMaxScale);
    update();
}

void Cut2DView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_R) {
        fitView();
        return;
    }
    // Other keys go to the base class, which ignores those it does not use so that a parent widget
    // can handle them.
    QWidget::keyPressEvent(event);
}
