#include "engine/cut2d/detail/plan_path.h"
#include "engine/core/spatial_grid.h"

#include <algorithm>
#include <cmath>

namespace quenmo {

namespace {

// Grid queries are widened by this much so that segments the intersection test
// calls touching (it allows 1e-9) are never missed.
constexpr double kQueryPad = 1e-6;

bool boxesMeet(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d)
{
    return std::max(a.x, b.x) >= std::min(c.x, d.x) && std::max(c.x, d.x) >= std::min(a.x, b.x) &&
           std::max(a.y, b.y) >= std::min(c.y, d.y) && std::max(c.y, d.y) >= std::min(a.y, b.y);
}

struct Segment {
    Vec2 a;
    Vec2 b;
    int owner = 0;    // plan path index, or for a link the index of the path it leads into
    bool link = false;
};

}  // namespace

bool segmentCrossesPath(const Vec2& a, const Vec2& b, const CutPath& path)
{
    const std::vector<Vec2>& p = path.points;
    for (size_t i = 1; i < p.size(); ++i)
        if (boxesMeet(a, b, p[i - 1], p[i]) && segmentsIntersect(a, b, p[i - 1], p[i]))
            return true;
    return false;
}

void chainCutPass(CutPlan& plan, const std::vector<Contour>& design, const CutJobOptions& options)
{
    const size_t count = plan.paths.size();
    if (!options.chainCuts || !(options.chainMax > 0.0) || count < 2)
        return;

    // Design edges, and every segment the chained list can come to hold: the
    // paths' own segments and each possible link from one path's end to the
    // next path's pierce. A candidate counts once its path is in the new list
    // (or, for a link, once that link was made).
    std::vector<Segment> designEdges;
    for (const Contour& c : design) {
        const size_t n = c.points.size();
        if (n < 2)
            continue;
        const size_t edges = c.closed ? n : n - 1;
        for (size_t i = 0; i < edges; ++i)
            designEdges.push_back({c.points[i], c.points[i + 1 == n ? 0 : i + 1], 0, false});
    }
    std::vector<Segment> cutSegments;
    for (size_t j = 0; j < count; ++j) {
        const std::vector<Vec2>& p = plan.paths[j].points;
        if (j > 0 && !p.empty() && !plan.paths[j - 1].points.empty())
            cutSegments.push_back({plan.paths[j - 1].points.back(), p.front(), static_cast<int>(j), true});
        for (size_t i = 1; i < p.size(); ++i)
            cutSegments.push_back({p[i - 1], p[i], static_cast<int>(j), false});
    }
    auto boxesOf = [](const std::vector<Segment>& segments) {
        std::vector<Bounds2> boxes;
        boxes.reserve(segments.size());
        for (const Segment& s : segments)
            boxes.push_back(segmentBox(s.a, s.b));
        return boxes;
    };
    const SpatialGrid designGrid = buildSpatialGrid(boxesOf(designEdges));
    const SpatialGrid cutGrid = buildSpatialGrid(boxesOf(cutSegments));
    std::vector<char> linked(count, 0);
    std::vector<int> found;

    auto crossesDesign = [&](const Vec2& a, const Vec2& b) {
        querySpatialGrid(designGrid, segmentBox(a, b, kQueryPad), found);
        for (const int e : found)
            if (segmentsIntersect(a, b, designEdges[e].a, designEdges[e].b))
                return true;
        return false;
    };
    auto crossesPlanned = [&](const Vec2& a, const Vec2& b, size_t next) {
        querySpatialGrid(cutGrid, segmentBox(a, b, kQueryPad), found);
        for (const int e : found) {
            const Segment& s = cutSegments[e];
            const bool planned = s.link ? (static_cast<size_t>(s.owner) < next && linked[s.owner])
                                        : static_cast<size_t>(s.owner) < next;
            if (planned && boxesMeet(a, b, s.a, s.b) && segmentsIntersect(a, b, s.a, s.b))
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
            join = gap > 1e-9 && gap <= options.chainMax && last.smallFeature == next.smallFeature &&
                   last.feedScale == next.feedScale;
            if (join) {
                const Vec2 along = (s - e) * (1.0 / gap);
                const double trim = std::min(gap / 4.0, 0.001);
                const Vec2 a = e + along * trim;
                const Vec2 b = s - along * trim;
                join = !crossesDesign(a, b) && !crossesPlanned(a, b, j);
            }
        }
        if (!join) {
            chained.push_back(std::move(next));
            continue;
        }
        linked[j] = 1;
        plan.cutLength += gap + length(next.points[1] - next.points[0]);
        last.points.insert(last.points.end(), next.points.begin(), next.points.end());
    }
    plan.paths = std::move(chained);
}

}  // namespace quenmo
