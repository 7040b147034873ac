/*
 * Plans a tube job face by face and strings the results into one list of machine moves. For each
 * face the features become contours in flat (across, axial) coordinates, the 2D planner turns
 * those into paths, and the end cuts are added behind them. Flat faces are then mapped point by
 * point, with a lift and a turn of the bar between faces, while the round face is wrapped so that
 * distance across becomes rotation. The growing move list is the state carried between faces: its
 * last move decides whether a turn is needed. Overruns are worked out afterwards and change no
 * move.
 */
#include "engine/tube/tube_toolpath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quenmo {

namespace {


const char* sectionKindName(int32_t kind)
{
    switch (kind) {
    case 0: return "round tube";
    case 1: return "rect tube";
    case 2: return "I-beam";
    case 3: return "channel";
    default: return "angle";
    }
}

CutPath openPath(std::vector<Vec2> points)
{
    CutPath p;
    p.points = std::move(points);
    return p;
}

// Takes machine coordinates, with the bar already turned to a. The drawing point is found by
// turning (y, z) back by the same angle, and the returned Vec2 holds section Y in x and section Z
// in y.
TubeMove rapidAt(double x, double y, double z, double a)
{
    TubeMove m;
    m.x = x;
    m.y = y;
    m.z = z;
    m.a = a;
    m.rapid = true;
    const Vec2 surface = unturnMachinePoint({y, z}, a);
    m.surfaceX = x;
    m.surfaceY = surface.x;
    m.surfaceZ = surface.y;
    return m;
}

bool turns(double fromDeg, double toDeg) { return std::fabs(fromDeg - toDeg) >= 1e-9; }

// Lifts clear of every corner, turns there and comes down over the next start.
// A program finds the torch wherever the last one left it: its first move
// lifts over the first start at A0, where the program's words begin, and the
// first turn follows at that height.
void appendTurnClearance(std::vector<TubeMove>& moves, const TubeMove& next, double clearance)
{
    if (moves.empty()) {
        moves.push_back(rapidAt(next.x, next.y, clearance, 0.0));
    } else if (turns(moves.back().a, next.a)) {
        // The lift goes straight up where the last cut ended, still at the old angle, so the bar
        // does not turn while the torch is down at a face.
        const TubeMove last = moves.back();
        moves.push_back(rapidAt(last.x, last.y, clearance, last.a));
    } else {
        return;
    }
    // With the torch at clearance height the turn and the travel to the next start share one
    // rapid. Going from a face at 0 to one at 90 gives a lift at A0, a rapid over the next start
    // at A90, and then the caller's own start move, which descends. A first face at A0 needs no
    // turn, so its start follows the first lift directly.
    if (turns(moves.back().a, next.a))
        moves.push_back(rapidAt(next.x, next.y, clearance, next.a));
}

void appendFlatPaths(TubeToolpath& result, const TubeFace& face, const std::vector<CutPath>& paths,
                     double clearance)
{
    for (const CutPath& path : paths) {
        if (path.points.empty())
            continue;
        TubeMove start = facePointToMove(face, 0, path.points[0].x, path.points[0].y);
        start.rapid = true;
        // This has to run before start is pushed, because it compares start's angle with the last
        // move in the list.
        appendTurnClearance(result.moves, start, clearance);
        result.moves.push_back(start);
        for (size_t i = 1; i < path.points.size(); ++i) {
            result.moves.push_back(facePointToMove(face, 0, path.points[i].x, path.points[i].y));
            result.cutLength += length(path.points[i] - path.points[i - 1]);
        }
    }
}

// Where the torch runs off the face it cuts a feature on: the feature's own
// planned path, planned again only when its drawing reaches past the face.
bool featureOverrun(const TubeFace& face, const Contour& drawn, double barLength, const CutJobOptions& planOptions,
                    FeatureOverrun& out)
{
    // Closer than the program's last digit counts as on the face.
    constexpr double kOnFace = 1e-3;
    const Bounds2 drawnBox = pointBounds(drawn.points);
    // A wrapped face has no edge across: a feature that passes the full circumference simply
    // carries on round the bar, so just the two bar ends are tested for it.
    const bool pastEdge = !face.wrapped && (drawnBox.min.x < -kOnFace || drawnBox.max.x > face.width + kOnFace);
    if (!drawnBox.valid || (!pastEdge && drawnBox.min.y >= -kOnFace && drawnBox.max.y <= barLength + kOnFace))
        return false;
    Bounds2 pathBox;
    for (const CutPath& p : planCuts({drawn}, planOptions).paths)
        for (const Vec2& point : p.points)
            growBounds(pathBox, point);
    if (!pathBox.valid)
        return false;
    // The larger of the two side overruns is reported, not their sum. A path from -2 to 12 on a
    // face 50 wide gives 2, and a path within the face gives 0.
    if (!face.wrapped)
        out.pastEdge = std::max({0.0, -pathBox.min.x, pathBox.max.x - face.width});
    out.pastEndA = std::max(0.0, -pathBox.min.y);
    out.pastEndB = std::max(0.0, pathBox.max.y - barLength);
    return out.pastEdge > kOnFace || out.pastEndA > kOnFace || out.pastEndB > kOnFace;
}

}  // namespace

CutJobOptions tubePlanOptions(const CutJobOptions& options)
{
    CutJobOptions o = options;
    o.side = CutSide::Inside;
    o.flipHoleSide = false;
    o.lead = 0.0;
    return o;
}

// The first point lies at centreAcross + radius and is not repeated at the end; the closed flag
// stands for the last edge. The points are on the circle, so the edges cut slightly inside it: 40
// points on a radius of 10 stay within about 0.03 of the true arc. A count below 1 gives a closed
// contour without points.
Contour circleContour(double centreAcross, double centreAxial, double radius, int count)
{
    Contour c;
    c.closed = true;
    if (count < 1)
        return c;
    c.points.reserve(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
        const double t = k * 2 * kPi / count;
        c.points.push_back({centreAcross + radius * std::cos(t), centreAxial + radius * std::sin(t)});
    }
    return c;
}

void densifyContour(Contour& contour, double maxStep)
{
    const size_t n = contour.points.size();
    if (n < 2 || !(maxStep > 0))
        return;
    std::vector<Vec2> out;
    for (size_t i = 0; i < n; ++i) {
        const Vec2 a = contour.points[i];
        const Vec2 b = contour.points[(i + 1) % n];
        const double len = length(b - a);
        // Rounding up keeps each piece within maxStep: an edge of 5 with a step of 2 gives 3
        // pieces of 1.67. An edge of no length still counts as one piece, so its point is kept.
        // Each edge writes its start but not its end, which the next edge supplies.
        const int pieces = std::max(1, static_cast<int>(std::ceil(len / maxStep)));
        for (int k = 0; k < pieces; ++k)
            out.push_back(a + (b - a) * (double(k) / pieces));
    }
    contour.points = std::move(out);
}

Contour featureContour(const TubeFace& face, const TubeFeature& feature)
{
    // On the round tube the position comes from the angle and posU is not read: 90 degrees on a
    // diameter of 100 is 78.54 across.
    const double u = face.wrapped ? face.diameter * kPi * (feature.angle / 360) : feature.posU;
    const double v = feature.posV;
    Contour c;
    if (feature.kind == 0) {
        c = circleContour(u, v, feature.dia / 2, 40);
    } else if (feature.kind == 1) {
        const double theta = feature.angle * kPi / 180;
        const double r = feature.h / 2;
        // Half the distance between the centres of the two round ends, since w is the overall
        // length. A slot 40 by 10 has r = 5 and s = 15, so its ends reach 20 either side of the
        // centre. A slot shorter than its width has s = 0 and becomes a circle of diameter h.
        const double s = std::max(feature.w / 2 - r, 0.0);
        const double ct = std::cos(theta), st = std::sin(theta);
        auto place = [&](double a, double b) { c.points.push_back({u + a * ct - b * st, v + a * st + b * ct}); };
        // Two half circles of 13 points each, in 15 degree steps, the first round the +s end and
        // the second round the -s end. The straight sides are not written: they are the edge from
        // one arc to the next and the closing edge.
        for (int k = 0; k <= 12; ++k) {
            const double phi = k * kPi / 12 - kPi / 2;
            place(s + r * std::cos(phi), r * std::sin(phi));
        }
        for (int k = 0; k <= 12; ++k) {
            const double phi = k * kPi / 12 + kPi / 2;
            place(-s + r * std::cos(phi), r * std::sin(phi));
        }
    } else {
        const double hw = feature.w / 2, hh = feature.h / 2;
        c.points = {{u - hw, v - hh}, {u + hw, v - hh}, {u + hw, v + hh}, {u - hw, v + hh}};
    }
    c.closed = true;
    if (face.wrapped)
        densifyContour(c, 2.0);
    return c;
}

void appendEndCut(std::vector<CutPath>& paths, const TubeFace& face, const TubeEndCut& end, double axial)
{
    if (end.kind == 0)
        return;
    // The slope stays 0 for each kind but the miter, which makes the cut square to the bar.
    const double t = end.kind == 2 ? std::tan(end.angle * kPi / 180) : 0.0;
    if (face.wrapped) {
        if (t == 0.0) {
            paths.push_back(openPath({{0, axial}, {face.width, axial}}));
            return;
        }
        // The plane meets the cylinder in a curve that is a sine wave once
        // unrolled; a point every 2 mm of circumference (at least 72 a turn).
        const double r = face.diameter / 2;
        const int pieces = std::max(72, static_cast<int>(std::ceil(face.width / 2.0)));
        std::vector<Vec2> points;
        points.reserve(static_cast<size_t>(pieces) + 1);
        for (int k = 0; k <= pieces; ++k) {
            // The last point is set to the exact circumference with a sine of 0, so the curve ends
            // at the axial position it began at instead of a rounding error away. For a 45 degree
            // miter on a diameter of 100, a quarter turn (u = 78.54) lies 50 further along the bar
            // and three quarters lies 50 back.
            const double u = k == pieces ? face.width : face.width * k / pieces;
            const double surfaceY = r > 0 ? r * std::sin(u / r) : 0.0;
            points.push_back({u, axial + t * (k == pieces ? 0.0 : surfaceY)});
        }
        paths.push_back(openPath(std::move(points)));
        return;
    }
    // Only the Y of the face's two ends matters, as the plane tilts about Z. A face with dirY = 0
    // therefore gets a cut straight across, shifted along the bar by t * originY.
    const double y0 = face.originY;
    const double y1 = face.originY + face.width * face.dirY;
    paths.push_back(openPath({{0, axial + t * y0}, {face.width, axial + t * y1}}));
}

TubeToolpath wrapTubeContours(const std::vector<CutPath>& paths, const TubeWrapParams& params)
{
    TubeToolpath result;
    result.diameter = params.diameter;
    result.length = params.length;
    result.useZ = params.useZ;
    // The floor keeps the divisions by r finite when the diameter is zero or negative.
    const double r = std::max(params.diameter / 2, 1e-6);
    for (const CutPath& path : paths) {
        for (size_t i = 0; i < path.points.size(); ++i) {
            const Vec2 p = path.points[i];
            TubeMove m;
            m.x = p.y + params.axialOffset;
            m.y = 0.0;
            m.z = r;
            m.a = (p.x / r) * 180 / kPi + params.angleOffsetDeg;
            m.surfaceX = m.x;
            m.surfaceY = r * std::sin(p.x / r);
            m.surfaceZ = r * std::cos(p.x / r);
            if (i == 0) {
                m.rapid = true;
            } else {
                const double h = length(p - path.points[i - 1]);
                // Inverse time is the number of such moves per minute: 1500 mm/min over a step of
                // 2 mm gives 750. The step is measured on the unrolled surface, so it covers
                // rotation and axial travel together. A step of almost no length would divide by
                // zero and gets 0, the ordinary feed.
                m.inverseTimeFeed = h > 1e-9 ? params.feed / h : 0.0;
                result.cutLength += h;
            }
            result.moves.push_back(m);
        }
    }
    return result;
}

TubeToolpath buildSectionToolpath(const TubeSection& section, const std::vector<TubeFeature>& features,
                                  const TubeEndCut& endA, const TubeEndCut& endB, const CutJobOptions& options,
                                  const TubeReach& reach, std::vector<FilletNote>* notes,
                                  std::vector<FeatureOverrun>* overruns)
{
    TubeToolpath result;
    result.rectangular = section.kind != 0 ? 1 : 0;
    result.useZ = section.kind != 0;
    result.diameter = result.width = section.p1;
    result.height = section.p2;
    result.length = section.length;
    char text[256];
    std::snprintf(text, sizeof text, "SECTION %s P1=%g P2=%g P3=%g P4=%g L=%g", sectionKindName(section.kind),
                  section.p1, section.p2, section.p3, section.p4, section.length);
    result.descriptor = text;

    const CutJobOptions planOptions = tubePlanOptions(options);
    // Taken from the whole section rather than the current face, so one height clears the farthest
    // corner at any angle of the bar.
    const double clearance = sectionSweepRadius(section) + kTurnClearance;
    const std::vector<TubeFace> faces = tubeSectionFaces(section);
    for (size_t i = 0; i < faces.size(); ++i) {
        const TubeFace& face = faces[i];
        std::vector<Contour> contours;
        // A feature whose element names no face matches nothing here and is not cut.
        for (const TubeFeature& f : features)
            if (f.element == static_cast<int32_t>(i))
                contours.push_back(featureContour(face, f));
        const bool unreachable = reach.torchDia > 0 && face.filletSpan > 0;
        const bool ratHoles = unreachable && reach.autoRat;
        if (notes)
            notes->push_back({face.name, face.filletSpan, unreachable, ratHoles ? reach.ratR : 0.0});
        // Rat-holes sit on the web's two corners at each end that is cut, so the end cut across
        // the web starts and finishes at them. They join the features before planning and are
        // therefore cut ahead of the end cuts.
        if (ratHoles) {
            if (endA.kind != 0) {
                contours.push_back(circleContour(0, 0, reach.ratR, 40));
                contours.push_back(circleContour(face.width, 0, reach.ratR, 40));
            }
            if (endB.kind != 0) {
                contours.push_back(circleContour(0, section.length, reach.ratR, 40));
                contours.push_back(circleContour(face.width, section.length, reach.ratR, 40));
            }
        }
        std::vector<CutPath> paths;
        if (!contours.empty())
            paths = planCuts(contours, planOptions).paths;
        // End cuts bypass the planner: they are open lines to be followed as drawn, and on each
        // face they come after its features.
        appendEndCut(paths, face, endA, 0.0);
        appendEndCut(paths, face, endB, section.length);
        // A tube of no diameter has no surface: wrapping onto it would turn
        // the rotary axis by millions of degrees.
        if (paths.empty() || (face.wrapped && !(face.diameter > 0)))
            continue;
        if (face.wrapped) {
            TubeWrapParams wrap;
            wrap.diameter = face.diameter;
            wrap.length = section.length;
            wrap.feed = options.feed;
            const TubeToolpath wrapped = wrapTubeContours(paths, wrap);
            result.moves.insert(result.moves.end(), wrapped.moves.begin(), wrapped.moves.end());
            result.cutLength += wrapped.cutLength;
        } else {
            appendFlatPaths(result, face, paths, clearance);
        }
    }
    if (overruns)
        for (size_t k = 0; k < features.size(); ++k) {
            const TubeFeature& f = features[k];
            // The range is checked before element is used as an index into faces.
            if (f.element < 0 || f.element >= static_cast<int32_t>(faces.size()))
                continue;
            const TubeFace& face = faces[static_cast<size_t>(f.element)];
            if (face.wrapped && !(face.diameter > 0))
                continue;  // nothing is cut on a tube of no diameter
            FeatureOverrun overrun;
            overrun.feature = static_cast<int32_t>(k);
            // The feature is planned alone, without its neighbours or the rat-holes, so the
            // distances belong to it and not to the face's whole plan.
            if (featureOverrun(face, featureContour(face, f), section.length, planOptions, overrun))
                overruns->push_back(overrun);
        }
    return result;
}

}  // namespace quenmo
