/*
 * Shows a tube-cutting path on the bar, plays it back with the bar turning, and lets features be
 * picked and dragged. setTubeToolpath samples the moves into surfacePath and builds the wire
 * lines, bounds and path length; uploadScene fills the batches. Geometry is kept in the
 * coordinates of the unturned bar, and drawScene and screenPoint both apply the turn of
 * shownAngle, so picture and picking agree. Timer ticks advance TubePlayback, and a running timer
 * also blocks feature editing. Drags only emit signals; the overlays themselves change through
 * setFeatureOverlays.
 */
#include "views/tube_view.h"

#include "common/dialogs.h"

#include <QColorDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <limits>

using quenmo::SectionPolygon;
using quenmo::TubeMove;
using quenmo::TubeToolpath;
using quenmo::Vec2;
using quenmo::Vec3;

namespace {

const QColor kWireColour(90, 96, 104);
const QColor kCutColour(110, 210, 110);
const QColor kDoneColour(240, 150, 60);
const QColor kRapidColour(60, 200, 220);
const QColor kPatchColour(18, 19, 22);
const QColor kTorchColour(250, 210, 90);
const QColor kTriadX(220, 90, 90), kTriadY(110, 210, 110), kTriadZ(110, 150, 240);
const QColor kTextColour(96, 100, 108);
const QColor kHandleColour(255, 230, 120);
const QColor kHandleFill(40, 42, 46);

constexpr double kHandleGrab = 8.0;  // px

LineVertex vertex(const Vec3& p, const QColor& c, double dist)
{
    return LineVertex{float(p.x), float(p.y), float(p.z), std::uint8_t(c.red()), std::uint8_t(c.green()),
                      std::uint8_t(c.blue()), 255, float(dist)};
}

Vec3 surfaceOf(const TubeMove& m) { return {m.surfaceX, m.surfaceY, m.surfaceZ}; }

double distance3(const Vec3& a, const Vec3& b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)); }

Vec3 along(const Vec3& c, const Vec3& axis, double s) { return {c.x + axis.x * s, c.y + axis.y * s, c.z + axis.z * s}; }

double pixelDistance(const QPointF& a, const QPointF& b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// Largest turn drawn as one straight step.
constexpr double kTurnStepDeg = 5.0;

}  // namespace

TubeExtent tubeExtent(const TubeToolpath& tp, double sectionLength)
{
    // Starts from 0 and the longer of the two lengths, then widens to moves beyond either end:
    // lengths 500 and 480 with moves from -12 to 490 give -12 to 500. The wireframe and the solid
    // body both take their ends from here.
    TubeExtent e{0.0, std::max(sectionLength, tp.length)};
    for (const TubeMove& m : tp.moves) {
        e.x0 = std::min(e.x0, m.surfaceX);
        e.x1 = std::max(e.x1, m.surfaceX);
    }
    return e;
}

std::vector<TubeWireSegment> buildTubeSceneLines(const TubeToolpath& tp, const std::vector<SectionPolygon>& polygons,
                                                 double sectionLength)
{
    std::vector<TubeWireSegment> lines;
    if (tp.moves.empty() && polygons.empty())
        return lines;
    const TubeExtent e = tubeExtent(tp, sectionLength);
    const double b = e.x0, a = e.x1;
    // Draws one outline edge p-q: the edge at both ends of the bar and the long line through p.
    // The long line through q comes with the next edge, so the outline must close.
    auto ring = [&](const Vec2& p, const Vec2& q) {
        lines.push_back({{b, p.x, p.y}, {b, q.x, q.y}});
        lines.push_back({{a, p.x, p.y}, {a, q.x, q.y}});
        lines.push_back({{b, p.x, p.y}, {a, p.x, p.y}});
    };
    if (!polygons.empty()) {
        // No closing edge is added: an outline closes here only when its last point repeats the
        // first.
        for (const SectionPolygon& polygon : polygons)
            for (size_t i = 0; i + 1 < polygon.size(); ++i)
                ring(polygon[i], polygon[i + 1]);
        return lines;
    }
    if (tp.rectangular != 0) {
        const double w = tp.width / 2, h = tp.height / 2;
        const Vec2 corners[4] = {{w, h}, {w, -h}, {-w, -h}, {-w, h}};
        for (int i = 0; i < 4; ++i)
            ring(corners[i], corners[(i + 1) % 4]);
        return lines;
    }
    // Angle 0 points along +Z. Ten rings of 16 chords and 16 long lines make 176 segments; on a
    // bar from 0 to 900 the rings stand 100 mm apart.
    const double r = tp.diameter / 2;
    const double twoPi = 2 * quenmo::kPi;
    for (int i = 0; i <= 9; ++i) {
        const double x = b + i * (a - b) / 9;
        for (int j = 0; j < 16; ++j) {
            const double t0 = j * twoPi / 16, t1 = (j + 1) * twoPi / 16;
            lines.push_back({{x, r * std::sin(t0), r * std::cos(t0)}, {x, r * std::sin(t1), r * std::cos(t1)}});
        }
    }
    for (int j = 0; j < 16; ++j) {
        const double t = j * twoPi / 16;
        lines.push_back({{b, r * std::sin(t), r * std::cos(t)}, {a, r * std::sin(t), r * std::cos(t)}});
    }
    return lines;
}

std::vector<TubePathPoint> tubeSurfacePath(const TubeToolpath& tp)
{
    std::vector<TubePathPoint> path;
    path.reserve(tp.moves.size());
    for (size_t i = 0; i < tp.moves.size(); ++i) {
        const TubeMove& q = tp.moves[i];
        if (i > 0) {
            const TubeMove& p = tp.moves[i - 1];
            // A turn of 90 degrees makes 18 steps: 17 inner points and the move's own end. A
            // single straight line would cut through the bar instead of following its surface. The
            // 1e-9 keeps a quotient rounded just above a whole number from gaining a step, and a
            // move without a turn gives 0 steps and no inner points.
            const int steps = static_cast<int>(std::ceil(std::fabs(q.a - p.a) / kTurnStepDeg - 1e-9));
            // The inner points of a turning move: the machine position
            // interpolated, then found on the bar turned that far.
            for (int k = 1; k < std::min(steps, 100000); ++k) {
                const double t = double(k) / steps;
                const double a = p.a + (q.a - p.a) * t;
                const Vec2 machine{p.y + (q.y - p.y) * t, p.z + (q.z - p.z) * t};
                const Vec2 s = quenmo::unturnMachinePoint(machine, a);
                path.push_back({{p.x + (q.x - p.x) * t, s.x, s.y}, a, q.rapid});
            }
        }
        path.push_back({surfaceOf(q), q.a, q.rapid});
    }
    return path;
}

double tubePathLength(const std::vector<TubePathPoint>& path)
{
    // Rapids count as well. uploadScene and headAtDistance add up the same segments, so the
    // cursor, the head and the end of playback share one scale.
    double total = 0.0;
    for (size_t i = 1; i < path.size(); ++i)
        total += distance3(path[i - 1].surface, path[i].surface);
    return total;
}

TubeHead headAtDistance(const std::vector<TubePathPoint>& path, double distance)
{
    TubeHead head;
    if (path.empty())
        return head;
    if (path.size() < 2) {
        head.point = path[0].surface;
        return head;
    }
    double before = 0.0;
    size_t i = 1;
    double segment = 0.0;
    for (; i < path.size(); ++i) {
        segment = distance3(path[i - 1].surface, path[i].surface);
        // The last segment is taken whatever the distance, which keeps i in range, and the clamp
        // then holds the head at the end. With segments of 10 and 20 mm, distance 25 stops in the
        // second with before 10 and t 0.75.
        if (before + segment >= distance || i + 1 == path.size())
            break;
        before += segment;
    }
    const double t = segment < 1e-9 ? 0.0 : std::clamp((distance - before) / segment, 0.0, 1.0);
    const TubePathPoint& p = path[i - 1];
    const TubePathPoint& q = path[i];
    head.point = {p.surface.x + (q.surface.x - p.surface.x) * t, p.surface.y + (q.surface.y - p.surface.y) * t,
                  p.surface.z + (q.surface.z - p.surface.z) * t};
    head.a = p.a + (q.a - p.a) * t;
    return head;
}

TubeHead headAtDistance(const TubeToolpath& tp, double distance)
{
    return headAtDistance(tubeSurfacePath(tp), distance);
}

QMatrix4x4 tubeTurn(double aDeg)
{
    QMatrix4x4 turn;
    // The bar's axis is X through the origin; 90 degrees takes +Y to +Z.
    turn.rotate(float(aDeg), 1.0f, 0.0f, 0.0f);
    return turn;
}

void TubePlayback::reset(double total)
{
    totalLength = total;
    simDistance = 0.0;
    isPlaying = false;
}

bool TubePlayback::toggle()
{
    if (isPlaying) {
        isPlaying = false;
        return false;
    }
    if (simDistance >= totalLength)
        simDistance = 0.0;
    isPlaying = true;
    return true;
}

bool TubePlayback::tick()
{
    if (!isPlaying)
        return false;
    // At speed 8 the factor is 1: a path of 600 mm advances 100 / 30 mm a tick and takes 180
    // ticks, about 6 s at the timer's 33 ms. Below 120 mm the floor of 20 takes over, so 60 mm
    // lasts 90 ticks, about 3 s.
    simDistance += std::max(totalLength / 6, 20.0) * (speed * 0.125) / 30;
    // A whole number of steps lands on the end despite rounding.
    if (simDistance >= totalLength - 1e-9) {
        simDistance = totalLength;
        isPlaying = false;
    }
    return isPlaying;
}

TubeView::TubeView(QWidget* parent) : GLViewport(parent)
{
    tubeMin = sceneMin;
    tubeMax = sceneMax;
    // The body is pushed back further than the feature patches, and the path lines are not pushed
    // at all, so patches lying on the surface win over the body and lines win over both.
    bodyBatch.polygonOffset = 2.0f;
    featureBatch.colour = kPatchColour;
    featureBatch.lit = false;
    featureBatch.polygonOffset = 1.0f;
    wireBatch.depthTest = false;
    cutBatch.width = 1.6f;
    cutBatch.doneColour = kDoneColour;
    rapidBatch.dashPeriod = 8.0f;
    rapidBatch.dashDuty = 0.55f;
    updateRotation();

    timer = new QTimer(this);
    // About 30 ticks a second, which the division by 30 in TubePlayback::tick counts on.
    timer->setInterval(33);
    connect(timer, &QTimer::timeout, this, &TubeView::advanceSimulation);

    solidButton = new QToolButton(this);
    solidButton->setText("Solid");
    solidButton->setCheckable(true);
    solidButton->setToolTip("Toggle wireframe / shaded solid body");
    solidButton->setCursor(Qt::PointingHandCursor);
    connect(solidButton, &QToolButton::toggled, this, [this](bool on) {
        const QSignalBlocker block(solidButton);
        solidButton->setChecked(on);
        if (solid != on) {
            solid = on;
            update();
        }
        emit solidChanged(on);
    });

    colourButton = new QToolButton(this);
    colourButton->setToolTip("Solid body colour");
    colourButton->setCursor(Qt::PointingHandCursor);
    connect(colourButton, &QToolButton::clicked, this, [this] {
        QColorDialog dialog(solidColour, this);
        dialog.setWindowTitle("Solid body colour");
        if (dialogs::exec(dialog) != QDialog::Accepted || !dialog.selectedColor().isValid())
            return;
        solidColour = dialog.selectedColor();
        refreshColourIcon();
        update();
        emit solidColorChanged(solidColour);
    });
    refreshColourIcon();
    placeButtons();
}

TubeView::~TubeView() = default;

void TubeView::refreshColourIcon()
{
    QPixmap swatch(16, 16);
    swatch.fill(solidColour);
    colourButton->setIcon(QIcon(swatch));
}

void TubeView::placeButtons()
{
    // Right-aligned by hand: at a width of 400 the colour button spans 364 to 394 and the solid
    // button 308 to 360. Both end 28 px down, just above the move count that drawOverlay starts at
    // 30.
    colourButton->setGeometry(width() - 36, 6, 30, 22);
    solidButton->setGeometry(width() - 92, 6, 52, 22);
}

void TubeView::resizeEvent(QResizeEvent* event)
{
    GLViewport::resizeEvent(event);
    placeButtons();
}

void TubeView::setSectionOutline(const std::vector<SectionPolygon>& polygons, double lengthMm)
{
    // Only stores the section. The wire lines and bounds are made in setTubeToolpath, so call this
    // before it.
    sectionPolygons = polygons;
    sectionLength = lengthMm;
    sceneDirty = true;
}

void TubeView::endPlayback()
{
    // Tied to the running timer, so listeners hear playingChanged(false) once, and a call while
    // nothing runs is silent.
    if (timer->isActive()) {
        timer->stop();
        playback.stop();
        emit playingChanged(false);
    }
}

void TubeView::setTubeToolpath(const TubeToolpath& tp)
{
    // Must come before playback.reset below, which clears the playing flag without stopping the
    // timer or telling listeners.
    endPlayback();
    update();
    toolpath = tp;
    surfacePath = tubeSurfacePath(toolpath);
    wireSegments = buildTubeSceneLines(toolpath, sectionPolygons, sectionLength);
    const double big = std::numeric_limits<double>::max();
    tubeMin = {big, big, big};
    tubeMax = {-big, -big, -big};
    auto grow = [&](const Vec3& p) {
        const double c[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) {
            tubeMin[k] = std::min(tubeMin[k], c[k]);
            tubeMax[k] = std::max(tubeMax[k], c[k]);
        }
    };
    for (const TubeWireSegment& s : wireSegments) {
        grow(s.a);
        grow(s.b);
    }
    for (const TubePathPoint& p : surfacePath)
        grow(p.surface);
    sceneMin = tubeMin;
    sceneMax = tubeMax;
    playback.reset(tubePathLength(surfacePath));
    sceneDirty = true;
    // The first toolpath is framed, and every later one while the view still
    // shows its fit; a user who zoomed or panned keeps their view, and a
    // feature being dragged is not framed away from under the pointer.
    if (boundsValid() && (!fittedOnce || followsFit()) && featureDrag == 0) {
        fitView();
        fittedOnce = true;
    }
    update();
}

void TubeView::setFeatureOverlays(const std::vector<TubeFeatureOverlay>& overlays)
{
    featureOverlays = overlays;
    // The selection is held by id and survives a new list that still has it; otherwise it is
    // dropped without featureSelected.
    if (!selectedOverlay())
        selectedFeature = -1;
    sceneDirty = true;
    update();
}

void TubeView::setSelectedFeature(int id)
{
    if (id == selectedFeature)
        return;
    selectedFeature = id;
    update();
}

void TubeView::setSolid(bool on)
{
    {
        // Blocked because setChecked would run the toggled handler and emit solidChanged for a
        // change the caller made itself.
        const QSignalBlocker block(solidButton);
        solidButton->setChecked(on);
    }
    if (solid != on) {
        solid = on;
        update();
    }
}

void TubeView::setSolidColor(const QColor& colour)
{
    solidColour = colour;
    refreshColourIcon();
    update();
}

double TubeView::shownAngle() const
{
    // At rest at the start the bar is shown unturned, whatever angle the first move has. A pause
    // keeps the angle reached.
    if (!playback.playing() && playback.distance() <= 0)
        return 0.0;
    return headAtDistance(surfacePath, playback.distance()).a;
}

QPointF TubeView::screenPoint(const Vec3& p) const
{
    const double a = shownAngle();
    if (a == 0.0)
        return projectToScreen(p.x, p.y, p.z);
    // The same turn that drawScene puts in the batches' model matrices; without it handles and
    // picking would miss the bar once it has turned.
    const QVector3D q = tubeTurn(a).map(QVector3D(float(p.x), float(p.y), float(p.z)));
    return projectToScreen(q.x(), q.y(), q.z());
}

const TubeFeatureOverlay* TubeView::selectedOverlay() const
{
    for (const TubeFeatureOverlay& o : featureOverlays)
        if (o.id == selectedFeature && selectedFeature >= 0)
            return &o;
    return nullptr;
}

void TubeView::togglePlay()
{
    if (toolpath.moves.size() <= 1)
        return;
    if (playback.toggle()) {
        timer->start();
        emit playingChanged(true);
    } else {
        timer->stop();
        emit playingChanged(false);
    }
    update();
}

void TubeView::stopPlay()
{
    endPlayback();
    update();
}

void TubeView::advanceSimulation()
{
    if (!playback.tick()) {
        timer->stop();
        emit playingChanged(false);
    }
    update();
}

void TubeView::uploadScene()
{
    // Vertices are stored unturned; playback changes just the model matrices and the cursor, so a
    // tick needs no upload.
    QList<LineVertex> wire;
    wire.reserve(qsizetype(wireSegments.size()) * 2);
    for (const TubeWireSegment& s : wireSegments) {
        wire.append(vertex(s.a, kWireColour, 0));
        wire.append(vertex(s.b, kWireColour, 0));
    }
    renderer.uploadLines(wireBatch, wire);

    const TubeExtent e = tubeExtent(toolpath, sectionLength);
    renderer.uploadMesh(bodyBatch, sectionPolygons.empty() ? quenmo::DisplayMesh{}
                                                           : quenmo::buildSectionPrism(sectionPolygons, e.x0, e.x1, 30));

    quenmo::DisplayMesh patches;
    for (const TubeFeatureOverlay& o : featureOverlays) {
        const size_t n = o.outline.size();
        if (n <= 2)
            continue;
        Vec3 mid;
        for (const Vec3& p : o.outline)
            mid = {mid.x + p.x / n, mid.y + p.y / n, mid.z + p.z / n};
        // Index of the mean point, the hub of a triangle fan. Four outline points with base 0 give
        // triangles 0-1-2, 0-2-3, 0-3-4 and 0-4-1, the last one wrapping to the first outline
        // point; the next patch starts at base 5. The fan fits outlines whose every point is
        // visible from the middle.
        const auto base = static_cast<std::uint32_t>(patches.positions.size());
        patches.positions.push_back(mid);
        patches.positions.insert(patches.positions.end(), o.outline.begin(), o.outline.end());
        // One normal per vertex; its direction does not matter because featureBatch is unlit.
        patches.normals.insert(patches.normals.end(), n + 1, Vec3{0, 0, 1});
        for (std::uint32_t k = 1; k <= n; ++k)
            patches.indices.insert(patches.indices.end(),
                                   {base, base + k, base + (k == n ? 1 : k + 1)});
    }
    renderer.uploadMesh(featureBatch, patches);

    QList<LineVertex> cuts, rapids;
    // Runs on through rapids and cuts alike: after a 40 mm rapid, a 10 mm cut has dist 40 to 50,
    // and with the cursor at 45 its first half shows in doneColour.
    double s = 0.0;
    for (size_t i = 1; i < surfacePath.size(); ++i) {
        const Vec3 p = surfacePath[i - 1].surface, q = surfacePath[i].surface;
        const double len = distance3(p, q);
        QList<LineVertex>& list = surfacePath[i].rapid ? rapids : cuts;
        const QColor& c = surfacePath[i].rapid ? kRapidColour : kCutColour;
        list.append(vertex(p, c, s));
        list.append(vertex(q, c, s + len));
        s += len;
    }
    renderer.uploadLines(cutBatch, cuts);
    renderer.uploadLines(rapidBatch, rapids);
}

void TubeView::drawScene(const QMatrix4x4& mvp, const QVector3D& axis)
{
    if (toolpath.moves.size() < 2 && wireSegments.empty())
        return;
    const bool headShown = playback.playing() || playback.distance() > 0;
    const QMatrix4x4 turn = tubeTurn(shownAngle());
    bodyBatch.model = featureBatch.model = wireBatch.model = cutBatch.model = rapidBatch.model = turn;
    cutBatch.cursor = headShown ? float(playback.distance()) : -1.0f;
    const float pxPerUnit = float(zoom);
    const float ratio = float(devicePixelRatioF());
    // The patches are drawn just with the solid body; the wireframe is also the fallback when no
    // section is set.
    if (solid && !sectionPolygons.empty()) {
        bodyBatch.colour = solidColour;
        renderer.drawMesh(bodyBatch, mvp, axis);
        renderer.drawMesh(featureBatch, mvp, axis);
    } else {
        renderer.drawLines(wireBatch, mvp, pxPerUnit, ratio);
    }
    renderer.drawLines(rapidBatch, mvp, pxPerUnit, ratio);
    renderer.drawLines(cutBatch, mvp, pxPerUnit, ratio);
}

bool TubeView::handlePoint(int which, QPointF& at) const
{
    const TubeFeatureOverlay* o = selectedOverlay();
    if (!o || (which == 2 && !o->twoSizes))
        return false;
    // The floor of 0.5 mm in the size branches keeps those handles off the centre when a feature
    // has no size yet.
    if (which == 0)
        at = screenPoint(o->centre);
    else if (which == 1)
        at = screenPoint(along(o->centre, o->axisU, std::max(o->halfU, 0.5)));
    else
        at = screenPoint(along(o->centre, o->axisV, std::max(o->halfV, 0.5)));
    return true;
}

void TubeView::drawHandles(QPainter& painter, const TubeFeatureOverlay& o)
{
    QPointF c, u, v;
    // o must be the selected overlay: handlePoint looks the selection up itself and leaves the
    // point unset when there is none.
    handlePoint(0, c);
    handlePoint(1, u);
    const double ring = std::max(pixelDistance(u, c), 6.0);
    QPen dashed(kHandleColour, 1.5, Qt::DashLine);
    painter.setPen(dashed);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(c, ring, ring);
    painter.setPen(QPen(kHandleColour, 1.5));
    painter.setBrush(kHandleFill);
    painter.drawRect(QRectF(u.x() - 4, u.y() - 4, 8, 8));
    if (o.twoSizes && handlePoint(2, v))
        painter.drawRect(QRectF(v.x() - 4, v.y() - 4, 8, 8));
    painter.setPen(Qt::NoPen);
    painter.setBrush(kHandleColour);
    painter.drawEllipse(c, 2.5, 2.5);
}

QString TubeView::hintText() const
{
    // The tab cuts the bar set up in its form, or an NC1 part file it opens.
    return toolpath.moves.size() <= 1
               ? QString("Open a DSTV NC1 part, or set an end condition or add a feature, to preview the tube toolpath")
               : QString();
}

void TubeView::drawOverlay(QPainter& painter)
{
    QFont font = painter.font();
    const QString hint = hintText();
    if (!hint.isEmpty()) {
        font.setPointSizeF(10);
        painter.setFont(font);
        painter.setPen(kTextColour);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, hint);
        return;
    }
    const bool bounds = tubeMin[0] <= tubeMax[0];
    if (playback.playing() || playback.distance() > 0) {
        double top = bounds ? tubeMax[2] : (toolpath.rectangular ? toolpath.height / 2 : toolpath.diameter / 2);
        const double hx = headAtDistance(surfacePath, playback.distance()).point.x;
        // The torch stays upright over the bar's axis while the bar turns beneath, so it is
        // projected without screenPoint's turn. It rises 35 % of top, at least 4 mm: 17.5 mm for a
        // top of 50.
        const QPointF high = projectToScreen(hx, 0, top + std::max(0.35 * std::fabs(top), 4.0));
        const QPointF low = projectToScreen(hx, 0, top);
        painter.setPen(QPen(kTorchColour, 2.4));
        painter.drawLine(high, low);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kTorchColour);
        painter.drawEllipse(low, 3, 3);
        painter.setBrush(Qt::NoBrush);
    }
    if (!timer->isActive())
        if (const TubeFeatureOverlay* o = selectedOverlay())
            drawHandles(painter, *o);
    if (bounds) {
        const double cx = (tubeMin[0] + tubeMax[0]) / 2, cy = (tubeMin[1] + tubeMax[1]) / 2,
                     cz = (tubeMin[2] + tubeMax[2]) / 2;
        const double g = std::max(0.15 * std::max(tubeMax[0] - tubeMin[0], tubeMax[1] - tubeMin[1]), 8.0);
        const QPointF o = projectToScreen(cx, cy, cz);
        painter.setPen(QPen(kTriadX, 2));
        painter.drawLine(o, projectToScreen(cx + g, cy, cz));
        painter.setPen(QPen(kTriadY, 2));
        painter.drawLine(o, projectToScreen(cx, cy + g, cz));
        painter.setPen(QPen(kTriadZ, 2));
        painter.drawLine(o, projectToScreen(cx, cy, cz + g));
    }
    font.setPointSizeF(8);
    painter.setFont(font);
    painter.setPen(kTextColour);
    painter.drawText(rect().adjusted(6, 30, -6, -4), Qt::AlignRight | Qt::AlignTop,
                     QString("%1 moves  |  %2 mm cut")
                         .arg(toolpath.moves.size())
                         .arg(toolpath.cutLength, 0, 'f', 0));
}

void TubeView::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && selectedOverlay()) {
        // Only asks; the overlay stays until setFeatureOverlays brings a list without it.
        emit featureDeleteRequested(selectedFeature);
        return;
    }
    if (event->key() == Qt::Key_Space) {
        togglePlay();
        return;
    }
    GLViewport::keyPressEvent(event);
}

void TubeView::mousePressEvent(QMouseEvent* event)
{
    // featureDrag is 0 for none, 1 to move, 2 to resize along U and 3 along V. Other buttons, and
    // presses during playback, are passed to GLViewport.
    if (event->button() != Qt::LeftButton || timer->isActive()) {
        featureDrag = 0;
        GLViewport::mousePressEvent(event);
        return;
    }
    const QPointF at = event->position();
    pickMouse = at;
    QPointF handle;
    // Handles come before features: the U handle lies within its own feature's reach, so the
    // search below would take the press as a move.
    if (handlePoint(1, handle) && pixelDistance(at, handle) <= kHandleGrab) {
        featureDrag = 2;
        return;
    }
    if (handlePoint(2, handle) && pixelDistance(at, handle) <= kHandleGrab) {
        featureDrag = 3;
        return;
    }
    const TubeFeatureOverlay* winner = nullptr;
    double best = std::numeric_limits<double>::max();
    for (const TubeFeatureOverlay& o : featureOverlays) {
        const QPointF c = screenPoint(o.centre);
        const QPointF u = screenPoint(along(o.centre, o.axisU, std::max(o.halfU, 1.0)));
        // The sum of the U arm's screen offsets: 30 px across and 10 px down give 40, never under
        // 9, so tiny features can be hit. Among those in reach the nearest centre wins, and the
        // first on a tie.
        const double reach = std::max(std::fabs(u.x() - c.x()) + std::fabs(u.y() - c.y()), 9.0);
        const double d = pixelDistance(at, c);
        if (d <= reach && d < best) {
            best = d;
            winner = &o;
        }
    }
    if (winner) {
        if (winner->id != selectedFeature) {
            selectedFeature = winner->id;
            emit featureSelected(selectedFeature);
        }
        featureDrag = 1;
        setCursor(Qt::SizeAllCursor);
        update();
        return;
    }
    if (selectedFeature != -1) {
        selectedFeature = -1;
        emit featureSelected(-1);
        update();
    }
    featureDrag = 0;
    GLViewport::mousePressEvent(event);
}

void TubeView::mouseMoveEvent(QMouseEvent* event)
{
    if (featureDrag == 0) {
        GLViewport::mouseMoveEvent(event);
        return;
    }
    const TubeFeatureOverlay* o = selectedOverlay();
    if (!o) {
        // The feature went away under the pointer: the drag just ends.
        featureDrag = 0;
        unsetCursor();
        return;
    }
    const QPointF at = event->position();
    const QPointF c = screenPoint(o->centre);
    // Solves the pointer's step in the feature's own axes, with us and vs the screen shift of 1 mm
    // along U and V. With us (4, 0) and vs (0, -4), a step of 8 px right and 4 px down gives det
    // -16, du 2 and dv -1.
    const QPointF us = screenPoint(along(o->centre, o->axisU, 1.0)) - c;
    const QPointF vs = screenPoint(along(o->centre, o->axisV, 1.0)) - c;
    const double det = us.x() * vs.y() - us.y() * vs.x();
    const double dx = at.x() - pickMouse.x(), dy = at.y() - pickMouse.y();
    // Stored before the check below: steps taken while the feature is seen edge-on, where det
    // vanishes, are lost instead of piling up into one jump.
    pickMouse = at;
    if (std::fabs(det) < 1e-9)
        return;
    const double du = (vs.y() * dx - vs.x() * dy) / det;
    const double dv = (us.x() * dy - us.y() * dx) / det;
    // Copied first, as a receiver may call setFeatureOverlays and invalidate o.
    const int id = o->id;
    if (featureDrag == 1)
        emit featureDragMove(id, du, dv);
    else if (featureDrag == 2)
        emit featureDragResize(id, du, 0);
    else
        emit featureDragResize(id, 0, dv);
}

void TubeView::mouseReleaseEvent(QMouseEvent* event)
{
    // A drag that stretched the bar is framed once it ends.
    const bool dragged = featureDrag != 0;
    // setTubeToolpath does not refit while a drag runs, so the value is noted above before it is
    // cleared here, and the fit is made up below.
    featureDrag = 0;
    GLViewport::mouseReleaseEvent(event);
    if (dragged && followsFit() && boundsValid())
        fitView();
}
