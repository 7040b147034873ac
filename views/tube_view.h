// TubeView: the 3D view of the Tube page. It shows the bar as a wireframe or a
// shaded body with dark patches where features are cut, the wrapped toolpath
// (cuts solid, rapids dashed) on the bar's surface, an axis triad, a playback
// that runs a torch marker along the toolpath while the bar turns by the
// rotary angle, and the handles of the selected feature, which select, move,
// resize and delete features through signals (the page edits its list).
// World coordinates are the bar's: X along the axis, Y and Z across, mm.
//
//   view->setSectionOutline(sectionOutline(section), section.length);
//   view->setTubeToolpath(toolpath);      // stops and rewinds the playback;
//                                         // frames it unless the user zoomed or panned
//   view->setFeatureOverlays(overlays);   // handle records, one per feature
#pragma once

#include "engine/core/geometry.h"
#include "engine/mesh/display_mesh.h"
#include "engine/tube/tube_toolpath.h"
#include "views/gl/gl_viewport.h"

#include <QColor>
#include <QPointF>

#include <array>
#include <vector>

class QTimer;
class QToolButton;

// One feature's handle record, built by the Tube page.
struct TubeFeatureOverlay {
    int id = -1;                 // index in the page's feature list
    quenmo::Vec3 centre;         // on the unturned bar's surface
    quenmo::Vec3 axisU;          // unit, across or round the face
    quenmo::Vec3 axisV;          // unit, along the bar
    double halfU = 0.0;
    double halfV = 0.0;
    bool twoSizes = false;       // slots and notches: a second handle
    std::vector<quenmo::Vec3> outline;
};

struct TubeWireSegment {
    quenmo::Vec3 a;
    quenmo::Vec3 b;
};

// Axial extent of the drawn bar: 0 ... its length (the larger of the section's
// and the toolpath's), stretched to a move past either end. The bar stays put
// while the features on it move or change size.
struct TubeExtent {
    double x0 = 0.0;
    double x1 = 0.0;
};
TubeExtent tubeExtent(const quenmo::TubeToolpath& toolpath, double sectionLength);

// The bar's wireframe: every outline edge at both ends and a line along the
// bar at every outline point; without an outline, the toolpath's rectangle or
// ten rings and sixteen lines of its round tube.
std::vector<TubeWireSegment> buildTubeSceneLines(const quenmo::TubeToolpath& toolpath,
                                                 const std::vector<quenmo::SectionPolygon>& polygons,
                                                 double sectionLength);

// One point of the torch's track on the unturned bar. A move that turns the
// bar by more than a few degrees runs round the surface, not through it: it
// is split so that, say, a square end cut of a round tube (one move, a whole
// turn) is drawn and played as the ring it cuts.
struct TubePathPoint {
    quenmo::Vec3 surface;
    double a = 0.0;      // rotary angle, degrees
    bool rapid = false;  // the step ending here is a rapid
};
std::vector<TubePathPoint> tubeSurfacePath(const quenmo::TubeToolpath& toolpath);
double tubePathLength(const std::vector<TubePathPoint>& path);

struct TubeHead {
    quenmo::Vec3 point;  // surface point of the unturned bar
    double a = 0.0;      // rotary angle, degrees
};
// Where the torch is after `distance` mm along the surface path.
TubeHead headAtDistance(const std::vector<TubePathPoint>& path, double distance);
TubeHead headAtDistance(const quenmo::TubeToolpath& toolpath, double distance);

// The model matrix of the bar drawn with the rotary axis at aDeg: the face
// point being cut at that angle comes on top, under the vertical torch.
QMatrix4x4 tubeTurn(double aDeg);

// The tube playback clock as a value: each tick of the 33 ms timer runs
// max(total / 6, 20) * speed / 8 / 30 mm, so a path longer than 120 mm plays
// in about six seconds; a pause keeps the position, a finished run rewinds at
// the next start.
class TubePlayback {
public:
    void reset(double totalLength);
    // Starts (rewinding a finished run) or pauses; false when there is nothing to play.
    bool toggle();
    void stop() { isPlaying = false; }
    // One tick; false once the end is reached (and the clock stops).
    bool tick();

    bool playing() const { return isPlaying; }
    double distance() const { return simDistance; }
    double total() const { return totalLength; }
    double speed = 8.0;

private:
    double totalLength = 0.0;
    double simDistance = 0.0;
    bool isPlaying = false;
};

class TubeView : public GLViewport {
    Q_OBJECT
public:
    explicit TubeView(QWidget* parent = nullptr);
    ~TubeView() override;

    void setSectionOutline(const std::vector<quenmo::SectionPolygon>& polygons, double lengthMm);
    void setTubeToolpath(const quenmo::TubeToolpath& toolpath);
    void setFeatureOverlays(const std::vector<TubeFeatureOverlay>& overlays);
    void setSelectedFeature(int id);
    void setSolid(bool on);
    void setSolidColor(const QColor& colour);

    const quenmo::TubeToolpath& shownToolpath() const { return toolpath; }
    const std::vector<TubeWireSegment>& wireframe() const { return wireSegments; }
    const std::vector<TubeFeatureOverlay>& overlays() const { return featureOverlays; }
    int selected() const { return selectedFeature; }
    bool isSolid() const { return solid; }
    QColor solidColor() const { return solidColour; }
    bool isPlaying() const { return playback.playing(); }
    double playedDistance() const { return playback.distance(); }
    double pathLength() const { return playback.total(); }
    // The rotary angle the bar is drawn turned by (0 unless played).
    double shownAngle() const;
    // What the view says while it has no toolpath to show; empty once it has one.
    QString hintText() const;
    QToolButton* solidToggle() const { return solidButton; }
    QToolButton* colourChooser() const { return colourButton; }
    // Where a handle of the selected feature is drawn (widget px); false when none.
    bool handlePoint(int which, QPointF& at) const;  // 0 centre, 1 U handle, 2 V handle
    // Widget pixel of a point of the bar as it is drawn: turned by the rotary
    // angle while the playback is paused or finished, so handles and picking
    // stay on their features.
    QPointF screenPoint(const quenmo::Vec3& p) const;

public slots:
    void togglePlay();
    void stopPlay();
    // One tick of the playback timer.
    void advanceSimulation();

signals:
    void playingChanged(bool on);
    void featureSelected(int id);
    void featureDragMove(int id, double du, double dv);
    void featureDragResize(int id, double du, double dv);
    void featureDeleteRequested(int id);
    void solidChanged(bool on);
    void solidColorChanged(QColor c);

protected:
    void uploadScene() override;
    void drawScene(const QMatrix4x4& mvp, const QVector3D& viewAxis) override;
    void drawOverlay(QPainter& painter) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    const TubeFeatureOverlay* selectedOverlay() const;
    void placeButtons();
    void refreshColourIcon();
    void drawHandles(QPainter& painter, const TubeFeatureOverlay& o);
    void endPlayback();

    quenmo::TubeToolpath toolpath;
    std::vector<TubePathPoint> surfacePath;
    std::array<double, 3> tubeMin;
    std::array<double, 3> tubeMax;
    std::vector<TubeWireSegment> wireSegments;
    std::vector<quenmo::SectionPolygon> sectionPolygons;
    double sectionLength = 0.0;
    MeshBatch bodyBatch;
    MeshBatch featureBatch;
    LineBatch wireBatch;
    LineBatch cutBatch;
    LineBatch rapidBatch;
    std::vector<TubeFeatureOverlay> featureOverlays;
    int selectedFeature = -1;
    int featureDrag = 0;  // 0 none, 1 move, 2 resize along U, 3 resize along V
    QPointF pickMouse;
    bool fittedOnce = false;
    bool solid = false;
    QColor solidColour{150, 156, 168};
    QToolButton* solidButton = nullptr;
    QToolButton* colourButton = nullptr;
    QTimer* timer = nullptr;
    TubePlayback playback;
};
