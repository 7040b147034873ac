// 3D toolpaths over an oriented mesh: the stock sized from the model where
// its sizes are left at 0, then parallel ball-nose finishing and z-level
// roughing, both raster strategies over the stock outline. Rows are sampled
// on several threads; the moves are those of one thread, in row order.
#pragma once

#include "engine/import/mesh.h"
#include "engine/mill/mill_job.h"
#include "engine/mill/triangle_grid.h"

#include <cstdint>
#include <vector>

namespace quenmo {

// Ball-centre height of every rapid: the tool tip safe Z above the stock
// top (never below safe Z itself), so a large ball does not rapid through
// the stock's top.
double clearanceHeight(const Stock& stock, const MillTool& tool, const Params3D& params);

// Fills the stock sizes that are <= 0 from the mesh box; a mesh without
// triangles leaves them as they are.
void autoSizeStock(Stock& stock, const Mesh& mesh);

// Sizes the stock, puts its top at the model top, indexes the mesh and runs
// the chosen strategy. No moves: nothing could be cut (or the run was
// cancelled).
std::vector<Move3D> build3DToolpath(const Mesh& mesh, Stock& stock, const MillTool& tool, const Params3D& params,
                                    const MillRun& run = {});

// Every sample of a row stays in the path; where the straight move between
// two would cut into the model (across a wall or a rim), points dropped on
// the move are added between them.
std::vector<Move3D> parallelFinish(const TriangleGrid& grid, const Stock& stock, const MillTool& tool,
                                   const Params3D& params, const MillRun& run = {});
std::vector<Move3D> zLevelRough(const TriangleGrid& grid, const Stock& stock, const MillTool& tool,
                                const Params3D& params, const MillRun& run = {});

// The raster rows a build will sample and the sample points over them, for
// the stock as the build would size it: what a caller checks before asking
// for a toolpath whose size the form's values can make unbounded.
struct RasterWork {
    int64_t rows = 0;
    double samples = 0.0;  // surface queries; a double: absurd stepovers give counts past any integer
    double points = 0.0;   // one per sample and pass: roughing walks its samples once per level;
                           // finishing adds a few where its moves cross walls, a row at most half
                           // again its samples
};
RasterWork estimateRasterWork(const Mesh& mesh, const Stock& stock, const MillTool& tool, const Params3D& params);

}  // namespace quenmo
