/*
 * Runs an orbit camera over a scene that subclasses upload and draw. Input handlers change the
 * camera members and request a repaint; paintGL() then refills the batches if sceneDirty is set,
 * draws them with viewProjection(), and lets a QPainter add 2D marks. viewProjection() and
 * projectToScreen() compute the same mapping separately, one for the GPU and one for widget
 * pixels, so a change to one needs the same change in the other. initializeGL() decides through
 * glOk whether any of this runs or the fallback text appears.
 */
#include "views/gl/gl_viewport.h"

#include "views/refit_on_resize.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QPainter>
#include <QSurfaceFormat>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

const QColor kFallbackPen(200, 120, 120);

}  // namespace

GLViewport::GLViewport(QWidget* parent)
    : QOpenGLWidget(parent), framing(new RefitOnResize(this, [this] {
          // An empty scene keeps its camera.
          if (boundsValid())
              fitView();
      }))
{
    // A forward-compatible core context allows only 1 px lines on Mesa and
    // others; without that flag the same 3.3 core profile draws wide lines.
    QSurfaceFormat surface = format();
    surface.setOption(QSurfaceFormat::DeprecatedFunctions);
    // The format has to be set before the widget creates its context; later changes would not
    // reach it.
    setFormat(surface);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(320, 240);
    // Uses the default angles. A subclass that sets yaw or pitch in its own constructor has to
    // call this again, since rotation is not derived on use.
    updateRotation();
}

GLViewport::~GLViewport()
{
    // Cut first, so that the context's destruction by the base class cannot call back into members
    // that are already gone.
    disconnect(contextGoing);
    if (context() && context()->isValid()) {
        makeCurrent();
        renderer.releaseGl();
        doneCurrent();
    }
}

QString GLViewport::fallbackText()
{
    return QStringLiteral("3D view unavailable — OpenGL 3.3 required.\n"
                          "Update the graphics driver, or run with software OpenGL: "
                          "LIBGL_ALWAYS_SOFTWARE=1 on Linux, QT_OPENGL=software on Windows.");
}

// Each rotate() multiplies on the right, so a world point is turned by yaw about Z first and then
// tilted by pitch. At pitch 0 the eye looks straight down; at pitch 90 world Z points up on the
// screen. Call it after every change of either angle.
void GLViewport::updateRotation()
{
    rotation.setToIdentity();
    rotation.rotate(float(-pitch), 1.0f, 0.0f, 0.0f);
    rotation.rotate(float(yaw), 0.0f, 0.0f, 1.0f);
}

bool GLViewport::followsFit() const { return framing->isFollowing(); }

bool GLViewport::boundsValid() const
{
    // Equal limits pass, so a flat scene counts as valid. The negated comparison also rejects NaN.
    for (int i = 0; i < 3; ++i)
        if (!(sceneMax[i] >= sceneMin[i]))
            return false;
    return true;
}

// The third row of the rotation is the world direction that lands on the eye's +Z; at pitch 0 it
// is (0, 0, 1).
QVector3D GLViewport::viewAxis() const { return QVector3D(rotation(2, 0), rotation(2, 1), rotation(2, 2)); }

QMatrix4x4 GLViewport::viewProjection() const
{
    const float w = float(width()), h = float(height());
    if (w <= 0 || h <= 0)
        return QMatrix4x4();
    // Clip space is 2 units wide, so a pan of w / 2 pixels shifts the image by 1. The vertical
    // sign flips because pixel Y runs down.
    const float cx = 2.0f * float(pan.x()) / w;
    const float cy = -2.0f * float(pan.y()) / h;
    float extent = 100.0f;
    if (boundsValid()) {
        extent = 1.0f;
        for (int i = 0; i < 3; ++i)
            extent = std::max(extent, float(sceneMax[i] - sceneMin[i]));
    }
    // Depth reach around the target, well beyond the box itself: an extent of 100 mm gives 600.
    const float r = 4.0f * extent + 200.0f;
    const float d = float(distance), s = float(zoom);
    QMatrix4x4 projection;
    if (perspective) {
        // The eye sits at distance d from the target, with the near plane 1 mm and the far plane f
        // in front of it. The last row makes w = d - z, so x comes out as 2 * s * x * d / (w * (d
        // - z)) + cx with w the view width: scale s at the target's depth, and a pan that does not
        // depend on depth.
        const float f = d + r;
        const float a = -(f + 1.0f) / (f - 1.0f);
        const float b = -2.0f * f / (f - 1.0f);
        projection = QMatrix4x4(2 * s * d / w, 0, -cx, cx * d,
                                0, 2 * s * d / h, -cy, cy * d,
                                0, 0, a, b - a * d,
                                0, 0, -1, d);
    } else {
        projection = QMatrix4x4(2 * s / w, 0, 0, cx,
                                0, 2 * s / h, 0, cy,
                                0, 0, -1 / r, 0,
                                0, 0, 0, 1);
    }
    QMatrix4x4 view = rotation;
    view.translate(float(-target[0]), float(-target[1]), float(-target[2]));
    return projection * view;
}

QPointF GLViewport::projectToScreen(double x, double y, double z, float* depth) const
{
    const QVector3D v = rotation.map(QVector3D(float(x - target[0]), float(y - target[1]), float(z - target[2])));
    if (depth)
        *depth = v.z();
    double g = zoom;
    // The lower limit of 1 matches the near plane and keeps points at or behind the eye from
    // dividing by zero or flipping sides. With distance 500 and zoom 3, a point 250 mm nearer than
    // the target is drawn at 6 px per mm.
    if (perspective)
        g = zoom * distance / std::max(1.0, distance - double(v.z()));
    return QPointF(width() / 2.0 + pan.x() + double(v.x()) * g, height() / 2.0 + pan.y() - double(v.y()) * g);
}

void GLViewport::fitView()
{
    pan = QPointF(0, 0);
    if (boundsValid()) {
        double extent = 1.0;
        for (int i = 0; i < 3; ++i) {
            target[i] = (sceneMin[i] + sceneMax[i]) / 2;
            extent = std::max(extent, sceneMax[i] - sceneMin[i]);
        }
        // Target and distance must be set before fittingZoom(), which reads both. This distance
        // keeps every corner in front of the eye, as none is farther than 0.87 * extent from the
        // target.
        distance = 3 * extent + 50;
        zoom = std::clamp(fittingZoom(extent), kMinZoom, kMaxZoom);
    } else {
        target = {0, 0, 0};
        zoom = 3;
        distance = 500;
    }
    framing->fitted();
    update();
}

double GLViewport::fittingZoom(double extent) const
{
    // The eight corners as the camera turns them, each kept inside the framed
    // part of the view. Perspective draws the near corners larger than the
    // orthographic view does, so a zoom that fits them fits both projections
    // and P never pushes the scene out of view.
    const double halfW = 0.5 * kFitShare * width(), halfH = 0.5 * kFitShare * height();
    // Each corner limits the zoom in both directions and the smallest limit wins. A flat 100 x 100
    // mm scene seen from above in an 800 x 600 view allows 320 / 50 = 6.4 across and 240 / 50 =
    // 4.8 up, so 4.8 is returned.
    double best = std::numeric_limits<double>::infinity();
    for (int corner = 0; corner < 8; ++corner) {
        const QVector3D v = rotation.map(QVector3D(float((corner & 1 ? sceneMax[0] : sceneMin[0]) - target[0]),
                                                   float((corner & 2 ? sceneMax[1] : sceneMin[1]) - target[1]),
                                                   float((corner & 4 ? sceneMax[2] : sceneMin[2]) - target[2])));
        const double nearer = distance / std::max(1.0, distance - double(v.z()));
        const double across = std::fabs(double(v.x())) * nearer, up = std::fabs(double(v.y())) * nearer;
        if (across > 0)
            best = std::min(best, halfW / across);
        if (up > 0)
            best = std::min(best, halfH / up);
    }
    // A point, or a line seen end on, frames as a scene `extent` across.
    return std::isfinite(best) ? best : std::min(width(), height()) * kFitShare / extent;
}

void GLViewport::drawOverlay(QPainter&) {}

void GLViewport::initializeGL()
{
    // Moved to another window, the widget gets a new context and this runs
    // again: the old context's names and programs go with the old context.
    disconnect(contextGoing);
    contextGoing = connect(
        context(), &QOpenGLContext::aboutToBeDestroyed, this,
        [this] {
            // The direct connection runs this while the context still exists, and deleting GL
            // objects needs it current.
            makeCurrent();
            renderer.releaseGl();
            doneCurrent();
        },
        Qt::DirectConnection);
    const QSurfaceFormat f = context()->format();
    glOk = f.majorVersion() > 3 || (f.majorVersion() == 3 && f.minorVersion() > 2);
    if (glOk)
        renderer.initializeRenderer();
    // A new context holds none of the uploaded batches, so the next paint has to fill them again.
    sceneDirty = true;
}

void GLViewport::paintGL()
{
    if (glOk && renderer.isInitialised()) {
        if (sceneDirty) {
            uploadScene();
            sceneDirty = false;
        }
        renderer.beginFrame(background);
        drawScene(viewProjection(), viewAxis());
        renderer.endFrame();
        // Opened only after endFrame(), because QPainter changes GL state of its own.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        drawOverlay(painter);
        return;
    }
    QPainter painter(this);
    paintFallback(painter);
}

void GLViewport::paintFallback(QPainter& painter)
{
    painter.fillRect(rect(), background);
    painter.setPen(kFallbackPen);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, fallbackText());
}

void GLViewport::paintEvent(QPaintEvent* event)
{
    QOpenGLWidget::paintEvent(event);
    // The widget found no context at all: GL cannot paint the text, a plain
    // child widget can.
    if (!context() || !context()->isValid())
        showNoContextNote();
}

void GLViewport::showNoContextNote()
{
    // Reached at every paint without a context, so the label is built once and afterwards only
    // resized.
    if (!noContextNote) {
        noContextNote = new QLabel(fallbackText(), this);
        noContextNote->setAlignment(Qt::AlignCenter);
        noContextNote->setWordWrap(true);
        noContextNote->setAutoFillBackground(true);
        QPalette palette = noContextNote->palette();
        palette.setColor(QPalette::Window, background);
        palette.setColor(QPalette::WindowText, kFallbackPen);
        noContextNote->setPalette(palette);
    }
    noContextNote->setGeometry(rect());
    if (!noContextNote->isVisible())
        noContextNote->show();
}

void GLViewport::resizeEvent(QResizeEvent* event)
{
    QOpenGLWidget::resizeEvent(event);
    if (noContextNote)
        noContextNote->setGeometry(rect());
}

void GLViewport::mousePressEvent(QMouseEvent* event)
{
    lastMouse = event->position();
    if (event->button() == Qt::LeftButton) {
        dragMode = 1;
        setCursor(Qt::SizeAllCursor);
    } else {
        dragMode = 2;
        setCursor(Qt::ClosedHandCursor);
    }
}

void GLViewport::mouseMoveEvent(QMouseEvent* event)
{
    if (dragMode == 0)
        return;
    const QPointF delta = event->position() - lastMouse;
    lastMouse = event->position();
    if (dragMode == 1) {
        // 0.4 degrees per pixel: a drag of 100 px turns the scene by 40 degrees. Orbiting does not
        // release the fit, so the next resize frames the scene again at the new angle.
        yaw += 0.4 * delta.x();
        pitch += 0.4 * delta.y();
        if (clampPitch)
            pitch = std::clamp(pitch, -89.0, 89.0);
        updateRotation();
    } else {
        if (!delta.isNull())
            framing->released();
        pan += delta;
    }
    update();
}

void GLViewport::mouseReleaseEvent(QMouseEvent*)
{
    dragMode = 0;
    unsetCursor();
}

void GLViewport::mouseDoubleClickEvent(QMouseEvent*) { fitView(); }

void GLViewport::wheelEvent(QWheelEvent* event)
{
    framing->released();
    // One usual wheel notch of 120 gives a factor of about 1.2, and the opposite notch undoes it
    // exactly, short of the limits.
    const double wanted = std::pow(1.0015, event->angleDelta().y());
    const double newZoom = std::clamp(zoom * wanted, kMinZoom, kMaxZoom);
    // The pan follows the zoom actually applied: at a limit the image stays put.
    const double f = newZoom / zoom;
    const QPointF pointer = event->position() - QPointF(width() / 2.0, height() / 2.0);
    // Keeps the image point under the pointer in place. With the pointer 100 px right of the
    // centre, pan 0 and f = 1.2, the pan becomes 100 - 120 = -20, and the point lands at -20 + 120
    // = 100 again.
    pan = QPointF(pointer.x() - (pointer.x() - pan.x()) * f, pointer.y() - (pointer.y() - pan.y()) * f);
    zoom = newZoom;
    update();
}

void GLViewport::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_R) {
        fitView();
    } else if (event->key() == Qt::Key_P) {
        // The scale at the target's depth is the same in both projections, so zoom and pan stay as
        // they are.
        perspective = !perspective;
        update();
    } else {
        QOpenGLWidget::keyPressEvent(event);
    }
}
