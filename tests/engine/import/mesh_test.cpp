/*
 * Checks mesh loading, face normals and mesh orientation by running small models through loadMesh,
 * faceNormal and orientMesh and comparing the outcome with written-out values. The helpers build
 * STL bytes in memory and write them to a per-process temporary folder, so a load goes through a
 * real path on disk. Most tests are tables whose loop names the running case with SCOPED_TRACE,
 * which puts that name into a failure message. The loading tests call loadMesh directly, while the
 * orientation tests fill a Mesh by hand and call updateBounds before orientMesh. Helper order
 * matters: several tests pick triangles by index and rely on the face order of boxTriangles.
 */
#include "engine/import/mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace quenmo;

namespace {

struct Tri {
    Vec3 a, b, c;
};

// The twelve triangles of an axis-aligned box from lo to hi.
std::vector<Tri> boxTriangles(Vec3 lo, Vec3 hi)
{
    // The bits of i choose the high or low end per axis: bit 0 for x, bit 1 for y, bit 2 for z.
    // Corner 5 is binary 101, so it is (hi.x, lo.y, hi.z).
    auto p = [&](int i) { return Vec3{i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z}; };
    // Rows run bottom, top, low y, high y, low x, high x, each wound so that its normal points out
    // of the box. For the bottom row the first triangle has edges along +y and then +x +y, whose
    // cross product points to -z. Reordering the rows breaks the tests that read triangles 0 and
    // 2.
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    std::vector<Tri> out;
    for (const auto& f : faces) {
        out.push_back({p(f[0]), p(f[1]), p(f[2])});
        out.push_back({p(f[0]), p(f[2]), p(f[3])});
    }
    return out;
}

// Appends the lowest byte first, the order binary STL uses, whatever the byte order of the
// machine: 684 is 0x2AC and becomes AC 02 00 00.
void putU32(std::string& s, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(char((v >> (8 * i)) & 0xff));
}

void putFloat(std::string& s, float f)
{
    // Copying the bits through memcpy avoids reading a float through an integer pointer, which the
    // language does not define.
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    putU32(s, bits);
}

// A binary STL of the triangles; the stored count can be set apart from the records.
std::string binaryStl(const std::vector<Tri>& tris, std::int64_t storedCount = -1)
{
    // The layout is an 80-byte header, a 4-byte count and 50 bytes a triangle: 12 for the normal,
    // 36 for the corners and 2 at the end. Twelve triangles give 84 + 600 = 684 bytes.
    std::string s(80, 'h');
    // A negative storedCount means the true number of triangles. The parameter is 64 bits wide so
    // that -1 stays apart from every count a 32-bit field can hold.
    putU32(s, storedCount < 0 ? std::uint32_t(tris.size()) : std::uint32_t(storedCount));
    for (const Tri& t : tris) {
        for (int i = 0; i < 3; ++i)
            putFloat(s, 9.0f);  // a stored normal that must be ignored
        for (const Vec3* v : {&t.a, &t.b, &t.c}) {
            // Coordinates narrow to float here, so a value read back equals the one passed in only
            // if a float can hold it, as small whole numbers can. NaN and infinity survive the
            // narrowing.
            putFloat(s, float(v->x));
            putFloat(s, float(v->y));
            putFloat(s, float(v->z));
        }
        s += std::string(2, '\0');
    }
    return s;
}

std::string tempDir()
{
    // The process id keeps test runs at the same time out of each other's files. Within one
    // process the path is the same at each call, and mkdir on a folder that already exists just
    // fails, so the function can be called repeatedly.
    std::string dir = ::testing::TempDir() + "mesh_test_" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    return dir;
}

std::string writeFile(const std::string& name, const std::string& bytes)
{
    const std::string path = tempDir() + "/" + name;
    const std::size_t slash = path.rfind('/');
    // Makes the one folder level a name such as "folder.obj/model" needs. For a plain name this is
    // the temporary folder itself, which already exists.
    mkdir(path.substr(0, slash).c_str(), 0700);
    // The stream is a temporary that is destroyed at the end of this statement, so the bytes are
    // flushed and the file closed before a test opens the path. Binary mode keeps the byte count
    // exact.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

const char* kSquareObj = R"(# a unit square as one quad
v 0 0 0
v 1 0 0
v 1 1 0
v 0 1 0
f 1 2 3 4
)";

// The tolerance is absolute, so it suits coordinates of ordinary size. A NaN component makes its
// comparison false, so a NaN normal can't pass as a zero one.
bool near(const Vec3& a, const Vec3& b) { return std::abs(a.x - b.x) < 1e-9 && std::abs(a.y - b.y) < 1e-9 && std::abs(a.z - b.z) < 1e-9; }

}  // namespace

TEST(MeshLoad, FilesAndTheirResults)
{
    const std::vector<Tri> cube = boxTriangles({0, 0, 0}, {10, 20, 30});
    // The count still calls for 684 bytes but the file has 685. The expected text error shows that
    // the size must match exactly for a file to be taken as binary.
    std::string cubeOffByOne = binaryStl(cube) + "x";
    std::vector<Tri> nanTri = {{{0, 0, 0}, {1, 0, 0}, {0, std::nan(""), 0}}};
    std::vector<Tri> infTri = {{{0, 0, 0}, {1, 0, 0}, {0, 1, std::numeric_limits<double>::infinity()}}};
    // Corners are grouped in threes by vertex lines alone, with no facet or loop lines present.
    // The seventh begins a triangle that is never completed, so it adds nothing: 7 / 3 gives 2.
    const std::string sevenVertices =
        "solid s\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nvertex 0 0 1\nvertex 1 0 1\nvertex 0 1 1\nvertex 5 5 5\nendsolid\n";
    struct Case {
        const char* name;
        std::string file;
        std::string bytes;
        bool ok;
        std::size_t triangles;
        // Only the start of the message is compared, so a case can leave out what follows, such as
        // a path. Successful cases leave it empty.
        std::string errorStart;  // checked when the load fails
    };
    // In the wrap case the count is 2^31 + 12. Times 50 that is 107374183000, which leaves 600
    // modulo 2^32, so 32-bit arithmetic would arrive at 684, the real file size. In the OBJ cases
    // a rejected v line takes no index: shift.obj still finds its three corners, while nanv.obj is
    // left with two vertices and its face 1 2 3 fails. The empty .stp, .iges and .igs files get
    // the unsupported-format message rather than the empty-file one, so the extension decides
    // before the content does.
    const Case cases[] = {
        {"a 684-byte binary cube gives 12 triangles", "cube.stl", binaryStl(cube), true, 12, ""},
        {"a binary size one byte off is read as text", "off.stl", cubeOffByOne, false, 0,
         "no triangles parsed (not a valid ASCII STL?)"},
        {"a binary count whose 32-bit size would wrap to the file's size is not binary", "wrap.stl",
         binaryStl(cube, 2147483660LL), false, 0, "no triangles parsed (not a valid ASCII STL?); read as binary STL its triangle count 2147483660"},
        {"an 84-byte file with count 0 loads empty", "empty.stl", binaryStl({}), true, 0, ""},
        {"seven vertex lines give two triangles", "seven.stl", sevenVertices, true, 2, ""},
        {"the extension is matched without case", "seven.Stl", sevenVertices, true, 2, ""},
        {"vertex in capitals is not a vertex", "caps.stl", "solid s\nVERTEX 0 0 0\nVERTEX 1 0 0\nVERTEX 0 1 0\n", false, 0,
         "no triangles parsed (not a valid ASCII STL?)"},
        {"a vertex without three numbers", "bad.stl", "solid s\nvertex 0 0 0\nvertex 1 zero 0\n", false, 0, "malformed vertex"},
        {"a vertex out of double range", "huge.stl", "vertex 0 0 0\nvertex 1e999 0 0\nvertex 0 1 0\n", false, 0, "malformed vertex"},
        {"a binary NaN coordinate is refused", "nan.stl", binaryStl(nanTri), false, 0, "triangle 1 has a coordinate that is not a finite number"},
        {"a binary infinite coordinate is refused", "inf.stl", binaryStl(infTri), false, 0, "triangle 1 has a coordinate that is not a finite number"},
        {"an empty STL", "nothing.stl", "", false, 0, "empty file: "},
        {"an OBJ quad is a fan of two", "quad.obj", kSquareObj, true, 2, ""},
        {"an unknown extension falls back to OBJ", "quad.mesh", kSquareObj, true, 2, ""},
        {"a dot in a folder name leaves no extension", "folder.obj/model", kSquareObj, true, 2, ""},
        {"OBJ slash tokens use the vertex index", "slash.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1/1/1 2//1 3/2\n", true, 1, ""},
        {"an OBJ face beyond the vertices gives nothing", "far.obj",
         "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\nf 1 2 9\n", false, 0,
         "no faces parsed (not a valid OBJ?)"},
        {"an OBJ face cannot use later vertices", "early.obj", "v 0 0 0\nv 1 0 0\nf 1 2 3\nv 0 1 0\n", false, 0,
         "no faces parsed (not a valid OBJ?)"},
        {"an OBJ vertex line without three numbers shifts no index", "shift.obj", "v 0 0\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", true, 1, ""},
        {"an OBJ with a NaN vertex is not read as a vertex", "nanv.obj", "v nan 0 0\nv 0 0 0\nv 1 0 0\nf 1 2 3\n", false, 0,
         "no faces parsed (not a valid OBJ?)"},
        {"STEP is refused", "part.STEP", "ISO-10303-21;", false, 0, "STEP support not built (configure Tarnivox with -DWITH_OCCT=ON)"},
        {"STP is refused", "part.stp", "", false, 0, "STEP support not built (configure Tarnivox with -DWITH_OCCT=ON)"},
        {"IGES is refused", "part.iges", "", false, 0, "IGES support not built (configure Tarnivox with -DWITH_OCCT=ON)"},
        {"IGS is refused", "part.igs", "", false, 0, "IGES support not built (configure Tarnivox with -DWITH_OCCT=ON)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeFile(c.file, c.bytes);
        Mesh mesh;
        std::string error;
        const bool ok = loadMesh(path, mesh, error);
        // ASSERT ends the whole test at the first wrong outcome, because the checks below depend
        // on which branch was expected.
        ASSERT_EQ(ok, c.ok) << error;
        if (ok)
            EXPECT_EQ(mesh.triangles.size(), c.triangles);
        else
            EXPECT_EQ(error.substr(0, c.errorStart.size()), c.errorStart) << error;
        std::remove(path.c_str());
    }
}

// Here the messages are compared whole, path included, and the caller's mesh must keep its
// triangle after each refusal.
TEST(MeshLoad, PathsThatAreNoMeshFile)
{
    const std::string dir = tempDir();
    const std::string folder = dir + "/models.stl";
    mkdir(folder.c_str(), 0700);
    const std::string fifo = dir + "/pipe.obj";
    // A pipe left from an earlier run with the same process id would make mkfifo fail. Nothing
    // ever writes to this pipe, so a loader that opened it for reading in the usual blocking way
    // would hang the test.
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Sparse: a size past the bound costs no disk and no time.
    const std::string huge = writeFile("huge.stl", "");
    // 1 << 30 bytes is exactly 1024 MB, so this is the first size past the bound. The cast makes
    // the shift happen in off_t.
    ASSERT_EQ(truncate(huge.c_str(), (off_t(1) << 30) + 1), 0);
    struct Case {
        const char* name;
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {"a folder is not read", folder, "not a regular file: " + folder},
        {"a folder without an extension fails the OBJ attempt too", dir, "not a regular file: " + dir},
        {"a FIFO is never opened", fifo, "not a regular file: " + fifo},
        {"a file too large to hold is refused before it is read", huge, "mesh file is larger than 1024 MB: " + huge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh mesh;
        // Starting with one triangle lets the size check catch both a cleared mesh and one that
        // was added to.
        mesh.triangles.push_back({{1, 1, 1}, {2, 1, 1}, {1, 2, 1}, {}});
        std::string error;
        EXPECT_FALSE(loadMesh(c.path, mesh, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(mesh.triangles.size(), 1u) << "the caller's mesh is left alone";
    }
    std::remove(fifo.c_str());
    std::remove(huge.c_str());
}

TEST(MeshLoad, CoordinatesPastAnyMachineAreRefused)
{
    // TARNIVOX_TEST_DATA has to be defined at build time as a folder path. Four of the cases read
    // files stored under it, so a std::remove on c.path in the loop below would delete test data.
    const std::string data = std::string(TARNIVOX_TEST_DATA) + "/mesh/";
    std::vector<Tri> farBinary = boxTriangles({0, 0, 0}, {1, 1, 1});
    // The second triangle gets the bad corner, which shows that messages count triangles from 1.
    // The negative value shows that the bound applies to the magnitude.
    farBinary[1].c.y = -2e9;
    struct Case {
        const char* name;
        std::string path;
        std::string error;
    };
    // The value just past the bound is given as text because floats near 1e9 are 64 apart, so a
    // binary STL would round it back onto the bound. In both.stl the first corner breaks the bound
    // and the third is NaN, yet NaN is reported: the whole triangle is tested for finite numbers
    // before the bound counts.
    const Case cases[] = {
        {"corners past the weld grid's reach", data + "far_corners.obj",
         "triangle 1 has a coordinate beyond 1000000000 mm"},
        {"an OBJ vertex whose cross product overflows", data + "normal_overflow.obj",
         "triangle 1 has a coordinate beyond 1000000000 mm"},
        {"a text STL vertex whose cross product overflows", data + "normal_overflow.stl",
         "triangle 1 has a coordinate beyond 1000000000 mm"},
        {"a box past half the double range", data + "half_range.stl", "triangle 1 has a coordinate beyond 1000000000 mm"},
        {"a binary corner past the bound names its triangle", writeFile("far.stl", binaryStl(farBinary)),
         "triangle 2 has a coordinate beyond 1000000000 mm"},
        {"just past the bound", writeFile("past.stl", "vertex 0 0 0\nvertex 1000000000.001 0 0\nvertex 0 1 0\n"),
         "triangle 1 has a coordinate beyond 1000000000 mm"},
        {"not a number is named before the bound", writeFile("both.stl", binaryStl({{{0, 0, 1e10}, {1, 0, 0}, {0, std::nan(""), 0}}})),
         "triangle 1 has a coordinate that is not a finite number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh mesh;
        std::string error;
        EXPECT_FALSE(loadMesh(c.path, mesh, error));
        EXPECT_EQ(error, c.error);
    }

    // On the bound itself the model loads.
    const std::string edge = writeFile("edge.stl", "vertex -1e9 0 0\nvertex 1e9 0 0\nvertex 0 1e9 -1e9\n");
    Mesh mesh;
    std::string error;
    ASSERT_TRUE(loadMesh(edge, mesh, error)) << error;
    // Exact comparison works because a double holds 1e9 exactly. The bound is inclusive on both
    // signs.
    EXPECT_EQ(mesh.max.x, 1e9);
    EXPECT_EQ(mesh.min.z, -1e9);
    std::remove(edge.c_str());
}

TEST(MeshLoad, BinaryCubeCornersNormalsAndBox)
{
    // The six box limits all differ, so a swapped axis or a mixed-up minimum and maximum would
    // show.
    const std::string path = writeFile("corners.stl", binaryStl(boxTriangles({-1, 2, 3}, {4, 5, 6})));
    Mesh mesh;
    std::string error;
    ASSERT_TRUE(loadMesh(path, mesh, error)) << error;
    ASSERT_EQ(mesh.triangles.size(), 12u);
    EXPECT_TRUE(near(mesh.min, {-1, 2, 3}));
    EXPECT_TRUE(near(mesh.max, {4, 5, 6}));
    // The bottom face comes first; its normal is computed from the corners, not the stored (9, 9, 9).
    EXPECT_TRUE(near(mesh.triangles[0].a, {-1, 2, 3}));
    EXPECT_TRUE(near(mesh.triangles[0].normal, {0, 0, -1}));
    // Each face gives two triangles, so index 2 is the first one of the top face.
    EXPECT_TRUE(near(mesh.triangles[2].normal, {0, 0, 1}));
    std::remove(path.c_str());
}

TEST(MeshLoad, EmptyBinaryHasTheInvertedBox)
{
    const std::string path = writeFile("zero.stl", binaryStl({}));
    Mesh mesh;
    // This triangle must be gone afterwards: a successful load replaces the content, even with
    // nothing.
    mesh.triangles.push_back({});
    std::string error;
    ASSERT_TRUE(loadMesh(path, mesh, error));
    EXPECT_TRUE(mesh.triangles.empty());
    // The minimum starts at the largest double and the maximum at the most negative one, so the
    // first corner added would replace both. Code that takes max - min of an empty mesh does not
    // get zero.
    EXPECT_EQ(mesh.min.x, std::numeric_limits<double>::max());
    EXPECT_EQ(mesh.max.z, -std::numeric_limits<double>::max());
    std::remove(path.c_str());
}

TEST(MeshLoad, ObjFansAndNegativeIndices)
{
    // Negative indices count back from the latest vertex. With four vertices read, -3 -2 -1 are 2,
    // 3 and 4. The quad adds two triangles before it, hence three in total.
    const std::string path = writeFile("neg.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\nf -3 -2 -1\n");
    Mesh mesh;
    std::string error;
    ASSERT_TRUE(loadMesh(path, mesh, error)) << error;
    ASSERT_EQ(mesh.triangles.size(), 3u);
    EXPECT_TRUE(near(mesh.triangles[0].c, {1, 1, 0}));  // (1, 2, 3)
    EXPECT_TRUE(near(mesh.triangles[1].b, {1, 1, 0}));  // (1, 3, 4)
    EXPECT_TRUE(near(mesh.triangles[1].c, {0, 1, 0}));
    EXPECT_TRUE(near(mesh.triangles[2].a, {1, 0, 0}));  // vertices 2, 3, 4
    EXPECT_TRUE(near(mesh.triangles[2].c, {0, 1, 0}));
    EXPECT_TRUE(near(mesh.triangles[0].normal, {0, 0, 1}));
    std::remove(path.c_str());
}

TEST(MeshLoad, MissingFileAndRefusalLeaveTheMeshAlone)
{
    const std::string missing = tempDir() + "/no_such.stl";
    Mesh mesh;
    mesh.triangles.push_back({{1, 1, 1}, {2, 1, 1}, {1, 2, 1}, {}});
    std::string error;
    EXPECT_FALSE(loadMesh(missing, mesh, error));
    EXPECT_EQ(error, "cannot open file: " + missing);
    EXPECT_FALSE(loadMesh(tempDir() + "/no_such.obj", mesh, error));
    EXPECT_EQ(error, "cannot open file: " + tempDir() + "/no_such.obj");
    // No such file exists, and only the refusal and the unchanged mesh are checked here, not the
    // message.
    EXPECT_FALSE(loadMesh(tempDir() + "/model.step", mesh, error));
    EXPECT_EQ(mesh.triangles.size(), 1u);
}

TEST(MeshLoad, DegenerateTriangleStaysWithZeroNormal)
{
    // The three corners lie on one line, so the cross product is zero and has no direction. The
    // triangle is still kept, and its normal must be zero rather than the NaN a division by zero
    // length would give.
    const std::string path = writeFile("line.stl", "vertex 0 0 0\nvertex 1 1 1\nvertex 2 2 2\n");
    Mesh mesh;
    std::string error;
    ASSERT_TRUE(loadMesh(path, mesh, error)) << error;
    ASSERT_EQ(mesh.triangles.size(), 1u);
    EXPECT_TRUE(near(mesh.triangles[0].normal, {0, 0, 0}));
    std::remove(path.c_str());
}

TEST(MeshNormal, HugeEdgesGiveAUnitNormalOrNone)
{
    struct Case {
        const char* name;
        Vec3 a, b, c;
        Vec3 normal;
    };
    // Multiplying two edges of 5e307 gives 2.5e615, far past the double limit of about 1.8e308, so
    // a plain cross product would be infinite. The edge from -1e308 to 1e308 is 2e308 long and
    // overflows in the subtraction already, which leaves no direction to recover.
    const Case cases[] = {
        {"edges of 5e307 mm overflow the cross product but keep its direction", {0, 0, 0}, {5e307, 0, 0}, {0, 5e307, 0},
         {0, 0, 1}},
        {"the same turned the other way", {0, 0, 0}, {0, 0, 1e300}, {0, 1e300, 0}, {-1, 0, 0}},
        {"huge collinear corners are degenerate", {0, 0, 0}, {1e200, 1e200, 0}, {2e200, 2e200, 0}, {0, 0, 0}},
        {"an edge longer than a double holds is degenerate", {-1e308, 0, 0}, {1e308, 0, 0}, {0, 1e308, 0}, {0, 0, 0}},
        {"a corner not a number is degenerate", {0, 0, 0}, {1, 0, 0}, {0, std::nan(""), 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vec3 n = faceNormal(c.a, c.b, c.c);
        EXPECT_TRUE(near(n, c.normal)) << n.x << " " << n.y << " " << n.z;
    }
}

TEST(MeshOrient, CornersPastHalfTheDoubleRangeStayFinite)
{
    // A box whose two x ends sum past the largest double: the centring halves first.
    Mesh mesh;
    // These corners are set directly because loadMesh refuses anything beyond 1e9. The x ends add
    // up to 2.7e308, which is infinite as a double, whereas their halves add up to the centre
    // 1.35e308. Centring then leaves 0.35e308 on either side.
    const Vec3 a{1e308, 0, 0}, b{1.7e308, 0, 0}, c{1e308, 1, 1};
    mesh.triangles.push_back({a, b, c, faceNormal(a, b, c)});
    mesh.updateBounds();
    orientMesh(mesh, "z+", false);
    const MeshTriangle& t = mesh.triangles[0];
    for (const Vec3* p : {&t.a, &t.b, &t.c})
        EXPECT_TRUE(std::isfinite(p->x) && std::isfinite(p->y) && std::isfinite(p->z));
    EXPECT_DOUBLE_EQ(mesh.min.x, -0.35e308);
    EXPECT_DOUBLE_EQ(mesh.max.x, 0.35e308);
    EXPECT_EQ(mesh.min.z, 0.0);
}

TEST(MeshOrient, AxesFlipsAndNames)
{
    // One lopsided triangle spanning 10 x 20 x 30 from (1, 2, 3); where its
    // first corner lands tells the turn, the flip and the shift apart.
    struct Case {
        const char* name;
        const char* axis;
        bool flip;
        Vec3 firstCorner;
        Vec3 extents;
    };
    // Centring is in x and y, and the lowest point goes to z = 0. For x+ the new z is the old x
    // and the new x is the negated old z: the first corner has z = 3 in a range of 3 to 33, so x
    // becomes -3 in a range centred on -18, which ends at 15. A flip then turns the result about
    // X, taking (15, -10, 0) to (15, 10, 10). Names that are not recognised skip the centring and
    // the flip as well.
    const Case cases[] = {
        {"z+ only recentres and grounds", "z+", false, {-5, -10, 0}, {10, 20, 30}},
        {"zneg turns upside down", "zneg", false, {-5, 10, 30}, {10, 20, 30}},
        {"Z- in capitals equals zneg", "Z-", false, {-5, 10, 30}, {10, 20, 30}},
        {"x+ puts model X up", "x+", false, {15, -10, 0}, {30, 20, 10}},
        {"XNEG puts model X down", "XNEG", false, {-15, -10, 10}, {30, 20, 10}},
        {"y+ puts model Y up", "ypos", false, {-5, 15, 0}, {10, 30, 20}},
        {"y- puts model Y down", "y-", false, {-5, -15, 20}, {10, 30, 20}},
        {"a flip is a half turn about X", "zpos", true, {-5, 10, 30}, {10, 20, 30}},
        {"a flip after x+", "x+", true, {15, 10, 10}, {30, 20, 10}},
        {"auto puts the thinnest extent up", "auto", false, {15, -10, 0}, {30, 20, 10}},
        {"AUTO in capitals is auto", "AUTO", false, {15, -10, 0}, {30, 20, 10}},
        {"Auto with one capital changes nothing", "Auto", false, {1, 2, 3}, {10, 20, 30}},
        {"an empty name changes nothing", "", true, {1, 2, 3}, {10, 20, 30}},
        {"an unknown name changes nothing", "w+", false, {1, 2, 3}, {10, 20, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh mesh;
        mesh.triangles.push_back({{1, 2, 3}, {11, 2, 3}, {1, 22, 33}, faceNormal({1, 2, 3}, {11, 2, 3}, {1, 22, 33})});
        // Adding a triangle by hand leaves min and max untouched. The cases that change nothing
        // read their extents straight from this call.
        mesh.updateBounds();
        orientMesh(mesh, c.axis, c.flip);
        const MeshTriangle& t = mesh.triangles[0];
        EXPECT_TRUE(near(t.a, c.firstCorner)) << t.a.x << " " << t.a.y << " " << t.a.z;
        EXPECT_TRUE(near({mesh.max.x - mesh.min.x, mesh.max.y - mesh.min.y, mesh.max.z - mesh.min.z}, c.extents));
        // The stored normal has to turn with the corners, so it must match one computed afresh
        // from them.
        EXPECT_TRUE(near(t.normal, faceNormal(t.a, t.b, t.c)));
    }
}

TEST(MeshOrient, AutoOnPlatesAndCube)
{
    struct Case {
        const char* name;
        Vec3 size;
        Vec3 extents;
        // Tells turns apart where the extents can't. With Z kept up this corner sits at the full
        // height, and once model X or Y points up its low coordinate puts it on the ground.
        double lowCornerOfTopHeight;  // the top face's corner at low x and low y
    };
    // For the cube all three extents tie at 7, so only the corner height tells: 0 instead of 7
    // shows that the tie does not keep Z up.
    const Case cases[] = {
        {"a flat plate keeps Z up", {100, 100, 5}, {100, 100, 5}, 5},
        {"a plate standing on its X edge lies down", {5, 100, 100}, {100, 100, 5}, 0},
        {"a plate standing on its Y edge lies down", {100, 5, 100}, {100, 100, 5}, 0},
        {"a cube takes the X turn", {7, 7, 7}, {7, 7, 7}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh mesh;
        // The box starts away from the origin, so the centring and grounding checks below can't
        // pass without a shift.
        for (const Tri& t : boxTriangles({3, -4, 5}, {3 + c.size.x, -4 + c.size.y, 5 + c.size.z}))
            mesh.triangles.push_back({t.a, t.b, t.c, faceNormal(t.a, t.b, t.c)});
        mesh.updateBounds();
        orientMesh(mesh, "auto", false);
        EXPECT_TRUE(near({mesh.max.x - mesh.min.x, mesh.max.y - mesh.min.y, mesh.max.z - mesh.min.z}, c.extents));
        EXPECT_NEAR(mesh.min.z, 0, 1e-12);
        EXPECT_NEAR(mesh.min.x + mesh.max.x, 0, 1e-12);
        EXPECT_NEAR(mesh.min.y + mesh.max.y, 0, 1e-12);
        // Index 2 is the first top triangle and its first corner is low x, low y, high z of the
        // model. This relies on orientMesh keeping the order of triangles and corners.
        EXPECT_NEAR(mesh.triangles[2].a.z, c.lowCornerOfTopHeight, 1e-12);
    }
}
