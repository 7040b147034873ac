#include "engine/cut2d/offset.h"

#include "bench/nest_parts.h"
#include "bench/part_sheet.h"
#include "engine/cut2d/heal.h"
#include "engine/import/dxf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using namespace quenmo;

namespace {

std::vector<Vec2> rect(double x0, double y0, double x1, double y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// n points round a circle, counter-clockwise from angle 0.
std::vector<Vec2> circle(Vec2 centre, double r, int n) { return bench::circle(centre, r, n).points; }

// A circle whose neighbouring points lie `spacing` mm apart along the arc.
std::vector<Vec2> circleDrawnEvery(double spacing, double r)
{
    return circle({3.3, -7.7}, r, static_cast<int>(2 * kPi * r / spacing));
}

bool sameBits(const std::vector<Vec2>& a, const std::vector<Vec2>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Vec2)) == 0);
}

bool sameBits(const Vec2& a, const Vec2& b) { return std::memcmp(&a, &b, sizeof(Vec2)) == 0; }

bool sameBits(const std::vector<std::vector<Vec2>>& a, const std::vector<std::vector<Vec2>>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!sameBits(a[i], b[i]))
            return false;
    return true;
}

// The least distance between neighbouring points of a ring, the last and the first included.
double leastNeighbourGap(const std::vector<Vec2>& ring)
{
    double least = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < ring.size(); ++i)
        least = std::min(least, std::hypot(ring[(i + 1) % ring.size()].x - ring[i].x,
                                           ring[(i + 1) % ring.size()].y - ring[i].y));
    return least;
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
        {"not-a-number point among points nearer than the grid", {{0, 0}, {1e-4, 0}, {nan, 0}, {10, 10}, {0, 10}}, 0.75},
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

// A densely drawn outline (a fine spline import, points 0.63 µm apart) is
// offset right and fast: its points nearer than the grid are merged first.
TEST(Offset, DenselyDrawnRingIsStillOffset)
{
    const std::vector<Vec2> drawn = circle({0, 0}, 100, 1'000'001);
    const auto start = std::chrono::steady_clock::now();
    const auto rings = offsetContour(drawn, 0.75);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    ASSERT_EQ(rings.size(), 1u);
    const std::vector<Vec2>& r = rings[0];
    EXPECT_NEAR(pointBounds(r).max.x, 100.75, 1e-3);
    // A spike back towards a drawn point would come within the kerf of the circle.
    for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_NEAR(length(r[i]), 100.75, 2e-3) << "point " << i;
        EXPECT_NEAR(length((r[i] + r[(i + 1) % r.size()]) * 0.5), 100.75, 6e-3) << "chord " << i;
    }
}

TEST(Offset, PointsNearerThanTheGridAreMergedAndOthersLeftAsDrawn)
{
    std::vector<Vec2> pitchSquare;  // 0.3 mm square drawn on the 1 µm pitch, away from the origin
    for (int side = 0; side < 4; ++side)
        for (int i = 0; i < 300; ++i) {
            const int along[4][2] = {{i, 0}, {300, i}, {300 - i, 300}, {0, 300 - i}};
            pitchSquare.push_back({10.0 + along[side][0] * 0.001, 20.0 + along[side][1] * 0.001});
        }
    std::vector<Vec2> repeatedStart = rect(0, 0, 10, 10);
    repeatedStart.push_back({1e-7, -1e-7});
    // A needle out of a square's side, drawn 0.5 µm apart out and 0.4 µm beside on the way back.
    std::vector<Vec2> needle = {{0, 0}, {1, 0}};
    for (int i = 0; i <= 100; ++i)
        needle.push_back({1 + i * 0.0005, 0.5});
    for (int i = 100; i >= 0; --i)
        needle.push_back({1 + i * 0.0005, 0.5004});
    needle.insert(needle.end(), {{1, 1}, {0, 1}});
    struct Case {
        const char* name;
        std::vector<Vec2> ring;
        bool asDrawn;
        size_t atMost;            // points left after merging
        size_t rings;             // rings of the offset
        std::vector<Vec2> keeps;  // points merging must leave
    };
    const Case cases[] = {
        {"a circle drawn 0.9 µm apart becomes chords", circleDrawnEvery(0.9e-3, 1.0), false, 200, 1, {}},
        {"a circle drawn 1 µm apart is left as drawn", circleDrawnEvery(1e-3, 0.3), true, 0, 1, {}},
        {"a square on the 1 µm pitch is left as drawn", pitchSquare, true, 0, 1, {}},
        {"a circle drawn 1.2 µm apart is left as drawn", circleDrawnEvery(1.2e-3, 0.3), true, 0, 1, {}},
        {"a circle drawn 1.5 µm apart is left as drawn", circleDrawnEvery(1.5e-3, 0.3), true, 0, 1, {}},
        {"near-duplicate points at a corner become one corner, the points drawn coarser stay",
         {{0, 0}, {5, 0}, {10, 0}, {10.0003, 0.0001}, {9.9998, 0.0004}, {10, 0.0007}, {10, 10}, {0, 10}}, false, 5, 1,
         {{0, 0}, {5, 0}, {10, 10}, {0, 10}}},
        {"a needle drawn finer than the grid keeps its length", needle, false, 8, 1, {}},
        {"the first point drawn again at the end is dropped", repeatedStart, false, 4, 1, {}},
        {"a triangle smaller than the grid leaves nothing to offset", {{5, 5}, {5.0004, 5}, {5, 5.0004}}, false, 2, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Vec2> merged = mergeCloserThanGrid(c.ring);
        const auto rings = offsetContour(c.ring, 0.75);
        EXPECT_EQ(rings.size(), c.rings);
        if (c.asDrawn) {
            ASSERT_GE(leastNeighbourGap(c.ring), 0.999e-3);
            EXPECT_TRUE(sameBits(merged, c.ring));
        } else {
            EXPECT_LE(merged.size(), c.atMost);
            // The ring's own points, in its order, from its first.
            ASSERT_FALSE(merged.empty());
            EXPECT_TRUE(sameBits(merged[0], c.ring[0]));
            size_t at = 0;
            for (const Vec2& p : merged) {
                while (at < c.ring.size() && !sameBits(c.ring[at], p))
                    ++at;
                EXPECT_LT(at, c.ring.size()) << "a point not of the ring, or out of order";
            }
            EXPECT_TRUE(merged.size() < 2 || leastNeighbourGap(merged) >= 0.999e-3);
            for (const Vec2& p : c.keeps)
                EXPECT_TRUE(std::any_of(merged.begin(), merged.end(), [&](const Vec2& q) { return sameBits(p, q); }))
                    << "lost " << p.x << " " << p.y;
            if (merged.size() >= 3) {
                // The merged ring follows the drawing within a micrometre, both ways.
                for (const Vec2& p : c.ring)
                    EXPECT_LE(distanceToRing(p, merged), 1e-3);
                for (size_t i = 0; i < merged.size(); ++i)
                    EXPECT_LE(distanceToRing((merged[i] + merged[(i + 1) % merged.size()]) * 0.5, c.ring), 1e-3);
                EXPECT_TRUE(sameBits(rings, offsetContour(merged, 0.75))) << "the offset is the one of the merged ring";
            }
        }
        for (const auto& r : rings)
            expectAtDistance(r, c.ring, 0.75);
    }
}

// Every drawing the tests and the shop floor work with is drawn coarser than
// the grid, so merging leaves it (and the program made from it) as it was.
TEST(Offset, FixtureDrawingsAreOffsetAsDrawn)
{
    struct Case {
        std::string name;
        std::vector<Contour> contours;
    };
    std::vector<Case> cases;
    for (const char* file : {"/dxf/r12_parts.dxf", "/dxf/r2000_inch.dxf", "/heal/plate.dxf", "/heal/plate_exploded.dxf"}) {
        std::vector<Contour> read;
        std::string error;
        ASSERT_TRUE(readDxf(std::string(TARNIVOX_TEST_DATA) + file, read, &error)) << file << ": " << error;
        cases.push_back({file, healContours(read, 0.0, nullptr)});
    }
    cases.push_back({"part sheet", bench::makePartSheet(4)});
    std::vector<Contour> nestParts;
    for (int i = 0; i < 16; ++i)
        for (const Contour& c : bench::irregularPart(i).contours)
            nestParts.push_back(c);
    cases.push_back({"nesting parts", nestParts});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t rings = 0;
        for (const Contour& contour : c.contours) {
            if (!contour.closed || contour.points.size() < 3)
                continue;
            ++rings;
            std::vector<Vec2> reversed(contour.points.rbegin(), contour.points.rend());
            ASSERT_GE(leastNeighbourGap(contour.points), 1e-3);
            EXPECT_TRUE(sameBits(mergeCloserThanGrid(contour.points), contour.points));
            EXPECT_TRUE(sameBits(mergeCloserThanGrid(reversed), reversed));
        }
        EXPECT_GT(rings, 0u);
    }
}
