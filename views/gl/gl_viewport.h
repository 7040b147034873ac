// GLViewport: the OpenGL 3.3 base of the 3D views (toolpath preview, tube
// view, conversational preview). It owns the orbit camera, the scene bounds
// used for framing, one SceneRendererGL, and the mouse, wheel and key
// handling; a subclass only fills and draws its batches.
//
// Subclassing:
//   class MyView : public GLViewport {
//       void uploadScene() override;   // fill batches (context current; only
//                                      // when sceneDirty, before the frame)
//       void drawScene(const QMatrix4x4& mvp, const QVector3D& viewAxis) override;
//       void drawOverlay(QPainter& p) override;  // optional 2D marks on top
//   };
//   When the data change: set sceneMin/sceneMax (world mm, Z up), set
//   sceneDirty = true, and call update() or fitView(). A fitted view is framed
//   again at every resize until the user zooms or pans, so what was framed
//   while the view was hidden is framed at the size it is shown at.
//   In drawScene use renderer.drawLines(batch, mvp, float(zoom),
//   float(devicePixelRatioF())) and renderer.drawMesh(batch, mvp, viewAxis).
//   projectToScreen() maps a world point to widget pixels (labels, picking).
//
// Camera: yaw turns about world Z, pitch tilts away from the top view (0 looks
// straight down), zoom is screen px per mm at the orbit target, pan shifts the
// image in px. Left drag orbits, any other button pans, the wheel zooms about
// the pointer (0.01 ... 2000 px/mm), double click or R frames the scene's
// whole box (in either projection, at any window shape), P switches
// perspective and orthographic. Without OpenGL 3.3 (or with no context at
// all) the view shows a fallback text and the hooks never run.
#pragma once

#include "views/gl/scene_renderer_gl.h"

#include <QColor>
#include <QMatrix4x4>
#include <QOpenGLWidget>
#include <QPointF>
#include <QString>
#include <QVector3D>

#include <array>
#include <limits>

class QPainter;
class QLabel;
class RefitOnResize;

class GLViewport : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit GLViewport(QWidget* parent = nullptr);
    ~GLViewport() override;

    // Frame matrix handed to drawScene: projection * rotation * translate(-target).
    QMatrix4x4 viewProjection() const;
    // Widget pixel of a world point; depth receives the eye-space z when given.
    QPointF projectToScreen(double x, double y, double z, float* depth = nullptr) const;
    // World-space direction from the scene towards the eye.
    QVector3D viewAxis() const;
    void updateRotation();
    bool hasGl() const { return glOk; }
    // The camera is the last fit, kept through resizes: no zoom or pan since.
    bool followsFit() const;
    // The text shown where OpenGL 3.3 is missing.
    static QString fallbackText();

    // Camera (a subclass may change the start values in its constructor).
    double yaw = -35.0;
    double pitch = 20.0;
    double zoom = 3.0;
    QPointF pan{0.0, 0.0};
    std::array<double, 3> target{0.0, 0.0, 0.0};
    double distance = 500.0;
    bool perspective = true;
    bool clampPitch = false;
    QColor background{24, 26, 29};
    QMatrix4x4 rotation;  // from yaw and pitch by updateRotation()

    // Scene bounds for framing and the depth range; empty while min > max.
    std::array<double, 3> sceneMin{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                                   std::numeric_limits<double>::max()};
    std::array<double, 3> sceneMax{-std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                                   -std::numeric_limits<double>::max()};
    bool sceneDirty = true;

    static constexpr double kMinZoom = 0.01;
    static constexpr double kMaxZoom = 2000.0;
    // Share of the view's width and height a fitted scene may fill.
    static constexpr double kFitShare = 0.8;

public slots:
    void fitView();

protected:
    virtual void uploadScene() = 0;
    virtual void drawScene(const QMatrix4x4& mvp, const QVector3D& viewAxis) = 0;
    virtual void drawOverlay(QPainter& painter);

    void initializeGL() override;
    void paintGL() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    bool boundsValid() const;
    // The largest zoom at which every corner of the scene bounds lies inside
    // the view, with the target at their centre and the distance set.
    double fittingZoom(double extent) const;

    SceneRendererGL renderer;

private:
    void paintFallback(QPainter& painter);
    void showNoContextNote();

    bool glOk = false;
    QPointF lastMouse;
    int dragMode = 0;  // 0 none, 1 orbit, 2 pan
    RefitOnResize* framing = nullptr;
    QLabel* noContextNote = nullptr;  // raster child shown when no GL context exists at all
    QMetaObject::Connection contextGoing;  // releases the renderer before its context goes
};
