#include "engine/cut2d/cut_job_entry.h"

#include "engine/cut2d/profile_gcode.h"
#include "engine/core/parallel.h"
#include "engine/core/spatial_grid.h"
#include "engine/cut2d/detail/design_index.h"

#include <algorithm>
#include <cmath>

namespace quenmo {

namespace {

double pierceDwell(const CutJobOptions& options)
{
    switch (options.machine) {
    case MachineKind::Plasma:
    case MachineKind::Waterjet:
        return options.pierceDelay;
    case MachineKind::Laser:
        return options.pierceSec;
    default:
        return 0.0;
    }
}

// Material deeper than this at a path point makes its segments sampled.
constexpr double kSampledDepth = 1e-3;
constexpr int kMaxSegmentSamples = 256;

// What the kerf check measures against: the drawing, its material, and the
// distance the kerf edge keeps from the material (half the kerf beside it, 0
// on the line). A point in scrap gouges by that distance less its distance to
// the drawing; a point in material by that distance plus its depth.
struct KerfProbe {
    const DesignIndex& index;
    const Containment& held;
    CutSide side;
    double expected;
    DesignScratch scratch;
};

int orientation(const Vec2& p, const Vec2& q, const Vec2& r)
{
    const double v = cross(q - p, r - p);
    return v > 1e-12 ? 1 : (v < -1e-12 ? -1 : 0);
}

// Whether p lies within the kerf's reach of an open drawn contour: a line
// drawn through the material is a slit the drawing asks for.
bool onDrawnSlit(KerfProbe& probe, const Vec2& p)
{
    const double reach = probe.expected + 1e-6;
    querySpatialGrid(probe.index.edges.grid, pointBox(p, reach), probe.scratch.found);
    Vec2 a, b;
    for (int e : probe.scratch.found) {
        const Contour& c = (*probe.index.design)[probe.index.edges.edgeContour[e]];
        if (c.closed && c.points.size() >= 3)
            continue;
        edgeEnds(probe.index.edges, e, a, b);
        if (distanceToSegment(p, a, b) <= reach)
            return true;
    }
    return false;
}

// The gouge of a point known to lie in the material or not (0 outside it, and
// on a drawn slit); depth gets how deep it lies.
double materialGouge(KerfProbe& probe, const Vec2& p, bool material, double& depth)
{
    depth = 0.0;
    if (!material || onDrawnSlit(probe, p))
        return 0.0;
    depth = materialDepth(probe.index, probe.held, probe.side, p, probe.scratch);
    if (!(depth < 1e30))
        depth = 0.0;
    return probe.expected + depth;
}

double materialGouge(KerfProbe& probe, const Vec2& p, double& depth)
{
    return materialGouge(probe, p, inMaterial(probe.index, probe.held, probe.side, p, probe.scratch), depth);
}

// Raises maxGouge by the segment a-b running closer to the drawing than the
// kerf allows (only edges nearer than expected - maxGouge can raise it).
// Returns whether a-b passes through a drawn edge from one side to the other
// (touching or running along it does not). touches tells whether it meets
// any drawn edge at all.
bool measureSegment(KerfProbe& probe, const Vec2& a, const Vec2& b, double& maxGouge, bool& touches)
{
    const double reach = probe.expected - maxGouge;
    // Widened a little so rounding in the distance never hides an edge.
    const double pad = reach > 0.0 ? reach + 1e-9 * (1.0 + reach + std::fabs(a.x) + std::fabs(a.y) +
                                                     std::fabs(b.x) + std::fabs(b.y))
                                   : 0.0;
    const Bounds2 near = segmentBox(a, b, std::max(pad, kQueryPad));
    querySpatialGrid(probe.index.edges.grid, near, probe.scratch.found);
    Vec2 c, d;
    double nearest = 1e30;
    bool through = false;
    touches = false;
    for (int e : probe.scratch.found) {
        edgeEnds(probe.index.edges, e, c, d);
        // An edge whose box stays out of reach neither touches nor comes near.
        if (!intersects(near, segmentBox(c, d)))
            continue;
        if (!touches && segmentsIntersect(a, b, c, d)) {
            touches = true;
            through = orientation(a, b, c) * orientation(a, b, d) < 0 && orientation(c, d, a) * orientation(c, d, b) < 0;
        } else if (touches && !through) {
            through = orientation(a, b, c) * orientation(a, b, d) < 0 && orientation(c, d, a) * orientation(c, d, b) < 0;
        }
        if (reach > 0.0)
            nearest = std::min(nearest, distanceBetweenSegments(a, b, c, d));
    }
    if (reach > 0.0)
        maxGouge = std::max(maxGouge, probe.expected - nearest);
    return through;
}

// Samples the inside of a-b for material (a segment through a part, or one
// running inside another part's outline).
void measureThroughMaterial(KerfProbe& probe, const Vec2& a, const Vec2& b, double& maxGouge)
{
    const double len = length(b - a);
    const double step = std::max(0.05, probe.expected / 2.0);
    const int count = static_cast<int>(std::min<double>(kMaxSegmentSamples, std::ceil(len / step)));
    double depth = 0.0;
    for (int i = 1; i < count; ++i)
        maxGouge = std::max(maxGouge, materialGouge(probe, a + (b - a) * (static_cast<double>(i) / count), depth));
}

// Every point and segment of one cut path, the pierce and the lead-in as much
// as the cut, an overburn, an overcut or a corner loop: the kerf around each
// must stay off the material. Where the kerf meets the drawing on purpose the
// same rule holds: cut on the line the kerf edge may reach the line, so a
// lead that meets it where the cut starts is no gouge; a common-cut piece
// that finds no clear lead is entered on its shared line, pierced on the path
// where the cut runs anyway.
void measurePath(KerfProbe& probe, const std::vector<Vec2>& pts, double& maxGouge)
{
    const size_t n = pts.size();
    if (n == 0)
        return;
    // A segment that meets no drawn edge stays on one side of the drawing:
    // its end is in the material exactly when its start is.
    bool material = inMaterial(probe.index, probe.held, probe.side, pts[0], probe.scratch);
    double depth = 0.0;
    maxGouge = std::max(maxGouge, materialGouge(probe, pts[0], material, depth));
    bool touches = false;
    if (n == 1)
        measureSegment(probe, pts[0], pts[0], maxGouge, touches);  // a pierce and nothing cut
    for (size_t k = 1; k < n; ++k) {
        const Vec2& a = pts[k - 1];
        const Vec2& b = pts[k];
        const bool wasDeep = material && depth > kSampledDepth;
        const bool through = measureSegment(probe, a, b, maxGouge, touches);
        if (touches)
            material = inMaterial(probe.index, probe.held, probe.side, b, probe.scratch);
        maxGouge = std::max(maxGouge, materialGouge(probe, b, material, depth));
        if (wasDeep || (material && depth > kSampledDepth) || through)
            measureThroughMaterial(probe, a, b, maxGouge);
    }
}

}  // namespace

std::string make2DGcode(const std::vector<Contour>& design, const CutJobOptions& options, CutPlan* planOut)
{
    const CutPlan plan = planCuts(design, options);
    if (planOut)
        *planOut = plan;
    return writeProfileGcode(plan, options, true);
}

TimeEstimate estimateCutTime(const CutPlan& plan, const CutJobOptions& options, double rapidRate)
{
    TimeEstimate est;
    const double dwell = pierceDwell(options);
    const double passes = options.machine == MachineKind::Laser && options.passes >= 2 ? options.passes : 1.0;
    const bool probing =
        options.machine == MachineKind::Plasma && options.pierceH > 0.0 && options.probeMode != ProbeMode::Off;
    // Rates below 1 mm/min would turn a slip in the settings into an endless estimate.
    const double probeTime = (options.probeTravel + options.pierceH) / std::max(options.probeFeed, 1.0) * 60.0;
    const double rapid = std::max(rapidRate, 1.0);

    Vec2 position{0.0, 0.0};
    Vec2 lastProbe{0.0, 0.0};
    bool probed = false;
    for (const CutPath& path : plan.paths) {
        const std::vector<Vec2>& pts = path.points;
        if (pts.size() < 2)
            continue;
        ++est.pierceCount;
        const double d = length(pts.front() - position);
        est.rapidLength += d;
        est.rapidTime += d / rapid * 60.0;
        est.pierceTime += dwell;

        if (probing) {
            const bool probe = options.probeMode == ProbeMode::EveryPierce || !probed ||
                               length(pts.front() - lastProbe) > options.skipDist;
            if (probe) {
                est.pierceTime += probeTime;
                lastProbe = pts.front();
                probed = true;
            }
        }

        double cut = 0.0;
        for (size_t i = 1; i < pts.size(); ++i)
            cut += length(pts[i] - pts[i - 1]);
        est.cutLength += passes * cut;
        est.cutTime += passes * cut / std::max(options.feed * path.feedScale, 1.0) * 60.0;
        // The writer takes a path that does not end where it starts back to
        // its pierce point with the beam off before each further pass.
        const double back = length(pts.back() - pts.front());
        if (passes > 1.0 && !(back < kClosedPathGap)) {
            est.rapidLength += (passes - 1.0) * back;
            est.rapidTime += (passes - 1.0) * back / rapid * 60.0;
        }
        position = pts.back();
    }
    est.totalTime = est.rapidTime + est.cutTime + est.pierceTime;
    return est;
}

GougeReport checkKerfGouge(const std::vector<Contour>& design, const CutJobOptions& options, const CutPlan& plan,
                           double tolerance)
{
    GougeReport report;
    report.cutCount = static_cast<int32_t>(plan.paths.size());
    report.cutLength = plan.cutLength;
    report.uncut = plan.uncut;
    const DesignIndex index = buildDesignIndex(design, options.threads);
    const Containment held = findContainment(design, index, options.threads);
    const double expected = options.side == CutSide::OnLine ? 0.0 : options.kerf / 2.0;
    // The paths split over the threads; the largest gouge of a chunk does not
    // depend on what the others found, so neither does the largest of all.
    const size_t count = plan.paths.size();
    std::vector<double> chunkGouge(chunkCount(count, options.threads, 8), 0.0);
    parallelFor(count, options.threads, 8, [&](size_t chunk, size_t begin, size_t end) {
        KerfProbe probe{index, held, options.side, expected, {}};
        double maxGouge = 0.0;
        for (size_t i = begin; i < end; ++i)
            measurePath(probe, plan.paths[i].points, maxGouge);
        chunkGouge[chunk] = maxGouge;
    });
    double maxGouge = 0.0;
    for (double g : chunkGouge)
        maxGouge = std::max(maxGouge, g);
    report.maxGouge = maxGouge;
    report.pass = !plan.paths.empty() && report.uncut == 0 && report.maxGouge <= tolerance;
    return report;
}

}  // namespace quenmo
