// The records of a 3-axis milling job with a ball-end cutter. Millimetres,
// mm/min and degrees; the model is oriented (centred on the XY origin, lowest
// point at Z = 0) and the stock is centred on the XY origin. Every height a
// toolpath carries is the ball-centre height.
#pragma once

#include "engine/mill/move3d.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace quenmo {

struct Stock {
    int32_t cylinder = 1;            // 1: a disc (round blank), 0: a rectangular block
    double diameter = 98.0;          // disc; <= 0: sized from the model
    double cylinderThickness = 14.0; // disc; <= 0: sized from the model
    double width = 100.0;            // block along X; <= 0: sized from the model
    double length = 100.0;           // block along Y; <= 0: sized from the model
    double height = 20.0;            // block along Z; <= 0: sized from the model
    double topZ = 0.0;               // set to the model top by the toolpath build
};

struct MillTool {
    int32_t kind = 0;  // 0 ball end; every tool is milled as a ball end
    double diameter = 6.0;
    int32_t flutes = 2;  // for feed calculations outside the engine
    int32_t toolNumber = 1;
};

struct Params3D {
    int32_t strategy = 0;       // 0 parallel finish, 1 z-level rough, 2 rough then finish; others as 0
    double stepover = 0.5;      // between finishing rows
    double stepDown = 1.0;      // between roughing levels
    double stockToLeave = 0.0;  // added to every surface-following height
    double feed = 800.0;
    double plunge = 200.0;
    double spindle = 12000.0;   // rpm
    double safeZ = 5.0;         // clearance above the stock top for rapids
    double rasterAngle = 0.0;   // row direction, degrees counter-clockwise from +X
    bool zigzag = true;         // alternate the direction of successive rows
    bool modelOnly = true;      // finish only where the cutter centre lies over the model
    double roughStepover = 0.0; // between roughing rows; <= 0: 0.7 x tool diameter
};

struct VerifyReport {
    bool ok = false;
    double maxGouge = 0.0;   // deepest penetration of the ball into the model
    double maxAirGap = 0.0;  // largest clearance over the cut and plunge points
    bool contained = false;  // every point inside the stock envelope
    // Where the envelope is left, in mm (0 where it is not): the lowest point
    // under the stock bottom, the farthest point beyond the stock outline in
    // plan, the highest point over the clearance height.
    double belowStock = 0.0;
    double outsideStock = 0.0;
    double aboveClearance = 0.0;
    int32_t moveCount = 0;
    std::string message;     // "ok", "gouge exceeds tolerance" or "containment violated"
};

// How a toolpath build runs. A caller on another thread may watch rowsDone
// (raised once per sampled raster row) and set cancel, which makes the build
// stop soon and return no moves.
struct MillRun {
    int threads = 0;  // 0: every core
    std::atomic<int64_t>* rowsDone = nullptr;
    const std::atomic<bool>* cancel = nullptr;
};

}  // namespace quenmo
