#include "engine/cut2d/planner.h"

#include "engine/cut2d/offset.h"
#include "engine/cut2d/detail/design_index.h"
#include "engine/cut2d/detail/plan_path.h"
#include "engine/core/parallel.h"
#include "engine/core/spatial_grid.h"

#include <algorithm>
#include <cmath>

namespace quenmo {

namespace {

// Lead candidates per ring and round stay below about this many.
constexpr int kLeadCandidates = 96;

// Leads shorter than this are not tried before a pierce on the path itself.
constexpr double kShortestLead = 0.005;

// The full lead, half of it, a quarter and an eighth are always tried; no
// more halvings than this, whatever the lead.
constexpr int kLeadRounds = 4;
constexpr int kMostLeadRounds = 64;

// Offset rings lie on the micrometre grid, so a point of one may lie this
// much nearer its contour than half the kerf.
constexpr double kRingRounding = 0.002;

// What a lead search looks at besides the path: the indexed drawing, which
// contours hold which, and the options (cut side, kerf, lead).
struct LeadContext {
    const DesignIndex& index;
    const Containment& held;
    const CutJobOptions& options;
    DesignScratch& scratch;
};

// The outward bisector of the corner at vertex v of a closed ring.
Vec2 cornerBisector(const std::vector<Vec2>& p, size_t v)
{
    const size_t n = p.size();
    const Vec2& prev = p[v == 0 ? n - 1 : v - 1];
    const Vec2& next = p[v + 1 == n ? 0 : v + 1];
    return normalized(segmentNormal(prev, p[v]) + segmentNormal(p[v], next), 1e-12);
}

// Whether the scrap lies inside the path's ring: where the offset shrank it,
// and for a path on the line (no offset) inside a hole, or inside a part when
// cutting inside.
bool scrapInside(const PlanPath& path, CutSide side)
{
    if (path.offset != 0.0)
        return path.offset < 0.0;
    return path.hole != (side == CutSide::Inside);
}

// The lead direction at vertex v of a closed path: the corner's bisector,
// turned to the scrap.
Vec2 leadDirection(const PlanPath& path, size_t v, CutSide side)
{
    const Vec2 dir = cornerBisector(path.points, v);
    return scrapInside(path, side) ? dir * -1.0 : dir;
}

// Whether the lead from q to the path point v crosses a drawn edge short of v
// (a cut on the line puts v on the drawing).
bool leadCrossesDrawing(const LeadContext& c, const Vec2& q, const Vec2& v)
{
    const double gap = length(v - q);
    if (!(gap > 0.0))
        return false;
    const Vec2 end = v + (q - v) * (std::min(gap / 4.0, 0.001) / gap);
    return segmentCrossesEdges(c.index.edges, q, end, c.scratch.found);
}

// Whether the lead from q to the path point v runs in scrap: it crosses no
// drawn edge short of v and q lies outside the material.
bool leadInScrap(const LeadContext& c, const Vec2& q, const Vec2& v)
{
    if (leadCrossesDrawing(c, q, v))
        return false;
    if (!(length(v - q) > 0.0) && c.options.side == CutSide::OnLine)
        return true;  // a pierce on the line is where the cut starts anyway
    return !inMaterial(c.index, c.held, c.options.side, q, c.scratch);
}

// Whether q lies at least half the kerf from every contour but the path's own,
// so the pierce hole stays off the neighbours.
bool clearOfOthers(const LeadContext& c, const Vec2& q, int source)
{
    const double need = c.options.kerf / 2.0;
    if (!(need > 0.0))
        return true;
    querySpatialGrid(c.index.edges.grid, pointBox(q, need), c.scratch.found);
    Vec2 a, b;
    for (int e : c.scratch.found) {
        if (c.index.edges.edgeContour[e] == source)
            continue;
        edgeEnds(c.index.edges, e, a, b);
        if (distanceToSegment(q, a, b) < need)
            return false;
    }
    return true;
}

// Whether the kerf around the lead from q to v stays off every drawn edge, the
// path's own included. A path on the drawn line runs on its own contour, and
// the cut's kerf covers what the lead's would reach across a line: only the
// pierce keeps off the lines. A lead set shorter than half the kerf cannot
// take its pierce that far from its own line, so there it keeps its length.
bool kerfClearOfDrawing(const LeadContext& c, const PlanPath& path, const Vec2& q, const Vec2& v)
{
    const double need = c.options.kerf / 2.0 - kRingRounding;
    if (!(need > 0.0))
        return true;
    const bool onLine = path.offset == 0.0;
    const double ownNeed = onLine ? std::min(need, c.options.lead - kRingRounding) : need;
    const Vec2& end = onLine ? q : v;
    querySpatialGrid(c.index.edges.grid, segmentBox(q, end, need), c.scratch.found);
    Vec2 a, b;
    for (int e : c.scratch.found) {
        edgeEnds(c.index.edges, e, a, b);
        if (distanceBetweenSegments(q, end, a, b) < (c.index.edges.edgeContour[e] == path.source ? ownNeed : need))
            return false;
    }
    return true;
}

// What a closed path's lead search knows of the path's own ring: whether its
// scrap side is the side the ring encloses (a hole, a cut inside, a void the
// kerf closed off) or the side outside it.
struct OwnRing {
    const std::vector<Vec2>& points;
    bool scrapEnclosed = false;
};

OwnRing ownRingOf(const PlanPath& path, CutSide side)
{
    // The lead turns to the scrap from the ring's right-hand normal, which
    // points out of a counter-clockwise ring and into a clockwise one.
    return {path.points, (signedArea(path.points) > 0.0) == scrapInside(path, side)};
}

// A sound lead: in scrap, on the scrap side of its own ring, its pierce off
// the neighbours and its kerf off the drawing, so nothing it cuts is kept.
bool soundLead(const LeadContext& c, const PlanPath& path, const OwnRing& own, const Vec2& q, const Vec2& v)
{
    if (!leadInScrap(c, q, v) || !clearOfOthers(c, q, path.source) || !kerfClearOfDrawing(c, path, q, v))
        return false;
    return length(q - v) == 0.0 || pointInRing(q, own.points.data(), own.points.size()) == own.scrapEnclosed;
}

// The first candidate vertex with a sound lead of this length, or -1.
long soundCandidate(const LeadContext& c, const PlanPath& path, const OwnRing& own, size_t stride, double length)
{
    const std::vector<Vec2>& p = path.points;
    for (size_t v = 0; v < p.size(); v += stride)
        if (soundLead(c, path, own, p[v] + leadDirection(path, v, c.options.side) * length, p[v]))
            return static_cast<long>(v);
    return -1;
}

int findLeadVertexIndexed(const LeadContext& c, const PlanPath& path, double& leadLength)
{
    const double fullLead = leadLength;
    const std::vector<Vec2>& p = path.points;
    const size_t n = p.size();
    if (!c.options.smartLeads || !path.closed || n < 2)
        return 0;
    const size_t stride = std::max<size_t>(1, n / kLeadCandidates);
    const OwnRing own = ownRingOf(path, c.options.side);
    // The full lead, then half of it, a quarter and so on: a shorter lead
    // is better than one whose kerf reaches the part.
    double length = fullLead;
    for (int round = 0; round < kMostLeadRounds && (round < kLeadRounds || length >= kShortestLead);
         ++round, length *= 0.5) {
        const long v = soundCandidate(c, path, own, stride, length);
        if (v >= 0) {
            leadLength = length;
            return static_cast<int>(v);
        }
    }
    // No length fits: a pierce on the path, where the cut's own kerf goes;
    // at a vertex clear of the neighbours where there is one.
    long inScrap = -1;
    for (size_t v = 0; v < n; v += stride) {
        if (!leadInScrap(c, p[v], p[v]))
            continue;
        if (clearOfOthers(c, p[v], path.source)) {
            leadLength = 0.0;
            return static_cast<int>(v);
        }
        if (inScrap < 0)
            inScrap = static_cast<long>(v);
    }
    if (inScrap >= 0) {
        leadLength = 0.0;
        return static_cast<int>(inScrap);
    }
    leadLength = fullLead;
    return 0;
}

// The lead direction of an open path: square to its first segment, to the
// scrap side of its offset.
Vec2 openLeadDirection(const PlanPath& path, const std::vector<Vec2>& points)
{
    Vec2 dir = points.size() >= 2 ? segmentNormal(points[0], points[1]) : Vec2{};
    return path.offset < 0.0 ? dir * -1.0 : dir;
}

// A fragment's lead is sound like a closed path's; one of length 0 enters the
// fragment at its first point, on the line its neighbour's cut has opened.
bool tryFragmentLeadIndexed(const LeadContext& c, const PlanPath& path, const std::vector<Vec2>& points,
                            double leadLength, Vec2& leadPoint)
{
    if (points.empty())
        return false;
    const Vec2 q = points[0] + openLeadDirection(path, points) * leadLength;
    if (!leadInScrap(c, q, points[0]))
        return false;
    if (leadLength > 0.0 && (!clearOfOthers(c, q, path.source) || !kerfClearOfDrawing(c, path, q, points[0])))
        return false;
    leadPoint = q;
    return true;
}

// Whether the kerf around the lead from q to v reaches a point of the edge a-b
// that the cut's own kerf at v does not: one at least `reach` from v.
bool kerfReachesPastEnd(const Vec2& q, const Vec2& v, const Vec2& a, const Vec2& b, double need, double reach)
{
    if (!(distanceBetweenSegments(q, v, a, b) < need))
        return false;
    // The pieces of a-b outside the circle of radius `reach` about v.
    const Vec2 d = b - a, f = a - v;
    const double dd = dot(d, d);
    const double c = dot(f, f) - reach * reach;
    if (!(dd > 1e-24))
        return c >= 0.0;
    const double half = dot(f, d);
    const double disc = half * half - dd * c;
    if (!(disc > 0.0))
        return true;
    const double root = std::sqrt(disc);
    const double t1 = (-half - root) / dd, t2 = (-half + root) / dd;
    if (t1 > 0.0 && distanceBetweenSegments(q, v, a, a + d * std::min(t1, 1.0)) < need)
        return true;
    return t2 < 1.0 && distanceBetweenSegments(q, v, a + d * std::max(t2, 0.0), b) < need;
}

// Whether an open path's lead from q to its end v is sound, as a closed
// path's is: it crosses no drawn edge, its far end keeps half the kerf off the
// other contours, and its kerf reaches no drawn line farther than the cut's
// own kerf reaches at v (a line drawn on from the path's end takes nothing
// from the lead). Its far end keeps off the path's own line as far as the
// lead's length allows. An open path is a line through the sheet, so its lead
// is not held to a side of it.
bool openLeadClear(const LeadContext& c, const PlanPath& path, const Vec2& q, const Vec2& v)
{
    if (leadCrossesDrawing(c, q, v) || !clearOfOthers(c, q, path.source))
        return false;
    const double reach = c.options.kerf / 2.0;
    const double need = reach - kRingRounding;
    if (!(need > 0.0))
        return true;
    const double ownNeed = std::min(need, c.options.lead - kRingRounding);
    querySpatialGrid(c.index.edges.grid, segmentBox(q, v, need), c.scratch.found);
    Vec2 a, b;
    for (int e : c.scratch.found) {
        edgeEnds(c.index.edges, e, a, b);
        if (c.index.edges.edgeContour[e] == path.source && distanceToSegment(q, a, b) < ownNeed)
            return false;
        if (kerfReachesPastEnd(q, v, a, b, need, reach))
            return false;
    }
    return true;
}

// The longest lead from the open path's end along dir, from the full lead
// halving down to none, that is sound.
double fitOpenLead(const LeadContext& c, const PlanPath& path, const Vec2& end, const Vec2& dir, double fullLead)
{
    double length = fullLead;
    for (int round = 0; round < kMostLeadRounds && (round < kLeadRounds || length >= kShortestLead);
         ++round, length *= 0.5)
        if (openLeadClear(c, path, end + dir * length, end))
            return length;
    return 0.0;
}

// The copy of a contour moved by d along its vertex bisectors, mitred so that
// every edge lies d from the original.
std::vector<Vec2> mitredCopy(const std::vector<Vec2>& p, bool closed, double d)
{
    const size_t n = p.size();
    std::vector<Vec2> out(p);
    if (d == 0.0)
        return out;
    for (size_t i = 0; i < n; ++i) {
        Vec2 a, b;
        if (closed) {
            a = segmentNormal(p[i == 0 ? n - 1 : i - 1], p[i]);
            b = segmentNormal(p[i], p[i + 1 == n ? 0 : i + 1]);
        } else if (i == 0) {
            a = b = segmentNormal(p[0], p[1]);
        } else if (i + 1 == n) {
            a = b = segmentNormal(p[n - 2], p[n - 1]);
        } else {
            a = segmentNormal(p[i - 1], p[i]);
            b = segmentNormal(p[i], p[i + 1]);
        }
        out[i] = p[i] + (a + b) * (d / std::max(0.2, 1.0 + dot(a, b)));
    }
    return out;
}

// source[i] is the contour working path i was made from.
// Whether every point lies within a micrometre of the first: a zero-length
// line, a zero-radius arc or circle, with nothing to cut.
bool allOnePoint(const std::vector<Vec2>& points)
{
    for (const Vec2& p : points)
        if (!(length(p - points[0]) < 1e-3))
            return false;
    return true;
}

// Why a contour gave no working path.
enum class NoPath : char { None, Uncut, ZeroSize };

// The working paths of contour k; when there are none, `none` says whether it
// had an extent (uncut) or nothing to cut.
void workingPathsOf(const std::vector<Contour>& design, size_t k, const CutJobOptions& options,
                    const Containment& held, double w, std::vector<PlanPath>& paths, NoPath& none)
{
    const Contour& c = design[k];
    if (c.points.size() < 2) {
        none = NoPath::ZeroSize;
        return;
    }
    // A point that is not finite would reach the program as text no
    // controller reads; such contours are not cut.
    if (!allFinite(c.points)) {
        none = NoPath::Uncut;
        return;
    }
    if (allOnePoint(c.points)) {
        none = NoPath::ZeroSize;
        return;
    }
    std::vector<Vec2> p = c.points;
    if (c.closed && signedArea(p) < 0.0)
        std::reverse(p.begin(), p.end());
    const bool hole = c.closed && held.depth[k] % 2 == 1;
    double d = w;
    if (options.flipHoleSide && hole && w != 0.0)
        d = -w;
    bool small = false;
    if (c.closed && options.holeDia > 0.0) {
        const Bounds2 box = pointBounds(p);
        small = options.holeDia > std::max(box.max.x - box.min.x, box.max.y - box.min.y);
    }
    const int group = hole && held.parent[k] >= 0 ? held.parent[k] : static_cast<int>(k);

    auto addPath = [&](std::vector<Vec2>&& points, bool closed) {
        PlanPath path;
        path.points = std::move(points);
        path.closed = closed;
        path.hole = hole;
        path.small = small;
        path.offset = d;
        path.group = group;
        path.source = static_cast<int>(k);
        paths.push_back(std::move(path));
    };
    if (c.closed && d != 0.0) {
        std::vector<std::vector<Vec2>> rings = offsetContour(p, d);
        if (rings.empty())
            none = NoPath::Uncut;
        for (std::vector<Vec2>& ring : rings) {
            if (options.loops)
                addCornerLoops(ring, p, options, d);
            addPath(std::move(ring), true);
        }
        return;
    }
    addPath(mitredCopy(p, c.closed, d), c.closed);
}

// source[i] is the contour working path i was made from. The contours are
// offset on the threads, each into its own slot, and joined in drawing order.
std::vector<PlanPath> makeWorkingPaths(const std::vector<Contour>& design, const CutJobOptions& options,
                                       const Containment& held, std::vector<int>& source, CutPlan& plan)
{
    double w = 0.0;
    if (options.side == CutSide::Outside)
        w = options.kerf / 2.0;
    else if (options.side == CutSide::Inside)
        w = -options.kerf / 2.0;

    std::vector<std::vector<PlanPath>> perContour(design.size());
    std::vector<NoPath> none(design.size(), NoPath::None);
    parallelFor(design.size(), options.threads, 32, [&](size_t, size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k)
            workingPathsOf(design, k, options, held, w, perContour[k], none[k]);
    });
    std::vector<PlanPath> paths;
    paths.reserve(design.size());
    for (size_t k = 0; k < design.size(); ++k) {
        plan.uncut += none[k] == NoPath::Uncut;
        plan.zeroSize += none[k] == NoPath::ZeroSize;
        for (PlanPath& path : perContour[k]) {
            paths.push_back(std::move(path));
            source.push_back(static_cast<int>(k));
        }
    }
    return paths;
}

double squaredDistance(const Vec2& a, const Vec2& b)
{
    const Vec2 v = a - b;
    return dot(v, v);
}

// For every working path, the closed paths that hold it. Across contours this
// follows the drawing: the paths of a larger contour around the first point of
// the path's own contour, so parts whose cuts merely overlap (closer than the
// kerf) hold nothing. Among the rings of one contour it follows the rings: a
// void the grown outline encloses holds nothing, but the outline holds it.
// Holders always enclose more area, which keeps the relation free of cycles.
std::vector<std::vector<int>> findHolders(const std::vector<PlanPath>& paths, const std::vector<int>& source,
                                          const std::vector<std::vector<int>>& containers,
                                          const std::vector<double>& contourArea)
{
    std::vector<std::vector<int>> holders(paths.size());
    std::vector<std::vector<int>> pathsOf(contourArea.size());
    for (size_t i = 0; i < paths.size(); ++i)
        pathsOf[source[i]].push_back(static_cast<int>(i));
    Contour ring;
    for (size_t b = 0; b < paths.size(); ++b) {
        const int k = source[b];
        for (int l : containers[k])
            if (contourArea[l] > contourArea[k])
                holders[b].insert(holders[b].end(), pathsOf[l].begin(), pathsOf[l].end());
        if (pathsOf[k].size() < 2 || paths[b].points.empty())
            continue;
        const Vec2& first = paths[b].points[0];
        const double areaB = std::fabs(signedArea(paths[b].points));
        for (int a : pathsOf[k]) {
            if (static_cast<size_t>(a) == b || !paths[a].closed || !(std::fabs(signedArea(paths[a].points)) > areaB))
                continue;
            ring.points = paths[a].points;
            if (pointInContour(first, ring))
                holders[b].push_back(a);
        }
    }
    return holders;
}

// The first points of the working paths under a grid, for "the nearest path
// still to cut" without a scan of every path each time. A search gives what
// the scan in index order gives: the least distance, ties to the lowest index.
struct NearestFirstPoints {
    Vec2 origin;
    double cell = 1.0;
    int nx = 0;
    int ny = 0;
    std::vector<std::vector<int>> cells;  // item indices, ascending
    std::vector<int> cellOf;              // -1: not in the grid, scanned every time
    std::vector<int> loose;

    void remove(int i)
    {
        if (cellOf[i] < 0) {
            loose.erase(std::remove(loose.begin(), loose.end(), i), loose.end());
            return;
        }
        std::vector<int>& c = cells[cellOf[i]];
        c.erase(std::remove(c.begin(), c.end(), i), c.end());
    }

    // The eligible item nearest to p (distance as `distance` gives it), or -1.
    template <class Eligible, class Distance>
    int find(const Vec2& p, Eligible&& eligible, Distance&& distance, double& best) const
    {
        int pick = -1;
        auto consider = [&](int i) {
            if (!eligible(i))
                return;
            const double d = distance(i);
            if (pick < 0 || d < best || (d == best && i < pick)) {
                pick = i;
                best = d;
            }
        };
        for (int i : loose)
            consider(i);
        const double fx = std::floor((p.x - origin.x) / cell);
        const double fy = std::floor((p.y - origin.y) / cell);
        if (!(fx >= 0.0 && fx < nx && fy >= 0.0 && fy < ny)) {
            // Off the grid (the start at the origin): every cell.
            for (const std::vector<int>& c : cells)
                for (int i : c)
                    consider(i);
            return pick;
        }
        const int cx = static_cast<int>(fx), cy = static_cast<int>(fy);
        const int rings = std::max(nx, ny);
        for (int r = 0; r <= rings; ++r) {
            auto visit = [&](int x, int y) {
                for (int i : cells[static_cast<size_t>(y) * nx + x])
                    consider(i);
            };
            for (int y = std::max(0, cy - r); y <= std::min(ny - 1, cy + r); ++y) {
                if (y == cy - r || y == cy + r) {
                    for (int x = std::max(0, cx - r); x <= std::min(nx - 1, cx + r); ++x)
                        visit(x, y);
                } else {
                    if (cx - r >= 0)
                        visit(cx - r, y);
                    if (cx + r < nx)
                        visit(cx + r, y);
                }
            }
            // Every cell beyond ring r lies at least r cells from p.
            const double reach = r * cell;
            if (pick >= 0 && reach * reach > best)
                break;
        }
        return pick;
    }
};

NearestFirstPoints buildNearestFirstPoints(const std::vector<Vec2>& points, const std::vector<char>& has)
{
    NearestFirstPoints grid;
    const int count = static_cast<int>(points.size());
    grid.cellOf.assign(count, -1);
    Bounds2 all;
    for (int i = 0; i < count; ++i)
        if (has[i] && isFinite(points[i]))
            growBounds(all, points[i]);
    const double w = all.valid ? all.max.x - all.min.x : 0.0;
    const double h = all.valid ? all.max.y - all.min.y : 0.0;
    if (!all.valid || !std::isfinite(w) || !std::isfinite(h)) {
        for (int i = 0; i < count; ++i)
            grid.loose.push_back(i);
        return grid;
    }
    // About two points a cell, and never more than about 4 million cells.
    double cell = std::sqrt(std::max(w * h, 1e-18) * 2.0 / std::max(count, 1));
    cell = std::max({cell, std::max(w, h) / 2048.0, 1e-9});
    grid.origin = all.min;
    grid.cell = cell;
    grid.nx = static_cast<int>(std::floor(w / cell)) + 1;
    grid.ny = static_cast<int>(std::floor(h / cell)) + 1;
    grid.cells.resize(static_cast<size_t>(grid.nx) * grid.ny);
    for (int i = 0; i < count; ++i) {
        if (!has[i] || !isFinite(points[i])) {
            grid.loose.push_back(i);
            continue;
        }
        const int x = std::min(grid.nx - 1, static_cast<int>(std::floor((points[i].x - all.min.x) / cell)));
        const int y = std::min(grid.ny - 1, static_cast<int>(std::floor((points[i].y - all.min.y) / cell)));
        grid.cellOf[i] = y * grid.nx + x;
        grid.cells[static_cast<size_t>(grid.cellOf[i])].push_back(i);
    }
    return grid;
}

// Holes of a part before the part, parts by nearest start; and inside-out
// across parts: no closed path goes while a path inside it is still uncut.
std::vector<int> orderPaths(const std::vector<PlanPath>& paths, const std::vector<int>& source,
                            const std::vector<std::vector<int>>& containers, const std::vector<double>& contourArea,
                            const CutJobOptions& options)
{
    const int count = static_cast<int>(paths.size());
    std::vector<int> order;
    order.reserve(count);
    if (!options.holesFirst) {
        for (int i = 0; i < count; ++i)
            order.push_back(i);
        return order;
    }

    const std::vector<std::vector<int>> holders = findHolders(paths, source, containers, contourArea);
    std::vector<int> inside(count, 0);       // uncut paths inside, any part
    std::vector<int> otherInside(count, 0);  // uncut paths of other parts inside
    for (int b = 0; b < count; ++b)
        for (int a : holders[b]) {
            ++inside[a];
            if (paths[a].group != paths[b].group)
                ++otherInside[a];
        }

    int groupCount = 0;
    for (const PlanPath& p : paths)
        groupCount = std::max(groupCount, p.group + 1);
    std::vector<std::vector<int>> members(groupCount);
    for (int i = 0; i < count; ++i)
        members[paths[i].group].push_back(i);

    std::vector<char> taken(count, 0);
    std::vector<char> stalled(groupCount, 0);
    std::vector<int> stalledList;
    Vec2 position{0.0, 0.0};
    // First points, groups and "taken or waiting for another part inside"
    // side by side: the nearest-path scan below runs once per path taken,
    // over every path.
    std::vector<Vec2> firstPoints(count);
    std::vector<char> hasFirst(count, 0);
    std::vector<int> groups(count);
    std::vector<char> skip(count, 0);
    for (int i = 0; i < count; ++i) {
        if (!paths[i].points.empty()) {
            firstPoints[i] = paths[i].points[0];
            hasFirst[i] = 1;
        }
        groups[i] = paths[i].group;
        skip[i] = otherInside[i] > 0;
    }
    NearestFirstPoints* index = nullptr;
    auto take = [&](int i) {
        taken[i] = 1;
        skip[i] = 1;
        if (index)
            index->remove(i);
        order.push_back(i);
        position = paths[i].points.empty() ? position : paths[i].points[0];
        for (int a : holders[i]) {
            --inside[a];
            if (paths[a].group != paths[i].group && --otherInside[a] == 0 && !taken[a])
                skip[a] = 0;
        }
    };
    auto firstPointDistance = [&](int i) { return hasFirst[i] ? squaredDistance(firstPoints[i], position) : 0.0; };

    NearestFirstPoints nearest = buildNearestFirstPoints(firstPoints, hasFirst);
    index = &nearest;
    while (static_cast<int>(order.size()) < count) {
        // The nearest path whose part is not waiting for another part inside it.
        double best = 0.0;
        const int pick = nearest.find(position, [&](int i) { return !skip[i] && !stalled[groups[i]]; },
                                      firstPointDistance, best);
        if (pick < 0) {
            // Unreachable while the holding relation has no cycles; kept so the
            // loop always ends.
            for (int i = 0; i < count; ++i)
                if (!taken[i])
                    take(i);
            break;
        }
        const int group = paths[pick].group;
        const size_t before = order.size();
        for (;;) {
            int hole = -1;
            double holeBest = 0.0;
            for (int i : members[group]) {
                if (taken[i] || !paths[i].hole || inside[i] > 0)
                    continue;
                const double dist = firstPointDistance(i);
                if (hole < 0 || dist < holeBest) {
                    hole = i;
                    holeBest = dist;
                }
            }
            if (hole < 0)
                break;
            take(hole);
        }
        for (bool more = true; more;) {
            more = false;
            for (int i : members[group])
                if (!taken[i] && inside[i] == 0) {
                    take(i);
                    more = true;
                    break;
                }
        }
        if (order.size() == before) {
            // This part waits on paths of its own that wait on another part.
            stalled[group] = 1;
            stalledList.push_back(group);
        } else {
            for (int g : stalledList)
                stalled[g] = 0;
            stalledList.clear();
        }
    }
    return order;
}

// Where a working path is pierced: its start vertex and the lead length.
struct LeadChoice {
    size_t start = 0;
    double lead = 0.0;
    double leadOut = 0.0;  // an open path's lead-out
};

// Tries the full lead to the first segment of `points`, then half of it, down
// to an eighth. False (lead at an eighth) when none lies in scrap.
bool fitFragmentLead(const LeadContext& c, const PlanPath& path, const std::vector<Vec2>& points, double fullLead,
                     double& lead)
{
    Vec2 unused;
    for (int round = 0; round < kLeadRounds; ++round) {
        lead = fullLead / double(1 << round);
        if (tryFragmentLeadIndexed(c, path, points, lead, unused))
            return true;
    }
    return false;
}

// The lead-out direction of an open path: square to its last segment, to the
// side of its lead-in.
Vec2 openLeadOutDirection(const PlanPath& path, const std::vector<Vec2>& points)
{
    const size_t n = points.size();
    Vec2 dir = n >= 2 ? segmentNormal(points[n - 2], points[n - 1]) : Vec2{};
    return path.offset < 0.0 ? dir * -1.0 : dir;
}

// A closed path searches its vertices; a common-cut fragment tries its first
// end, then its other end (reversing the path), then shorter leads at its
// first end; any other open path starts at its first point, its lead-in and
// lead-out each as long as they stay clear.
LeadChoice chooseLead(const LeadContext& c, PlanPath& path, std::vector<Vec2>& reversed)
{
    const CutJobOptions& options = c.options;
    LeadChoice choice;
    choice.lead = options.lead;
    choice.leadOut = options.lead;
    if (path.closed) {
        choice.start = static_cast<size_t>(findLeadVertexIndexed(c, path, choice.lead));
    } else if (!path.fragment) {
        if (options.smartLeads) {
            const std::vector<Vec2>& p = path.points;
            choice.lead = fitOpenLead(c, path, p.front(), openLeadDirection(path, p), options.lead);
            choice.leadOut = fitOpenLead(c, path, p.back(), openLeadOutDirection(path, p), options.lead);
        }
    } else {
        if (fitFragmentLead(c, path, path.points, options.lead, choice.lead))
            return choice;
        reversed.assign(path.points.rbegin(), path.points.rend());
        if (fitFragmentLead(c, path, reversed, options.lead, choice.lead)) {
            path.points.swap(reversed);
            return choice;
        }
        Vec2 unused;
        double length = options.lead / 16.0;
        for (int round = kLeadRounds; round < kMostLeadRounds && length >= kShortestLead; ++round, length *= 0.5)
            if (tryFragmentLeadIndexed(c, path, path.points, length, unused)) {
                choice.lead = length;
                return choice;
            }
        if (tryFragmentLeadIndexed(c, path, path.points, 0.0, unused)) {
            choice.lead = 0.0;
            return choice;
        }
        choice.lead = std::min(options.lead, 1.0);
    }
    return choice;
}

// Continues a closed cut past its start by the overburn length along the path.
void appendOverburn(CutPath& cut, const std::vector<Vec2>& p, size_t start, double overburn)
{
    const size_t n = p.size();
    double rest = overburn;
    Vec2 prev = p[start];
    for (size_t k = 1; rest > 1e-9 && k <= n; ++k) {
        const Vec2& next = p[(start + k) % n];
        const double e = length(next - prev);
        if (e >= rest) {
            cut.points.push_back(prev + (next - prev) * (rest / e));
            break;
        }
        cut.points.push_back(next);
        rest -= e;
        prev = next;
    }
}

// The torch path: lead-in, the path from its start vertex round to it again
// (closed) or to its end (open), then an overburn or a lead-out. leadOut tells
// whether the last point is a lead-out.
CutPath assembleCut(const PlanPath& path, const LeadChoice& choice, const CutJobOptions& options, bool& leadOut)
{
    const std::vector<Vec2>& p = path.points;
    const size_t n = p.size();
    const size_t start = choice.start;
    const Vec2 dir = path.closed ? leadDirection(path, start, options.side) : openLeadDirection(path, p);
    const Vec2 leadPoint = p[start] + dir * choice.lead;

    CutPath cut;
    cut.points.reserve(n + 4);
    cut.points.push_back(leadPoint);
    for (size_t k = 0; k < n; ++k)
        cut.points.push_back(p[(start + k) % n]);
    leadOut = false;
    if (path.closed) {
        cut.points.push_back(p[start]);
        if ((path.hole || path.small) && options.overburn > 0.0) {
            appendOverburn(cut, p, start, options.overburn);
        } else {
            cut.points.push_back(leadPoint);
            leadOut = true;
        }
    } else if (!path.fragment) {
        cut.points.push_back(p[n - 1] + openLeadOutDirection(path, p) * choice.leadOut);
        leadOut = true;
    }
    if (path.small) {
        cut.smallFeature = true;
        cut.feedScale = options.holeFeed;
    }
    return cut;
}

// Adds the cut's length with the beam on, lead-in and lead-out left out.
void addCutLength(const CutPath& cut, bool leadOut, double& total)
{
    const size_t m = cut.points.size() - (leadOut ? 1 : 0);
    for (size_t k = 2; k < m; ++k)
        total += length(cut.points[k] - cut.points[k - 1]);
}

// The contours whose working paths are cut: each one gives its own cut, or
// common-cut pieces that carry its index, or was dropped by the common cut
// because its neighbours' cuts run along all of it.
int32_t countContoursCut(const std::vector<PlanPath>& paths, size_t contourCount)
{
    std::vector<char> cut(contourCount, 0);
    for (const PlanPath& path : paths)
        if (path.points.size() >= 2 && path.source >= 0)
            cut[path.source] = 1;
    return static_cast<int32_t>(std::count(cut.begin(), cut.end(), 1));
}

}  // namespace

void addCornerLoops(std::vector<Vec2>& ring, const std::vector<Vec2>& designRing, const CutJobOptions& options,
                    double offset)
{
    if (!(offset > 0.0))
        return;
    const size_t n = designRing.size();
    if (n < 3)
        return;
    const double loopLength = options.loopLen > 0.0 ? options.loopLen : 2.0 * options.kerf;
    const double c = std::cos(options.loopAngle * kPi / 180.0);
    const double tol = 0.05 * offset + 0.02;
    std::vector<Vec2> looped;
    for (size_t j = 0; j < n; ++j) {
        const Vec2& v = designRing[j];
        const Vec2 din = normalized(v - designRing[j == 0 ? n - 1 : j - 1], 1e-12);
        const Vec2 dout = normalized(designRing[j + 1 == n ? 0 : j + 1] - v, 1e-12);
        if (!(cross(din, dout) > 0.0) || !(-dot(din, dout) >= c))
            continue;
        // The round join about this corner: the first run of ring points that
        // lie the offset distance from it.
        long first = -1;
        long last = -1;
        for (size_t i = 0; i < ring.size(); ++i) {
            if (std::fabs(length(ring[i] - v) - offset) < tol) {
                if (first < 0)
                    first = static_cast<long>(i);
                last = static_cast<long>(i);
            } else if (first >= 0 && static_cast<long>(i) > last + 2) {
                break;
            }
        }
        if (!(first >= 0 && first < last))
            continue;
        looped.clear();
        looped.insert(looped.end(), ring.begin(), ring.begin() + first + 1);
        looped.push_back(ring[first] + din * loopLength);
        looped.push_back(ring[last] - dout * loopLength);
        looped.insert(looped.end(), ring.begin() + last, ring.end());
        ring.swap(looped);
    }
}

int findLeadVertex(const std::vector<Contour>& design, const PlanPath& path, const CutJobOptions& options,
                   double& leadLength)
{
    const DesignIndex index = buildDesignIndex(design);
    const Containment held = findContainment(design, index);
    DesignScratch scratch;
    return findLeadVertexIndexed({index, held, options, scratch}, path, leadLength);
}

bool tryFragmentLead(const PlanPath& path, const std::vector<Contour>& design, const std::vector<Vec2>& points,
                     double leadLength, Vec2& leadPoint)
{
    const DesignIndex index = buildDesignIndex(design);
    const Containment held = findContainment(design, index);
    const CutJobOptions options;
    DesignScratch scratch;
    return tryFragmentLeadIndexed({index, held, options, scratch}, path, points, leadLength, leadPoint);
}

CutPlan planCuts(const std::vector<Contour>& design, const CutJobOptions& options)
{
    CutPlan plan;
    const DesignIndex index = buildDesignIndex(design, options.threads);
    const Containment held = findContainment(design, index, options.threads);
    std::vector<int> source;
    std::vector<PlanPath> paths = makeWorkingPaths(design, options, held, source, plan);
    std::vector<int> order = orderPaths(paths, source, held.containers, held.area, options);
    if (options.commonCut && paths.size() > 1)
        order = commonCutPass(paths, order, options);

    // Every path's lead and cut are its own: they are found on the threads,
    // each into its slot, and the lengths added up in cutting order.
    std::vector<CutPath> cuts(order.size());
    std::vector<char> made(order.size(), 0), leadOuts(order.size(), 0);
    parallelFor(order.size(), options.threads, 16, [&](size_t, size_t begin, size_t end) {
        DesignScratch scratch;
        const LeadContext leads{index, held, options, scratch};
        std::vector<Vec2> reversed;
        for (size_t i = begin; i < end; ++i) {
            PlanPath& path = paths[order[i]];
            if (path.points.size() < 2)
                continue;
            const LeadChoice choice = chooseLead(leads, path, reversed);
            bool leadOut = false;
            cuts[i] = assembleCut(path, choice, options, leadOut);
            leadOuts[i] = leadOut;
            made[i] = 1;
        }
    });
    plan.paths.reserve(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        if (!made[i])
            continue;
        addCutLength(cuts[i], leadOuts[i], plan.cutLength);
        plan.paths.push_back(std::move(cuts[i]));
    }
    plan.contoursCut = countContoursCut(paths, design.size());

    if (options.chainCuts && options.chainMax > 0.0 && plan.paths.size() > 1)
        chainCutPass(plan, design, options);
    return plan;
}

}  // namespace quenmo
