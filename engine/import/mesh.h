// Triangle meshes from STL (binary and ASCII) and OBJ files, and turning a
// model so a chosen axis points up. STEP and IGES are recognised and refused.
#pragma once

#include <string>
#include <vector>

#include "engine/core/geometry.h"

namespace quenmo {

struct MeshTriangle {
    Vec3 a;
    Vec3 b;
    Vec3 c;
    Vec3 normal;  // unit normal of (b - a) x (c - a); zero for a degenerate triangle
};

struct Mesh {
    std::vector<MeshTriangle> triangles;
    Vec3 min;
    Vec3 max;

    // Box of every corner; a mesh without triangles gets the inverted box
    // (min at the largest double, max at its negation).
    void updateBounds();
};

// Reads the file at path (UTF-8). False with a message in error on failure;
// on success error is left as it was (it may hold a first attempt's message).
// A corner past kMaxCoordinateMm on any axis refuses the file, naming its triangle.
bool loadMesh(const std::string& path, Mesh& out, std::string& error);

// Turns (and optionally flips) the mesh so the named axis points up, then
// centres it on the XY origin with its lowest point at Z = 0. An empty or
// unknown axis name leaves the mesh untouched.
void orientMesh(Mesh& mesh, const std::string& axis, bool flip);

// Unit normal of (b - a) x (c - a), also where the product overflows; zero
// below a length of 1e-12 and for an edge longer than a double holds.
Vec3 faceNormal(const Vec3& a, const Vec3& b, const Vec3& c);

}  // namespace quenmo
