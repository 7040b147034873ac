// The engrave preview: the processed raster picture at its engraving size and
// origin on a dark canvas with the world axes and a dashed frame, and overlay
// polylines (text outlines, the border cut) in world millimetres, Y up. The
// page pushes the data in; the view only shows it, pans and zooms.
#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

class RefitOnResize;

class EngraveView : public QWidget {
    Q_OBJECT
public:
    explicit EngraveView(QWidget* parent = nullptr);

    void setImage(const QImage& image, QPointF originMm, QSizeF sizeMm);
    void setOverlayPaths(const QList<QList<QPointF>>& paths);
    void clearImage();
    // What the empty view says; "Open an image to engrave" until set.
    void setHint(const QString& text);
    const QString& hintText() const { return hint; }

    QPointF worldToScreen(const QPointF& world) const;
    double viewZoom() const { return zoom; }
    QPointF viewCentre() const { return centre; }
    const QImage& shownImage() const { return image; }
    QRectF shownImageRect() const { return imageRect; }
    const QList<QList<QPointF>>& overlayPaths() const { return overlays; }

public slots:
    void fitView();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QImage image;
    QRectF imageRect;
    QList<QList<QPointF>> overlays;
    QString hint = "Open an image to engrave";
    double zoom = 3.0;  // pixels per mm
    QPointF centre;     // world point at the widget centre
    QPointF lastMouse;
    bool panning = false;
    RefitOnResize* framing = nullptr;
};
