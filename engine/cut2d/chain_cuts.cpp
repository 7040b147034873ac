/*
 * Joins consecutive cut paths of a plan into longer ones by straight links, keeping their order. A
 * link is made only when the gap is short enough, both paths share the same cutting settings, and
 * the link crosses neither a design edge nor a path or link already in the new list. The segments
 * are copied and indexed before the joining loop, because that loop moves the paths out of the
 * plan.
 */
#include "engine/cut2d/detail/plan_path.h"
#include "engine/core/spatial_grid.h"

#include <algorithm>
#include <cmath>

namespace quenmo {

namespace {

struct Segment {
    Vec2 a;
    Vec2 b;
    int owner = 0;    // plan path index, or for a link the index of the path it leads into
    bool link = false;
};

}  // namespace

// The path is taken as an open polyline: no closing edge is tested, and fewer than two points
// cross nothing.
bool segmentCrossesPath(const Vec2& a, const Vec2& b, const CutPath& path)
{
    const std::vector<Vec2>& p = path.points;
    for (size_t i = 1; i < p.size(); ++i)
        if (intersects(segmentBox(a, b), segmentBox(p[i - 1], p[i])) && segmentsIntersect(a, b, p[i - 1], p[i]))
            return true;
    return false;
}

void chainCutPass(CutPlan& plan, const std::vector<Contour>& design, const CutJobOptions& options)
{
    const size_t count = plan.paths.size();
    if (!options.chainCuts || !(options.chainMax > 0.0) || count < 2)
        return;

    // Every segment the chained list can come to hold: the paths' own segments
    // and each possible link from one path's end to the next path's pierce. A
    // candidate counts once its path is in the new list (or, for a link, once
    // that link was made).
    std::vector<Segment> cutSegments;
    for (size_t j = 0; j < count; ++j) {
        const std::vector<Vec2>& p = plan.paths[j].points;
        if (j > 0 && !p.empty() && !plan.paths[j - 1].points.empty())
            cutSegments.push_back({plan.paths[j - 1].points.back(), p.front(), static_cast<int>(j), true});
        for (size_t i = 1; i < p.size(); ++i)
            cutSegments.push_back({p[i - 1], p[i], static_cast<int>(j), false});
    }
    std::vector<Bounds2> cutBoxes;
    cutBoxes.reserve(cutSegments.size());
    // Boxes go in segment order, so an item number returned by the grid is also an index into
    // cutSegments.
    for (const Segment& s : cutSegments)
        cutBoxes.push_back(segmentBox(s.a, s.b));
    const EdgeIndex designEdges = buildEdgeIndex(design);
    const SpatialGrid cutGrid = buildSpatialGrid(cutBoxes);
    std::vector<char> linked(count, 0);
    std::vector<int> found;

    auto crossesPlanned = [&](const Vec2& a, const Vec2& b, size_t next) {
        querySpatialGrid(cutGrid, segmentBox(a, b, kQueryPad), found);
        for (const int e : found) {
            const Segment& s = cutSegments[e];
            // For the link into path 3, the segments of paths 0 to 2 count, and the links into 1
            // and 2 only if they were made. Path 3 itself is not tested.
            const bool planned = s.link ? (static_cast<size_t>(s.owner) < next && linked[s.owner])
                                        : static_cast<size_t>(s.owner) < next;
            if (planned && intersects(segmentBox(a, b), segmentBox(s.a, s.b)) && segmentsIntersect(a, b, s.a, s.b))
                return true;
        }
        return false;
    };

    std::vector<CutPath> chained;
    chained.reserve(count);
    chained.push_back(std::move(plan.paths[0]));
    for (size_t j = 1; j < count; ++j) {
        CutPath& next = plan.paths[j];
        CutPath& last = chained.back();
        bool join = next.points.size() >= 2 && !last.points.empty();
        double gap = 0.0;
        if (join) {
            const Vec2 e = last.points.back();
            const Vec2 s = next.points.front();
            gap = length(s - e);
            // A joined path keeps only the flags of its first member, so these must match. The
            // lower bound on the gap protects the division below.
            join = gap > 1e-9 && gap <= options.chainMax && last.smallFeature == next.smallFeature &&
                   last.feedScale == next.feedScale;
            if (join) {
                const Vec2 along = (s - e) * (1.0 / gap);
                // The link starts on the end of a path already planned, so untrimmed it would
                // always count as crossing. A gap of 1 loses 0.001 at each end, a gap of 0.002
                // only 0.0005, leaving at least half to test.
                const double trim = std::min(gap / 4.0, 0.001);
                const Vec2 a = e + along * trim;
                const Vec2 b = s - along * trim;
                join = !segmentCrossesEdges(designEdges, a, b, found) && !crossesPlanned(a, b, j);
            }
        }
        if (!join) {
            chained.push_back(std::move(next));
            continue;
        }
        linked[j] = 1;
        // Reading points[1] relies on the size check in join. The link needs no point of its own:
        // appending next's points makes the two ends neighbours in the list.
        plan.cutLength += gap + length(next.points[1] - next.points[0]);
        last.points.insert(last.points.end(), next.points.begin(), next.points.end());
    }
    plan.paths = std::move(chained);
}

}  // namespace quenmo
