// Tube stock: the cross-section kinds, their cuttable faces, the outline the
// tube view draws and extrudes, and the mapping from a point on a face to the
// machine axes. Machine X runs along the bar; a section lies in the (Y, Z)
// plane with the rotary axis at Y = Z = 0; a face whose angleDeg is A lies on
// top (facing +Z) when the rotary axis stands at A degrees. Millimetres.
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quenmo {

// kind 0 round tube (p1 outside, p2 inside diameter), 1 rectangular tube
// (p1 width Y, p2 height Z, p3 wall), 2 I-beam and 3 channel (p1 depth,
// p2 flange width, p3 web thickness, p4 flange thickness), 4 angle (p1 leg 1,
// p2 leg 2, p3 thickness).
struct TubeSection {
    int32_t kind = 0;
    double p1 = 0.0;
    double p2 = 0.0;
    double p3 = 0.0;
    double p4 = 0.0;
    double length = 0.0;
};

// A point on a face is (across, axial): across runs from the origin along the
// direction up to width, axial is X along the bar.
struct TubeFace {
    std::string name;
    bool wrapped = false;     // the round tube's face, unrolled round the circumference
    double angleDeg = 0.0;    // rotary angle that brings the face to the top
    double distance = 0.0;    // height of the face above the axis when on top
    double width = 0.0;       // extent across (the circumference when wrapped)
    double filletSpan = 0.0;  // clear span between bounding flanges (webs only)
    double originY = 0.0;
    double originZ = 0.0;
    double dirY = 0.0;
    double dirZ = 0.0;
    double diameter = 0.0;    // wrapped face only
};

struct TubeMove {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double a = 0.0;                // degrees
    bool rapid = false;
    double inverseTimeFeed = 0.0;  // rate of the move ending here; 0 = ordinary feed
    double surfaceX = 0.0;         // the same point on the unturned bar, for drawing
    double surfaceY = 0.0;
    double surfaceZ = 0.0;
};

using SectionPolygon = std::vector<Vec2>;  // x = Y, y = Z; the last point repeats the first

// Faces in their fixed order; the index is the face index features refer to.
// An unknown kind has none.
std::vector<TubeFace> tubeSectionFaces(const TubeSection& section);
// Outer boundary first, then the inner one where the kind has it.
std::vector<SectionPolygon> sectionOutline(const TubeSection& section);
// segments + 1 points (r sin t, r cos t), t = i 2pi / segments; starts at (0, r).
SectionPolygon circlePolygon(int segments, double radius);

// Where a point of the unturned section (Y, Z) is once the rotary axis stands
// at aDeg, and back. Turning by the angle of a face brings that face on top.
Vec2 turnSectionPoint(const Vec2& sectionPoint, double aDeg);
Vec2 unturnMachinePoint(const Vec2& machinePoint, double aDeg);

// Largest distance of the section's outline from the axis: what sweeps past
// the torch while the bar turns.
double sectionSweepRadius(const TubeSection& section);

// The machine position of a face point: the face on top (A = angleDeg, Z =
// distance) and Y where that point of the turned bar lies, which for a face
// centred on the axis is across - width / 2.
TubeMove facePointToMove(const TubeFace& face, double axialOffset, double across, double axial);

}  // namespace quenmo
