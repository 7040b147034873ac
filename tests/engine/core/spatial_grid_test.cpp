#include "engine/core/spatial_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace quenmo;

// The edge index answers the crossing question exactly as the plain scan over
// every edge does, including edges the grid cannot place.
TEST(EdgeIndex, CrossingMatchesThePlainScan)
{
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
    for (double x = -2; x < 75; x += 1.7)
        for (double y = -2; y < 63; y += 2.3) {
            const Vec2 a{x, y}, b{x + 3.1, y + 1.3};
            ASSERT_EQ(segmentCrossesEdges(index, a, b, scratch), segmentCrossesContours(drawing, a, b)) << x << " " << y;
        }
}
