/*
 * Checks the nester's geometry and collision code against hand-worked values and slow plain scans.
 * The helpers at the top repeat the collision rule edge by edge with no grid, so that
 * shapesCollide, queryContourGrid and insideShape have something independent to agree with. A
 * drawing goes through collisionContours, is turned, and becomes a NestShape whose points count
 * from its own lower left corner; the plain contours must be shifted by the same origin before the
 * two can be compared. The random tests pass one NestScratch from call to call, so an answer must
 * not depend on what an earlier query left in it.
 */
#include "engine/nest/nest.h"
#include "engine/nest/nest_shape.h"

#include "bench/nest_parts.h"
#include "tests/nest_layout_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace quenmo;

namespace {


using bench::rectangle;

// The collision rule with no index at all: every edge against every edge,
// and any vertex of one inside the other.
bool bruteForceCollide(const std::vector<Vec2>& a, const std::vector<Vec2>& b, double gap)
{
    // The index wraps with the modulo, so the last point joins back to the first. Both outlines
    // are therefore taken as closed, and must be passed without a repeated first point.
    for (std::size_t i = 0; i < a.size(); ++i) {
        const Vec2 p = a[i], q = a[(i + 1) % a.size()];
        for (std::size_t j = 0; j < b.size(); ++j) {
            const Vec2 r = b[j], s = b[(j + 1) % b.size()];
            // Crossing has to be asked separately from distance: two long edges can cross in the
            // middle while all four of their ends lie far from the other edge.
            if (segmentsIntersect(p, q, r, s))
                return true;
            // Where two segments do not cross, their shortest distance is reached at an end of one
            // of them, so these four distances are enough.
            const double d = std::min({distanceToSegment(p, r, s), distanceToSegment(q, r, s),
                                       distanceToSegment(r, p, q), distanceToSegment(s, p, q)});
            // Strictly less, so outlines exactly at the gap are clear. With gap 0 this is never
            // true, and touching edges count only through segmentsIntersect.
            if (d < gap)
                return true;
        }
    }
    // Reached only when no edges meet. One outline is then wholly inside the other or wholly
    // outside it, and the vertices settle which, asked both ways round.
    const Contour ca{a, true}, cb{b, true};
    return std::any_of(a.begin(), a.end(), [&](const Vec2& p) { return pointInContour(p, cb); }) ||
           std::any_of(b.begin(), b.end(), [&](const Vec2& p) { return pointInContour(p, ca); });
}

// Contours' boxes worked out here rather than taken from the shape.
using nest_check::Box;
using nest_check::boxesWithin;
using nest_check::boxOf;

// How two drawings meet under the same rule, over every contour: Edges when a
// drawn edge crosses or comes closer than gap to one of the other (an open
// contour has no closing edge), else Held when a vertex of a contour of one
// lies inside a closed contour of the other. Contours whose boxes lie well
// apart are passed over, so drawings of many outlines stay quick.
enum class Meeting { None, Edges, Held };

// Looks at the edges of all contour pairs before any containment, so Held means that nothing
// crosses or comes within the gap anywhere in the two drawings.
Meeting plainMeeting(const std::vector<Contour>& a, const std::vector<Contour>& b, double gap)
{
    std::vector<Box> boxesA, boxesB;
    for (const Contour& c : a)
        boxesA.push_back(boxOf(c));
    for (const Contour& c : b)
        boxesB.push_back(boxOf(c));
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j) {
            // The extra 0.01 keeps this filter looser than the rule itself: a pair sitting right
            // at the gap is still measured edge by edge and not decided by rounding in its boxes.
            if (!boxesWithin(boxesA[i], boxesB[j], gap + 0.01))
                continue;
            // The result of the inner walk is the answer of the outer callback, so a single
            // meeting pair of edges makes hit true.
            const bool hit = forEachEdge(a[i], [&](size_t, const Vec2& p, const Vec2& q) {
                return forEachEdge(b[j], [&](size_t, const Vec2& r, const Vec2& s) {
                    return segmentsIntersect(p, q, r, s) ||
                           std::min({distanceToSegment(p, r, s), distanceToSegment(q, r, s),
                                     distanceToSegment(r, p, q), distanceToSegment(s, p, q)}) < gap;
                });
            });
            if (hit)
                return Meeting::Edges;
        }
    // Works in one direction, outer around inner, which is why it is called twice with the
    // drawings swapped. An open contour can be held but never holds. The gap plays no part here,
    // as a held vertex lies within the outer box.
    auto holds = [](const std::vector<Contour>& outer, const std::vector<Box>& outerBoxes,
                    const std::vector<Contour>& inner, const std::vector<Box>& innerBoxes) {
        for (std::size_t o = 0; o < outer.size(); ++o)
            for (std::size_t i = 0; i < inner.size(); ++i)
                if (outer[o].closed && boxesWithin(outerBoxes[o], innerBoxes[i], 0.01) &&
                    std::any_of(inner[i].points.begin(), inner[i].points.end(),
                                [&](const Vec2& p) { return pointInContour(p, outer[o]); }))
                    return true;
        return false;
    };
    return holds(a, boxesA, b, boxesB) || holds(b, boxesB, a, boxesA) ? Meeting::Held : Meeting::None;
}

// Overload for whole drawings: edges meeting and one part held inside another both count as a
// collision.
bool bruteForceCollide(const std::vector<Contour>& a, const std::vector<Contour>& b, double gap)
{
    return plainMeeting(a, b, gap) != Meeting::None;
}

// A drawing as the nester makes a shape of it, with its collision contours in
// the shape's coordinates for the plain scans.
struct Turned {
    // Contour k here and contour k in the plain list below are the same outline; the query tests
    // compare indices and rely on that.
    NestShape shape;
    std::vector<Contour> contours;
};

// Keeps just the contours that matter for collision, turns them about the drawing's origin, and
// then shifts the plain copies by the origin the shape found for itself. Without that shift the
// two would differ by a constant offset and every comparison would be off.
Turned turnedShape(const Profile& drawing, double angle)
{
    std::vector<Contour> turned;
    for (int c : collisionContours(drawing))
        turned.push_back(transformContour(drawing.contours[c], {0, 0}, angle, {1, 1}));
    // The contours go in already turned. The angle is passed along for the shape to record, not to
    // turn them again.
    Turned t{makeNestShape(turned, angle), {}};
    for (const Contour& c : turned)
        t.contours.push_back(transformContour(c, {-t.shape.originX, -t.shape.originY}, 0, {1, 1}));
    return t;
}

std::vector<Contour> placedContours(const std::vector<Contour>& contours, Vec2 pos)
{
    std::vector<Contour> out;
    for (const Contour& c : contours)
        out.push_back(transformContour(c, pos, 0, {1, 1}));
    return out;
}

// Takes the first contour alone, so it suits shapes made from a single outline. The result goes to
// the bruteForceCollide overload that closes the outline itself.
std::vector<Vec2> placedPoints(const NestShape& s, Vec2 pos)
{
    std::vector<Vec2> out;
    for (int i = s.contours[0].begin; i + 1 < s.contours[0].end; ++i)  // the repeated first point left out
        out.push_back(s.points[i] + pos);
    return out;
}

}  // namespace

TEST(NestGeometry, RotationAngles)
{
    struct Case {
        const char* name;
        int count;
        std::vector<double> angles;
    };
    const Case cases[] = {
        {"no rotations means the part as drawn", 0, {0}},
        {"one rotation", 1, {0}},
        {"a half turn", 2, {0, kPi}},
        {"thirds", 3, {0, 2 * kPi / 3, 4 * kPi / 3}},
        {"exact quarter turns", 4, {0, kPi / 2, kPi, 3 * kPi / 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares the doubles exactly, so the angles must come out bit for bit as these
        // expressions do, with no tolerance for accumulated steps.
        EXPECT_EQ(rotationAngles(c.count), c.angles);
    }
}

TEST(NestGeometry, NetAreaAndOutlineFirst)
{
    struct Case {
        const char* name;
        Profile part;
        double area;
    };
    // Worked areas: the oversized hole would give 100 - 900 = -800 and is held at 0; the three
    // outlines give 100 + 100 + 25 = 225; the hole in the second outline gives 200 - 4 = 196.
    const Case cases[] = {
        {"a rectangle less its hole", {{rectangle(0, 0, 100, 50), rectangle(10, 10, 20, 20)}}, 5000 - 400},
        {"a hole larger than the outline gives 0", {{rectangle(0, 0, 10, 10), rectangle(-5, -5, 30, 30)}}, 0},
        {"no contours", {}, 0},
        {"outlines drawn apart add up", {{rectangle(0, 0, 10, 10), rectangle(20, 0, 10, 10), rectangle(40, 0, 5, 5)}}, 225},
        {"a hole in the second outline comes off it", {{rectangle(0, 0, 10, 10), rectangle(20, 0, 10, 10), rectangle(22, 2, 2, 2)}},
         196},
        {"an open line encloses nothing", {{rectangle(0, 0, 10, 10), bench::openLine({{0, -5}, {10, -5}, {10, -9}})}}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(netPartArea(c.part), c.area);
    }

    // The outline is second in the list on purpose. The call must exchange it with the circle and
    // leave the third contour where it was; the point counts, 4 and 24, tell the two apart.
    Profile part{{bench::circle({50, 50}, 5, 24), rectangle(0, 0, 100, 100), rectangle(20, 20, 5, 5)}};
    largestOutlineFirst(part);
    EXPECT_EQ(part.contours[0].points.size(), 4u);
    EXPECT_EQ(part.contours[1].points.size(), 24u);  // the circle took the outline's place
    EXPECT_EQ(part.contours[2].points[0].x, 20);

    // The open contour is far larger, 100 against 1, so choosing by size alone would move it to
    // the front. Corner 2 of a rectangle is the one opposite its start, hence x = 1 for the small
    // one.
    Profile open{{rectangle(0, 0, 1, 1), rectangle(0, 0, 100, 100)}};
    open.contours[1].closed = false;
    largestOutlineFirst(open);
    EXPECT_EQ(open.contours[0].points[2].x, 1) << "an open contour is never the outline";
}

TEST(NestGeometry, TransformMirrorsRotatesAndKeepsClosed)
{
    Contour c{{{1, 2}, {3, 4}}, false};
    const Contour mirrored = transformContour(c, {0, 0}, 0, {1, -1});
    EXPECT_FALSE(mirrored.closed);
    EXPECT_DOUBLE_EQ(mirrored.points[1].y, -4);
    // The expected point pins the order scale, turn, move. Turning (1, 2) before scaling would
    // give (-2, 1), then (-4, 1), and end at (6, 1).
    const Contour turned = transformContour(c, {10, 0}, kPi / 2, {2, 1});
    // Scaled to (2, 2), turned to (-2, 2), moved to (8, 2).
    EXPECT_NEAR(turned.points[0].x, 8, 1e-12);
    EXPECT_NEAR(turned.points[0].y, 2, 1e-12);
    // The unit square's far corner (1, 1) moves by (1, 1) to x = 2, and each contour keeps its own
    // closed flag.
    const std::vector<Contour> all = transformContours({{c, rectangle(0, 0, 1, 1)}}, {1, 1}, 0, {1, 1});
    ASSERT_EQ(all.size(), 2u);
    EXPECT_TRUE(all[1].closed);
    EXPECT_DOUBLE_EQ(all[1].points[2].x, 2);
}

TEST(NestGeometry, HullAndSilhouette)
{
    // The points are compared by index below, so this also fixes where the hull starts and which
    // way it runs: from (0, 0) counterclockwise. (1, 0) and (0, 1) lie on its sides and (1, 1)
    // inside.
    const std::vector<Vec2> hull = convexHull({{2, 0}, {0, 0}, {1, 0}, {2, 2}, {0, 2}, {1, 1}, {0, 1}});
    const std::vector<Vec2> expected = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    ASSERT_EQ(hull.size(), expected.size()) << "collinear and inner points dropped";
    for (std::size_t i = 0; i < hull.size(); ++i) {
        EXPECT_EQ(hull[i].x, expected[i].x);
        EXPECT_EQ(hull[i].y, expected[i].y);
    }
    // Two points cannot enclose anything, yet both come back. A caller that needs an area has to
    // check the count itself.
    EXPECT_EQ(convexHull({{1, 1}, {0, 0}}).size(), 2u);

    // An L-shaped block: its six plan corners become a five-corner hull.
    auto quad = [](Mesh& m, Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
        // Two triangles sharing the diagonal a-c, so the corners must be given in order around the
        // quad.
        m.triangles.push_back({a, b, c, faceNormal(a, b, c)});
        m.triangles.push_back({a, c, d, faceNormal(a, c, d)});
    };
    Mesh block;
    const Vec2 plan[6] = {{0, 0}, {30, 0}, {30, 10}, {10, 10}, {10, 20}, {0, 20}};
    // Builds the six side walls and no top or bottom, so the silhouette has to come from the
    // points seen from above and not from faces that look up.
    for (int i = 0; i < 6; ++i) {
        const Vec2 p = plan[i], q = plan[(i + 1) % 6];
        quad(block, {p.x, p.y, 0}, {q.x, q.y, 0}, {q.x, q.y, 5}, {p.x, p.y, 5});
    }
    block.updateBounds();
    const Profile silhouette = meshSilhouette(block);
    ASSERT_EQ(silhouette.contours.size(), 1u);
    EXPECT_EQ(silhouette.contours[0].points.size(), 5u);
    EXPECT_TRUE(silhouette.contours[0].closed);
    // The hull runs straight from (30, 10) to (10, 20), which leaves (10, 10) inside. It cuts off
    // half of the 20 by 10 notch: 600 - 100 = 500, against 400 for the L itself.
    EXPECT_DOUBLE_EQ(netPartArea(silhouette), 30 * 20 - 20 * 10 / 2.0);

    Mesh wall;
    quad(wall, {0, 0, 0}, {10, 10, 0}, {10, 10, 5}, {0, 0, 5});
    EXPECT_TRUE(meshSilhouette(wall).contours.empty()) << "a wall seen from above is a line";
    EXPECT_TRUE(meshSilhouette(Mesh{}).contours.empty());
}

TEST(NestShape, GridQueryReportsEachEdgeOnce)
{
    // The circle spans 30 to 70 in x, so the origin lands at 30 and the width is 40. Had the angle
    // turned the points, the centre would have moved and the origin with it.
    NestShape s = makeNestShape({bench::circle({50, 60}, 20, 64)}, 0.3);
    EXPECT_DOUBLE_EQ(s.angle, 0.3);
    EXPECT_NEAR(s.originX, 30, 1e-9);
    EXPECT_NEAR(s.width, 40, 1e-9);
    EXPECT_EQ(s.cols, 9);  // 8 divisions of 5 mm, plus one
    NestScratch scratch;
    std::vector<int> edges;
    queryEdgeGrid(s, {-1, -1}, {100, 100}, edges, scratch);
    std::vector<int> sorted = edges;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << "no edge twice";
    EXPECT_EQ(edges.size(), 64u);
    // The list is not cleared first: the query appends to it. That is why the size stays at 64
    // here and why the other windows below clear the list themselves.
    queryEdgeGrid(s, {41, 0}, {50, 40}, edges, scratch);
    EXPECT_EQ(edges.size(), 64u) << "a window right of the shape adds nothing";
    edges.clear();
    // A small window over the circle's leftmost point, (0, 20) in the shape's coordinates. The
    // grid answers by cell, so edges a little outside the window may come back, but none starting
    // a full cell or more past its right side.
    queryEdgeGrid(s, {-5, 18}, {1, 22}, edges, scratch);
    EXPECT_FALSE(edges.empty());
    for (int e : edges)
        EXPECT_LT(std::min(s.points[e].x, s.points[e + 1].x), 1 + s.cell);
    // The scratch still holds what the three earlier queries left behind. All 64 edges must be
    // reported after the wrap, so none of those leftovers may pass for an edge already seen.
    scratch.mark = 0xffffffffu;  // the next query wraps the mark
    edges.clear();
    queryEdgeGrid(s, {-1, -1}, {100, 100}, edges, scratch);
    EXPECT_EQ(edges.size(), 64u);
}

TEST(NestShape, CollisionCases)
{
    const NestShape square = makeNestShape({rectangle(0, 0, 10, 10)}, 0);
    const NestShape big = makeNestShape({rectangle(0, 0, 100, 100)}, 0);
    const NestShape small = makeNestShape({rectangle(0, 0, 5, 5)}, 0);
    // Two small squares with 46 mm of nothing between them: the shape's box is mostly empty, and a
    // test that looked at the first outline alone would miss the second.
    const NestShape twoSquares = makeNestShape({rectangle(0, 0, 4, 4), rectangle(50, 0, 4, 4)}, 0);
    const NestShape big20 = makeNestShape({rectangle(0, 0, 20, 20)}, 0);
    const NestShape twelve = makeNestShape({rectangle(0, 0, 12, 12)}, 0);
    const NestShape ring = makeNestShape(bench::ringOfParts().contours, 0);
    // The ring's centre is (40, 40) in the drawing. Taking off the origin brings it into the
    // shape's coordinates, and taking off 6, half of 12, gives the square's lower left corner.
    const Vec2 ringMiddle{40 - ring.originX - 6, 40 - ring.originY - 6};  // a 12 mm square centred in the ring
    const NestShape lines = makeNestShape(bench::linesBesideAnOutline().contours, 0);
    const Vec2 inTheArc{47 - lines.originX, 10 - lines.originY};
    struct Case {
        const char* name;
        // The cases refer to the shapes above and do not copy them, so those shapes must outlive
        // the table.
        const NestShape& a;
        Vec2 posA;
        const NestShape& b;
        Vec2 posB;
        double gap;
        bool collide;
    };
    // Where the numbers come from: a 10 mm square placed at x = 12 leaves 2 mm. Corners at (10,
    // 10) and (11, 11) are about 1.414 apart, between the gaps 1.4 and 1.5. The 20 mm square at
    // (45, -8) covers 45 to 65 by -8 to 12 and so surrounds the second small square at 50 to 54 by
    // 0 to 4.
    const Case cases[] = {
        {"squares 2 apart collide with gap 2.5", square, {0, 0}, square, {12, 0}, 2.5, true},
        {"squares 2 apart are clear with gap 1.5", square, {0, 0}, square, {12, 0}, 1.5, false},
        {"squares exactly at the gap are clear", square, {0, 0}, square, {12, 0}, 2.0, false},
        {"touching squares collide", square, {0, 0}, square, {10, 3}, 0, true},
        {"a small square inside a large one collides", small, {40, 40}, big, {0, 0}, 0, true},
        {"a large square around a small one collides", big, {0, 0}, small, {40, 40}, 0, true},
        {"diagonal neighbours within the gap", square, {0, 0}, square, {11, 11}, 1.5, true},
        {"diagonal neighbours beyond the gap", square, {0, 0}, square, {11, 11}, 1.4, false},
        {"a second outline inside another part collides", twoSquares, {0, 0}, big20, {45, -8}, 0, true},
        {"another part around a second outline collides", big20, {45, -8}, twoSquares, {0, 0}, 0, true},
        {"a second outline within the gap collides", twoSquares, {0, 0}, square, {56, 0}, 2.5, true},
        {"a part in the empty middle of a ring of parts is clear", ring, {0, 0}, twelve, ringMiddle, 5, false},
        {"a part within the gap of one part of the ring collides", ring, {0, 0}, twelve, {ringMiddle.x - 20, ringMiddle.y}, 5, true},
        {"an open arc encloses nothing: a part in its bend is clear", lines, {0, 0}, small, inTheArc, 2, false},
        {"a part across a dimension line collides", lines, {0, 0}, small, {10 - lines.originX, -10 - lines.originY}, 0, true},
    };
    NestScratch scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shapesCollide(c.a, c.posA, c.b, c.posB, c.gap, scratch), c.collide);
    }
}

TEST(NestShape, CollisionAgreesWithBruteForceOnRealOutlines)
{
    // Twelve parts at four angles give 48 shapes. Only the first contour of a part is used, which
    // matches what placedPoints hands to the plain scan.
    std::vector<NestShape> shapes;
    for (int i = 0; i < 12; ++i) {
        const Profile part = bench::irregularPart(i, 60);
        for (double angle : {0.0, 0.7, kPi / 2, 2.9})
            shapes.push_back(makeNestShape({transformContour(part.contours[0], {0, 0}, angle, {1, 1})}, angle));
    }
    bench::NestRandom rnd(5);
    NestScratch scratch;
    int collisions = 0, misses = 0;
    for (int trial = 0; trial < 600; ++trial) {
        // The cast drops the fraction, so every shape can be drawn, including the same one for
        // both sides.
        const NestShape& a = shapes[int(rnd.uniform(0, double(shapes.size())))];
        const NestShape& b = shapes[int(rnd.uniform(0, double(shapes.size())))];
        const Vec2 posA{rnd.uniform(0, 20), rnd.uniform(0, 20)};
        const Vec2 posB{rnd.uniform(-80, 100), rnd.uniform(-80, 100)};
        // One trial in three has gap 0, where distance never decides and only touching, crossing
        // or containment collides.
        const double gap = trial % 3 == 0 ? 0 : rnd.uniform(0, 8);
        const bool expected = bruteForceCollide(placedPoints(a, posA), placedPoints(b, posB), gap);
        ASSERT_EQ(shapesCollide(a, posA, b, posB, gap, scratch), expected)
            << "trial " << trial << " gap " << gap << " at (" << posB.x << ", " << posB.y << ")";
        (expected ? collisions : misses)++;
    }
    // Agreement says little if nearly all the trials fall on one side, so both outcomes have to
    // turn up often enough.
    EXPECT_GT(collisions, 100);
    EXPECT_GT(misses, 100);
}

TEST(NestShape, SheetFitForSlides)
{
    const NestShape square = makeNestShape({rectangle(0, 0, 10, 10)}, 0);
    std::vector<NestShape> shapes{square};
    // The entry names its shape by index into shapes and carries its box as well. The box is
    // written by hand here and must fit the position: 10 by 10 from (50, 10).
    std::vector<NestPlaced> placed{{0, {50, 10}, {{50, 10}, {60, 20}, true}}};
    NestSheet sheet;
    sheet.width = 100;
    sheet.height = 50;
    sheet.margin = 5;
    NestSheet disc;
    // A round sheet is centred on the origin, and its usable radius is 100 / 2 - 10 = 40. At (25,
    // 25) the square's far corner is (35, 35), about 49.5 out; at (-5, -5) its corners are about
    // 7.1 out.
    disc.round = 1;
    disc.diameter = 100;
    disc.margin = 10;
    struct Case {
        const char* name;
        const NestSheet& sheet;
        Vec2 pos;
        bool fits;
    };
    // With gap 2, the square at 38.5 ends at 48.5, which is 1.5 from the placed one and too near.
    // At 38 it ends at 48, exactly 2 away, and that counts as clear. At 95 it reaches x = 105,
    // over the right edge, and still passes, so this check alone does not prove that a part is on
    // the sheet.
    const Case cases[] = {
        {"inside the margins and clear", sheet, {20, 20}, true},
        {"over the left margin", sheet, {4, 20}, false},
        {"over the lower margin", sheet, {20, 4.9}, false},
        {"over the right edge still fits (slides go left and down)", sheet, {95, 20}, true},
        {"within the gap of the placed square", sheet, {38.5, 10}, false},
        {"just beyond the gap", sheet, {38, 10}, true},
        {"inside the disc's usable radius", disc, {-5, -5}, true},
        {"a corner past radius 40", disc, {25, 25}, false},
    };
    NestScratch scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fitsSheet(square, c.pos, c.sheet, placed, shapes, 2.0, scratch), c.fits);
    }
}

TEST(NestShape, CollisionContours)
{
    // Spans x from 13 to 23 while the outline ends at 20. Starting the points at (13, 10), inside
    // the outline, means that looking at the first point alone would take the circle for a hole
    // and drop it.
    Contour pokingOut = bench::circle({18, 10}, 5, 24);
    std::rotate(pokingOut.points.begin(), pokingOut.points.begin() + 12, pokingOut.points.end());  // starts at (13, 10)
    Contour notANumber = rectangle(2, 2, 3, 3);
    // One coordinate that is not a number is enough to leave the whole contour out of the result.
    notANumber.points[2].y = std::nan("");
    struct Case {
        const char* name;
        Profile part;
        std::vector<int> contours;
    };
    // The answers are indices into the drawing's own list, so a hole listed first leaves {1}. A
    // closed contour inside another is dropped, while an open line stays even when it lies inside
    // the outline.
    const Case cases[] = {
        {"one outline with holes: only the outline", {{rectangle(0, 0, 100, 50), bench::circle({20, 20}, 5, 24), rectangle(60, 10, 20, 20)}}, {0}},
        {"an island in a hole goes with its outline", {{rectangle(0, 0, 100, 100), rectangle(10, 10, 80, 80), rectangle(40, 40, 20, 20)}}, {0}},
        {"outlines drawn apart each keep clear", {{rectangle(0, 0, 10, 10), rectangle(20, 0, 10, 10), rectangle(22, 2, 5, 5)}}, {0, 1}},
        {"open lines inside and outside are cut", {{rectangle(0, 0, 10, 10), bench::openLine({{2, 2}, {8, 8}}), bench::openLine({{0, -5}, {10, -5}})}}, {0, 1, 2}},
        {"a circle poking out of the outline, its first point inside", {{rectangle(0, 0, 20, 20), pokingOut}}, {0, 1}},
        {"a hole listed before its outline", {{rectangle(4, 4, 2, 2), rectangle(0, 0, 10, 10)}}, {1}},
        {"a single point and a point not a number are not cut", {{rectangle(0, 0, 10, 10), {{{20, 20}}, true}, notANumber}}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(collisionContours(c.part), c.contours);
    }
}

TEST(NestShape, SeveralContoursAgreeWithBruteForce)
{
    // The plain 12 mm square is there to land in the spaces of the others, such as the middle of
    // the ring, where boxes overlap and nothing collides.
    const std::vector<Profile> drawings{bench::separateSquares(), bench::ringOfParts(), bench::linesBesideAnOutline(),
                                        bench::irregularPart(3, 40), {{rectangle(0, 0, 12, 12)}}};
    std::vector<Turned> shapes;
    for (const Profile& drawing : drawings)
        for (double angle : {0.0, 0.5, kPi / 2})
            shapes.push_back(turnedShape(drawing, angle));
    bench::NestRandom rnd(11);
    NestScratch scratch;
    int collisions = 0, misses = 0;
    for (int trial = 0; trial < 1500; ++trial) {
        const Turned& a = shapes[int(rnd.uniform(0, double(shapes.size())))];
        const Turned& b = shapes[int(rnd.uniform(0, double(shapes.size())))];
        const Vec2 posA{rnd.uniform(0, 20), rnd.uniform(0, 20)};
        const Vec2 posB{rnd.uniform(-70, 90), rnd.uniform(-70, 90)};
        const double gap = trial % 3 == 0 ? 0 : rnd.uniform(0, 6);
        const bool expected =
            bruteForceCollide(placedContours(a.contours, posA), placedContours(b.contours, posB), gap);
        // Stops at the first disagreement; the trial number, gap and position in the message are
        // enough to find the pair again.
        ASSERT_EQ(shapesCollide(a.shape, posA, b.shape, posB, gap, scratch), expected)
            << "trial " << trial << " gap " << gap << " at (" << posB.x << ", " << posB.y << ")";
        (expected ? collisions : misses)++;
    }
    EXPECT_GT(collisions, 300);
    EXPECT_GT(misses, 300);
}

namespace {

// Twenty plates of 70 mm in rows, with small parts drawn all round and
// between them: parts of one drawing can land inside the plates of another.
Profile platesAndWashers()
{
    Profile drawing;
    std::vector<Box> plates;
    for (int i = 0; i < 20; ++i) {
        // Even places get part 1 and odd places part 2. The plates also go into the drawing before
        // the small parts. The test below depends on both when it picks a notched plate by an even
        // index under 20.
        Contour plate = bench::irregularPart(1 + (i % 2), 70).contours[0];  // a notched plate or a star, no holes
        // Five to a row, with whole-number division giving the row: plate 7 moves by (200, 100).
        for (Vec2& p : plate.points)
            p = p + Vec2{(i % 5) * 100.0, (i / 5) * 100.0};
        plates.push_back(boxOf(plate));
        drawing.contours.push_back(plate);
    }
    // A small part is dropped if its box comes within 2 mm of a plate's box. Those that stay are
    // clear of the plates, so none lies inside a plate in its own drawing.
    const Profile small = bench::drawingOfParts(784, 18, 5);
    for (const Contour& c : small.contours)
        if (std::none_of(plates.begin(), plates.end(), [&](const Box& b) { return boxesWithin(b, boxOf(c), 2); }))
            drawing.contours.push_back(c);
    return drawing;
}

// Every contour whose box meets the window, the window widened by the pad the
// queries promise.
std::vector<int> plainNear(const std::vector<Contour>& contours, Vec2 lo, Vec2 hi)
{
    // Indices are added in rising order, so the result can be compared directly with a sorted
    // list.
    const Box window{lo.x, lo.y, hi.x, hi.y};
    std::vector<int> out;
    for (std::size_t k = 0; k < contours.size(); ++k)
        if (boxesWithin(boxOf(contours[k]), window, kQueryPad))
            out.push_back(int(k));
    return out;
}

// Inside any one closed contour is enough; contours do not cancel each other as an outline and its
// hole would. The count is checked first because fewer than three points enclose nothing.
bool plainInside(const std::vector<Contour>& contours, Vec2 p)
{
    return std::any_of(contours.begin(), contours.end(), [&](const Contour& c) {
        return c.closed && c.points.size() >= 3 && boxesWithin(boxOf(c), {p.x, p.y, p.x, p.y}, 0) &&
               pointInContour(p, c);
    });
}

}  // namespace

TEST(NestShape, ContourQueriesEqualAPlainScanOnManyOutlines)
{
    // Filled in the order spread, packed, plates for each angle, which gives six shapes. The
    // overlap trials below take shapes[2] as the unturned plates, so a new shape added before it
    // would change what they test.
    std::vector<Turned> shapes;
    for (double angle : {0.0, 0.4}) {
        shapes.push_back(turnedShape(bench::drawingOfParts(600, 24, 6, true), angle));  // spread, with holes
        shapes.push_back(turnedShape(bench::drawingOfParts(400, 17.5, 11), angle));     // packed
        shapes.push_back(turnedShape(platesAndWashers(), angle));
    }
    const Turned cluster = turnedShape(bench::drawingOfParts(9, 5, 2.5), 0.2);  // fits inside a plate
    bench::NestRandom rnd(23);
    NestScratch scratch;
    std::vector<int> near;
    for (const Turned& t : shapes) {
        const NestShape& s = t.shape;
        // Enough contours that the queries have to go through the grid, and not the shortcut for
        // shapes of few contours.
        ASSERT_GT(t.contours.size(), 300u);
        ASSERT_EQ(s.contours.size(), t.contours.size());
        // Windows of every size, and windows whose edge sits a hair inside or
        // outside the pad from a contour's box.
        std::vector<std::pair<Vec2, Vec2>> windows;
        for (int i = 0; i < 400; ++i) {
            // One window in four is a single point, one can be as wide as the whole shape, and the
            // rest are at most 30 mm.
            const double size = i % 4 == 0 ? 0 : rnd.uniform(0, i % 4 == 3 ? s.width : 30);
            const Vec2 lo{rnd.uniform(-20, s.width + 10), rnd.uniform(-20, s.height + 10)};
            windows.push_back({lo, {lo.x + size, lo.y + size * rnd.uniform(0.2, 2)}});
        }
        for (std::size_t k = 0; k < t.contours.size(); k += 7) {
            const Box b = boxOf(t.contours[k]);
            // At half the pad the neighbouring contour must still be reported, at twice the pad it
            // must not, so a pad even slightly off shows up.
            for (double hair : {0.5 * kQueryPad, 2 * kQueryPad}) {
                windows.push_back({{b.maxX + hair, b.minY}, {b.maxX + hair + 3, b.minY + 1}});
                windows.push_back({{b.minX - 2, b.minY - hair - 1}, {b.minX, b.minY - hair}});
            }
        }
        int hits = 0;
        for (const auto& [lo, hi] : windows) {
            // Unlike queryEdgeGrid, this replaces what near held: the list is never cleared
            // between windows, yet must equal the plain scan in content and order.
            queryContourGrid(s, lo, hi, near, scratch);
            const std::vector<int> expected = plainNear(t.contours, lo, hi);
            ASSERT_EQ(near, expected) << "window (" << lo.x << ", " << lo.y << ") - (" << hi.x << ", " << hi.y << ")";
            hits += !expected.empty();
        }
        EXPECT_GT(hits, 200);
        EXPECT_LT(hits, int(windows.size()) - 100);

        // Points anywhere, on contours' first points and corners, and a hair off them.
        std::vector<Vec2> points;
        for (int i = 0; i < 3000; ++i)
            points.push_back({rnd.uniform(-5, s.width + 5), rnd.uniform(-5, s.height + 5)});
        for (std::size_t k = 0; k < t.contours.size(); k += 3)
            for (std::size_t i = 0; i < t.contours[k].points.size(); i += 5) {
                // A point exactly on a vertex can fall either way by rounding. What counts is that
                // the shape gives the same answer as the plain test, there and a hair to the side.
                const Vec2 p = t.contours[k].points[i];
                points.push_back(p);
                points.push_back({p.x + 1e-7, p.y - 1e-7});
            }
        int inside = 0;
        for (const Vec2& p : points) {
            const bool expected = plainInside(t.contours, p);
            ASSERT_EQ(insideShape(s, p, scratch), expected) << "at (" << p.x << ", " << p.y << ")";
            inside += expected;
        }
        EXPECT_GT(inside, 300);
    }

    // Two drawings side by side, over each other, among each other's parts,
    // and a small cluster of parts over the plates.
    int collisions = 0, misses = 0, heldOnly = 0;
    for (int trial = 0; trial < 400; ++trial) {
        // One trial in five, 80 in all, sets the small cluster over the plates, since random
        // placement would seldom put a part inside another without touching it.
        const bool overPlates = trial % 5 == 4;
        const Turned& a = overPlates ? cluster : shapes[int(rnd.uniform(0, double(shapes.size())))];
        const Turned& b =
            overPlates ? shapes[2] /* the plates as drawn */ : shapes[int(rnd.uniform(0, double(shapes.size())))];
        const Vec2 posA{rnd.uniform(0, 20), rnd.uniform(0, 20)};
        Vec2 posB;
        if (overPlates) {
            const Box plate = boxOf(b.contours[2 * int(rnd.uniform(0, 10))]);  // a notched plate
            // B is moved back by a point drawn in the plate's box, so that this point lands on A's
            // corner: a draw of 20 gives posB.x = posA.x - 20. Stopping 15 short of the far side
            // leaves room for the cluster.
            posB = {posA.x - rnd.uniform(plate.minX - 3, plate.maxX - 15),
                    posA.y - rnd.uniform(plate.minY - 3, plate.maxY - 15)};
        } else
            switch (trial % 4) {
            case 0:  // anywhere over A
                posB = {posA.x + rnd.uniform(-b.shape.width, a.shape.width),
                        posA.y + rnd.uniform(-b.shape.height, a.shape.height)};
                break;
            case 1:  // half a pitch off: the parts of one between those of the other
                // The floor gives whole steps from -3 to 2. A step of 1, for instance, moves B by
                // 12 + 24 = 36 mm, half a pitch off the 24 mm drawing, and the last term shifts
                // that by up to 3 mm either way.
                posB = {posA.x + 12 + 24 * std::floor(rnd.uniform(-3, 3)) + rnd.uniform(-3, 3),
                        posA.y + 12 + 24 * std::floor(rnd.uniform(-3, 3)) + rnd.uniform(-3, 3)};
                break;
            case 2:  // beside A, within a few mm of touching
                posB = {posA.x + a.shape.width + rnd.uniform(-4, 4), posA.y + rnd.uniform(-50, 50)};
                break;
            default:  // B's corner over A's
                posB = {posA.x + a.shape.width - rnd.uniform(0, 60), posA.y + a.shape.height - rnd.uniform(0, 60)};
            }
        // Gap 0 falls on trials that divide by 5, never on those over the plates. As 4 and 5 share
        // no factor, each of the four placements above still gets its share of them.
        const double gap = trial % 5 == 0 ? 0 : rnd.uniform(0, 4);
        // Asks for the kind of meeting and not just yes or no, so that the trials decided by
        // containment alone can be counted.
        const Meeting meeting = plainMeeting(placedContours(a.contours, posA), placedContours(b.contours, posB), gap);
        ASSERT_EQ(shapesCollide(a.shape, posA, b.shape, posB, gap, scratch), meeting != Meeting::None)
            << "trial " << trial << " gap " << gap << " at (" << posB.x << ", " << posB.y << ")";
        (meeting != Meeting::None ? collisions : misses)++;
        heldOnly += meeting == Meeting::Held;  // a part inside a plate of the other, touching nothing
    }
    EXPECT_GT(collisions, 100);
    EXPECT_GT(misses, 100);
    // Without enough of these the edge test could hide a containment test that never answers yes.
    EXPECT_GT(heldOnly, 15);
}

TEST(NestShape, ContourQueriesMissNothingAtEveryCountAroundTheGridsThreshold)
{
    // A shape of few contours hands back all of them, a larger one asks its
    // grid: at each count on either side, no contour the plain scan finds near
    // is missed, and the point test answers as the plain one.
    bench::NestRandom rnd(31);
    NestScratch scratch;
    std::vector<int> near;
    for (int count = 1; count <= 16; ++count) {
        SCOPED_TRACE(count);
        const Turned t = turnedShape(bench::drawingOfParts(count, 17.5, 11), 0.3);
        const NestShape& s = t.shape;
        // Each part must bring exactly one collision contour, or the loop would not step through
        // the counts one at a time.
        ASSERT_EQ(s.contours.size(), std::size_t(count));
        int hits = 0;
        for (int i = 0; i < 300; ++i) {
            const double size = i % 3 == 0 ? 0 : rnd.uniform(0, 12);
            const Vec2 lo{rnd.uniform(-5, s.width + 5), rnd.uniform(-5, s.height + 5)};
            const Vec2 hi{lo.x + size, lo.y + size * rnd.uniform(0.2, 2)};
            queryContourGrid(s, lo, hi, near, scratch);
            const std::vector<int> expected = plainNear(t.contours, lo, hi);
            ASSERT_TRUE(std::is_sorted(near.begin(), near.end()));
            // std::includes needs both lists sorted, hence the check before it. Extra contours in
            // near are allowed here, as a small shape may return all it has, but a missing one is
            // not.
            ASSERT_TRUE(std::includes(near.begin(), near.end(), expected.begin(), expected.end()))
                << "window (" << lo.x << ", " << lo.y << ") - (" << hi.x << ", " << hi.y << ")";
            hits += !expected.empty();
            // The window's lower corner doubles as the point to test, so the same trials cover
            // both queries.
            ASSERT_EQ(insideShape(s, lo, scratch), plainInside(t.contours, lo))
                << "at (" << lo.x << ", " << lo.y << ")";
        }
        EXPECT_GT(hits, 100);
    }
}

TEST(NestGeometry, DrawingOfManyPartsIsItsPartsTogether)
{
    // Parts drawn apart know nothing of each other: the drawing's net area is
    // the sum of theirs, and its collision contours are each part's own.
    struct Case {
        const char* name;
        int count;
        double pitch, size;
    };
    const Case cases[] = {
        {"spread parts with holes", 900, 24, 8},
        {"packed parts with holes", 700, 17.5, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Profile drawing = bench::drawingOfParts(c.count, c.pitch, c.size, true);
        double area = 0;
        std::vector<int> outlines;
        int first = 0;
        // first is the index in the drawing where the contours of part i begin. If part 0 has two
        // contours, outline 0 of part 1 is expected as index 2.
        for (int i = 0; i < c.count; ++i) {
            const Profile part = bench::irregularPart(i, c.size);
            area += netPartArea(part);
            for (int k : collisionContours(part))
                outlines.push_back(first + k);
            first += int(part.contours.size());
        }
        // Confirms that the drawing holds as many contours as the parts built here; without that
        // the shifted indices would mean nothing.
        ASSERT_EQ(first, int(drawing.contours.size()));
        // The tolerance grows with the area because the parts lie at other coordinates in the
        // drawing, and the sums round differently. The outlines below are whole numbers and must
        // match exactly, in order.
        EXPECT_NEAR(netPartArea(drawing), area, area * 1e-12);
        EXPECT_EQ(collisionContours(drawing), outlines);
    }
}
