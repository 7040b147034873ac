/*
 * Fills a cross-section with triangles by handing its loops to GEOS and copying the resulting
 * triangles out as plain coordinates. triangulateSection tries the constrained triangulation and
 * accepts it only when the triangle areas add up to the area of the region. Otherwise
 * delaunayInsideSection triangulates the vertices alone and sorts the triangles by centroid. Both
 * attempts build their polygon with makePolygon and read the answer with collectTriangles, and
 * each uses a GEOS context of its own.
 */
#include "engine/mesh/section_caps.h"

#include <geos_c.h>

#include <cmath>

namespace quenmo {
namespace {

// One GEOS context per call: the engine keeps no state between calls.
class GeosContext {
public:
    GeosContext() : handle(GEOS_init_r()) {}
    ~GeosContext() { GEOS_finish_r(handle); }
    GeosContext(const GeosContext&) = delete;
    GeosContext& operator=(const GeosContext&) = delete;
    GEOSContextHandle_t handle;
};

// Owns one geometry, which may be null. Declare it after the GeosContext it uses: locals are
// destroyed in reverse order, and freeing the geometry still needs a live handle.
class GeosGeometry {
public:
    GeosGeometry(GEOSContextHandle_t h, GEOSGeometry* g) : handle(h), geometry(g) {}
    ~GeosGeometry()
    {
        if (geometry)
            GEOSGeom_destroy_r(handle, geometry);
    }
    GeosGeometry(const GeosGeometry&) = delete;
    GeosGeometry& operator=(const GeosGeometry&) = delete;
    GEOSContextHandle_t handle;
    GEOSGeometry* geometry;
};

GEOSGeometry* makeRing(GEOSContextHandle_t h, const std::vector<Vec2>& loop)
{
    const unsigned n = unsigned(loop.size());
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, n + 1, 2);
    if (!seq)
        return nullptr;
    // GEOS wants a ring closed by repeating its first point, so n + 1 coordinates are written and
    // i % n wraps the last one back to index 0. A loop of 4 points gives 5 coordinates.
    for (unsigned i = 0; i <= n; ++i) {
        const Vec2& p = loop[i % n];
        GEOSCoordSeq_setXY_r(h, seq, i, p.x, p.y);
    }
    // The ring takes ownership of the sequence, so it is not freed here.
    return GEOSGeom_createLinearRing_r(h, seq);
}

// The first loop is the shell, the others its holes; null when GEOS refuses.
GEOSGeometry* makePolygon(GEOSContextHandle_t h, const std::vector<std::vector<Vec2>>& loops)
{
    GEOSGeometry* shell = makeRing(h, loops[0]);
    if (!shell)
        return nullptr;
    std::vector<GEOSGeometry*> holes;
    for (size_t i = 1; i < loops.size(); ++i) {
        GEOSGeometry* ring = makeRing(h, loops[i]);
        if (!ring) {
            // Until the polygon exists the rings belong to this function, so a refused hole has to
            // release the earlier holes and the shell.
            for (GEOSGeometry* g : holes)
                GEOSGeom_destroy_r(h, g);
            GEOSGeom_destroy_r(h, shell);
            return nullptr;
        }
        holes.push_back(ring);
    }
    // The polygon takes over the shell and the hole rings; only the pointer array stays ours.
    return GEOSGeom_createPolygon_r(h, shell, holes.data(), unsigned(holes.size()));
}

// Triangles of a collection of triangle polygons; false when an element is
// not a triangle.
bool collectTriangles(GEOSContextHandle_t h, const GEOSGeometry* collection,
                      std::vector<std::array<Vec2, 3>>& out)
{
    const int count = GEOSGetNumGeometries_r(h, collection);
    if (count < 0)
        return false;
    out.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const GEOSGeometry* part = GEOSGetGeometryN_r(h, collection, i);
        const GEOSGeometry* ring = part ? GEOSGetExteriorRing_r(h, part) : nullptr;
        const GEOSCoordSequence* seq = ring ? GEOSGeom_getCoordSeq_r(h, ring) : nullptr;
        unsigned size = 0;
        // A triangle's closed ring has four coordinates, the last repeating the first, so three
        // are copied. The part, ring and sequence are borrowed from the collection and must not be
        // freed.
        if (!seq || !GEOSCoordSeq_getSize_r(h, seq, &size) || size != 4)
            return false;
        std::array<Vec2, 3> t;
        for (unsigned k = 0; k < 3; ++k)
            GEOSCoordSeq_getXY_r(h, seq, k, &t[k].x, &t[k].y);
        out.push_back(t);
    }
    return true;
}

// The absolute value makes the winding irrelevant: (0,0), (4,0), (0,3) gives 6 in either order.
double triangleArea(const std::array<Vec2, 3>& t) { return 0.5 * std::fabs(cross(t[1] - t[0], t[2] - t[0])); }

// Inside an odd number of loops: in the outer loop and in none of its holes.
bool insideRegion(const Vec2& p, const std::vector<std::vector<Vec2>>& loops)
{
    bool inside = false;
    for (const std::vector<Vec2>& loop : loops) {
        Contour ring;
        ring.points = loop;
        if (pointInContour(p, ring))
            inside = !inside;
    }
    return inside;
}

double regionArea(const std::vector<std::vector<Vec2>>& loops)
{
    // Works for any loop direction. A 10 x 10 outer loop with a 2 x 2 hole gives 96.
    double area = std::fabs(signedArea(loops[0]));
    for (size_t i = 1; i < loops.size(); ++i)
        area -= std::fabs(signedArea(loops[i]));
    return area;
}

}  // namespace

SectionCaps delaunayInsideSection(const std::vector<std::vector<Vec2>>& loops)
{
    SectionCaps caps;
    if (loops.empty() || loops[0].size() < 3)
        return caps;
    GeosContext context;
    const GEOSContextHandle_t h = context.handle;
    GeosGeometry polygon(h, makePolygon(h, loops));
    if (!polygon.geometry)
        return caps;
    // Tolerance 0.0 merges no vertices, and the final 0 asks for triangles instead of edges.
    GeosGeometry all(h, GEOSDelaunayTriangulation_r(h, polygon.geometry, 0.0, 0));
    std::vector<std::array<Vec2, 3>> triangles;
    if (!all.geometry || !collectTriangles(h, all.geometry, triangles))
        return caps;
    for (const std::array<Vec2, 3>& t : triangles) {
        // Delaunay fills the convex hull of the vertices, notches and holes included, so the
        // triangles outside the region are dropped here. Each one is kept or dropped whole, even
        // if it crosses a loop edge.
        const Vec2 centroid{(t[0].x + t[1].x + t[2].x) / 3, (t[0].y + t[1].y + t[2].y) / 3};
        if (insideRegion(centroid, loops))
            caps.triangles.push_back(t);
    }
    if (!caps.triangles.empty())
        caps.method = CapMethod::DelaunayInside;
    return caps;
}

SectionCaps triangulateSection(const std::vector<std::vector<Vec2>>& loops)
{
    SectionCaps caps;
    if (loops.empty() || loops[0].size() < 3)
        return caps;
    {
        GeosContext context;
        const GEOSContextHandle_t h = context.handle;
        GeosGeometry polygon(h, makePolygon(h, loops));
        GeosGeometry result(h, polygon.geometry ? GEOSConstrainedDelaunayTriangulation_r(h, polygon.geometry)
                                                : nullptr);
        std::vector<std::array<Vec2, 3>> triangles;
        if (result.geometry && collectTriangles(h, result.geometry, triangles) && !triangles.empty()) {
            // A section GEOS cannot read as a valid polygon (crossing loops, a
            // hole outside the outer loop) comes back triangulated wrongly
            // rather than refused: only a cover of exactly the region counts.
            double covered = 0.0;
            for (const std::array<Vec2, 3>& t : triangles)
                covered += triangleArea(t);
            const double wanted = regionArea(loops);
            // The tolerance is relative: a region of 100 mm² may be off by 0.0001 mm². A region
            // whose holes outweigh the outer loop has no positive area and goes to the fallback.
            if (wanted > 0 && std::fabs(covered - wanted) <= 1e-6 * wanted) {
                caps.triangles = std::move(triangles);
                caps.method = CapMethod::Constrained;
                return caps;
            }
        }
    }
    return delaunayInsideSection(loops);
}

}  // namespace quenmo
