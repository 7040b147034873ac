// Sections, end cuts and features built in the tube tests.
#pragma once

#include "engine/tube/tube_section.h"
#include "engine/tube/tube_toolpath.h"

namespace tubefix {

// End B lies at the length, so a test cutting that end without giving one works at the default of
// 600.
inline quenmo::TubeSection section(int kind, double p1, double p2, double p3 = 0, double p4 = 0, double length = 600)
{
    quenmo::TubeSection s;
    s.kind = kind;
    s.p1 = p1;
    s.p2 = p2;
    s.p3 = p3;
    s.p4 = p4;
    s.length = length;
    return s;
}

// Kind 0 leaves the end uncut, 1 cuts it square and 2 miters it by the angle in degrees.
inline quenmo::TubeEndCut endCut(int kind, double angle = 0)
{
    quenmo::TubeEndCut e;
    e.kind = kind;
    e.angle = angle;
    return e;
}

// posV runs along the bar and posU across the face that element picks by index.
inline quenmo::TubeFeature feature(int kind, int element, double posV, double posU, double angle, double dia,
                                   double w, double h)
{
    quenmo::TubeFeature f;
    f.kind = kind;
    f.element = element;
    f.posV = posV;
    f.posU = posU;
    f.angle = angle;
    f.dia = dia;
    f.w = w;
    f.h = h;
    return f;
}

}  // namespace tubefix
