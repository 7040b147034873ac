// Plasma cut-chart libraries: a torch maker's process tables as read from one
// JSON file. Every value stays in the library's own units; only a looked-up
// row is converted (cut_chart_lookup.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quenmo {

struct CutChartUnits {
    std::string length = "in";  // thickness, heights, kerf, minimum lead-in
    std::string speed = "ipm";
    std::string pressure = "psi";
    std::string flow = "scfh";  // kept as read, never converted
};

// Multipliers from library units to mm, mm/min and bar.
struct UnitFactors {
    double length = 1.0;
    double speed = 1.0;
    double pressure = 1.0;
};

struct GasSetting {
    std::string gas;  // as written in the file
    double pressure = 0.0;
    double flowHot = 0.0;
    double flowCold = 0.0;
    bool present = false;  // the file gave a gas object, even an empty one
};

// One chart row. Each value/flag pair is an optional number.
struct CutRow {
    std::string material;
    double thickness = 0.0;
    std::string gauge;
    double cutSpeed = 0.0;
    double cutHeight = 0.0;
    double arcVoltage = 0.0;
    bool hasArcVoltage = false;
    double pierceHeight = 0.0;
    bool hasPierceHeight = false;
    double pierceDelay = 0.0;  // s
    bool hasPierceDelay = false;
    double kerfWidth = 0.0;
    bool hasKerfWidth = false;
    double leadInMin = 0.0;
    bool hasLeadInMin = false;
    double thcDelay = 0.0;  // s
    bool hasThcDelay = false;
    bool thcEnabled = true;
    bool edgeStartRequired = false;  // too thick to pierce
    bool verified = false;           // tested by the maker
    std::string quality;
    std::string dross;
    std::string notes;
    GasSetting plasmaGas;
    GasSetting shieldGas;
};

struct CutProcess {
    int32_t processId = 0;
    std::string name;
    std::string application;
    double amperage = 0.0;
    std::string shield;
    std::string retainingCap;
    std::string nozzle;
    std::string electrode;
    std::string swirlRing;
    std::string imageRef;
    GasSetting plasmaGas;
    GasSetting shieldGas;
    std::vector<CutRow> cuts;  // by material bytes, then ascending thickness
};

// Gas pressure to add, in the pressure unit, for a torch lead of this length.
struct LeadAdjustment {
    double leadLength = 0.0;
    double pressureDelta = 0.0;
};

struct PowerSupply {
    std::string id;
    std::string model;
    std::string torch;
    double maxAmperage = 0.0;
    bool supportsArcVoltageTHC = false;
    bool autoGasControl = false;
    double referenceLength = 0.0;            // kept as read; no computation uses it
    std::vector<LeadAdjustment> adjustments;  // ascending leadLength
    std::vector<CutProcess> processes;
};

struct CutChartLibrary {
    std::string id;
    std::string name;
    std::string vendor;
    std::string revision;
    std::string updated;
    std::string sourceType;
    std::string sourceNotes;
    CutChartUnits units;
    std::vector<PowerSupply> powerSupplies;

    // The first process with this id over the supplies in order; null when none.
    const CutProcess* findProcess(int processId) const;
};

// Reads one library file's whole text into out (passed default-constructed).
// Fails as every reader does (engine/core/read_error.h).
// A row no machine can cut with (a cut speed at or below 0; a negative height,
// kerf or delay; a number that is not finite) is left out of its process, and
// `skippedRows`, when given, gets one line for it in file order naming the row
// by material and thickness and saying why: "mild_steel 0.25: cutSpeed -4000
// is not above 0". The other rows of the library are read as usual.
bool readCutChartLibrary(const std::string& text, CutChartLibrary& out, std::string* error,
                         std::vector<std::string>* skippedRows = nullptr);

// Unknown unit names get factor 1 and an entry "length='cm' " in note.
UnitFactors cutChartUnitFactors(const CutChartUnits& units, std::string& note);

}  // namespace quenmo
