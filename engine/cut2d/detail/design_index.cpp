/*
 * Turns a drawing into grids of edges and closed contours, works out which contours lie inside
 * which, and answers point queries from both. buildDesignIndex runs first; findContainment then
 * needs that index and the same drawing, and the material queries need both results. Closed
 * contours are numbered twice, by place in the drawing and by slot in the index's closed lists;
 * grid hits are slots and are translated before use. Queries leave the index and containment
 * unchanged and overwrite the caller's scratch.
 */
#include "engine/cut2d/detail/design_index.h"

#include "engine/core/parallel.h"

#include <algorithm>
#include <cmath>

namespace quenmo {

DesignIndex buildDesignIndex(const std::vector<Contour>& design, int threads)
{
    DesignIndex index;
    // Only the address is kept, so the drawing must outlive the index and keep its contour order.
    index.design = &design;
    index.edges = buildEdgeIndex(design, threads);
    std::vector<Bounds2> gridBoxes;
    for (size_t k = 0; k < design.size(); ++k) {
        const Contour& c = design[k];
        if (!c.closed || c.points.size() < 3)
            continue;
        // closedContours, closedBoxes and gridBoxes grow in step: one slot number addresses the
        // same contour in all three.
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
    const Bounds2 all = contourBounds(design);
    // With extent 0 the depth search starts at reach 1, which is not below its limit of 1, so it
    // scans every edge at once.
    index.extent = all.valid ? length(all.max - all.min) : 0.0;
    return index;
}

Containment findContainment(const std::vector<Contour>& design, const DesignIndex& index, int threads)
{
    Containment held;
    held.depth.assign(design.size(), 0);
    held.parent.assign(design.size(), -1);
    held.containers.assign(design.size(), {});
    held.area.assign(design.size(), 0.0);
    // Maps a contour's place in the drawing to its closed slot; -1 marks one that no winding test
    // can hold.
    std::vector<int> slot(design.size(), -1);
    for (size_t j = 0; j < index.closedContours.size(); ++j) {
        const int k = index.closedContours[j];
        slot[k] = static_cast<int>(j);
        held.area[k] = std::fabs(signedArea(design[k].points));
    }
    // Each contour's holders are its own: the contours split over the threads.
    parallelFor(design.size(), threads, 64, [&](size_t, size_t begin, size_t end) {
        std::vector<int> scratch;
        for (size_t k = begin; k < end; ++k) {
            if (design[k].points.size() < 2)
                continue;
            // The first point alone decides, so an outline that crosses another counts as held or
            // not by where it starts.
            const Vec2& first = design[k].points[0];
            // Open contours still get their containers listed, but keep depth 0 and parent -1.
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
                // Inside a 40 x 40 square within a 100 x 100 one, depth becomes 2 and the parent
                // is the square of area 1600, not 10000, in whichever order they are met. Equal
                // areas keep the first one met.
                if (held.parent[k] < 0 || held.area[holder] < best) {
                    held.parent[k] = holder;
                    best = held.area[holder];
                }
            }
        }
    });
    return held;
}

namespace {

// Fills scratch.holders with the closed contours that wind around p.
void collectHolders(const DesignIndex& index, const Vec2& p, DesignScratch& scratch, bool firstOnly)
{
    scratch.holders.clear();
    querySpatialGrid(index.closedGrid, pointBox(p, 0.0), scratch.found);
    for (int j : scratch.found) {
        const Bounds2& box = index.closedBoxes[j];
        if (box.valid && !contains(box, p))
            continue;
        const int k = index.closedContours[j];
        if (pointInContour(p, (*index.design)[k])) {
            scratch.holders.push_back(k);
            if (firstOnly)
                return;
        }
    }
}

}  // namespace

bool insideDesign(const DesignIndex& index, const Vec2& p, DesignScratch& scratch)
{
    collectHolders(index, p, scratch, true);
    return !scratch.holders.empty();
}

bool inMaterial(const DesignIndex& index, const Containment& held, CutSide side, const Vec2& p,
                DesignScratch& scratch)
{
    collectHolders(index, p, scratch, false);
    bool partMaterial = false;
    for (int k : scratch.holders) {
        if (held.depth[k] % 2 != 0)
            continue;
        bool inHole = false;
        // Take an outline 0, its hole 1 and a part 2 in that hole. A point in part 2 has all three
        // as holders: 0 is ruled out by 1, but 2 has no hole around the point, so it is material.
        for (int j : scratch.holders)
            if (held.depth[j] % 2 != 0 && held.parent[j] == k) {
                inHole = true;
                break;
            }
        if (!inHole) {
            partMaterial = true;
            break;
        }
    }
    return side == CutSide::Inside ? !partMaterial : partMaterial;
}

double materialDepth(const DesignIndex& index, const Containment& held, CutSide side, const Vec2& p,
                     DesignScratch& scratch)
{
    if (index.edges.edgeContour.empty())
        return 1e30;
    const bool everyEdge = side == CutSide::Inside;
    // Must come before the search loop: it also overwrites scratch.found, while the holders it
    // leaves serve every round.
    if (!everyEdge)
        collectHolders(index, p, scratch, false);
    auto bounds = [&](int contour) {
        if (everyEdge)
            return true;
        for (int k : scratch.holders)
            if (k == contour || (held.depth[contour] % 2 != 0 && held.parent[contour] == k))
                return true;
        return false;
    };
    // Widen the search until a bounding edge lies within it; past the
    // drawing's size every edge is a candidate.
    double reach = std::max(1.0, 1e-3 * index.extent);
    Vec2 a, b;
    for (;;) {
        // At extent 100 the reach goes 1, 4, 16, 64, 256; the last is past 201, so every edge is
        // scanned and the loop ends. The negated test also sends a NaN reach here.
        const bool everything = !(reach < 2.0 * index.extent + 1.0) || !isFinite(p);
        if (everything) {
            double best = 1e30;
            for (int e = 0; e < static_cast<int>(index.edges.edgeContour.size()); ++e) {
                if (!bounds(index.edges.edgeContour[e]))
                    continue;
                edgeEnds(index.edges, e, a, b);
                best = std::min(best, distanceToSegment(p, a, b));
            }
            // Stays 1e30 when no edge bounds p, as for a point outside every contour when not
            // cutting inside.
            return best;
        }
        querySpatialGrid(index.edges.grid, pointBox(p, reach), scratch.found);
        double best = 1e30;
        for (int e : scratch.found) {
            if (!bounds(index.edges.edgeContour[e]))
                continue;
            edgeEnds(index.edges, e, a, b);
            best = std::min(best, distanceToSegment(p, a, b));
        }
        // The query box is square, so an edge found at 1.3 towards a corner with reach 1 may hide
        // one at 1.1 straight to the side. Only a distance within reach is sure to be the least.
        if (best <= reach)
            return best;
        reach *= 4.0;
    }
}

}  // namespace quenmo
