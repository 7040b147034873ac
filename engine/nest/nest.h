// Automatic nesting: copies of 2D parts laid out without overlaps on a
// rectangular sheet or a disc, and the part geometry the Nest page shares
// with the nester (rotations, net area, transforms, model silhouettes).
#pragma once

#include <functional>
#include <vector>

#include "engine/core/geometry.h"
#include "engine/import/mesh.h"

namespace quenmo {

struct NestPartSpec {
    Profile outline;   // part coordinates (mm)
    int quantity = 1;  // below 1 counts as 1
};

struct NestSheet {
    int round = 0;  // non-zero: a disc centred on the origin; 0: a rectangle from (0, 0)
    double width = 0.0;
    double height = 0.0;
    double diameter = 0.0;
    double margin = 0.0;  // border kept free along the sheet edge
};

struct NestOptions {
    double gap = 0.0;  // least distance between parts; negative acts as 0
    int rotations = 1;
    double step = 0.0;  // scan step; <= 0 picks about 120 positions along the shorter side
    bool commonCut = false;  // slide each placed part against its neighbours
    std::vector<Profile> fixedParts;  // already on the sheet (sheet coordinates); obstacles
    // Called on the thread running nestParts at the start of every scanned row
    // with (copy index, copy total); false cancels. Must be cheap.
    std::function<bool(int done, int total)> progress;
    // Threads that scan the positions of one row; the layout is the same for any count.
    int threads = 1;
};

struct NestStats {
    int placed = 0;
    int unplaced = 0;
    double utilizationPercent = 0.0;  // (placed + net area of fixed parts on the usable sheet) x 100 / usable area
    bool cancelled = false;
};

struct NestPlacement {
    int partIndex = 0;
    int order = 0;  // 0 for the first copy placed
    double dx = 0.0;  // translation applied after the rotation
    double dy = 0.0;
    double angleRad = 0.0;  // about the part's own origin, counter-clockwise
};

// count <= 1: {0}; 2: {0, pi}; 4: exact quarter turns; n: i * 2 pi / n.
std::vector<double> rotationAngles(int count);
// |area of contour 0|, plus the |area| of every further closed contour that
// is an outline of its own (inside no other closed contour, not around
// contour 0), minus that of every other closed contour (holes); open contours
// add nothing. Never below 0.
double netPartArea(const Profile& part);
// Moves the first closed contour of largest area (3 points or more) to index 0.
void largestOutlineFirst(Profile& part);
// Scale, then rotate counter-clockwise by angle about the origin, then translate.
Contour transformContour(const Contour& contour, Vec2 translation, double angle, Vec2 scale);
std::vector<Contour> transformContours(const Profile& part, Vec2 translation, double angle, Vec2 scale);
// Counter-clockwise monotone-chain hull from the point of least x (then y),
// without collinear points; fewer than 3 points come back unchanged.
std::vector<Vec2> convexHull(std::vector<Vec2> points);
// The convex outline of the model's plan view; no contour when it is flat in plan.
Profile meshSilhouette(const Mesh& mesh);

// True when every point of every contour lies in the sheet's usable region
// ([margin, width - margin] x [margin, height - margin], or the disc of radius
// diameter / 2 - margin), to within a rounding of the placement transform.
// A point that is not a number lies nowhere.
bool onUsableSheet(const std::vector<Contour>& contours, const NestSheet& sheet);

// Places the copies largest first at the lowest, then leftmost free scan
// position. Every contour of a part that is not inside another of its closed
// contours (each outline of a drawing of several, open lines too) keeps the
// gap to every other part and stays on the sheet; holes go along with their
// outline. Returns the placed copies' contours in placement order (contour 0,
// the outline, last per copy); placements, when given, is cleared and gets
// one record per placed copy.
std::vector<Contour> nestParts(const std::vector<NestPartSpec>& parts, const NestSheet& sheet,
                               const NestOptions& options, NestStats* stats = nullptr,
                               std::vector<NestPlacement>* placements = nullptr);

}  // namespace quenmo
