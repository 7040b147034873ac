// The record of every setting that shapes a 2D or tube cutting job. Built fresh
// with these defaults for every request, filled by the page and the two
// settings boxes, and only read by the engine.
#pragma once

#include <cstdint>
#include <string>

namespace quenmo {

enum class MachineKind : int32_t { Plasma = 0, Laser = 1, Waterjet = 2, Router2D = 3 };
enum class CutSide : int32_t { Outside = 0, Inside = 1, OnLine = 2 };
enum class ProbeMode : int32_t { Off = 0, EveryPierce = 1, SkipWithinRadius = 2 };
enum class GasKind : int32_t { Air = 0, Oxygen = 1, Nitrogen = 2 };

struct CutJobOptions {
    MachineKind machine = MachineKind::Plasma;
    double kerf = 1.5;            // mm
    CutSide side = CutSide::Outside;
    double lead = 3.0;            // mm
    double pierceDelay = 0.5;     // s, plasma and waterjet
    double feed = 2000.0;         // mm/min
    double cutPct = 100.0;        // % of maxPower
    double safeZ = 5.0;           // mm
    double cutZ = 0.0;            // mm, router plunge depth
    bool routerZ = false;
    bool dynamic = false;         // laser M4 instead of M3
    double maxPower = 1000.0;     // S at 100 %
    double minPower = 0.0;        // %
    double freq = 0.0;            // Hz
    double duty = 0.0;            // %
    GasKind gas = GasKind::Air;
    double gasBar = 0.0;
    bool emitZ = false;           // laser focus and pierce Z moves
    double focusZ = 0.0;
    double pierceZ = 0.0;         // 0 means focusZ
    double piercePct = 100.0;
    double pierceSec = 0.0;       // laser pierce dwell; 0 = no pierce step
    int32_t passes = 1;
    bool outputInches = false;
    bool arcOutput = true;
    double arcTol = 0.01;         // mm
    ProbeMode probeMode = ProbeMode::Off;
    double skipDist = 50.0;
    double probeTravel = 15.0;
    double probeFeed = 300.0;
    double floatOfs = 0.0;
    double pierceH = 3.8;         // above 0 switches plasma Z output on
    double cutH = 1.5;
    int32_t thcOut = -1;          // digital output; negative = none
    double thcVoltage = 0.0;
    bool autoRef = false;
    double thcDelay = 0.0;
    double thcHmax = 0.0;
    double thcHmin = 0.0;
    double antiDiveFeed = 0.0;
    double thcDeadband = 0.0;
    double plasmaAmps = 0.0;
    GasKind plasmaGas = GasKind::Air;
    double plasmaPressure = 0.0;
    std::string appliedLibrary;
    int32_t appliedProcess = 0;   // 0 = none
    std::string appliedMaterial;
    double appliedThickness = 0.0;
    bool resolveAtController = false;
    double holeDia = 0.0;         // 0 = off
    double holeFeed = 0.6;
    bool flipHoleSide = true;
    bool holesFirst = true;
    bool smartLeads = true;
    double overburn = 0.0;
    bool loops = false;
    double loopLen = 0.0;         // 0 = 2 x kerf
    double loopAngle = 110.0;     // degrees
    bool chainCuts = false;
    double chainMax = 15.0;
    bool commonCut = false;
    double commonTol = 0.0;       // 0 = max(0.05, 0.03 x kerf)
    double commonMinLen = 0.0;    // 0 = 2 x kerf
    int32_t threads = 0;          // planner and kerf check; 0 = every core, the result is the same
};

}  // namespace quenmo
