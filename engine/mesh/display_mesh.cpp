/*
 * Builds indexed triangles with shading normals, either from a triangle mesh or from a
 * cross-section swept along X. buildDisplayMesh works in passes: it settles a normal and a usable
 * flag for each face, welds corners to position ids, lists the faces round each id, and then emits
 * one vertex for each distinct pair of position and averaged normal. buildSectionPrism cleans and
 * orients its loops before anything else, because the outward side of the walls follows from the
 * loop direction. Its walls and caps share no vertices, so the rim between them stays a hard edge.
 */
#include "engine/mesh/display_mesh.h"

#include "engine/mesh/section_caps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace quenmo {
namespace {

constexpr double kNormalEps = 1e-12;
// Weld grid of 0.0001 mm; normals compare to 1e-7.
constexpr double kPositionScale = 10000.0;
constexpr double kNormalScale = 1000.0 * 10000.0;
// Contour points closer than this merge, since an edge of almost no length gives a wall without a
// normal.
constexpr double kCleanDistance = 1e-9;

struct Key3 {
    std::int64_t x, y, z;
    bool operator==(const Key3& o) const { return x == o.x && y == o.y && z == o.z; }
};

// The normal is part of the key, so one position can hold several vertices. A cube corner with
// hard edges becomes three, one for each face direction.
struct VertexKey {
    Key3 position;
    Key3 normal;
    bool operator==(const VertexKey& o) const { return position == o.position && normal == o.normal; }
};

std::uint64_t fnv1a(std::int64_t value)
{
    std::uint64_t h = 14695981039346656037ull;
    const std::uint64_t bits = std::uint64_t(value);
    for (int i = 0; i < 8; ++i) {
        h ^= (bits >> (8 * i)) & 0xffu;
        h *= 1099511628211ull;
    }
    return h;
}

struct VertexKeyHash {
    std::size_t operator()(const Key3& k) const
    {
        std::uint64_t h = fnv1a(k.x);
        // h is mixed with shifted copies of itself, so the order of the coordinates counts. A
        // plain xor would give (1, 2, 3) and (3, 2, 1) the same hash.
        for (std::int64_t next : {k.y, k.z}) {
            const std::uint64_t v = fnv1a(next);
            h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        }
        return std::size_t(h);
    }
    std::size_t operator()(const VertexKey& k) const
    {
        return std::size_t(std::uint64_t((*this)(k.position)) * 1000003ull ^ std::uint64_t((*this)(k.normal)));
    }
};

// Open-addressing map from a key to a dense index: one flat slot array, no
// node per entry, so welding a million triangles stays a few passes over memory.
template <typename Key>
class IndexMap {
public:
    // The capacity is a power of two, so that & mask can stand in for a modulo. 100 expected
    // entries get 256 slots.
    explicit IndexMap(size_t expected)
    {
        size_t capacity = 16;
        while (capacity < expected * 2)
            capacity *= 2;
        slots.resize(capacity);
        mask = capacity - 1;
    }
    // The index stored under key, or `fresh` stored now; `added` tells which.
    std::uint32_t findOrAdd(const Key& key, std::uint32_t fresh, bool& added)
    {
        // At most half the slots are ever filled, so a probe always reaches a free one and the
        // loop below ends. With 16 slots, the first call after eight entries grows the table.
        if ((count + 1) * 2 > slots.size())
            grow();
        size_t at = VertexKeyHash{}(key) & mask;
        while (slots[at].used) {
            if (slots[at].key == key) {
                added = false;
                return slots[at].index;
            }
            at = (at + 1) & mask;
        }
        slots[at] = Slot{key, fresh, true};
        ++count;
        added = true;
        return fresh;
    }

private:
    struct Slot {
        Key key{};
        std::uint32_t index = 0;
        bool used = false;
    };
    // After the swap old holds the filled slots and slots the empty, doubled array. Each key is
    // placed anew because the mask has changed; stored keys are distinct, so none are compared.
    void grow()
    {
        std::vector<Slot> old(slots.size() * 2);
        old.swap(slots);
        mask = slots.size() - 1;
        for (const Slot& s : old) {
            if (!s.used)
                continue;
            size_t at = VertexKeyHash{}(s.key) & mask;
            while (slots[at].used)
                at = (at + 1) & mask;
            slots[at] = s;
        }
    }
    std::vector<Slot> slots;
    size_t mask = 0;
    size_t count = 0;
};

// One coordinate on the weld grid. Past 2^62 steps (some 4.6e14 mm) llround
// has no room, but there doubles lie farther apart than a step, so each value
// is its own cell: its bit pattern, signed like it, which for such magnitudes
// lies beyond 2^62 and so apart from every rounded key.
std::int64_t gridKey(double v)
{
    constexpr double kRoundedReach = 4611686018427387904.0;  // 2^62
    // 12.34567 gives 123456.7 steps and the key 123457. A product that overflows to infinity fails
    // the test below and takes the bit pattern of v, which is still finite.
    const double steps = v * kPositionScale;
    if (std::fabs(steps) <= kRoundedReach)
        return std::llround(steps);
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const std::int64_t magnitude = std::int64_t(bits & ~(std::uint64_t(1) << 63));
    return v < 0 ? -magnitude : magnitude;
}

Key3 positionKey(const Vec3& p) { return {gridKey(p.x), gridKey(p.y), gridKey(p.z)}; }

Key3 normalKey(const Vec3& n)
{
    return {std::llround(n.x * kNormalScale), std::llround(n.y * kNormalScale), std::llround(n.z * kNormalScale)};
}

Vec3 add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
double dot3(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec3 normalize3(const Vec3& v, double eps)
{
    const double len = std::sqrt(dot3(v, v));
    if (len < eps)
        return {};
    return {v.x / len, v.y / len, v.z / len};
}

// Faces around each welded position, stored as one flat list: the faces of
// position p are faces[start[p] .. start[p + 1]), in face order.
struct FacesAtPosition {
    std::vector<std::uint32_t> start;
    std::vector<std::uint32_t> faces;
};

// Holds pointers to locals of buildDisplayMesh and owns only the vertex index, so it must not
// outlive that call.
struct WeldState {
    const std::vector<Vec3>* faceNormals;
    const FacesAtPosition* around;
    double cosLimit;
    IndexMap<VertexKey> vertexIndex;
    DisplayMesh* out;
};

// The welded vertex of one face corner: the normal averages the faces at the
// corner's position that meet face i within the crease angle.
std::uint32_t cornerNormal(WeldState& state, const Vec3& p, std::uint32_t positionId, std::uint32_t face)
{
    // Each face adds its normal with the same weight, whatever its area. Comparing cosines
    // reverses the order: a dot product at or above cosLimit means an angle within the crease.
    const Vec3& own = (*state.faceNormals)[face];
    Vec3 sum{};
    const FacesAtPosition& around = *state.around;
    for (std::uint32_t k = around.start[positionId]; k < around.start[positionId + 1]; ++k) {
        const Vec3& other = (*state.faceNormals)[around.faces[k]];
        if (dot3(own, other) >= state.cosLimit)
            sum = add(sum, other);
    }
    Vec3 n = normalize3(sum, kNormalEps);
    // A zero sum, as from normals that cancel out, leaves n at zero length; the face's own normal
    // then stands in.
    if (dot3(n, n) < 0.5)
        n = own;
    const VertexKey key{positionKey(p), normalKey(n)};
    bool added = false;
    // The candidate index is the current vertex count, so it is right only if positions and
    // normals grow together, and just when added is set.
    const std::uint32_t index = state.vertexIndex.findOrAdd(key, std::uint32_t(state.out->positions.size()), added);
    if (added) {
        state.out->positions.push_back(p);
        state.out->normals.push_back(n);
    }
    return index;
}

// Each point is compared with the last one kept, not with its predecessor, so a run of tiny steps
// cannot vanish as a whole. Points at the end that repeat the first go too, because the loop
// closes itself.
std::vector<Vec2> cleanContour(const std::vector<Vec2>& loop)
{
    std::vector<Vec2> kept;
    kept.reserve(loop.size());
    for (const Vec2& p : loop)
        if (kept.empty() || length(p - kept.back()) >= kCleanDistance)
            kept.push_back(p);
    while (kept.size() >= 2 && length(kept.back() - kept.front()) < kCleanDistance)
        kept.pop_back();
    return kept;
}

Vec2 normalize2(const Vec2& v)
{
    const double len = length(v);
    if (len < kNormalEps)
        return {};
    return {v.x / len, v.y / len};
}

void appendVertex(DisplayMesh& mesh, double station, const Vec2& p, const Vec3& normal)
{
    mesh.positions.push_back({station, p.x, p.y});
    mesh.normals.push_back(normal);
}

// The normal (d.y, -d.x) points to the right of the edge: (1, 0) gives (0, -1). That is away from
// the material only if the outer loop runs counter-clockwise and the holes clockwise, as
// buildSectionPrism arranges.
void appendWalls(DisplayMesh& mesh, const std::vector<Vec2>& loop, double x0, double x1, double cosLimit)
{
    const size_t n = loop.size();
    std::vector<Vec2> edgeNormal(n);
    for (size_t k = 0; k < n; ++k) {
        const Vec2 d = loop[(k + 1) % n] - loop[k];
        edgeNormal[k] = normalize2({d.y, -d.x});
    }
    for (size_t k = 0; k < n; ++k) {
        const Vec2& prev = edgeNormal[(k + n - 1) % n];
        const Vec2& own = edgeNormal[k];
        const Vec2& next = edgeNormal[(k + 1) % n];
        // Neighbouring edges form the same sum at their shared corner, so the shading meets there.
        // With a crease of 30 degrees a 36-sided ring, turning 10 at each corner, looks round,
        // while a square keeps its edges.
        const Vec2 s = dot(prev, own) >= cosLimit ? normalize2(prev + own) : own;
        const Vec2 e = dot(own, next) >= cosLimit ? normalize2(own + next) : own;
        const std::uint32_t a = std::uint32_t(mesh.positions.size());
        appendVertex(mesh, x0, loop[k], {0, s.x, s.y});
        appendVertex(mesh, x1, loop[k], {0, s.x, s.y});
        appendVertex(mesh, x0, loop[(k + 1) % n], {0, e.x, e.y});
        appendVertex(mesh, x1, loop[(k + 1) % n], {0, e.x, e.y});
        const std::uint32_t b = a + 1, c = a + 2, d = a + 3;
        // With x1 beyond x0, both triangles wind so that their cross product points along the edge
        // normal.
        mesh.indices.insert(mesh.indices.end(), {a, c, d, a, d, b});
    }
}

void appendCaps(DisplayMesh& mesh, const std::vector<std::array<Vec2, 3>>& triangles, double x0, double x1)
{
    // Taken by value, because the corners may be swapped to run counter-clockwise. That order
    // faces +X at x1; the cap at x0 lists the same corners reversed to face -X.
    for (std::array<Vec2, 3> q : triangles) {
        if (cross(q[1] - q[0], q[2] - q[0]) < 0)
            std::swap(q[1], q[2]);
        std::uint32_t at = std::uint32_t(mesh.positions.size());
        for (const Vec2& p : q)
            appendVertex(mesh, x1, p, {1, 0, 0});
        mesh.indices.insert(mesh.indices.end(), {at, at + 1, at + 2});
        at = std::uint32_t(mesh.positions.size());
        for (const Vec2& p : q)
            appendVertex(mesh, x0, p, {-1, 0, 0});
        mesh.indices.insert(mesh.indices.end(), {at, at + 2, at + 1});
    }
}

}  // namespace

DisplayMesh buildDisplayMesh(const Mesh& mesh, double creaseDeg)
{
    DisplayMesh out;
    const size_t faceCount = mesh.triangles.size();
    if (faceCount == 0)
        return out;
    const double cosLimit = std::cos(creaseDeg * kPi / 180.0);

    std::vector<Vec3> faceNormals(faceCount);
    std::vector<bool> good(faceCount);
    for (size_t i = 0; i < faceCount; ++i) {
        const MeshTriangle& t = mesh.triangles[i];
        Vec3 n = t.normal;
        // The negated test also catches a normal that is not a number, since comparisons with it
        // are false. A zero or unusable stored normal is then worked out from the corners.
        if (!(dot3(n, n) > 0.5 && std::isfinite(dot3(n, n))))
            n = faceNormal(t.a, t.b, t.c);
        faceNormals[i] = n;
        // A corner that is not a finite number has no place to be drawn.
        good[i] = dot3(n, n) >= 0.5 && isFinite(t.a) && isFinite(t.b) && isFinite(t.c);
    }

    // Weld positions to ids, then list the faces at each id in face order.
    IndexMap<Key3> positionIds(faceCount / 2);
    std::vector<std::uint32_t> cornerIds(faceCount * 3);
    std::vector<std::uint32_t> counts;
    counts.reserve(faceCount);
    for (size_t i = 0; i < faceCount; ++i) {
        if (!good[i])
            continue;
        const MeshTriangle& t = mesh.triangles[i];
        const Vec3* corners[3] = {&t.a, &t.b, &t.c};
        for (int c = 0; c < 3; ++c) {
            bool added = false;
            const std::uint32_t id = positionIds.findOrAdd(positionKey(*corners[c]), std::uint32_t(counts.size()), added);
            if (added)
                counts.push_back(0);
            ++counts[id];
            cornerIds[i * 3 + c] = id;
        }
    }
    FacesAtPosition around;
    around.start.assign(counts.size() + 1, 0);
    // Running totals turn counts into offsets: 2, 1 and 3 corners give starts 0, 2, 3 and 6. The
    // extra last entry closes the final range.
    for (size_t p = 0; p < counts.size(); ++p)
        around.start[p + 1] = around.start[p] + counts[p];
    around.faces.resize(around.start.back());
    // A copy of the starts serves as write cursors, so start itself stays intact for cornerNormal.
    std::vector<std::uint32_t> fill(around.start.begin(), around.start.end() - 1);
    for (size_t i = 0; i < faceCount; ++i)
        if (good[i])
            for (int c = 0; c < 3; ++c)
                around.faces[fill[cornerIds[i * 3 + c]]++] = std::uint32_t(i);

    WeldState state{&faceNormals, &around, cosLimit, IndexMap<VertexKey>(counts.size()), &out};
    out.positions.reserve(counts.size() * 2);
    out.normals.reserve(counts.size() * 2);
    out.indices.reserve(faceCount * 3);
    for (size_t i = 0; i < faceCount; ++i) {
        if (!good[i])
            continue;
        const MeshTriangle& t = mesh.triangles[i];
        const Vec3* corners[3] = {&t.a, &t.b, &t.c};
        for (int c = 0; c < 3; ++c)
            out.indices.push_back(cornerNormal(state, *corners[c], cornerIds[i * 3 + c], std::uint32_t(i)));
    }
    return out;
}

DisplayMesh buildSectionPrism(const std::vector<std::vector<Vec2>>& polygons, double x0, double x1,
                              double creaseDeg)
{
    DisplayMesh mesh;
    // The winding in appendWalls and appendCaps faces outward only when x0 is the lower station.
    if (x0 > x1)
        std::swap(x0, x1);
    std::vector<std::vector<Vec2>> loops;
    for (const std::vector<Vec2>& polygon : polygons) {
        std::vector<Vec2> loop = cleanContour(polygon);
        if (loop.size() >= 3)
            loops.push_back(std::move(loop));
    }
    if (loops.empty())
        return mesh;

    // The loop with the largest area, whatever its direction, is the outer one; all others are
    // treated as holes.
    size_t outer = 0;
    for (size_t i = 1; i < loops.size(); ++i)
        if (std::fabs(signedArea(loops[i])) > std::fabs(signedArea(loops[outer])))
            outer = i;
    for (size_t i = 0; i < loops.size(); ++i) {
        const double area = signedArea(loops[i]);
        // A positive area is counter-clockwise. An outer loop of area -100 is reversed, and so is
        // a hole of area +5.
        if (i == outer ? area <= 0 : area > 0)
            std::reverse(loops[i].begin(), loops[i].end());
    }

    const double cosLimit = std::cos(creaseDeg * kPi / 180.0);
    for (const std::vector<Vec2>& loop : loops)
        appendWalls(mesh, loop, x0, x1, cosLimit);

    // The triangulator takes the outer loop first.
    std::vector<std::vector<Vec2>> capLoops;
    capLoops.reserve(loops.size());
    capLoops.push_back(loops[outer]);
    for (size_t i = 0; i < loops.size(); ++i)
        if (i != outer)
            capLoops.push_back(loops[i]);
    appendCaps(mesh, triangulateSection(capLoops).triangles, x0, x1);
    return mesh;
}

}  // namespace quenmo
