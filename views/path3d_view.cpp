/*
 * Turns a toolpath and an optional part mesh into line and triangle batches and draws them over a
 * ground grid. The setters replace the stored data, rebuild the joint bounds, set sceneDirty and
 * refit. uploadScene then makes the grid, triad and move vertices, drawScene draws the batches,
 * and drawOverlay adds letters and text with QPainter. The bounds tie it together: grid size,
 * triad length and height colours are computed from pathMin and pathMax, so these must be current
 * before an upload.
 */
#include "views/path3d_view.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QColor kGridColour(46, 49, 54);
const QColor kXColour(220, 90, 90);
const QColor kYColour(110, 210, 110);
const QColor kZColour(110, 150, 240);
const QColor kRapidColour(60, 200, 220);
const QColor kPlungeColour(255, 160, 40);
const QColor kTextColour(96, 100, 108);
// The grid stops growing here: a huge scene keeps a bounded batch.
constexpr int kMaxGridLines = 240;

// Seeds empty bounds: minimum at +kBig and maximum at -kBig, so the first point replaces both, and
// valid() knows an untouched box by its maximum lying below its minimum.
constexpr double kBig = std::numeric_limits<double>::max();

LineVertex lineVertex(double x, double y, double z, const QColor& c, float dist)
{
    return LineVertex{float(x), float(y), float(z), std::uint8_t(c.red()), std::uint8_t(c.green()),
                      std::uint8_t(c.blue()), std::uint8_t(c.alpha()), dist};
}

bool valid(const std::array<double, 3>& min, const std::array<double, 3>& max)
{
    return max[0] >= min[0] && max[1] >= min[1] && max[2] >= min[2];
}

// Lowest cuts at hue 100 (green), highest at 60 (yellow).
QColor heightColour(double z, double zLow, double zHigh)
{
    // z must lie within zLow and zHigh: with -10 and 0, a z of -5 gives hue 80. The 1e-9 floor
    // keeps a flat range from dividing by zero; it then gives hue 100 throughout. uploadScene
    // passes the bounds of moves and mesh together, so high rapids stretch the scale and the top
    // cuts can stay short of yellow.
    const int hue = int(100.0 - (z - zLow) / std::max(zHigh - zLow, 1e-9) * 40.0);
    return QColor::fromHsv(hue, 200, 255);
}

}  // namespace

PreviewGrid previewGrid(const std::array<double, 3>& min, const std::array<double, 3>& max)
{
    // A scene 300 by 200 mm gives extent 420, f 70, p 10 and ratio 7, hence step 50, 9 lines on
    // each side and an axis of 100 mm. Empty bounds keep the struct's extent of 100 and come out
    // at step 20 and 5 lines.
    PreviewGrid g;
    if (valid(min, max)) {
        g.extent = 1.4 * std::max({max[0] - min[0], max[1] - min[1], 50.0});
        g.cx = (min[0] + max[0]) / 2;
        g.cy = (min[1] + max[1]) / 2;
    }
    const double f = g.extent / 6;
    const double p = std::pow(10.0, std::floor(std::log10(std::max(f, 1e-6))));
    const double ratio = f / p;
    g.step = p * (ratio < 1.5 ? 1 : ratio < 3.5 ? 2 : ratio < 7.5 ? 5 : 10);
    g.lines = int(std::min(std::ceil(g.extent / g.step), double(kMaxGridLines)));
    g.axisLength = std::max(0.22 * g.extent, 2 * g.step);
    return g;
}

void appendMoveLines(const std::vector<quenmo::Move3D>& moves, double zLow, double zHigh, QList<LineVertex>& cuts,
                     QList<LineVertex>& rapids)
{
    // Grows over moves of each kind, so a rapid of 10 mm after a 30 mm cut runs from dist 30 to
    // 40. A move's kind belongs to its end point: the kind of moves[0] is not read. Cuts and
    // plunges get dist 0 because their batch is solid and has no cursor.
    double travelled = 0.0;
    for (size_t i = 1; i < moves.size(); ++i) {
        const quenmo::Move3D& a = moves[i - 1];
        const quenmo::Move3D& b = moves[i];
        const double step = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
        if (b.kind == 0) {
            rapids.append(lineVertex(a.x, a.y, a.z, kRapidColour, float(travelled)));
            rapids.append(lineVertex(b.x, b.y, b.z, kRapidColour, float(travelled + step)));
        } else if (b.kind == 2) {
            cuts.append(lineVertex(a.x, a.y, a.z, kPlungeColour, 0));
            cuts.append(lineVertex(b.x, b.y, b.z, kPlungeColour, 0));
        } else {
            cuts.append(lineVertex(a.x, a.y, a.z, heightColour(a.z, zLow, zHigh), 0));
            cuts.append(lineVertex(b.x, b.y, b.z, heightColour(b.z, zLow, zHigh), 0));
        }
        travelled += step;
    }
}

Path3DView::Path3DView(QWidget* parent)
    : GLViewport(parent), pathMin{kBig, kBig, kBig}, pathMax{-kBig, -kBig, -kBig}
{
    // Pushes the faces back in depth so that path lines lying on the surface stay visible. The
    // grid has no depth test and relies on being drawn first, with the mesh painted over it.
    meshBatch.polygonOffset = 2;
    gridBatch.depthTest = false;
    cutBatch.width = 1.4f;
    rapidBatch.dashPeriod = 8;
    rapidBatch.dashDuty = 0.55f;
    yaw = -35;
    pitch = 55;
    clampPitch = true;
    updateRotation();
}

bool Path3DView::pathBoundsValid() const { return valid(pathMin, pathMax); }

void Path3DView::setPreviewMesh(const quenmo::Mesh& mesh)
{
    displayMesh = quenmo::buildDisplayMesh(mesh, 30);
    updatePathSceneBounds();
}

void Path3DView::setPreviewDisplayMesh(quenmo::DisplayMesh&& mesh)
{
    displayMesh = std::move(mesh);
    mesh = {};
    updatePathSceneBounds();
}

void Path3DView::setPreviewToolpath(std::vector<quenmo::Move3D>&& moves)
{
    toolpath = std::move(moves);
    moves = {};
    pathShown = true;
    updatePathSceneBounds();
}

void Path3DView::setToolpathShown(bool shown)
{
    if (shown == pathShown)
        return;
    pathShown = shown;
    update();
}

void Path3DView::clearPreview()
{
    toolpath = {};
    pathShown = true;
    displayMesh = {};
    // Set by hand, since updatePathSceneBounds ends in fitView, which would move the camera.
    pathMin = {kBig, kBig, kBig};
    pathMax = {-kBig, -kBig, -kBig};
    sceneMin = pathMin;
    sceneMax = pathMax;
    sceneDirty = true;
    update();
}

void Path3DView::updatePathSceneBounds()
{
    pathMin = {kBig, kBig, kBig};
    pathMax = {-kBig, -kBig, -kBig};
    auto widen = [this](double x, double y, double z) {
        const double p[3] = {x, y, z};
        for (int i = 0; i < 3; ++i) {
            pathMin[i] = std::min(pathMin[i], p[i]);
            pathMax[i] = std::max(pathMax[i], p[i]);
        }
    };
    for (const quenmo::Move3D& m : toolpath)
        widen(m.x, m.y, m.z);
    // Positions without triangles draw nothing, so they must not widen the bounds. With neither
    // moves nor triangles the bounds stay inverted and the grid takes its default size.
    if (!displayMesh.indices.empty())
        for (const quenmo::Vec3& p : displayMesh.positions)
            widen(p.x, p.y, p.z);
    sceneMin = pathMin;
    sceneMax = pathMax;
    sceneDirty = true;
    fitView();
}

void Path3DView::uploadScene()
{
    renderer.uploadMesh(meshBatch, displayMesh);

    const PreviewGrid g = grid();
    axisLength = g.axisLength;
    QList<LineVertex> gridLines;
    gridLines.reserve((2 * g.lines + 1) * 4 + 6);
    const double half = g.lines * g.step;
    for (int i = -g.lines; i <= g.lines; ++i) {
        const double x = g.cx + i * g.step, y = g.cy + i * g.step;
        gridLines.append(lineVertex(x, g.cy - half, 0, kGridColour, 0));
        gridLines.append(lineVertex(x, g.cy + half, 0, kGridColour, 0));
        gridLines.append(lineVertex(g.cx - half, y, 0, kGridColour, 0));
        gridLines.append(lineVertex(g.cx + half, y, 0, kGridColour, 0));
    }
    const double arm = axisLength;
    gridLines.append(lineVertex(g.cx, g.cy, 0, kXColour, 0));
    gridLines.append(lineVertex(g.cx + arm, g.cy, 0, kXColour, 0));
    gridLines.append(lineVertex(g.cx, g.cy, 0, kYColour, 0));
    gridLines.append(lineVertex(g.cx, g.cy + arm, 0, kYColour, 0));
    gridLines.append(lineVertex(g.cx, g.cy, 0, kZColour, 0));
    gridLines.append(lineVertex(g.cx, g.cy, arm, kZColour, 0));
    renderer.uploadLines(gridBatch, gridLines);

    // Empty lists are uploaded too, so a cleared path replaces the earlier batches. A lone move
    // has no segment.
    QList<LineVertex> cuts, rapids;
    if (toolpath.size() >= 2) {
        cuts.reserve(qsizetype(toolpath.size()) * 2);
        appendMoveLines(toolpath, pathMin[2], pathMax[2], cuts, rapids);
    }
    renderer.uploadLines(cutBatch, cuts);
    renderer.uploadLines(rapidBatch, rapids);
}

void Path3DView::drawScene(const QMatrix4x4& mvp, const QVector3D& axis)
{
    const float pxPerUnit = float(zoom);
    const float ratio = float(devicePixelRatioF());
    renderer.drawLines(gridBatch, mvp, pxPerUnit, ratio);
    renderer.drawMesh(meshBatch, mvp, axis);
    if (!pathShown)
        return;
    renderer.drawLines(rapidBatch, mvp, pxPerUnit, ratio);
    renderer.drawLines(cutBatch, mvp, pxPerUnit, ratio);
}

void Path3DView::drawOverlay(QPainter& painter)
{
    const PreviewGrid g = grid();
    QFont font = painter.font();
    font.setPointSizeF(8.5);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.setPen(kXColour);
    painter.drawText(projectToScreen(g.cx + axisLength, g.cy, 0) + QPointF(4, 4), "X");
    painter.setPen(kYColour);
    painter.drawText(projectToScreen(g.cx, g.cy + axisLength, 0) + QPointF(4, 4), "Y");
    painter.setPen(kZColour);
    painter.drawText(projectToScreen(g.cx, g.cy, axisLength) + QPointF(4, -4), "Z");

    // A hidden path counts as none, so without a mesh the prompt shows even while moves are held;
    // a single shown move gives neither text.
    const size_t drawn = pathShown ? toolpath.size() : 0;
    if (drawn >= 2) {
        font.setPointSizeF(8);
        font.setWeight(QFont::Normal);
        painter.setFont(font);
        painter.setPen(kTextColour);
        painter.drawText(rect().adjusted(6, 4, -6, -4), Qt::AlignRight | Qt::AlignTop,
                         QString("%1 pts").arg(drawn));
    } else if (drawn == 0 && displayMesh.indices.empty()) {
        font.setPointSizeF(10);
        font.setWeight(QFont::Normal);
        painter.setFont(font);
        painter.setPen(kTextColour);
        painter.drawText(rect(), Qt::AlignCenter, "Generate a toolpath to preview it here");
    }
}
