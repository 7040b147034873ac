// Picks the one chart row to cut with for a process, material and thickness:
// the book row, a blend of its neighbours, or the nearest end row, with the
// gas pressure to set and optional per-machine overrides.
#pragma once

#include "engine/cutchart/cut_chart.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quenmo {

enum class CutLookupKind : int32_t {
    notFound = 0,
    bookValue = 1,
    interpolated = 2,
    aboveRange = 3,
    belowRange = 4,
};

// Per-machine replacements for one chart row, in library units.
struct CutOverride {
    double cutSpeed = 0.0;
    bool hasCutSpeed = false;
    double cutHeight = 0.0;
    bool hasCutHeight = false;
    double arcVoltage = 0.0;
    bool hasArcVoltage = false;
    double pierceHeight = 0.0;
    bool hasPierceHeight = false;
    double pierceDelay = 0.0;
    bool hasPierceDelay = false;
    double thcDelay = 0.0;
    bool hasThcDelay = false;
    double gasPressure = 0.0;
    bool hasGasPressure = false;
    bool thcEnabled = true;
    bool hasThcEnabled = false;
};

struct CutLookupResult {
    bool found = false;
    CutLookupKind kind = CutLookupKind::notFound;
    CutRow row;
    bool verified = false;     // the chart row's flag, or an override applied
    double gasPressure = 0.0;  // pressure unit until converted
    // cutSpeed, cutHeight, arcVoltage, pierceHeight, pierceDelay, thcDelay,
    // thcEnabled, gasPressure
    std::array<bool, 8> overridden{};
    std::vector<std::string> overriddenFields;  // in the order applied
    std::string message;

    // Converts to mm, mm/min and bar in place; returns the converted gas pressure.
    double applyUnitFactors(const UnitFactors& factors);
};

// thickness is in the library's length unit; leadLength is compared directly
// with the supply's adjustment lengths (0 for none).
CutLookupResult lookupCut(const CutChartLibrary& library, int processId, const std::string& material,
                          double thickness, const std::map<std::string, CutOverride>* overrides,
                          double leadLength);

CutRow interpolateCutRows(const CutRow& lower, const CutRow& upper, double fraction);

// "105|2500|mild-steel": process id, thickness in ten-thousandths, material.
std::string cutOverrideKey(int processId, const std::string& material, double thickness);

const char* lookupKindName(int kind);

}  // namespace quenmo
