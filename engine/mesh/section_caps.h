// Triangles that fill a cross-section (an outer loop with holes), for the end
// caps of an extruded prism. The one place the engine calls GEOS.
#pragma once

#include <array>
#include <vector>

#include "engine/core/geometry.h"

namespace quenmo {

enum class CapMethod {
    Constrained,     // constrained Delaunay: the loops' edges are triangle edges
    DelaunayInside,  // plain Delaunay of the vertices, triangles whose centroid is inside
    None,            // nothing usable; the caps are left off
};

struct SectionCaps {
    std::vector<std::array<Vec2, 3>> triangles;  // corner order as the triangulator gave it
    CapMethod method = CapMethod::None;
};

// loops[0..] are closed rings without a repeated first point; the region is
// what lies inside an odd number of them (the outer loop and its holes).
// Constrained Delaunay first; when that fails or does not cover the region,
// the plain Delaunay fallback; when that fails too, no triangles.
SectionCaps triangulateSection(const std::vector<std::vector<Vec2>>& loops);

// The fallback alone (the caps of a section the constrained form refuses).
SectionCaps delaunayInsideSection(const std::vector<std::vector<Vec2>>& loops);

}  // namespace quenmo
