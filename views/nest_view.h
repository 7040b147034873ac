// The Nest layout: the sheet on a 50 mm grid and the placed parts, arranged by
// hand (drag to move, Ctrl+drag to copy, Space to turn 90 degrees, X and Y to
// mirror, Delete to remove) with an undo history of whole layouts. The page
// builds the items and reads them back when it saves.
#pragma once

#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QTransform>
#include <QWidget>

class RefitOnResize;

struct NestItem {
    int part = 0;               // index into the page's part list
    QList<QPolygonF> polygons;  // the part's contours in part coordinates (mm)
    double x = 0.0;             // placement translation (mm)
    double y = 0.0;
    double angle = 0.0;  // degrees, counter-clockwise
    bool flipX = false;  // mirror the part's own X axis
    bool flipY = false;

    // Scale by the flips, then rotate, then translate.
    QTransform placement() const;
};

class NestView : public QWidget {
    Q_OBJECT
public:
    explicit NestView(QWidget* parent = nullptr);

    // Undoable but silent: the page's own changes emit no layoutChanged.
    void addItem(const NestItem& item);
    void setItems(const QList<NestItem>& newItems);
    void setSheetOutline(const QPolygonF& outline);
    // Empties the sheet, the layout and its history.
    void clearLayout();

    static QRectF itemBounds(const NestItem& item);
    QPointF toWorld(const QPointF& screen) const;
    QPointF toScreen(const QPointF& world) const;

    QPolygonF sheet;
    QList<NestItem> items;  // drawing order, last on top
    int selected = -1;      // -1 or a valid index
    QList<QList<NestItem>> undoStack;  // newest last
    QList<QList<NestItem>> redoStack;
    double scale = 0.8;  // pixels per mm
    QPointF centre{0.0, 0.0};

public slots:
    void fitView();
    void undo();
    void redo();

signals:
    void layoutChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    static constexpr int kUndoLimit = 64;

    void pushUndo(const QList<NestItem>& snapshot);
    // Turns or mirrors the selected item about the centre of its box.
    void changeSelectedInPlace(void (*change)(NestItem&));
    int itemAt(const QPointF& world) const;

    QList<NestItem> pressItems;
    bool pressSnapshotTaken = false;
    QPointF lastMouse{0.0, 0.0};
    int dragMode = 0;  // 0 none, 1 pan, 2 move the selected item
    RefitOnResize* framing = nullptr;
};
