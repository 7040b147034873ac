#include "engine/cut2d/offset.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

using namespace quenmo;

namespace {

std::vector<Vec2> rect(double x0, double y0, double x1, double y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// Every point and every chord midpoint of the ring lies |delta| from the source.
void expectAtDistance(const std::vector<Vec2>& ring, const std::vector<Vec2>& source, double delta)
{
    for (size_t i = 0; i < ring.size(); ++i) {
        const Vec2& a = ring[i];
        const Vec2& b = ring[(i + 1) % ring.size()];
        EXPECT_NEAR(distanceToRing(a, source), std::fabs(delta), 0.01) << "point " << i;
        EXPECT_NEAR(distanceToRing((a + b) * 0.5, source), std::fabs(delta), 0.01) << "chord " << i;
    }
}

}  // namespace

TEST(Offset, GrowsAndShrinksCounterClockwiseRingsKeepingTheirOrientation)
{
    struct Case {
        const char* name;
        double delta;
        double minX, maxX;
        bool roundCorners;
    };
    const Case cases[] = {
        {"grown by half a kerf: round corners", 0.75, -0.75, 10.75, true},
        {"shrunk by half a kerf: sharp corners", -0.75, 0.75, 9.25, false},
    };
    const std::vector<Vec2> square = rect(0, 0, 10, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rings = offsetContour(square, c.delta);
        ASSERT_EQ(rings.size(), 1u);
        const auto& r = rings[0];
        EXPECT_GT(signedArea(r), 0.0);
        const Bounds2 b = pointBounds(r);
        EXPECT_NEAR(b.min.x, c.minX, 1e-3);
        EXPECT_NEAR(b.max.x, c.maxX, 1e-3);
        EXPECT_EQ(r.size() > 4, c.roundCorners);
        expectAtDistance(r, square, c.delta);
    }
}

TEST(Offset, ShrinkingPastTheRingLeavesNothing)
{
    EXPECT_TRUE(offsetContour(rect(0, 0, 1, 1), -0.75).empty());
}

// A C whose mouth is narrower than the kerf: the grown outline closes the
// mouth and encloses the C's inside as a void. The void comes back clockwise,
// so its right-hand normals point into the void, the scrap to be cut out.
TEST(Offset, VoidEnclosedByTheOffsetComesBackClockwise)
{
    const std::vector<Vec2> c = {{0, 0},   {100, 0},  {100, 100}, {50.5, 100}, {50.5, 90}, {90, 90},
                                 {90, 10}, {10, 10},  {10, 90},   {49.5, 90},  {49.5, 100}, {0, 100}};
    ASSERT_GT(signedArea(c), 0.0);
    const auto rings = offsetContour(c, 1.0);
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_GT(signedArea(rings[0]), 0.0);
    EXPECT_LT(signedArea(rings[1]), 0.0);
    const Bounds2 inner = pointBounds(rings[1]);
    EXPECT_NEAR(inner.min.x, 11.0, 1e-3);
    EXPECT_NEAR(inner.max.x, 89.0, 1e-3);
    for (const auto& r : rings)
        expectAtDistance(r, c, 1.0);
}

TEST(Offset, MicrometreGridRoundsHalvesAwayFromZero)
{
    // 0.0005 mm is half a grid unit: it becomes 1 µm, and -0.0005 mm -1 µm.
    const auto up = offsetContour(rect(0.0005, 0.0005, 10.0005, 10.0005), 1.0);
    ASSERT_EQ(up.size(), 1u);
    EXPECT_DOUBLE_EQ(pointBounds(up[0]).min.x, -0.999);
    const auto down = offsetContour(rect(-10.0005, -10.0005, -0.0005, -0.0005), 1.0);
    ASSERT_EQ(down.size(), 1u);
    EXPECT_DOUBLE_EQ(pointBounds(down[0]).max.x, 0.999);
}

TEST(Offset, RingsTheGridCannotHoldAreDropped)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<Vec2> ring;
        double delta;
    };
    const Case cases[] = {
        {"not-a-number point", {{0, 0}, {nan, 0}, {10, 10}, {0, 10}}, 0.75},
        {"infinite point", {{0, 0}, {inf, 0}, {10, 10}, {0, 10}}, 0.75},
        {"x 1000 overflows 64 bits", rect(0, 0, 1e16, 10), 0.75},
        {"far beyond any sheet", rect(-1e300, 0, 1e300, 10), 0.75},
        {"not-a-number offset", rect(0, 0, 10, 10), nan},
        {"infinite offset", rect(0, 0, 10, 10), inf},
        {"offset too large to join round", rect(0, 0, 10, 10), 1e12},
        {"empty ring", {}, 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(offsetContour(c.ring, c.delta).empty());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
}

// A densely drawn outline (a fine spline import) is offset like any other:
// only the round joins an offset adds are bounded, not the drawn points.
TEST(Offset, DenselyDrawnRingIsStillOffset)
{
    const int n = 1'000'001;
    std::vector<Vec2> circle;
    circle.reserve(n);
    for (int k = 0; k < n; ++k) {
        const double a = 2 * quenmo::kPi * k / n;
        circle.push_back({100 * std::cos(a), 100 * std::sin(a)});
    }
    const auto rings = offsetContour(circle, 0.75);
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_NEAR(pointBounds(rings[0]).max.x, 100.75, 1e-3);
}
