/*
 * Describes tube and beam sections in the (Y, Z) plane and maps points on their faces to machine
 * axes. Throughout, a Vec2 holds Y in x and Z in y. tubeSectionFaces gives each flat face an
 * origin and direction on the unturned bar, and facePointToMove turns such a point by the face
 * angle to get the machine position. The outlines follow the same axes and feed the sweep radius,
 * so a change to a section's position has to be made in both places.
 */
#include "engine/tube/tube_section.h"

#include <algorithm>
#include <cmath>

namespace quenmo {

namespace {


TubeFace flatFace(const char* name, double angleDeg, double distance, double width, double filletSpan,
                  Vec2 origin, Vec2 dir)
{
    TubeFace f;
    f.name = name;
    f.angleDeg = angleDeg;
    f.distance = distance;
    f.width = width;
    f.filletSpan = filletSpan;
    f.originY = origin.x;
    f.originZ = origin.y;
    f.dirY = dir.x;
    f.dirZ = dir.y;
    return f;
}

void closePolygon(SectionPolygon& p)
{
    if (!p.empty())
        p.push_back(p.front());
}

}  // namespace

// Every face runs its across direction towards machine +Y once it is turned
// on top, so a feature off the centre line is cut where it is drawn; the
// origins sit at the end that comes to lie at -Y.
std::vector<TubeFace> tubeSectionFaces(const TubeSection& s)
{
    std::vector<TubeFace> faces;
    switch (s.kind) {
    case 0: {
        TubeFace f;
        f.name = "tube";
        f.wrapped = true;
        // For a 60 mm tube the face lies 30 above the axis and unrolls to about 188.5 across.
        f.distance = s.p1 / 2;
        f.width = kPi * s.p1;
        f.diameter = s.p1;
        faces.push_back(f);
        break;
    }
    case 1: {
        const double w = s.p1, h = s.p2;
        faces.push_back(flatFace("face +Z", 0, h / 2, w, 0, {-w / 2, h / 2}, {1, 0}));
        // On a 60 x 40 tube the origin (30, 20) turned by 90 degrees lands at Y -20, Z 30: the -Y
        // end of the face, at height w / 2.
        faces.push_back(flatFace("face +Y", 90, w / 2, h, 0, {w / 2, h / 2}, {0, -1}));
        faces.push_back(flatFace("face -Z", 180, h / 2, w, 0, {w / 2, -h / 2}, {-1, 0}));
        faces.push_back(flatFace("face -Y", 270, w / 2, h, 0, {-w / 2, -h / 2}, {0, 1}));
        break;
    }
    case 2: {
        const double d = s.p1, b = s.p2, tw = s.p3, tf = s.p4;
        // The web face covers only the depth between the flanges: 200 deep with 10 mm flanges
        // leaves 180.
        const double clear = d - 2 * tf;
        faces.push_back(flatFace("web", 90, tw / 2, clear, clear, {tw / 2, d / 2 - tf}, {0, -1}));
        faces.push_back(flatFace("top flange", 0, d / 2, b, 0, {-b / 2, d / 2}, {1, 0}));
        faces.push_back(flatFace("bottom flange", 180, d / 2, b, 0, {b / 2, -d / 2}, {-1, 0}));
        break;
    }
    case 3: {
        const double d = s.p1, b = s.p2, tw = s.p3, tf = s.p4;
        // This is the outer back of the web, so it spans the full depth, while the fillet span is
        // still the clear inside. Y = 0 is the inner side of the web, from which the flange width
        // is counted.
        faces.push_back(flatFace("web", 270, tw, d, d - 2 * tf, {-tw, -d / 2}, {0, 1}));
        faces.push_back(flatFace("top flange", 0, d / 2, b, 0, {0, d / 2}, {1, 0}));
        faces.push_back(flatFace("bottom flange", 180, d / 2, b, 0, {b, -d / 2}, {-1, 0}));
        break;
    }
    case 4: {
        const double l1 = s.p1, l2 = s.p2, t = s.p3;
        // The axis runs through the outer heel of the angle and the faces are the inner sides of
        // the legs, so they are not centred: leg 1 lies from Y = -l1 to 0 once on top.
        faces.push_back(flatFace("leg 1", 90, t, l1, 0, {t, l1}, {0, -1}));
        faces.push_back(flatFace("leg 2", 0, t, l2, 0, {0, t}, {1, 0}));
        break;
    }
    default:
        break;
    }
    return faces;
}

SectionPolygon circlePolygon(int segments, double radius)
{
    SectionPolygon p;
    if (segments < 1)
        return p;
    p.reserve(static_cast<size_t>(segments) + 1);
    for (int i = 0; i <= segments; ++i) {
        // The last point reuses angle 0, so it equals the first exactly; sin(2 pi) in floating
        // point is not quite zero.
        const double t = (i == segments ? 0 : i) * 2 * kPi / segments;
        p.push_back({radius * std::sin(t), radius * std::cos(t)});
    }
    return p;
}

std::vector<SectionPolygon> sectionOutline(const TubeSection& s)
{
    std::vector<SectionPolygon> out;
    switch (s.kind) {
    case 0:
        out.push_back(circlePolygon(72, s.p1 / 2));
        // The bore is drawn only when it fits inside the outer circle; otherwise the tube is shown
        // solid.
        if (s.p2 > 0 && s.p2 < s.p1)
            out.push_back(circlePolygon(72, s.p2 / 2));
        break;
    case 1: {
        // The inner rectangle appears only if the wall leaves an opening both ways: 60 x 40 with
        // wall 3 gives 54 x 34.
        const double w = s.p1 / 2, h = s.p2 / 2, t = s.p3;
        out.push_back({{-w, -h}, {w, -h}, {w, h}, {-w, h}});
        if (t > 0 && s.p1 > 2 * t && s.p2 > 2 * t)
            out.push_back({{-w + t, -h + t}, {w - t, -h + t}, {w - t, h - t}, {-w + t, h - t}});
        break;
    }
    case 2: {
        const double h = s.p1 / 2, b = s.p2 / 2, w = s.p3 / 2, tf = s.p4;
        out.push_back({{-b, h}, {b, h}, {b, h - tf}, {w, h - tf}, {w, -(h - tf)}, {b, -(h - tf)}, {b, -h},
                       {-b, -h}, {-b, -(h - tf)}, {-w, -(h - tf)}, {-w, h - tf}, {-b, h - tf}});
        break;
    }
    case 3: {
        const double h = s.p1 / 2, b = s.p2, tw = s.p3, tf = s.p4;
        out.push_back({{-tw, h}, {b, h}, {b, h - tf}, {0, h - tf}, {0, -(h - tf)}, {b, -(h - tf)}, {b, -h},
                       {-tw, -h}});
        break;
    }
    case 4: {
        const double l1 = s.p1, l2 = s.p2, t = s.p3;
        out.push_back({{0, 0}, {l2, 0}, {l2, t}, {t, t}, {t, l1}, {0, l1}});
        break;
    }
    default:
        break;
    }
    // Circles already repeat their first point, so kind 0 is left out.
    if (s.kind >= 1 && s.kind <= 4)
        for (SectionPolygon& p : out)
            closePolygon(p);
    return out;
}

// A positive angle carries +Y towards +Z: (1, 0) turned by 90 degrees becomes (0, 1).
Vec2 turnSectionPoint(const Vec2& p, double aDeg)
{
    const double a = aDeg * kPi / 180;
    const double c = std::cos(a), s = std::sin(a);
    return {p.x * c - p.y * s, p.x * s + p.y * c};
}

Vec2 unturnMachinePoint(const Vec2& p, double aDeg) { return turnSectionPoint(p, -aDeg); }

// Vertices are enough, since a straight edge is farthest from the axis at one of its ends. A 60 x
// 40 tube gives about 36.06, more than either face height.
double sectionSweepRadius(const TubeSection& section)
{
    double r = 0.0;
    for (const SectionPolygon& polygon : sectionOutline(section))
        for (const Vec2& p : polygon)
            r = std::max(r, length(p));
    return r;
}

TubeMove facePointToMove(const TubeFace& face, double axialOffset, double across, double axial)
{
    TubeMove m;
    m.x = axialOffset + axial;
    const Vec2 surface{face.originY + across * face.dirY, face.originZ + across * face.dirZ};
    // On the +Y face of a 60 x 40 tube, across 10 is the surface point (30, 10), which turns to Y
    // = -10. Off-centre faces work the same way, which a plain across - width / 2 would not
    // manage.
    m.y = face.wrapped ? across - face.width / 2 : turnSectionPoint(surface, face.angleDeg).x;
    m.z = face.distance;
    m.a = face.angleDeg;
    m.surfaceX = m.x;
    m.surfaceY = surface.x;
    m.surfaceZ = surface.y;
    return m;
}

}  // namespace quenmo
