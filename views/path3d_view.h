// Path3DView: the 3D preview of a milling toolpath (Mill 3D and Conversational
// pages). It shows the part's mesh shaded grey, a ground grid sized to the
// scene, an X/Y/Z triad, and the moves: rapids dashed cyan, plunges orange,
// cuts coloured by height (green at the lowest Z to yellow at the highest).
// Camera, mouse, framing and the fallback without OpenGL come from GLViewport.
//
//   view->setPreviewMesh(mesh);                 // the model (optional)
//   view->setPreviewDisplayMesh(std::move(dm)); // or its render mesh, built
//                                               // off the GUI thread for big models
//   view->setPreviewToolpath(std::move(moves)); // replaces the path, shows it, refits
//   view->setToolpathShown(false);              // stops drawing it; scene and camera stay
//   view->clearPreview();                       // empties, keeps the camera
#pragma once

#include "engine/import/mesh.h"
#include "engine/mesh/display_mesh.h"
#include "engine/mill/move3d.h"
#include "views/gl/gl_viewport.h"

#include <QList>

#include <array>
#include <vector>

// The ground grid and triad laid out for a scene: a square of 2 * lines * step
// centred on (cx, cy), lines + 1 + lines lines each way, steps of 1-2-5.
struct PreviewGrid {
    double cx = 0.0, cy = 0.0;
    double extent = 100.0;
    double step = 20.0;
    int lines = 5;  // on each side of the centre
    double axisLength = 40.0;
};
// Bounds with min > max on an axis are empty.
PreviewGrid previewGrid(const std::array<double, 3>& min, const std::array<double, 3>& max);

// Line vertices of the moves: cuts (height-coloured) and plunges into `cuts`,
// rapids into `rapids` with their distance along the whole path.
void appendMoveLines(const std::vector<quenmo::Move3D>& moves, double zLow, double zHigh, QList<LineVertex>& cuts,
                     QList<LineVertex>& rapids);

class Path3DView : public GLViewport {
    Q_OBJECT
public:
    explicit Path3DView(QWidget* parent = nullptr);

    void setPreviewMesh(const quenmo::Mesh& mesh);
    // Takes over a render mesh made by buildDisplayMesh(mesh, 30) elsewhere:
    // welding a million triangles takes a second, too long for the GUI thread.
    void setPreviewDisplayMesh(quenmo::DisplayMesh&& mesh);
    void setPreviewToolpath(std::vector<quenmo::Move3D>&& moves);
    // Draws the held moves or leaves them out. Only the drawing changes: the
    // moves, the bounds (hidden moves still count in them), the uploaded
    // batches and the camera stay as they are.
    void setToolpathShown(bool shown);
    bool toolpathShown() const { return pathShown; }
    void clearPreview();

    const std::vector<quenmo::Move3D>& previewToolpath() const { return toolpath; }
    const quenmo::DisplayMesh& previewMesh() const { return displayMesh; }
    std::array<double, 3> previewMin() const { return pathMin; }
    std::array<double, 3> previewMax() const { return pathMax; }
    // The grid of the current scene, as drawn.
    PreviewGrid grid() const { return previewGrid(pathMin, pathMax); }

protected:
    void uploadScene() override;
    void drawScene(const QMatrix4x4& mvp, const QVector3D& viewAxis) override;
    void drawOverlay(QPainter& painter) override;

private:
    void updatePathSceneBounds();
    bool pathBoundsValid() const;

    std::vector<quenmo::Move3D> toolpath;
    bool pathShown = true;
    quenmo::DisplayMesh displayMesh;
    std::array<double, 3> pathMin;
    std::array<double, 3> pathMax;
    MeshBatch meshBatch;
    LineBatch gridBatch;
    LineBatch cutBatch;
    LineBatch rapidBatch;
    double axisLength = 10.0;
};
