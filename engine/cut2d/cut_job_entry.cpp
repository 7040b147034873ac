#include "engine/cut2d/cut_job_entry.h"

#include "engine/cut2d/profile_gcode.h"
#include "engine/core/spatial_grid.h"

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
    const double expected = options.side == CutSide::OnLine ? 0.0 : options.kerf / 2.0;

    const EdgeIndex edges = buildEdgeIndex(design);

    // Only edges nearer than expected - maxGouge can raise the maximum, so each
    // vertex looks no farther; the nearest such edge is always a candidate.
    double maxGouge = 0.0;
    std::vector<int> candidates;
    for (const CutPath& path : plan.paths) {
        const std::vector<Vec2>& pts = path.points;
        for (size_t k = 1; k + 1 < pts.size(); ++k) {
            const Vec2& p = pts[k];
            const double reach = expected - maxGouge;
            if (!(reach > 0.0))
                break;
            // Widened a little so rounding in the distance never hides an edge.
            const double pad = reach + 1e-9 * (1.0 + reach + std::fabs(p.x) + std::fabs(p.y));
            querySpatialGrid(edges.grid, pointBox(p, pad), candidates);
            double nearest = 1e30;
            Vec2 a, b;
            for (int e : candidates) {
                edgeEnds(edges, e, a, b);
                nearest = std::min(nearest, distanceToSegment(p, a, b));
            }
            maxGouge = std::max(maxGouge, expected - nearest);
        }
    }
    report.maxGouge = maxGouge;
    report.uncut = plan.uncut;
    report.pass = !plan.paths.empty() && report.uncut == 0 && report.maxGouge <= tolerance;
    return report;
}

}  // namespace quenmo
