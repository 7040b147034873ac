// Render meshes for the OpenGL views: indexed triangles with one normal per
// vertex. Normals are averaged only across neighbouring faces that meet at no
// more than a crease angle, so sharp edges stay sharp.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/geometry.h"
#include "engine/import/mesh.h"

namespace quenmo {

struct DisplayMesh {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;  // one per position, unit length
    std::vector<std::uint32_t> indices;  // three per triangle
};

// Smooth-shaded mesh of an imported model. Corners within 0.0001 mm of each
// other that end up with the same normal share one vertex; every source
// triangle keeps its corner order; degenerate triangles are left out.
DisplayMesh buildDisplayMesh(const Mesh& mesh, double creaseDeg);

// Closed prism of one cross-section (loops in the (Y, Z) plane) extruded
// along X between the stations x0 and x1 (either order). The largest loop is
// the outside, every other loop a hole. Walls never share vertices between
// edges; the two end caps are flat. When the section cannot be triangulated
// the prism stays open at both ends.
DisplayMesh buildSectionPrism(const std::vector<std::vector<Vec2>>& polygons, double x0, double x1,
                              double creaseDeg);

}  // namespace quenmo
