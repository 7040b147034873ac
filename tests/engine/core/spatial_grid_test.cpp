/*
 * Compares the edge index and the spatial grid with simpler ways to the same answer. Crossing
 * queries on an index must agree with a plain scan over the contours. Grids built on several
 * threads must equal the one-thread build field by field, and both build tests share one
 * comparison for that. The one-thread grid is itself checked for ascending cells and for finding
 * items by their lower corner, since equality alone would not show that it is right.
 */
#include "engine/core/spatial_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace quenmo;

// The edge index answers the crossing question exactly as the plain scan over
// every edge does, including edges the grid cannot place.
TEST(EdgeIndex, CrossingMatchesThePlainScan)
{
    // Squares of 10 on a pitch of 12, six across and five up, leave gaps of 2. Every fourth one is
    // open: square 0 has no edge from (0, 10) back to (0, 0).
    std::vector<Contour> drawing;
    for (int i = 0; i < 30; ++i) {
        const double x = (i % 6) * 12.0, y = (i / 6) * 12.0;
        drawing.push_back({{{x, y}, {x + 10, y}, {x + 10, y + 10}, {x, y + 10}}, i % 4 != 0});
    }
    drawing.push_back({{{200, 200}}, true});                          // one point: no edge
    drawing.push_back({{{30, -5}, {std::nan(""), 3}, {30, 3}}, true});  // box NaN passes over
    const EdgeIndex index = buildEdgeIndex(drawing);
    std::vector<int> scratch;

    struct Case {
        const char* name;
        Vec2 a, b;
    };
    const Case cases[] = {
        {"across one square", {-1, 5}, {5, 5}},
        {"in the gap between squares", {10.5, 1}, {11.5, 9}},
        {"touching a corner within the touch tolerance", {10, 10 + 5e-10}, {11, 11}},
        {"over the open side of an open square", {-1, 11}, {1, 11}},
        {"far from everything", {500, 500}, {501, 501}},
        {"along the edge beside the point not a number", {30, -6}, {30, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(segmentCrossesEdges(index, c.a, c.b, scratch), segmentCrossesContours(drawing, c.a, c.b));
    }
    // The sweep starts and ends outside the squares, which reach to (70, 58), and its steps do not
    // divide the pitch, so the segments meet the squares at many different places.
    for (double x = -2; x < 75; x += 1.7)
        for (double y = -2; y < 63; y += 2.3) {
            const Vec2 a{x, y}, b{x + 3.1, y + 1.3};
            ASSERT_EQ(segmentCrossesEdges(index, a, b, scratch), segmentCrossesContours(drawing, a, b)) << x << " " << y;
        }
}

namespace {

// Exact equality, also for the doubles: the thread count may change nothing, not even the last
// bit. The items of cell c stand in cellItems from cellStart[c] up to, but not including,
// cellStart[c + 1].
void expectSameGrid(const SpatialGrid& one, const SpatialGrid& many)
{
    EXPECT_EQ(one.origin.x, many.origin.x);
    EXPECT_EQ(one.origin.y, many.origin.y);
    EXPECT_EQ(one.cell, many.cell);
    EXPECT_EQ(one.nx, many.nx);
    EXPECT_EQ(one.ny, many.ny);
    EXPECT_EQ(one.itemCount, many.itemCount);
    EXPECT_EQ(one.cellStart, many.cellStart);
    EXPECT_EQ(one.cellItems, many.cellItems);
    EXPECT_EQ(one.everywhere, many.everywhere);
}

// Enough items that a build splits over several threads.
constexpr int kManyItems = 60000;

}  // namespace

// Built on several threads, the grid is the one-thread grid: the same cells,
// each listing the same items in the same (ascending) order.
TEST(SpatialGrid, BuildOnThreadsEqualsOneThread)
{
    // A fixed seed repeats the same boxes on every run; each call of scattered() draws on from
    // where the last one stopped, so the cases get different boxes.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> spot(0.0, 1000.0), size(0.0, 6.0);
    auto scattered = [&] {
        std::vector<Bounds2> boxes;
        for (int i = 0; i < kManyItems; ++i) {
            const Vec2 p{spot(random), spot(random)};
            boxes.push_back({p, {p.x + size(random), p.y + size(random)}, true});
        }
        return boxes;
    };
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<Bounds2> boxes;
        double cellSize;
    };
    std::vector<Case> cases;
    cases.push_back({"scattered boxes", scattered(), 0.0});
    {
        std::vector<Bounds2> boxes = scattered();
        for (size_t i = 0; i < boxes.size(); i += 97)
            boxes[i].valid = false;
        for (size_t i = 5; i < boxes.size(); i += 89)
            boxes[i].max.x = nan;
        for (size_t i = 11; i < boxes.size(); i += 101)
            boxes[i].min.y = -inf;
        // Last, because it replaces the whole box: one marked not valid above becomes valid again
        // if this loop reaches it too.
        for (size_t i = 13; i < boxes.size(); i += 503)
            boxes[i] = {{0, 0}, {1000, 1000}, true};  // over more cells than an item may hold
        cases.push_back({"boxes not valid, not finite and too large between them", boxes, 0.0});
    }
    {
        std::vector<Bounds2> boxes;
        for (int i = 0; i < kManyItems; ++i)
            boxes.push_back(segmentBox({i * 0.01, 5.0}, {i * 0.01 + 0.3, 5.2}));
        // Without it the items would span only 0.2 in height, from 5.0 to 5.2.
        boxes.push_back(segmentBox({0, 0}, {0, 400}));  // one item down every row of cells
        cases.push_back({"every item but one in one row of cells", boxes, 0.0});
    }
    cases.push_back({"a given cell size", scattered(), 2.5});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SpatialGrid one = buildSpatialGrid(c.boxes, c.cellSize, 1);
        ASSERT_GT(one.ny, 1);
        for (int threads : {2, 3, 8, 0}) {
            SCOPED_TRACE(threads);
            expectSameGrid(one, buildSpatialGrid(c.boxes, c.cellSize, threads));
        }
        // The one-thread grid itself: every cell ascending, every placeable
        // item in the cell of its lower corner.
        for (int cell = 0; cell < one.nx * one.ny; ++cell)
            ASSERT_TRUE(std::is_sorted(one.cellItems.begin() + one.cellStart[cell],
                                       one.cellItems.begin() + one.cellStart[cell + 1]));
        std::vector<int> found;
        for (size_t i = 0; i < c.boxes.size(); i += 37) {
            if (!c.boxes[i].valid)
                continue;
            // The query also runs for corners that are not finite, though their result is not
            // checked. In the second case box 1073 has a max.x that is not a number but a finite
            // lower corner, so it must still be found. The binary search relies on the query
            // returning items in ascending order.
            querySpatialGrid(one, pointBox(c.boxes[i].min, 0.0), found);
            if (isFinite(c.boxes[i].min)) {
                ASSERT_TRUE(std::binary_search(found.begin(), found.end(), int(i))) << i;
            }
        }
    }
}

TEST(EdgeIndex, BuildOnThreadsEqualsOneThread)
{
    std::vector<Contour> drawing;
    for (int i = 0; i < 900; ++i) {
        Contour ring;
        ring.closed = i % 5 != 0;
        const Vec2 centre{(i % 30) * 12.0, (i / 30) * 12.0};
        // 80 steps of 0.0785 come to 6.28, just short of a full turn, so the last point does not
        // fall on the first. A closed ring has 80 edges and an open one 79, over 70000 in all.
        for (int k = 0; k < 80; ++k)
            ring.points.push_back({centre.x + 5 * std::cos(k * 0.0785), centre.y + 5 * std::sin(k * 0.0785)});
        drawing.push_back(ring);
        if (i % 50 == 0)
            drawing.push_back({{centre}, true});  // one point: no edge
        if (i % 70 == 0)
            drawing.push_back({{centre, {std::nan(""), 3}, {centre.x, 3}}, false});
    }
    const EdgeIndex one = buildEdgeIndex(drawing, 1);
    for (int threads : {2, 5, 0}) {
        SCOPED_TRACE(threads);
        const EdgeIndex many = buildEdgeIndex(drawing, threads);
        EXPECT_EQ(one.edgeContour, many.edgeContour);
        EXPECT_EQ(one.edgeStart, many.edgeStart);
        expectSameGrid(one.grid, many.grid);
    }
}
