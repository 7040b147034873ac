#include "engine/cut2d/planner.h"

#include "engine/cut2d/offset.h"
#include "engine/cut2d/detail/plan_path.h"
#include "engine/core/spatial_grid.h"

#include <algorithm>
#include <cmath>

namespace quenmo {

namespace {

// Lead candidates per ring and round stay below about this many.
constexpr int kLeadCandidates = 96;

// The drawing with an index over its edges and over its closed contours, so a
// lead candidate looks only at what lies near it.
struct DesignIndex {
    const std::vector<Contour>* design = nullptr;
    EdgeIndex edges;
    std::vector<int> closedContours;   // contours a winding test can hold (closed, 3+ points)
    std::vector<Bounds2> closedBoxes;  // their boxes; not valid = test without the box check
    SpatialGrid closedGrid;
};

DesignIndex buildDesignIndex(const std::vector<Contour>& design)
{
    DesignIndex index;
    index.design = &design;
    index.edges = buildEdgeIndex(design);
    std::vector<Bounds2> gridBoxes;
    for (size_t k = 0; k < design.size(); ++k) {
        const Contour& c = design[k];
        if (!c.closed || c.points.size() < 3)
            continue;
        index.closedContours.push_back(static_cast<int>(k));
        // A contour with a point that is not finite can still give a winding
        // the plain box would not predict.
        if (allFinite(c.points)) {
            index.closedBoxes.push_back(pointBounds(c.points));
            gridBoxes.push_back(index.closedBoxes.back());
        } else {
            index.closedBoxes.push_back(Bounds2{});
            gridBoxes.push_back(everywhereBox());
        }
    }
    index.closedGrid = buildSpatialGrid(gridBoxes);
    return index;
}

bool crossesDesign(const DesignIndex& index, const Vec2& a, const Vec2& b, std::vector<int>& scratch)
{
    return segmentCrossesEdges(index.edges, a, b, scratch);
}

// Whether p lies inside any closed contour of the drawing.
bool insideDesign(const DesignIndex& index, const Vec2& p, std::vector<int>& scratch)
{
    querySpatialGrid(index.closedGrid, pointBox(p, 0.0), scratch);
    for (int j : scratch) {
        const Bounds2& box = index.closedBoxes[j];
        if (box.valid && !contains(box, p))
            continue;
        if (pointInContour(p, (*index.design)[index.closedContours[j]]))
            return true;
    }
    return false;
}

// The outward bisector of the corner at vertex v of a closed ring, turned to
// the scrap side of the offset.
Vec2 cornerDirection(const std::vector<Vec2>& p, size_t v, double offset)
{
    const size_t n = p.size();
    const Vec2& prev = p[v == 0 ? n - 1 : v - 1];
    const Vec2& next = p[v + 1 == n ? 0 : v + 1];
    Vec2 dir = normalized(segmentNormal(prev, p[v]) + segmentNormal(p[v], next), 1e-12);
    if (offset < 0.0)
        dir = dir * -1.0;
    return dir;
}

int findLeadVertexIndexed(const DesignIndex& index, const PlanPath& path, const CutJobOptions& options,
                          double& leadLength, std::vector<int>& scratch)
{
    const double fullLead = leadLength;
    const std::vector<Vec2>& p = path.points;
    const size_t n = p.size();
    if (!options.smartLeads || !path.closed || n < 2)
        return 0;
    Contour ownRing;
    if (path.hole)
        ownRing.points = p;
    const size_t stride = std::max<size_t>(1, n / kLeadCandidates);
    double length = fullLead;
    for (int round = 0; round < 4; ++round, length *= 0.5) {
        for (size_t v = 0; v < n; v += stride) {
            const Vec2 leadPoint = p[v] + cornerDirection(p, v, path.offset) * length;
            if (crossesDesign(index, leadPoint, p[v], scratch))
                continue;
            const bool clear = path.hole ? pointInContour(leadPoint, ownRing) : !insideDesign(index, leadPoint, scratch);
            if (clear) {
                leadLength = length;
                return static_cast<int>(v);
            }
        }
    }
    leadLength = fullLead;
    return 0;
}

bool tryFragmentLeadIndexed(const DesignIndex& index, const PlanPath& path, const std::vector<Vec2>& points,
                            double leadLength, Vec2& leadPoint, std::vector<int>& scratch)
{
    if (points.empty())
        return false;
    Vec2 dir = points.size() >= 2 ? segmentNormal(points[0], points[1]) : Vec2{};
    if (path.offset < 0.0)
        dir = dir * -1.0;
    const Vec2 q = points[0] + dir * leadLength;
    if (crossesDesign(index, q, points[0], scratch) || insideDesign(index, q, scratch))
        return false;
    leadPoint = q;
    return true;
}

// Which contours hold which.
struct Containment {
    std::vector<int> depth;                    // closed contours around a closed contour
    std::vector<int> parent;                   // the smallest of them, -1 for none
    std::vector<std::vector<int>> containers;  // for every contour, the closed contours around its first point
    std::vector<double> area;                  // of each closed contour, unsigned; 0 for the others
};

Containment findContainment(const std::vector<Contour>& design, const DesignIndex& index)
{
    Containment held;
    held.depth.assign(design.size(), 0);
    held.parent.assign(design.size(), -1);
    held.containers.assign(design.size(), {});
    held.area.assign(design.size(), 0.0);
    std::vector<int> slot(design.size(), -1);
    for (size_t j = 0; j < index.closedContours.size(); ++j) {
        const int k = index.closedContours[j];
        slot[k] = static_cast<int>(j);
        held.area[k] = std::fabs(signedArea(design[k].points));
    }
    std::vector<int> scratch;
    for (size_t k = 0; k < design.size(); ++k) {
        if (design[k].points.size() < 2)
            continue;
        const Vec2& first = design[k].points[0];
        const bool counted = slot[k] >= 0;
        double best = 0.0;
        querySpatialGrid(index.closedGrid, pointBox(first, 0.0), scratch);
        for (int l : scratch) {
            if (l == slot[k])
                continue;
            const Bounds2& box = index.closedBoxes[l];
            if (box.valid && !contains(box, first))
                continue;
            const int holder = index.closedContours[l];
            if (!pointInContour(first, design[holder]))
                continue;
            held.containers[k].push_back(holder);
            if (!counted)
                continue;
            ++held.depth[k];
            if (held.parent[k] < 0 || held.area[holder] < best) {
                held.parent[k] = holder;
                best = held.area[holder];
            }
        }
    }
    return held;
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

std::vector<PlanPath> makeWorkingPaths(const std::vector<Contour>& design, const CutJobOptions& options,
                                       const Containment& held, std::vector<int>& source, int32_t& uncut)
{
    double w = 0.0;
    if (options.side == CutSide::Outside)
        w = options.kerf / 2.0;
    else if (options.side == CutSide::Inside)
        w = -options.kerf / 2.0;

    std::vector<PlanPath> paths;
    paths.reserve(design.size());
    for (size_t k = 0; k < design.size(); ++k) {
        const Contour& c = design[k];
        if (c.points.size() < 2)
            continue;
        // A point that is not finite would reach the program as text no
        // controller reads; such contours are not cut.
        if (!allFinite(c.points)) {
            ++uncut;
            continue;
        }
        if (allOnePoint(c.points))
            continue;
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
            paths.push_back(std::move(path));
            source.push_back(static_cast<int>(k));
        };
        if (c.closed && d != 0.0) {
            std::vector<std::vector<Vec2>> rings = offsetContour(p, d);
            if (rings.empty())
                ++uncut;
            for (std::vector<Vec2>& ring : rings) {
                if (options.loops)
                    addCornerLoops(ring, p, options, d);
                addPath(std::move(ring), true);
            }
            continue;
        }
        addPath(mitredCopy(p, c.closed, d), c.closed);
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
    auto take = [&](int i) {
        taken[i] = 1;
        order.push_back(i);
        position = paths[i].points.empty() ? position : paths[i].points[0];
        for (int a : holders[i]) {
            --inside[a];
            if (paths[a].group != paths[i].group)
                --otherInside[a];
        }
    };
    auto firstPointDistance = [&](int i) {
        return paths[i].points.empty() ? 0.0 : squaredDistance(paths[i].points[0], position);
    };

    while (static_cast<int>(order.size()) < count) {
        // The nearest path whose part is not waiting for another part inside it.
        int pick = -1;
        double best = 0.0;
        for (int i = 0; i < count; ++i) {
            if (taken[i] || otherInside[i] > 0 || stalled[paths[i].group])
                continue;
            const double dist = firstPointDistance(i);
            if (pick < 0 || dist < best) {
                pick = i;
                best = dist;
            }
        }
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
};

// Tries the full lead to the first segment of `points`, then half of it, down
// to an eighth. False (lead at an eighth) when none lies in scrap.
bool fitFragmentLead(const DesignIndex& index, const PlanPath& path, const std::vector<Vec2>& points, double fullLead,
                     double& lead, std::vector<int>& scratch)
{
    Vec2 unused;
    for (int round = 0; round < 4; ++round) {
        lead = fullLead / double(1 << round);
        if (tryFragmentLeadIndexed(index, path, points, lead, unused, scratch))
            return true;
    }
    return false;
}

// A closed path searches its vertices; a common-cut fragment tries its first
// end, then its other end (reversing the path); any other open path starts at
// its first point with the full lead.
LeadChoice chooseLead(const DesignIndex& index, PlanPath& path, const CutJobOptions& options,
                      std::vector<int>& scratch, std::vector<Vec2>& reversed)
{
    LeadChoice choice;
    choice.lead = options.lead;
    if (path.closed) {
        choice.start = static_cast<size_t>(findLeadVertexIndexed(index, path, options, choice.lead, scratch));
    } else if (path.fragment) {
        if (fitFragmentLead(index, path, path.points, options.lead, choice.lead, scratch))
            return choice;
        reversed.assign(path.points.rbegin(), path.points.rend());
        if (fitFragmentLead(index, path, reversed, options.lead, choice.lead, scratch)) {
            path.points.swap(reversed);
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
    Vec2 dir;
    if (path.closed) {
        dir = cornerDirection(p, start, path.offset);
    } else {
        dir = segmentNormal(p[0], p[1]);
        if (path.offset < 0.0)
            dir = dir * -1.0;
    }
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
        Vec2 m = segmentNormal(p[n - 2], p[n - 1]);
        if (path.offset < 0.0)
            m = m * -1.0;
        cut.points.push_back(p[n - 1] + m * choice.lead);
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
    std::vector<int> scratch;
    return findLeadVertexIndexed(index, path, options, leadLength, scratch);
}

bool tryFragmentLead(const PlanPath& path, const std::vector<Contour>& design, const std::vector<Vec2>& points,
                     double leadLength, Vec2& leadPoint)
{
    const DesignIndex index = buildDesignIndex(design);
    std::vector<int> scratch;
    return tryFragmentLeadIndexed(index, path, points, leadLength, leadPoint, scratch);
}

CutPlan planCuts(const std::vector<Contour>& design, const CutJobOptions& options)
{
    CutPlan plan;
    const DesignIndex index = buildDesignIndex(design);
    const Containment held = findContainment(design, index);
    std::vector<int> source;
    std::vector<PlanPath> paths = makeWorkingPaths(design, options, held, source, plan.uncut);
    std::vector<int> order = orderPaths(paths, source, held.containers, held.area, options);
    if (options.commonCut && paths.size() > 1)
        order = commonCutPass(paths, order, options);

    std::vector<int> scratch;
    std::vector<Vec2> reversed;
    plan.paths.reserve(order.size());
    for (int pathIndex : order) {
        PlanPath& path = paths[pathIndex];
        if (path.points.size() < 2)
            continue;
        const LeadChoice choice = chooseLead(index, path, options, scratch, reversed);
        bool leadOut = false;
        CutPath cut = assembleCut(path, choice, options, leadOut);
        addCutLength(cut, leadOut, plan.cutLength);
        plan.paths.push_back(std::move(cut));
    }

    if (options.chainCuts && options.chainMax > 0.0 && plan.paths.size() > 1)
        chainCutPass(plan, design, options);
    return plan;
}

}  // namespace quenmo
