// An XY grid of triangle indices over a mesh and the three surface queries
// the milling strategies and the toolpath check rest on: the highest surface
// point straight below a point, the height at which a lowered ball first
// touches the mesh, and the distance to the nearest triangle of a cell.
#pragma once

#include "engine/core/geometry.h"
#include "engine/import/mesh.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace quenmo {

// The part of the plan around a ball's centre whose triangle points a
// query asks about: farther than inner from it, and from behind before it to
// ahead beyond it along the unit plan direction (alongX, alongY).
struct LiftWindow {
    double inner = 0.0;
    double alongX = 1.0, alongY = 0.0;
    double behind = std::numeric_limits<double>::infinity();
    double ahead = std::numeric_limits<double>::infinity();
};

class TriangleGrid {
public:
    // The milling entry points pass margin = ball radius + 1e-6, so the one
    // cell under a point lists every triangle a ball of that radius can touch.
    // threads (0 = every core) share the building; the grid is the same for any count.
    TriangleGrid(const Mesh& mesh, double margin, int threads = 1);

    const Mesh& mesh;
    double margin = 0.0;
    double originX = 0.0;
    double originY = 0.0;
    double cell = 0.0;
    int cols = 1;
    int rows = 1;
    std::vector<std::vector<int32_t>> cells;  // cell (ix, iy) at ix + iy * cols, ascending

    // Copies the list of the cell under (x, y) into out; empty beyond the grid
    // grown by margin.
    void cellTriangles(double x, double y, std::vector<int32_t>& out) const;

    // Highest point of any triangle of that cell straight below or above (x, y).
    bool dropFlat(double x, double y, double& height) const;
    // Ball-centre height at which a ball of radius r over (x, y) touches a
    // triangle of that cell from above; touched, when given, receives the
    // triangle that sets it.
    bool dropBall(double x, double y, double r, double& height, int32_t* touched = nullptr) const;
    // Whether dropBall would stand above floor, asking only about triangle
    // points in the window: true whenever one of them lifts the ball higher,
    // never unless dropBall stands higher. Quick: it stops at the first such
    // lift, and passes over every triangle that cannot lift the ball past floor.
    bool ballAbove(double x, double y, double r, double floor, const LiftWindow& window = {}) const;
    // Distance to the nearest triangle of the cell under the point; the
    // largest double when that cell lists none.
    double nearestSurfaceDistance(const Vec3& p) const;

    // nearestSurfaceDistance, but any distance of at least limit comes back
    // as limit: the gouge check only needs distances below the ball radius.
    double nearestSurfaceDistanceBelow(const Vec3& p, double limit) const;

    // Whether any triangle of the mesh comes nearer than limit to the
    // segment p0p1: a ball of radius limit moved along it would cut in.
    bool segmentWithin(const Vec3& p0, const Vec3& p1, double limit) const;

private:
    // The queries answer over the cell lists above. A finer index of
    // triangle boxes, with the height range of each of its cells, lets them
    // test only the triangles that can change the answer; a triangle counts
    // only when the cell list under the query point holds it, so results are
    // those of a scan of that list, bit for bit.
    struct CellRange {
        int32_t ix0, ix1, iy0, iy1;
    };
    std::vector<CellRange> triangleCells_;  // each triangle's cell range in the grid above
    double widestTriangle_ = 0.0;  // largest plan extent of one triangle
    double fineOriginX_ = 0.0;
    double fineOriginY_ = 0.0;
    double fineCell_ = 1.0;
    double fineGrow_ = 0.0;  // how far past its plan box a triangle is registered
    int fineCols_ = 1;
    int fineRows_ = 1;
    // A triangle's box in floats rounded outward, kept beside its index so a
    // query can pass it over without touching the triangle.
    struct FineItem {
        float minX, maxX, minY, maxY, minZ, maxZ;
        int32_t triangle;
    };
    // A face contact lies r times the stored normal's length from the ball's
    // centre; this is the largest such length (at least 1).
    double normalScale_ = 1.0;
    std::vector<int32_t> fineStart_;  // fineCols_ * fineRows_ + 1 offsets into fineItems_
    std::vector<FineItem> fineItems_;
    // Beside each fine item, what dropBall needs to pass its triangle over
    // without the corners: a sphere holding it and the plane it lies in,
    // worked out from the corners (the stored normal is the caller's), in
    // floats rounded so that the bound may be loose, never short.
    struct BallItem {
        float centreX, centreY, centreZ, radius;
        float planeX, planeY, planeZ;  // upward, of length within 2e-6 below 1; zero when too thin to tell
        float planeSlack;              // every corner lies within it of the plane through the centre
        float top;
        int32_t triangle;
    };
    std::vector<BallItem> ballItems_;  // in the order of fineItems_
    std::vector<double> fineZMin_;
    std::vector<double> fineZMax_;
    // A plane over each fine cell that no corner of its triangles rises
    // above: z <= level + slopeX (x - centreX) + slopeY (y - centreY).
    struct CellPlane {
        double slopeX, slopeY, level;
        double across;  // 1 / |(-slopeX, -slopeY, 1)|
        double centreX, centreY;
    };
    std::vector<CellPlane> finePlanes_;
    // Blocks of kBlock x kBlock fine cells with the top of their triangles,
    // so a query passes over a block that cannot lift the ball at once.
    static constexpr int kBlock = 4;
    int blockCols_ = 1;
    std::vector<double> blockTop_;
    std::vector<CellPlane> blockPlanes_;

    static BallItem ballItem(const MeshTriangle& t, int32_t triangle);
    // The plane over the fine cells [fx0, fx1] x [fy0, fy1].
    CellPlane cellPlane(int fx0, int fx1, int fy0, int fy1) const;
    // False when a ball over (x, y) at best cannot be lifted higher by a
    // triangle point under the plane within the rectangle [x0, x1] x [y0, y1]
    // (only while those points are no higher than best).
    static bool belowReach(const CellPlane& plane, double x0, double x1, double y0, double y1, double x, double y,
                           double reach, double best);
    // False when no candidate of the triangle can lift
    // a ball over (x, y) above best; a candidate always puts the ball's
    // centre within reach of a point of the triangle.
    static bool mayBeat(const BallItem& b, double x, double y, double reach, double best);
    bool cellUnder(double x, double y, int& ix, int& iy) const;
    // What raiseBall is asked: whether best already holds a height to beat,
    // the window of triangle points that count, whether the first candidate above best ends it, and where to put the
    // triangle of the answer.
    struct BallAsk {
        bool from = false;
        LiftWindow window;
        bool firstAbove = false;
        int32_t* touched = nullptr;
    };
    // Raises best to the largest candidate over the triangles of the cell
    // list; false when there is none (and best held nothing).
    bool raiseBall(double x, double y, double r, const BallAsk& ask, double& best) const;
    bool listed(int32_t triangle, int ix, int iy) const
    {
        const CellRange& c = triangleCells_[size_t(triangle)];
        return ix >= c.ix0 && ix <= c.ix1 && iy >= c.iy0 && iy <= c.iy1;
    }
    double nearestWithin(const Vec3& p, double limit, bool capped) const;
};

// Nearest point of the closed triangle abc to p.
Vec3 closestPointOnTriangle(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c);

// Distance between the segment p0p1 and the closed triangle.
double segmentTriangleDistance(const Vec3& p0, const Vec3& p1, const MeshTriangle& t);

// The candidate heights of one triangle for a ball of radius r over (x, y):
// false when it gives none, else true with the largest.
bool ballContactHeight(const MeshTriangle& t, double x, double y, double r, double& height);
// The height of the triangle straight below or above (x, y), when it spans it.
bool flatHeight(const MeshTriangle& t, double x, double y, double& height);

}  // namespace quenmo
