/*
 * Looks up cut settings by process, material and thickness in a chart parsed from JSON, and checks
 * the row, gas pressure, message and override flags that come back. Several tests parse the same
 * small in-memory chart, and two near the end read chart files from disk. A lookup picks the
 * process, finds or blends rows, works out the gas pressure with its lead length delta, and lets
 * an override replace single values. Unit factors are applied to the finished result, because
 * thicknesses, override keys and lead lengths are matched in the chart's own units.
 */
#include "engine/cutchart/cut_chart_lookup.h"

#include "tests/engine_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

using namespace quenmo;

namespace {

// Process 105: air at 70, rows at 0.25 (speed 100) and 0.5 (speed 50) of
// mild-steel; the 0.5 row brings its own gas at 80 only in process 106.
const char* kChart = R"({
  "schemaVersion": "1.0",
  "library": {"id": "lookup"},
  "powerSupplies": [
    {"id": "first",
     "leadLengthCompensation": {"adjustments": [{"leadLength": 20, "pressureDelta": 6},
                                                {"leadLength": 10, "pressureDelta": 2}]},
     "processes": [
       {"processId": 105, "plasmaGas": {"gas": "air", "pressure": 70},
        "cuts": [
          {"material": "mild-steel", "thickness": 0.5, "gauge": "1/2", "cutSpeed": 50, "cutHeight": 0.12,
           "arcVoltage": 130, "pierceHeight": 0.2, "pierceDelay": 0.9, "kerfWidth": 0.08, "leadInMin": 0.4,
           "thcDelay": 1.1, "thcEnabled": false, "quality": "upper", "verified": true},
          {"material": "mild-steel", "thickness": 0.25, "gauge": "1/4", "cutSpeed": 100, "cutHeight": 0.1,
           "pierceHeight": 0.15, "pierceDelay": 0.4, "kerfWidth": 0.06, "thcDelay": 0.5,
           "quality": "lower", "verified": true},
          {"material": "stainless", "thickness": 0.25, "cutSpeed": 80, "arcVoltage": 120},
          {"material": "stainless", "thickness": 0.5, "cutSpeed": 40, "arcVoltage": 140},
          {"material": "stainless", "thickness": 0.75, "cutSpeed": 20, "arcVoltage": 150}
        ]},
       {"processId": 106, "plasmaGas": {"gas": "air", "pressure": 70},
        "cuts": [{"material": "mild-steel", "thickness": 0.5, "cutSpeed": 40, "plasmaGas": {"pressure": 80}}]},
       {"processId": 107,
        "cuts": [{"material": "mild-steel", "thickness": 0.5, "cutSpeed": 40}]}
     ]},
    {"id": "second",
     "leadLengthCompensation": {"adjustments": [{"leadLength": 1, "pressureDelta": 100}]},
     "processes": [{"processId": 105, "cuts": [{"material": "copper", "thickness": 1}]}]}
  ]})";

// Parses the in-memory chart anew for each test. The check has to be EXPECT_TRUE, since gtest's
// ASSERT macros return without a value and cannot be used in a function that returns one. After a
// parse failure the caller therefore still runs, with whatever the library holds.
CutChartLibrary chart()
{
    CutChartLibrary lib;
    std::string error;
    EXPECT_TRUE(readCutChartLibrary(kChart, lib, &error)) << error;
    return lib;
}

}  // namespace

// Covers the four kinds of successful lookup. The mild-steel rows stand thicker first in the JSON,
// so these cases also show that the answer does not depend on file order.
TEST(CutChartLookup, KindsAndRows)
{
    const CutChartLibrary lib = chart();
    struct Case {
        const char* name;
        std::string material;
        double t;
        CutLookupKind kind;
        // The speeds differ between the rows of one material, so this value reveals which row
        // answered or how two were mixed.
        double speed;
        std::string gauge;
        bool verified;
        const char* message;
    };
    // A requested thickness within 1e-4 of a row counts as that row. At 0.2502 the fraction
    // between the rows is 0.0002 / 0.25 = 0.0008, giving 100 - 50 * 0.0008 = 99.96. An
    // interpolated answer loses its gauge and its verified mark even when both neighbours are
    // verified, while an answer beyond either end keeps those of the end row. Speeds are not
    // extrapolated: thickness 2 still gets 50.
    const Case cases[] = {
        {"book value", "mild-steel", 0.25, CutLookupKind::bookValue, 100, "1/4", true, ""},
        {"book value within 1e-4", "mild-steel", 0.25 + 4e-5, CutLookupKind::bookValue, 100, "1/4", true, ""},
        {"just beyond 1e-4 interpolates", "mild-steel", 0.25 + 2e-4, CutLookupKind::interpolated, 99.96, "", false,
         "interpolated between the chart rows either side"},
        {"halfway", "mild-steel", 0.375, CutLookupKind::interpolated, 75, "", false,
         "interpolated between the chart rows either side"},
        {"below the chart", "mild-steel", 0.1, CutLookupKind::belowRange, 100, "1/4", true,
         "thinner than the chart covers — using the thinnest row"},
        {"above the chart", "mild-steel", 2, CutLookupKind::aboveRange, 50, "1/2", true,
         "thicker than the chart covers — using the thickest row"},
        {"second interval of three rows", "stainless", 0.625, CutLookupKind::interpolated, 30, "", false,
         "interpolated between the chart rows either side"},
        {"below the chart of a material that sorts later", "stainless", 0.1, CutLookupKind::belowRange, 80, "", false,
         "thinner than the chart covers — using the thinnest row"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The null pointer means no overrides, and a lead length of 0 adds no pressure delta, so
        // only the chart itself decides the result.
        CutLookupResult r = lookupCut(lib, 105, c.material, c.t, nullptr, 0);
        EXPECT_TRUE(r.found);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_NEAR(r.row.cutSpeed, c.speed, 1e-9);
        EXPECT_EQ(r.row.thickness, c.t);  // the requested thickness, whatever the kind
        EXPECT_EQ(r.row.gauge, c.gauge);
        EXPECT_EQ(r.verified, c.verified);
        EXPECT_EQ(r.message, c.message);
        EXPECT_TRUE(r.overriddenFields.empty());
    }
}

// Each failure has its own message, while the kind is the same for all. Material names must match
// exactly, including case.
TEST(CutChartLookup, NotFound)
{
    const CutChartLibrary lib = chart();
    struct Case {
        const char* name;
        int processId;
        std::string material;
        double t;
        const char* message;
    };
    // Copper exists only under the second supply's process 105. The first process with that id is
    // the one used, and its lack of the material ends the lookup. An infinite thickness is refused
    // outright and does not count as above the chart, unlike the large finite value 2.
    const Case cases[] = {
        {"unknown process", 999, "mild-steel", 0.25, "no process 999 in this library"},
        {"material differing in case", 105, "Mild-Steel", 0.25, "no rows for Mild-Steel in process 105"},
        {"material only in a later process of the same id", 105, "copper", 1, "no rows for copper in process 105"},
        {"thickness not a number", 105, "mild-steel", std::nan(""), "thickness is not a finite number"},
        {"infinite thickness", 105, "mild-steel", std::numeric_limits<double>::infinity(),
         "thickness is not a finite number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CutLookupResult r = lookupCut(lib, c.processId, c.material, c.t, nullptr, 0);
        EXPECT_FALSE(r.found);
        EXPECT_EQ(r.kind, CutLookupKind::notFound);
        EXPECT_EQ(r.message, c.message);
    }
}

TEST(CutChartLookup, InterpolationBlendsOnlyWhatBothRowsHave)
{
    const CutChartLibrary lib = chart();
    // 0.375 is midway between 0.25 and 0.5, so each blended value is the plain average: cut height
    // (0.1 + 0.12) / 2 = 0.11.
    CutLookupResult r = lookupCut(lib, 105, "mild-steel", 0.375, nullptr, 0);
    ASSERT_EQ(r.kind, CutLookupKind::interpolated);
    EXPECT_NEAR(r.row.cutHeight, 0.11, 1e-12);
    EXPECT_NEAR(r.row.pierceHeight, 0.175, 1e-12);
    EXPECT_NEAR(r.row.kerfWidth, 0.07, 1e-12);
    // Only the thicker row has an arc voltage: it stands unchanged.
    EXPECT_TRUE(r.row.hasArcVoltage);
    EXPECT_EQ(r.row.arcVoltage, 130.0);
    // Taken from the thicker row, never blended.
    EXPECT_EQ(r.row.pierceDelay, 0.9);
    EXPECT_EQ(r.row.thcDelay, 1.1);
    EXPECT_EQ(r.row.leadInMin, 0.4);
    EXPECT_FALSE(r.row.thcEnabled);
    EXPECT_EQ(r.row.quality, "upper");
    EXPECT_FALSE(r.row.verified);

    // Both stainless neighbours carry an arc voltage, 120 and 140, so here it is blended to 130.
    CutLookupResult both = lookupCut(lib, 105, "stainless", 0.375, nullptr, 0);
    EXPECT_NEAR(both.row.arcVoltage, 130.0, 1e-12);
}

// Rows of equal thickness would give a zero divisor if the fraction were worked out from them. The
// function takes the fraction ready-made and so still gives a finite result.
TEST(CutChartLookup, InterpolateCutRowsWithCoincidentRows)
{
    CutRow lower;
    lower.thickness = 1;
    lower.cutSpeed = 100;
    CutRow upper = lower;
    upper.cutSpeed = 60;
    upper.gauge = "x";
    upper.verified = true;
    // The last argument is the share of the upper row: 100 + 0.25 * (60 - 100) = 90. The gauge and
    // the verified mark are dropped although the upper row has both.
    CutRow r = interpolateCutRows(lower, upper, 0.25);
    EXPECT_EQ(r.cutSpeed, 90.0);
    EXPECT_TRUE(r.gauge.empty());
    EXPECT_FALSE(r.verified);
}

// The base pressure comes from the row's own gas if it has one, otherwise from the process,
// otherwise it is 0. The lead length delta is then added to that base.
TEST(CutChartLookup, GasPressure)
{
    const CutChartLibrary lib = chart();
    struct Case {
        const char* name;
        int processId;
        double leadLength;
        double pressure;
    };
    // The adjustments are listed as 20 then 10 in the JSON, yet are used in order of length. A
    // lead of 15 lies halfway between +2 and +6, so 70 + 4 = 74. Positive leads outside the list
    // take the nearest end's delta: 5 gets +2 and 25 gets +6. Zero, negative and NaN leads add
    // nothing. The second supply's +100 must not appear, as its adjustments do not belong to the
    // process that was found.
    const Case cases[] = {
        {"process gas, no row gas", 105, 0, 70},
        {"row gas replaces process gas", 106, 0, 80},
        {"no gas at all", 107, 0, 0},
        {"lead between adjustments", 105, 15, 74},
        {"lead beyond the last adjustment", 105, 25, 76},
        {"lead before the first adjustment", 105, 5, 72},
        {"lead on the first adjustment", 105, 10, 72},
        {"no lead", 105, 0, 70},
        {"negative lead", 105, -5, 70},
        {"lead not a number", 105, std::nan(""), 70},
        {"delta adds to a row gas", 106, 20, 86},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CutLookupResult r = lookupCut(lib, c.processId, "mild-steel", 0.5, nullptr, c.leadLength);
        ASSERT_TRUE(r.found);
        EXPECT_NEAR(r.gasPressure, c.pressure, 1e-12);
    }
}

TEST(CutChartLookup, Overrides)
{
    const CutChartLibrary lib = chart();
    // The has flag, not the value, marks a field as overridden. Without it, an override of false
    // could not be told from one that was never set.
    CutOverride thcOff;
    thcOff.hasThcEnabled = true;
    thcOff.thcEnabled = false;
    CutOverride everything;
    everything.hasGasPressure = true;
    everything.gasPressure = 65;
    everything.hasCutSpeed = true;
    everything.cutSpeed = 90;
    everything.hasCutHeight = true;
    everything.cutHeight = 0.09;
    everything.hasArcVoltage = true;
    everything.arcVoltage = 118;
    everything.hasPierceHeight = true;
    everything.pierceHeight = 0.16;
    everything.hasPierceDelay = true;
    everything.pierceDelay = 0.45;
    everything.hasThcDelay = true;
    everything.thcDelay = 0.6;
    everything.hasThcEnabled = true;
    everything.thcEnabled = true;
    CutOverride speedOnly;
    speedOnly.hasCutSpeed = true;
    speedOnly.cutSpeed = 77;
    // Keys are built with the same function that the lookup's results are matched against, here
    // giving 106|5000|mild-steel, 105|2500|mild-steel and 105|3750|mild-steel.
    const std::map<std::string, CutOverride> overrides = {
        {cutOverrideKey(106, "mild-steel", 0.5), thcOff},
        {cutOverrideKey(105, "mild-steel", 0.25), everything},
        {cutOverrideKey(105, "mild-steel", 0.375), speedOnly},
    };

    // THC off alone: listed alone, and the row counts as verified.
    CutLookupResult off = lookupCut(lib, 106, "mild-steel", 0.5, &overrides, 0);
    EXPECT_FALSE(off.row.thcEnabled);
    EXPECT_EQ(off.overriddenFields, std::vector<std::string>({"thcEnabled"}));
    EXPECT_TRUE(off.verified);
    // The flags follow the same order as the field names listed below, so thcEnabled is at index 6
    // and gasPressure at 7. The outer parentheses keep the preprocessor from splitting the macro
    // argument at the commas.
    EXPECT_EQ(off.overridden, (std::array<bool, 8>{false, false, false, false, false, false, true, false}));
    EXPECT_EQ(off.row.cutSpeed, 40.0);
    EXPECT_EQ(off.gasPressure, 80.0);

    // Every value, in the fixed order, with the gas pressure replacing the lead delta too.
    CutLookupResult all = lookupCut(lib, 105, "mild-steel", 0.25, &overrides, 25);
    EXPECT_EQ(all.overriddenFields,
              std::vector<std::string>({"cutSpeed", "cutHeight", "arcVoltage", "pierceHeight", "pierceDelay",
                                        "thcDelay", "thcEnabled", "gasPressure"}));
    EXPECT_EQ(all.overridden, (std::array<bool, 8>{true, true, true, true, true, true, true, true}));
    EXPECT_EQ(all.row.cutSpeed, 90.0);
    EXPECT_EQ(all.row.cutHeight, 0.09);
    EXPECT_TRUE(all.row.hasArcVoltage);
    EXPECT_EQ(all.row.arcVoltage, 118.0);
    EXPECT_EQ(all.row.pierceHeight, 0.16);
    EXPECT_EQ(all.row.pierceDelay, 0.45);
    EXPECT_EQ(all.row.thcDelay, 0.6);
    EXPECT_EQ(all.gasPressure, 65.0);

    // Keyed by the requested thickness, so an interpolated row can be overridden.
    CutLookupResult blended = lookupCut(lib, 105, "mild-steel", 0.375, &overrides, 0);
    EXPECT_EQ(blended.row.cutSpeed, 77.0);
    EXPECT_TRUE(blended.verified);

    // No entry for this thickness: the chart row as it stands.
    CutLookupResult plain = lookupCut(lib, 105, "mild-steel", 0.3, &overrides, 0);
    EXPECT_TRUE(plain.overriddenFields.empty());
    EXPECT_FALSE(plain.verified);
}

// A key is the process id, the thickness times 10000 as a whole number, and the material, joined
// by bars. Changing the format or the rounding would leave overrides stored under old keys
// unmatched.
TEST(CutChartLookup, OverrideKey)
{
    struct Case {
        const char* name;
        int processId;
        std::string material;
        double thickness;
        const char* key;
    };
    // 0.123456 becomes 1234.56 and rounds to 1235, and -0.03125 becomes -312.5 and rounds to -313.
    // NaN and huge values need their own handling, because converting a double that does not fit
    // into an integer is undefined in C++.
    const Case cases[] = {
        {"example key", 105, "mild-steel", 0.25, "105|2500|mild-steel"},
        {"rounded to ten-thousandths", 1, "a", 0.123456, "1|1235|a"},
        {"negative halves round away from zero", -2, "b", -0.03125, "-2|-313|b"},
        {"held at the 32-bit limit", 3, "c", 1e300, "3|2147483647|c"},
        {"not a number gives zero", 4, "d", std::nan(""), "4|0|d"},
        {"material bytes kept", 5, "st\xC3\xA4hl", 1, "5|10000|st\xC3\xA4hl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cutOverrideKey(c.processId, c.material, c.thickness), c.key);
    }
}

// The function takes a plain integer, so numbers outside 1 to 4 must also give a name. They share
// the one for 0.
TEST(CutChartLookup, KindNames)
{
    EXPECT_STREQ(lookupKindName(0), "not found");
    EXPECT_STREQ(lookupKindName(1), "book value");
    EXPECT_STREQ(lookupKindName(2), "interpolated");
    EXPECT_STREQ(lookupKindName(3), "above chart range");
    EXPECT_STREQ(lookupKindName(4), "below chart range");
    EXPECT_STREQ(lookupKindName(5), "not found");
    EXPECT_STREQ(lookupKindName(-1), "not found");
}

// The chart names no units, and the result shows that it is then read as inches and psi.
TEST(CutChartLookup, InchRowConvertedToMillimetres)
{
    const CutChartLibrary lib = chart();
    CutLookupResult r = lookupCut(lib, 105, "mild-steel", 0.25, nullptr, 0);
    ASSERT_TRUE(r.found);
    // The 0.25 row has neither a minimum lead-in nor an arc voltage. Both are set by hand, with
    // their flags, so that one length and one non-length can be checked as present values.
    r.row.leadInMin = 0.2;
    r.row.hasLeadInMin = true;
    r.row.arcVoltage = 120;
    r.row.hasArcVoltage = true;
    std::string note;
    // The factors change the result in place, and the converted pressure is both stored and
    // returned. The thickness is converted as well, so it no longer fits a chart lookup or an
    // override key afterwards.
    double bar = r.applyUnitFactors(cutChartUnitFactors(lib.units, note));
    EXPECT_NEAR(r.row.thickness, 6.35, 1e-12);
    EXPECT_NEAR(r.row.cutHeight, 2.54, 1e-12);
    EXPECT_NEAR(r.row.cutSpeed, 2540, 1e-9);
    EXPECT_NEAR(r.row.pierceHeight, 3.81, 1e-12);
    EXPECT_NEAR(r.row.kerfWidth, 1.524, 1e-12);
    EXPECT_NEAR(r.row.leadInMin, 5.08, 1e-12);
    EXPECT_NEAR(bar, 70 * 0.06894757280343135, 1e-12);
    EXPECT_EQ(r.gasPressure, bar);
    // Volts and seconds are not lengths.
    EXPECT_EQ(r.row.arcVoltage, 120.0);
    EXPECT_EQ(r.row.pierceDelay, 0.4);
    EXPECT_EQ(r.row.thcDelay, 0.5);

    // A missing value stays missing at zero rather than picking up a factor.
    CutLookupResult bare = lookupCut(lib, 105, "stainless", 0.25, nullptr, 0);
    bare.applyUnitFactors(cutChartUnitFactors(lib.units, note));
    EXPECT_FALSE(bare.row.hasPierceHeight);
    EXPECT_EQ(bare.row.pierceHeight, 0.0);
}

// Runs the whole path from a file on disk: parse, derive the factors, look up, convert. The empty
// note shows that this chart's units raised no remark.
TEST(CutChartLookup, InchLibraryFileEndToEnd)
{
    CutChartLibrary lib;
    std::string error;
    ASSERT_TRUE(readCutChartLibrary(readFile(TARNIVOX_TEST_DATA "/cutcharts/inch_chart.json"), lib, &error)) << error;
    std::string note;
    const UnitFactors factors = cutChartUnitFactors(lib.units, note);
    EXPECT_EQ(note, "");

    CutLookupResult r = lookupCut(lib, 105, "mild_steel", 0.375, nullptr, 0);
    ASSERT_EQ(r.kind, CutLookupKind::interpolated);
    double bar = r.applyUnitFactors(factors);
    EXPECT_NEAR(r.row.thickness, 9.525, 1e-12);
    EXPECT_NEAR(r.row.cutSpeed, 75 * 25.4, 1e-9);
    EXPECT_NEAR(r.row.cutHeight, 0.07 * 25.4, 1e-12);
    EXPECT_NEAR(r.row.kerfWidth, 0.07 * 25.4, 1e-12);
    EXPECT_NEAR(r.row.arcVoltage, 130, 1e-12);
    EXPECT_NEAR(bar, 72.5 * 0.06894757280343135, 1e-12);
    EXPECT_NEAR(bar, 5.0, 0.01);  // 72.5 psi is about 5 bar

    // Lead of 37.5 between the adjustments at 25 (+0) and 50 (+5).
    CutLookupResult longLead = lookupCut(lib, 105, "mild_steel", 0.25, nullptr, 37.5);
    EXPECT_NEAR(longLead.gasPressure, 75.0, 1e-12);
}

// Looks up each row of the sample chart by its own process id, material and thickness, and expects
// an exact hit. Since the first process with an id answers, a repeated id whose rows differ would
// fail here.
TEST(CutChartLookup, ShippedSampleLibraryAnswersEveryRow)
{
    CutChartLibrary lib;
    std::string error;
    // The path is joined from adjacent string literals, so the macro has to expand to a literal
    // and not to a variable.
    ASSERT_TRUE(readCutChartLibrary(readFile(TARNIVOX_TEST_DATA "/../../cutcharts/sample-plasma-chart.json"), lib,
                                    &error))
        << error;
    std::string note;
    const UnitFactors factors = cutChartUnitFactors(lib.units, note);
    for (const PowerSupply& ps : lib.powerSupplies) {
        for (const CutProcess& p : ps.processes) {
            for (const CutRow& row : p.cuts) {
                SCOPED_TRACE(p.name + " " + row.material);
                CutLookupResult r = lookupCut(lib, p.processId, row.material, row.thickness, nullptr, 0);
                // A failed ASSERT leaves the whole test, so the first row that misses ends the
                // loops. The trace above names its process and material.
                ASSERT_EQ(r.kind, CutLookupKind::bookValue);
                r.applyUnitFactors(factors);
                EXPECT_GT(r.row.cutSpeed, 0.0);
                // A row passes only if it or its process supplies a gas pressure, since a lookup
                // with no gas at all gives 0.
                EXPECT_GT(r.gasPressure, 0.0);
                EXPECT_LT(r.gasPressure, 15.0);  // the plasma box's pressure range in bar
            }
        }
    }
}
