// The 2D cut preview: a painter canvas with a unit-aware grid, the drawing, the
// cut paths in cutting order with their rapids and order numbers, and a
// playback of the cutting head. It holds no engine records: the page hands it
// plain point lists in world millimetres.
#pragma once

#include "common/playback.h"

#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QWidget>

class QFont;
class QPainter;
class QPushButton;
class QTimer;
class RefitOnResize;

struct ViewPath {
    QList<QPointF> pts;   // world mm, Y up
    bool closed = false;  // drawn back to the first point, which is not repeated
    double feed = 0.0;    // mm/min, read by the playback for cut paths
};

class Cut2DView : public QWidget {
    Q_OBJECT
public:
    explicit Cut2DView(QWidget* parent = nullptr);

    void setDesign(const QList<ViewPath>& paths);
    void setToolpath(const QList<ViewPath>& paths);
    void clearView();

    QPointF screenToWorld(const QPointF& p) const;
    QPointF worldToScreen(const QPointF& p) const;

    // Grid step in millimetres for a zoom of `pixelsPerMm`: a 1-2-5 step of the
    // display unit that lands between 40 and 100 px on screen.
    static double gridStep(double pixelsPerMm, bool inches);

    double viewScale() const { return scale; }
    QPointF viewCentre() const { return centre; }
    bool isSimulating() const { return playback.running(); }
    int simPathIndex() const { return playback.track(); }
    int simSegIndex() const { return playback.segment(); }
    double simFraction() const { return playback.fraction(); }
    double simSpeedFactor() const { return playback.speed(); }

public slots:
    void fitView();
    void toggleSim();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void stepSimulation();
    void cycleSimSpeed();

private:
    QPushButton* makeOverlayToggle(const QString& text, bool initial, QWidget* parent);
    QPolygonF screenPolyline(const QList<QPointF>& pts, int from, int to) const;
    void drawGrid(QPainter& painter);
    void drawDesign(QPainter& painter) const;
    void drawRapids(QPainter& painter) const;
    void drawCuts(QPainter& painter, const QFont& baseFont) const;
    void drawHead(QPainter& painter) const;
    void drawEmptyHint(QPainter& painter, const QFont& baseFont) const;
    void stopSimulation();
    void showSimState();

    QList<ViewPath> design;
    QList<ViewPath> toolpath;
    double scale = 3.0;
    QPointF centre{0.0, 0.0};
    QPointF lastMouse{0.0, 0.0};
    bool panning = false;
    RefitOnResize* framing = nullptr;
    bool showDesign = true;
    bool showRapids = true;
    bool showOrder = true;
    QTimer* timer = nullptr;
    QPushButton* simButton = nullptr;
    Playback playback;
    QPushButton* speedButton = nullptr;
};
