/*
 * Exercises healContours, which joins loose pieces into chains, closes chains whose ends meet and
 * removes duplicates, and checks both the contours it returns and the HealStats it fills. Small
 * drawings with hand-worked results cover counts, join order and direction, and bad input; a star
 * of many lines covers crowded ends. Randomised pools are then compared point by point with
 * referenceChains, a plain version of the same rule. The last test reads one plate from two DXF
 * files, intact and exploded, and expects healing to bring back the same areas.
 */
#include "engine/cut2d/heal.h"

#include "engine/import/dxf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>

using namespace quenmo;

namespace {

Contour line(Vec2 a, Vec2 b)
{
    return Contour{{a, b}, false};
}

Contour polyline(std::vector<Vec2> points, bool closed)
{
    return Contour{std::move(points), closed};
}

// The square (0,0)-(100,100) as four lines; two corners miss by 0.01 mm.
std::vector<Contour> gappedSquare()
{
    return {line({0, 0}, {100, 0}), line({100, 0.01}, {100, 100}), line({100, 100}, {0, 100}),
            line({0, 100}, {0, 0.01})};
}

// Under the rule in referenceChains this needs a second scan: the first passes over the bottom
// line, because neither end of the chain is near it yet, then attaches the left and right sides.
// Only after that do the chain ends lie 0.01 from the bottom line.
std::vector<Contour> reversedShuffledSquare()
{
    return {line({0, 100}, {100, 100}), line({100, 0}, {0, 0}), line({0, 0.01}, {0, 100}),
            line({100, 100}, {100, 0.01})};
}

void expectStats(const HealStats& s, int gaps, int loops, int dups, int open, double maxGap)
{
    EXPECT_EQ(s.gapsBridged, gaps);
    EXPECT_EQ(s.loopsClosed, loops);
    EXPECT_EQ(s.duplicatesRemoved, dups);
    EXPECT_EQ(s.chainsLeftOpen, open);
    // Gaps come from subtracting coordinates, so 10.04 - 10 is not exactly 0.04; the counts above
    // are integers and compared exactly.
    EXPECT_NEAR(s.maxGapBridged, maxGap, 1e-9);
}

}  // namespace

TEST(HealContours, CasesOfLoosePieces)
{
    struct Case {
        std::string name;
        std::vector<Contour> input;
        // With 0.0 healContours picks the tolerance from the drawing's size: the same value
        // bridges 0.01 in the 100 mm square and 0.5 in the 10000 mm one.
        double tolerance;
        size_t closedOut, openOut;
        // A join counts as a gap even when the ends touch exactly, and closing a chain counts
        // under loops instead. Four lines of a square therefore give 3 gaps and 1 loop.
        int gaps, loops, dups, open;
        // Largest distance bridged by a join. The closing distance is left out: the polyline that
        // misses its start by 0.02 expects 0.0 here.
        double maxGap;
    };
    const Vec2 a{0, 0}, b{10, 0};
    const std::vector<Case> cases = {
        {"square of four lines with two small gaps closes", gappedSquare(), 0.0, 1, 0, 3, 1, 0, 0, 0.01},
        {"square of reversed lines in shuffled order closes", reversedShuffledSquare(), 0.0, 1, 0, 3, 1, 0, 0, 0.01},
        {"gaps beyond the tolerance stay open", gappedSquare(), 0.005, 0, 2, 2, 0, 0, 2, 0.0},
        {"line drawn twice once reversed is kept once", {line(a, b), line(b, a)}, 0.0, 0, 1, 0, 0, 1, 1, 0.0},
        {"closed two-point contour joins as a piece",
         {polyline({{0, 0}, {10, 0}}, true), line({10, 0}, {5, 8}), line({5, 8}, {0, 0})}, 0.0, 1, 0, 2, 1, 0, 0,
         0.0},
        {"open polyline missing its start by 0.02 closes",
         {polyline({{0, 0}, {10, 0}, {10, 10}, {0.02, 0}}, false)}, 0.05, 1, 0, 0, 1, 0, 0, 0.0},
        {"closed contour is never a duplicate of an open one",
         {polyline({{0, 0}, {10, 0}, {10, 10}}, true), polyline({{0, 0}, {10, 0}, {10, 10}}, false)}, 0.0, 1, 1, 0, 0,
         0, 1, 0.0},
        {"a large drawing takes its tolerance from its diagonal",
         {line({0, 0}, {10000, 0}), line({10000, 0.5}, {10000, 10000}), line({10000, 10000}, {0, 10000}),
          line({0, 10000}, {0, 0.5})},
         0.0, 1, 0, 3, 1, 0, 0, 0.5},
        {"a closed copy within the key quantum is a duplicate",
         {polyline({{0, 0}, {10, 0}, {10, 10}}, true), polyline({{0.01, 0}, {10.01, 0.01}, {10, 9.99}}, true)}, 0.0,
         1, 0, 0, 0, 1, 0, 0.0},
        {"a closed copy with its vertices in another order is a duplicate",
         {polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true), polyline({{0, 0}, {10, 10}, {10, 0}, {0, 10}}, true)},
         0.0, 1, 0, 0, 0, 1, 0, 0.0},
        {"an open copy within the key quantum is a duplicate", {line(a, b), line({10.01, 0.01}, {0, -0.01})}, 0.0, 0,
         1, 0, 0, 1, 1, 0.0},
        {"two-point chain stays open even when its ends meet", {line({0, 0}, {0.01, 0})}, 0.05, 0, 1, 0, 0, 0, 1, 0.0},
        {"single point contour is dropped without counts", {polyline({{1, 1}}, false)}, 0.0, 0, 0, 0, 0, 0, 0, 0.0},
        {"empty input", {}, 0.0, 0, 0, 0, 0, 0, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HealStats stats;
        stats.gapsBridged = 99;  // every field is overwritten
        stats.maxGapBridged = 99;
        const std::vector<Contour> out = healContours(c.input, c.tolerance, &stats);
        const size_t closed = std::count_if(out.begin(), out.end(), [](const Contour& k) { return k.closed; });
        EXPECT_EQ(closed, c.closedOut);
        // Cannot wrap below zero although both are unsigned, since closed counts a subset of out.
        EXPECT_EQ(out.size() - closed, c.openOut);
        expectStats(stats, c.gaps, c.loops, c.dups, c.open, c.maxGap);
    }
}

TEST(HealContours, ClosedSquareHasFourCornersOnce)
{
    for (const auto& input : {gappedSquare(), reversedShuffledSquare()}) {
        // The statistics are optional; a null pointer is accepted.
        const std::vector<Contour> out = healContours(input, 0.0, nullptr);
        ASSERT_EQ(out.size(), 1u);
        ASSERT_EQ(out[0].points.size(), 4u);
        // The absolute value is taken because the second input comes out clockwise. A corner that
        // is off by 0.01 along a 100 mm side changes the area by about 100 x 0.01 = 1, hence the
        // bound.
        EXPECT_NEAR(std::fabs(signedArea(out[0].points)), 10000.0, 1.0);
        const Vec2 first = out[0].points.front(), last = out[0].points.back();
        // Neighbouring corners are about 100 apart, whereas a repeated closing point would lie
        // within the tolerance of the first.
        EXPECT_GT(length(first - last), 50.0);  // the closing point is not repeated
    }
}

TEST(HealContours, SameSquareTwiceFromAnotherCornerBackwardsIsADuplicate)
{
    const Contour ccw = polyline({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, true);
    // Starts at the opposite corner and runs the other way round, so neither the start vertex nor
    // the direction may decide whether two rings match. Its first x is 100, which tells it apart
    // from the copy that is kept.
    const Contour cw = polyline({{100, 100}, {100, 0}, {0, 0}, {0, 100}}, true);
    HealStats stats;
    const std::vector<Contour> out = healContours({ccw, cw}, 0.0, &stats);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].points.front().x, 0.0);  // the first copy is the one kept
    EXPECT_TRUE(out[0].closed);
    // Both rings arrive closed, so neither counts as a loop closed by healing.
    expectStats(stats, 0, 0, 1, 0, 0.0);
}

TEST(HealContours, FirstPieceInPoolOrderJoinsEvenWhenAnotherIsNearer)
{
    // Both pieces start within tolerance of the seed's end (10,0); the first is farther.
    const std::vector<Contour> input = {line({0, 0}, {10, 0}), line({10.04, 0}, {20, 5}), line({10.001, 0}, {20, -5})};
    HealStats stats;
    const std::vector<Contour> out = healContours(input, 0.05, &stats);
    // Once the first candidate is attached the chain ends at (20,5), out of reach of the nearer
    // piece, which is left as a chain of its own. That gives one join and two open chains.
    ASSERT_EQ(out.size(), 2u);
    ASSERT_EQ(out[0].points.size(), 3u);
    EXPECT_DOUBLE_EQ(out[0].points[2].y, 5.0);
    expectStats(stats, 1, 0, 0, 2, 0.04);
}

TEST(HealContours, PieceTouchingTheChainEndWithBothEndsJoinsForwards)
{
    // Chain end to piece start and chain end to piece end tie at 0: the first
    // of the four distances wins, so the piece is appended as drawn.
    const std::vector<Contour> input = {line({0, 0}, {10, 0}), polyline({{10, 0}, {15, 5}, {20, 0}, {10, 0}}, false)};
    const std::vector<Contour> out = healContours(input, 0.05, nullptr);
    ASSERT_EQ(out.size(), 1u);
    // Appended backwards, the piece would put (20,0) before (15,5), so the order of these points
    // shows which end was matched.
    const std::vector<Vec2> expected = {{0, 0}, {10, 0}, {15, 5}, {20, 0}, {10, 0}};
    ASSERT_EQ(out[0].points.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(out[0].points[i].x, expected[i].x);
        EXPECT_EQ(out[0].points[i].y, expected[i].y);
    }
}

TEST(HealContours, PiecesJoinAtEitherEndInEitherDirection)
{
    // Seed in the middle; the others join chain start to their end, chain end
    // to their end, and chain start to their start.
    const std::vector<Contour> input = {line({10, 0}, {20, 0}), line({0, 5}, {10, 0}), line({30, 5}, {20, 0}),
                                        line({0, 5}, {-10, 0})};
    const std::vector<Contour> out = healContours(input, 0.05, nullptr);
    ASSERT_EQ(out.size(), 1u);
    // The second piece is prepended as drawn and makes (0,5) the chain's start; the third is
    // appended reversed. The fourth fits only because of that new start, and is prepended reversed
    // to put (-10,0) in front.
    const std::vector<Vec2> expected = {{-10, 0}, {0, 5}, {10, 0}, {20, 0}, {30, 5}};
    ASSERT_EQ(out[0].points.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_DOUBLE_EQ(out[0].points[i].x, expected[i].x);
        EXPECT_DOUBLE_EQ(out[0].points[i].y, expected[i].y);
    }
}

TEST(HealContours, NonFiniteContoursAreDroppedAndLeaveTheToleranceAlone)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Contour> input = gappedSquare();
    // One bad contour is open and infinite, the other closed and not a number, so both kinds have
    // to be filtered. An infinite point included in the drawing's size would spoil the tolerance
    // derived from it.
    input.push_back(line({0, 0}, {inf, 0}));
    input.push_back(polyline({{nan, 0}, {1, 1}, {2, 0}}, true));
    HealStats stats;
    const std::vector<Contour> out = healContours(input, 0.0, &stats);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].closed);
    // Same figures as for the gapped square alone: dropped contours count neither as duplicates
    // nor as open chains.
    expectStats(stats, 3, 1, 0, 0, 0.01);
}

TEST(HealContours, StarOfManyLinesFromOnePointPairsThemUp)
{
    // Every end at the hub is a candidate for every chain: a crowded cell must
    // not make each join walk all of them.
    const int spokes = 100000;
    std::vector<Contour> input;
    for (int i = 0; i < spokes; ++i) {
        const double a = 6.283185307179586 * i / spokes;
        // Neighbouring outer ends lie about 2 x pi x 2000 / 100000 = 0.126 apart, beyond the 0.05
        // tolerance, so lines can join only at the hub.
        input.push_back(line({0, 0}, {2000 * std::cos(a), 2000 * std::sin(a)}));
    }
    HealStats stats;
    const std::vector<Contour> out = healContours(input, 0.05, &stats);
    // A joined pair has both its ends on the rim and can take no further piece, so 100000 lines
    // leave 50000 open chains of three points, each made by one join of length 0.
    ASSERT_EQ(out.size(), static_cast<size_t>(spokes / 2));
    EXPECT_EQ(out[0].points.size(), 3u);
    expectStats(stats, spokes / 2, 0, 0, spokes / 2, 0.0);
}

namespace {

// The plain order of the chaining rule: rescan the pool from its start after
// every scan that joined something, joining each piece met within tolerance.
std::vector<Contour> referenceChains(const std::vector<std::vector<Vec2>>& pool, double t, HealStats& s)
{
    std::vector<Contour> out;
    std::vector<char> used(pool.size(), 0);
    // Seeds are taken in pool order, so each output chain stands at the position of its earliest
    // unused piece. The comparison by index further down relies on this.
    for (size_t seed = 0; seed < pool.size(); ++seed) {
        if (used[seed])
            continue;
        used[seed] = 1;
        std::vector<Vec2> chain = pool[seed];
        // A join moves one end of the chain, which may bring pieces already passed over within
        // reach; scanning stops only after a full pass that joins nothing.
        for (bool joined = true; joined;) {
            joined = false;
            for (size_t j = 0; j < pool.size(); ++j) {
                if (used[j])
                    continue;
                const std::vector<Vec2>& p = pool[j];
                // The order of these four distances is the tie rule: min_element returns the first
                // smallest, so appending as drawn beats appending reversed, then prepending as
                // drawn, then prepending reversed.
                const double d[4] = {length(chain.back() - p.front()), length(chain.back() - p.back()),
                                     length(chain.front() - p.back()), length(chain.front() - p.front())};
                const int k = static_cast<int>(std::min_element(d, d + 4) - d);
                if (!(d[k] <= t))
                    continue;
                // Each branch below leaves out the piece's own touching point, so the seam keeps
                // the coordinate already in the chain and no vertex is doubled.
                std::vector<Vec2> r(p.rbegin(), p.rend());
                if (k == 0)
                    chain.insert(chain.end(), p.begin() + 1, p.end());
                else if (k == 1)
                    chain.insert(chain.end(), r.begin() + 1, r.end());
                else if (k == 2)
                    chain.insert(chain.begin(), p.begin(), p.end() - 1);
                else
                    chain.insert(chain.begin(), r.begin(), r.end() - 1);
                used[j] = 1;
                ++s.gapsBridged;
                s.maxGapBridged = std::max(s.maxGapBridged, d[k]);
                // The scan goes on with the next piece against the moved ends rather than
                // restarting at once; restarting here would change the join order.
                joined = true;
            }
        }
        Contour c{chain, false};
        // At least three points are needed because the last is removed on closing; a two-point
        // chain would shrink to a single point.
        if (chain.size() >= 3 && length(chain.front() - chain.back()) <= t) {
            c.points.pop_back();
            c.closed = true;
            ++s.loopsClosed;
        } else {
            ++s.chainsLeftOpen;
        }
        out.push_back(c);
    }
    return out;
}

}  // namespace

TEST(HealContours, IndexedChainingMatchesThePlainPoolScan)
{
    // Ends snapped to a coarse lattice with jitter, so most ends have several
    // candidates within tolerance and the join order decides the result.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> lattice(0, 12);
    // Two ends on the same lattice node can differ by up to 0.06 on each axis, so some pairs fall
    // within the 0.05 tolerance and others just outside. With 600 ends on 13 x 13 = 169 nodes,
    // about 3.5 share a node.
    std::uniform_real_distribution<double> jitter(-0.03, 0.03);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::vector<Vec2>> pool;
        std::vector<Contour> input;
        for (int i = 0; i < 300; ++i) {
            // The middle point keeps every piece distinct from the others.
            std::vector<Vec2> pts;
            // C++ leaves open which operand of + draws from the generator first, so the points may
            // differ between compilers. Both implementations get the same points and no
            // coordinates are stored, so the comparison still holds.
            pts.push_back({lattice(rng) + jitter(rng), lattice(rng) + jitter(rng)});
            pts.push_back({100.0 + i, 100.0 + (i % 3)});
            pts.push_back({lattice(rng) + jitter(rng), lattice(rng) + jitter(rng)});
            pool.push_back(pts);
            input.push_back({pts, false});
        }
        // referenceChains only adds to these figures, so every round needs a fresh object.
        HealStats expectedStats;
        const std::vector<Contour> expected = referenceChains(pool, 0.05, expectedStats);
        HealStats stats;
        const std::vector<Contour> out = healContours(input, 0.05, &stats);
        // The reference does not remove duplicates; if healContours dropped a piece, the two would
        // be chaining different pools.
        ASSERT_EQ(stats.duplicatesRemoved, 0);
        expectStats(stats, expectedStats.gapsBridged, expectedStats.loopsClosed, 0, expectedStats.chainsLeftOpen,
                    expectedStats.maxGapBridged);
        ASSERT_EQ(out.size(), expected.size());
        for (size_t i = 0; i < out.size(); ++i) {
            ASSERT_EQ(out[i].closed, expected[i].closed);
            ASSERT_EQ(out[i].points.size(), expected[i].points.size());
            for (size_t k = 0; k < out[i].points.size(); ++k) {
                // Exact equality is intended: joining copies coordinates and never computes new
                // ones.
                ASSERT_EQ(out[i].points[k].x, expected[i].points[k].x);
                ASSERT_EQ(out[i].points[k].y, expected[i].points[k].y);
            }
        }
    }
}

TEST(HealContours, ExplodedPlateFromAnotherWriterHealsBackToItsContours)
{
    // Written by make_plate.py beside the files: the same plate once as closed
    // polylines and circles, once as 26 loose lines and arcs in shuffled order.
    const std::string dir = std::string(TARNIVOX_TEST_DATA) + "/heal/";
    std::vector<Contour> intact, exploded;
    std::string error;
    ASSERT_TRUE(readDxf(dir + "plate.dxf", intact, &error)) << error;
    ASSERT_TRUE(readDxf(dir + "plate_exploded.dxf", exploded, &error)) << error;
    ASSERT_EQ(intact.size(), 8u);
    ASSERT_EQ(exploded.size(), 26u);

    HealStats stats;
    const std::vector<Contour> healed = healContours(exploded, 0.0, &stats);
    EXPECT_EQ(stats.loopsClosed, 8);
    // A contour split into n pieces takes n - 1 joins plus one closing, so 26 pieces in 8 contours
    // need 18 joins.
    EXPECT_EQ(stats.gapsBridged, 26 - 8);
    EXPECT_EQ(stats.chainsLeftOpen, 0);
    EXPECT_EQ(stats.duplicatesRemoved, 0);
    // Must stop the test on a mismatch, because the last loop indexes both area lists with the
    // same i.
    ASSERT_EQ(healed.size(), intact.size());

    std::vector<double> want, got;
    for (const Contour& c : intact)
        want.push_back(std::fabs(signedArea(c.points)));
    for (const Contour& c : healed) {
        EXPECT_TRUE(c.closed);
        got.push_back(std::fabs(signedArea(c.points)));
    }
    // Healed contours come out in an order set by the shuffled pieces, so the areas are sorted to
    // pair them up; their absolute values also ignore the direction of each ring.
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 0.01) << "contour " << i;
}
