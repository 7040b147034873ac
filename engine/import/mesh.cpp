/*
 * Turns an STL or OBJ file into a list of triangles with a normal each and a bounding box, and can
 * afterwards stand that mesh on a chosen axis. Loading picks a reader by file extension, or tries
 * STL and then OBJ when the extension is none it knows. A reader clears the mesh, appends
 * triangles, refreshes the bounds and checks the coordinates last, so a refused file can leave
 * triangles behind and callers must go by the return value. Orienting is a separate step on a
 * loaded mesh: its automatic mode reads the stored bounds, which therefore have to be current.
 */
#include "engine/import/mesh.h"
#include "engine/core/file_read.h"
#include "engine/core/gcode_text.h"
#include "engine/core/read_error.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <locale>
#include <sstream>

namespace quenmo {

namespace {

// Compared with the length of the edge cross product, which is twice the triangle's area.
constexpr double kDegenerateCross = 1e-12;
// An 80-byte header followed by the 4-byte triangle count.
constexpr std::uint64_t kBinaryHeaderBytes = 84;
// Twelve bytes of normal, three corners of twelve bytes each and two attribute bytes.
constexpr std::uint64_t kBinaryRecordBytes = 50;

// A mesh file is held whole (an STL) or grows a vertex list (an OBJ): past
// 1 GB (some 20 million triangles) it is refused before any of it is held.
constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t(1) << 30;

bool openMeshFile(const std::string& path, std::ios::openmode mode, std::ifstream& in, std::uintmax_t& size,
                  std::string& error)
{
    if (!openRegularFile(path, mode, in, size, &error))
        return false;
    if (size > kMaxFileBytes)
        return readFailed(error, "mesh file is larger than " + std::to_string(kMaxFileBytes >> 20) + " MB: " + path);
    return true;
}

bool readFileBytes(const std::string& path, std::vector<char>& bytes, std::string& error)
{
    std::ifstream in;
    std::uintmax_t size = 0;
    if (!openMeshFile(path, std::ios::binary, in, size, error))
        return false;
    // Safe to allocate in one go only because openMeshFile has already capped the size.
    bytes.resize(static_cast<std::size_t>(size));
    // An empty file skips the read and succeeds with no bytes; a read that delivers fewer bytes
    // than the size promised fails.
    if (size > 0 && !in.read(bytes.data(), static_cast<std::streamsize>(size))) {
        return readFailed(error, "read failed: " + path);
    }
    return true;
}

std::uint32_t littleU32(const char* p)
{
    // Unsigned bytes keep a value of 0x80 or more from being sign-extended over the higher ones.
    // Shifting them together gives the same result on any host byte order: 01 02 00 00 is 1 + 2 *
    // 256 = 513.
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t(u[0]) | std::uint32_t(u[1]) << 8 | std::uint32_t(u[2]) << 16 | std::uint32_t(u[3]) << 24;
}

double littleFloat(const char* p)
{
    const std::uint32_t bits = littleU32(p);
    float value;
    // Copied rather than read through a cast pointer, because 50-byte records leave many floats
    // unaligned.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

Vec3 littleVec3(const char* p) { return {littleFloat(p), littleFloat(p + 4), littleFloat(p + 8)}; }

// The normal always comes from the corner order, so normals stored in a file have no effect on the
// mesh.
MeshTriangle makeTriangle(const Vec3& a, const Vec3& b, const Vec3& c) { return {a, b, c, faceNormal(a, b, c)}; }

bool withinRange(const Vec3& v)
{
    return withinCoordinateRange(v.x) && withinCoordinateRange(v.y) && withinCoordinateRange(v.z);
}

// A coordinate that is infinite, not a number or past any machine's reach
// would poison the box, the centring and everything built on the mesh, so
// such a file is refused whole.
bool checkCoordinates(const Mesh& mesh, std::string& error)
{
    for (std::size_t i = 0; i < mesh.triangles.size(); ++i) {
        const MeshTriangle& t = mesh.triangles[i];
        const std::string triangle = "triangle " + std::to_string(i + 1);
        // Tested before the range, so that a NaN or infinity gets its own message.
        if (!isFinite(t.a) || !isFinite(t.b) || !isFinite(t.c))
            return readFailed(error, triangle + " has a coordinate that is not a finite number");
        if (!withinRange(t.a) || !withinRange(t.b) || !withinRange(t.c))
            return readFailed(error, triangle + " has a coordinate beyond " + formatNumber(kMaxCoordinateMm) + " mm");
    }
    return true;
}

// Expects the buffer to hold the header and all `count` records; readStlMesh proves that by the
// file size before calling.
void readBinaryStl(const std::vector<char>& bytes, std::uint32_t count, Mesh& out)
{
    out.triangles.clear();
    out.triangles.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const char* record = bytes.data() + kBinaryHeaderBytes + kBinaryRecordBytes * i;
        // Starts at byte 12 to step over the stored normal; the two bytes after the third corner
        // are ignored too.
        out.triangles.push_back(makeTriangle(littleVec3(record + 12), littleVec3(record + 24), littleVec3(record + 36)));
    }
    out.updateBounds();
}

bool readAsciiStl(const std::vector<char>& bytes, Mesh& out, std::string& error)
{
    out.triangles.clear();
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    // Numbers are parsed with a dot as decimal point whatever the program's global locale is.
    in.imbue(std::locale::classic());
    Vec3 corners[3];
    int held = 0;
    std::string token;
    // Only the word "vertex" and its three numbers matter; facet, normal and loop words are
    // skipped. Corners are grouped purely by counting to three, and one or two left over at the
    // end make no triangle.
    while (in >> token) {
        if (token != "vertex")
            continue;
        Vec3& v = corners[held];
        if (!(in >> v.x >> v.y >> v.z)) {
            return readFailed(error, "malformed vertex");
        }
        if (++held == 3) {
            out.triangles.push_back(makeTriangle(corners[0], corners[1], corners[2]));
            held = 0;
        }
    }
    if (out.triangles.empty()) {
        return readFailed(error, "no triangles parsed (not a valid ASCII STL?)");
    }
    out.updateBounds();
    return true;
}

bool readStlMesh(const std::string& path, Mesh& out, std::string& error)
{
    std::vector<char> bytes;
    if (!readFileBytes(path, bytes, error))
        return false;
    if (bytes.empty()) {
        return readFailed(error, "empty file: " + path);
    }
    // Sizes are worked in 64 bits so that a huge stored count can never wrap
    // round to the file's size and send the reader past its end.
    const std::uint64_t size = bytes.size();
    if (size >= kBinaryHeaderBytes) {
        // The file's size decides between binary and text, not its opening word, as a binary
        // header may hold any text. A count of 2, for example, needs exactly 84 + 50 * 2 = 184
        // bytes.
        const std::uint32_t count = littleU32(bytes.data() + 80);
        if (size == kBinaryHeaderBytes + kBinaryRecordBytes * count) {
            readBinaryStl(bytes, count, out);
            return checkCoordinates(out, error);
        }
        if (!readAsciiStl(bytes, out, error)) {
            // Most often a binary file cut short or padded: say so beside the text reader's complaint.
            if (out.triangles.empty())
                error += "; read as binary STL its triangle count " + std::to_string(count) + " needs " +
                         std::to_string(kBinaryHeaderBytes + kBinaryRecordBytes * count) + " bytes, the file has " +
                         std::to_string(size);
            return false;
        }
        return checkCoordinates(out, error);
    }
    // Too short to hold a binary header and count, so only text remains possible.
    return readAsciiStl(bytes, out, error) && checkCoordinates(out, error);
}

// Leading decimal integer of a face token as atoi reads it (7/1/3 gives 7,
// text gives 0), saturating instead of overflowing.
long long leadingInteger(const std::string& token)
{
    std::size_t i = 0;
    while (i < token.size() && (token[i] == ' ' || (token[i] >= '\t' && token[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-'))
        negative = token[i++] == '-';
    long long value = 0;
    // With the value capped at 2147483647 before each step, times ten plus a digit still fits in a
    // long long. A capped index lies beyond any vertex count a file within the size limit can
    // reach, so appendFan passes over it.
    constexpr long long kCap = std::numeric_limits<int>::max();
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i)
        value = std::min(kCap, value * 10 + (token[i] - '0'));
    return negative ? -value : value;
}

bool isRecordLine(const std::string& line, char kind)
{
    // The blank after the letter keeps records such as "vn" and "vt" from being taken for
    // vertices.
    return line.size() >= 2 && line[0] == kind && (line[1] == ' ' || line[1] == '\t');
}

// Splits a polygon into triangles that share its first corner: 1 2 3 4 becomes (1,2,3) and
// (1,3,4). Indices count from 1. A triangle with an index outside the list is left out while the
// others of the face stay, and fewer than three indices give nothing.
void appendFan(const std::vector<Vec3>& vertices, const std::vector<long long>& indices, Mesh& out)
{
    const long long count = static_cast<long long>(vertices.size());
    auto usable = [count](long long index) { return index >= 1 && index <= count; };
    for (std::size_t j = 1; j + 1 < indices.size(); ++j) {
        const long long i0 = indices[0], i1 = indices[j], i2 = indices[j + 1];
        if (usable(i0) && usable(i1) && usable(i2))
            out.triangles.push_back(makeTriangle(vertices[i0 - 1], vertices[i1 - 1], vertices[i2 - 1]));
    }
}

bool readObjMesh(const std::string& path, Mesh& out, std::string& error)
{
    std::ifstream in;
    std::uintmax_t size = 0;
    if (!openMeshFile(path, std::ios::openmode(), in, size, error))
        return false;
    // Also drops whatever an earlier STL attempt on the same file left in the mesh.
    out.triangles.clear();
    std::vector<Vec3> vertices;
    std::vector<long long> indices;
    std::string line;
    while (std::getline(in, line)) {
        if (isRecordLine(line, 'v')) {
            std::istringstream fields(line.substr(1));
            fields.imbue(std::locale::classic());
            Vec3 v;
            if (fields >> v.x >> v.y >> v.z)
                vertices.push_back(v);
        } else if (isRecordLine(line, 'f')) {
            std::istringstream fields(line.substr(1));
            indices.clear();
            std::string token;
            const long long count = static_cast<long long>(vertices.size());
            while (fields >> token) {
                const long long value = leadingInteger(token);
                // Negative indices count back from the newest vertex read so far: with 8 vertices,
                // -1 becomes 8 and -8 becomes 1. Zero, which text also yields, stays 0 and is
                // unusable in appendFan.
                indices.push_back(value < 0 ? value + count + 1 : value);
            }
            appendFan(vertices, indices, out);
        }
    }
    if (out.triangles.empty()) {
        return readFailed(error, "no faces parsed (not a valid OBJ?)");
    }
    out.updateBounds();
    return checkCoordinates(out, error);
}

std::string lowerCase(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

std::string extensionOf(const std::string& path)
{
    // Takes the last dot of the whole path, so "part.STL" gives "stl". A dot in a folder name can
    // yield odd text such as "b/part", which matches no known extension and leads loadMesh to try
    // both readers.
    const std::size_t dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : lowerCase(path.substr(dot + 1));
}

constexpr int kUnknownAxis = -1;

int parseUpAxis(const std::string& name)
{
    const std::string axis = lowerCase(name);
    // A code names the source axis that ends up pointing along +Z. The numbers must agree with the
    // cases of remapAxis and the returns of thinnestAxis.
    static constexpr struct {
        const char* name;
        int code;
    } kAxes[] = {{"z+", 0}, {"zpos", 0}, {"z-", 1}, {"zneg", 1}, {"x+", 2}, {"xpos", 2},
                 {"x-", 3}, {"xneg", 3}, {"y+", 4}, {"ypos", 4}, {"y-", 5}, {"yneg", 5}};
    for (const auto& a : kAxes)
        if (axis == a.name)
            return a.code;
    return kUnknownAxis;
}

// The thinnest extent becomes the height; on ties X wins over Y, Y over Z.
int thinnestAxis(const Mesh& mesh)
{
    // Works from the stored bounds. Extents of 100 x 5 x 40 give code 4, turning Y upright; a cube
    // gives 2.
    const double dx = mesh.max.x - mesh.min.x, dy = mesh.max.y - mesh.min.y, dz = mesh.max.z - mesh.min.z;
    if (dx <= dy && dx <= dz)
        return 2;
    if (dy <= dx && dy <= dz)
        return 4;
    return 0;
}

Vec3 remapAxis(int code, const Vec3& p)
{
    // Every case is a proper rotation, never a mirror image, so corner order and the side a normal
    // points to survive. Code 2, for example, takes (1,0,0) to (0,0,1). A new case has to keep
    // this.
    switch (code) {
    case 0: return p;
    case 1: return {p.x, -p.y, -p.z};
    case 2: return {-p.z, p.y, p.x};
    case 3: return {p.z, p.y, -p.x};
    case 4: return {p.x, -p.z, p.y};
    case 5: return {p.x, p.z, -p.y};
    default: return p;
    }
}

void applyUpAxis(Mesh& mesh, int code, bool flip)
{
    auto turn = [code, flip](const Vec3& p) {
        Vec3 q = remapAxis(code, p);
        // A further half turn about X, which puts the underside on top without mirroring.
        if (flip) {
            q.y = -q.y;
            q.z = -q.z;
        }
        return q;
    };
    for (MeshTriangle& t : mesh.triangles)
        t = makeTriangle(turn(t.a), turn(t.b), turn(t.c));
    // The shift below needs the box of the turned corners, not the one from loading.
    mesh.updateBounds();
    // Halves first: the sum of two corners past half the double range overflows.
    const Vec3 shift{-(mesh.min.x / 2 + mesh.max.x / 2), -(mesh.min.y / 2 + mesh.max.y / 2), -mesh.min.z};
    // Moving a triangle does not change its normal, so only the corners are rewritten.
    for (MeshTriangle& t : mesh.triangles)
        for (Vec3* p : {&t.a, &t.b, &t.c})
            *p = {p->x + shift.x, p->y + shift.y, p->z + shift.z};
    mesh.updateBounds();
}

}  // namespace

// Unit normal by the right-hand rule: (0,0,0), (2,0,0), (0,2,0) has cross product (0,0,4), length
// 4, and gives (0,0,1). A triangle too thin to have a direction gets a value-initialised Vec3
// instead of a division by almost nothing.
Vec3 faceNormal(const Vec3& a, const Vec3& b, const Vec3& c)
{
    Vec3 u{b.x - a.x, b.y - a.y, b.z - a.z};
    Vec3 v{c.x - a.x, c.y - a.y, c.z - a.z};
    auto crossOf = [](const Vec3& p, const Vec3& q) {
        return Vec3{p.y * q.z - p.z * q.y, p.z * q.x - p.x * q.z, p.x * q.y - p.y * q.x};
    };
    Vec3 n = crossOf(u, v);
    double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (!std::isfinite(len)) {
        // Edges past about 1e154 mm overflow the product. Scaled by a power of
        // two to about 1 the direction is the same, and a length that
        // overflowed is far above the degenerate bound unless it is 0.
        const double largest = std::max({std::fabs(u.x), std::fabs(u.y), std::fabs(u.z), std::fabs(v.x),
                                         std::fabs(v.y), std::fabs(v.z)});
        if (!std::isfinite(largest))
            return {};  // an edge longer than a double holds, or a corner not a number
        // ilogb yields the binary exponent, so the largest component lands between 1 and 2 and the
        // products can no longer overflow.
        const double scale = std::ldexp(1.0, -std::ilogb(largest));
        u = {u.x * scale, u.y * scale, u.z * scale};
        v = {v.x * scale, v.y * scale, v.z * scale};
        n = crossOf(u, v);
        len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        // Written as a negation so that a NaN, which std::max may have passed over above, is
        // caught along with 0.
        if (!(len > 0))
            return {};
    } else if (!(len >= kDegenerateCross)) {
        return {};
    }
    return {n.x / len, n.y / len, n.z / len};
}

void Mesh::updateBounds()
{
    // The box starts inside out, so the first corner replaces both ends; a mesh without triangles
    // keeps min above max. NaN coordinates lose each comparison and leave the box as it was, which
    // lets the readers call this before checkCoordinates.
    constexpr double kBig = std::numeric_limits<double>::max();
    min = {kBig, kBig, kBig};
    max = {-kBig, -kBig, -kBig};
    for (const MeshTriangle& t : triangles)
        for (const Vec3* p : {&t.a, &t.b, &t.c}) {
            min = {std::min(min.x, p->x), std::min(min.y, p->y), std::min(min.z, p->z)};
            max = {std::max(max.x, p->x), std::max(max.y, p->y), std::max(max.z, p->z)};
        }
}

bool loadMesh(const std::string& path, Mesh& out, std::string& error)
{
    const std::string ext = extensionOf(path);
    if (ext == "obj")
        return readObjMesh(path, out, error);
    if (ext == "stl")
        return readStlMesh(path, out, error);
    if (ext == "step" || ext == "stp") {
        return readFailed(error, "STEP support not built (configure Tarnivox with -DWITH_OCCT=ON)");
    }
    if (ext == "iges" || ext == "igs") {
        return readFailed(error, "IGES support not built (configure Tarnivox with -DWITH_OCCT=ON)");
    }
    // An unfamiliar or absent extension is settled by trial; a known one gets no second attempt
    // with the other reader.
    return readStlMesh(path, out, error) || readObjMesh(path, out, error);
}

void orientMesh(Mesh& mesh, const std::string& axis, bool flip)
{
    // An empty or unrecognised axis leaves the mesh entirely as it is, without flip or centring
    // and without an error. "z+" is different: it turns nothing but still centres the mesh and
    // sets it on Z = 0.
    if (axis.empty())
        return;
    // "auto" must be resolved before any turning, while the bounds still describe the mesh as
    // loaded.
    const int code = (axis == "auto" || axis == "AUTO") ? thinnestAxis(mesh) : parseUpAxis(axis);
    if (code == kUnknownAxis)
        return;
    applyUpAxis(mesh, code, flip);
}

}  // namespace quenmo
