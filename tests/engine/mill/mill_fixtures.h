// Small meshes built in the milling tests, and the models under tests/data/mill.
#pragma once

#include "engine/import/mesh.h"
#include "engine/mill/mill_job.h"

#include <string>
#include <vector>

namespace millfix {

using quenmo::Mesh;
using quenmo::Vec3;

inline void addTriangle(Mesh& mesh, Vec3 a, Vec3 b, Vec3 c)
{
    mesh.triangles.push_back({a, b, c, quenmo::faceNormal(a, b, c)});
}

// A horizontal rectangle facing up, as two triangles.
inline void addFlat(Mesh& mesh, double x0, double y0, double x1, double y1, double z)
{
    addTriangle(mesh, {x0, y0, z}, {x1, y0, z}, {x1, y1, z});
    addTriangle(mesh, {x0, y0, z}, {x1, y1, z}, {x0, y1, z});
}

inline Mesh flatSquare(double half, double z)
{
    Mesh mesh;
    addFlat(mesh, -half, -half, half, half, z);
    mesh.updateBounds();
    return mesh;
}

// A closed box: top, bottom and four walls.
inline void addBox(Mesh& mesh, double x0, double y0, double z0, double x1, double y1, double z1)
{
    addFlat(mesh, x0, y0, x1, y1, z1);
    addTriangle(mesh, {x0, y0, z0}, {x1, y1, z0}, {x1, y0, z0});
    addTriangle(mesh, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0});
    const Vec3 c[4] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
    for (int i = 0; i < 4; ++i) {
        const Vec3& p = c[i];
        const Vec3& q = c[(i + 1) % 4];
        addTriangle(mesh, {p.x, p.y, z0}, {q.x, q.y, z0}, {q.x, q.y, z1});
        addTriangle(mesh, {p.x, p.y, z0}, {q.x, q.y, z1}, {p.x, p.y, z1});
    }
}

inline Mesh box(double x0, double y0, double z0, double x1, double y1, double z1)
{
    Mesh mesh;
    addBox(mesh, x0, y0, z0, x1, y1, z1);
    mesh.updateBounds();
    return mesh;
}

// A model made by another program (see tests/data/mill/README.md), oriented
// as the Mill 3D page does by default.
inline Mesh dataModel(const std::string& name)
{
    Mesh mesh;
    std::string error;
    quenmo::loadMesh(std::string(TARNIVOX_TEST_DATA) + "/mill/" + name, mesh, error);
    quenmo::orientMesh(mesh, "auto", false);
    return mesh;
}

// A block of stock of the given size.
inline quenmo::Stock block(double width, double length, double height)
{
    quenmo::Stock stock;
    stock.cylinder = 0;
    stock.width = width;
    stock.length = length;
    stock.height = height;
    return stock;
}

// A ball-end tool; the rest as the record starts.
inline quenmo::MillTool ball(double diameter)
{
    quenmo::MillTool tool;
    tool.diameter = diameter;
    return tool;
}

}  // namespace millfix
