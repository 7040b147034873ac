/*
 * Feeds JSON text to readCutChartLibrary and checks what comes back: the filled library, the error
 * text and the notes on skipped rows. The text is built in memory by the helpers or written out in
 * a test, and the last two tests load chart files from disk. Three outcomes are kept apart
 * throughout: a broken structure refuses the whole text with one message, an unusable row is left
 * out and named while its neighbours load, and a value of the wrong JSON kind falls back to its
 * default. The library that a read fills is then used for the unit factor and process lookup
 * checks. Most tests walk a table of cases, with SCOPED_TRACE naming the case that fails.
 */
#include "engine/cutchart/cut_chart.h"

#include "tests/engine_test_util.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

using namespace quenmo;

namespace {

// A library with one supply and one process whose "cuts" array is `rows`.
std::string libraryWithRows(const std::string& rows)
{
    // The rows are spliced in unchecked, so a caller passes bare objects separated by commas,
    // without the outer brackets. The tail closes, in order, the cuts array, the process, the
    // processes array, the supply, the powerSupplies array and the top-level object. With exactly
    // one supply and one process, tests can reach the rows at powerSupplies[0].processes[0] once
    // the read has succeeded.
    return R"({"schemaVersion": "1.0", "library": {"id": "t"},
  "powerSupplies": [{"id": "ps", "processes": [{"processId": 1, "cuts": [)" + rows + "]}]}]}";
}

// The speed has to be here: a row without a cutSpeed above 0 is skipped, and tests that use this
// as a sound neighbour would then count one row too few.
const std::string kOneRow = R"({"material": "mild_steel", "thickness": 0.25, "cutSpeed": 100})";

// Returns the message of a read that must fail. It uses EXPECT_FALSE because an ASSERT cannot be
// used in a function that returns a value. The string starts empty, so a refusal that sets no
// message shows up as a mismatch in the caller.
std::string readError(const std::string& text)
{
    CutChartLibrary library;
    std::string error;
    EXPECT_FALSE(readCutChartLibrary(text, library, &error));
    return error;
}

}  // namespace

// Pins the values that objects hold before a reader has touched them, since a key left out of a
// chart relies on them.
TEST(CutChart, DefaultLibraryHoldsTheDefaults)
{
    CutChartLibrary library;
    EXPECT_EQ(library.units.length, "in");
    EXPECT_EQ(library.units.speed, "ipm");
    EXPECT_EQ(library.units.pressure, "psi");
    EXPECT_EQ(library.units.flow, "scfh");
    EXPECT_TRUE(library.powerSupplies.empty());
    CutRow row;
    EXPECT_TRUE(row.thcEnabled);
    EXPECT_FALSE(row.plasmaGas.present);
    // The application is empty on a bare process, whereas a process that came through the reader
    // without the key holds "mechanized-cut". That default belongs to the reader, not to the type.
    EXPECT_TRUE(CutProcess().application.empty());
}

// The rest of the text is the smallest content the reader accepts, an empty library object and one
// empty supply, so the version alone decides each case.
TEST(CutChart, SchemaVersion)
{
    struct Case {
        const char* name;
        // Being raw JSON, the text carries its own quotes: "1.0" with quotes is a string, while
        // 1.0 without them is a number and counts as missing.
        const char* version;  // the JSON text of the "schemaVersion" value, null for none
        std::string error;    // empty when accepted
    };
    // The major version is matched together with its point. "1." passes with nothing after it, "1"
    // fails for want of the point, and "10.1" fails although it begins with a 1.
    const Case cases[] = {
        {"1.0 accepted", R"("1.0")", ""},
        {"1.7 accepted", R"("1.7")", ""},
        {"just 1 and point accepted", R"("1.")", ""},
        {"2.0 refused", R"("2.0")", "unsupported schemaVersion '2.0' (this build reads 1.x)"},
        {"10.1 refused", R"("10.1")", "unsupported schemaVersion '10.1' (this build reads 1.x)"},
        {"1 refused", R"("1")", "unsupported schemaVersion '1' (this build reads 1.x)"},
        {"a number is not a version", "1.0", "missing schemaVersion"},
        {"the empty string is missing", R"("")", "missing schemaVersion"},
        {"no key at all", nullptr, "missing schemaVersion"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The comma is added together with the key. If it stayed behind when the key is left out,
        // the text would be a syntax error and the case would test the wrong message.
        std::string text = std::string("{") + (c.version ? std::string("\"schemaVersion\": ") + c.version + "," : "")
            + R"("library": {}, "powerSupplies": [{}]})";
        CutChartLibrary library;
        std::string error;
        // One column drives both checks: an empty expected error means the read must succeed and
        // leave the error string empty.
        EXPECT_EQ(readCutChartLibrary(text, library, &error), c.error.empty());
        EXPECT_EQ(error, c.error);
    }
}

// Covers the faults that refuse the whole library, as opposed to those that cost a single row. A
// row without a usable material or thickness belongs here, because a skipped row is named by those
// two values.
TEST(CutChart, FailureMessages)
{
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    };
    // 1e999 is too large for a double and arrives as infinity; outside a cut row that refuses the
    // library. The process ids lie just outside or well past the 32-bit range of -2147483648 to
    // 2147483647. The 100000 open brackets must end in an ordinary refusal, not in a recursion
    // that exhausts the stack. In the two-supply case the first supply is sound, which shows that
    // a fault found late still fails the read.
    const Case cases[] = {
        {"empty text", "", "not a JSON object"},
        {"syntax error", R"({"schemaVersion": "1.0",})", "not a JSON object"},
        {"top-level array", "[]", "not a JSON object"},
        {"nesting beyond the bound", std::string(100000, '[') , "not a JSON object"},
        {"no library", R"({"schemaVersion": "1.0", "powerSupplies": [{}]})", "missing 'library'"},
        {"no power supplies key", R"({"schemaVersion": "1.0", "library": {}})", "missing 'powerSupplies' array"},
        {"power supplies as an object", R"({"schemaVersion": "1.0", "library": {}, "powerSupplies": {}})",
         "missing 'powerSupplies' array"},
        {"empty power supplies", R"({"schemaVersion": "1.0", "library": {}, "powerSupplies": []})",
         "library contains no power supplies"},
        {"thickness as a string", libraryWithRows(R"({"material": "mild_steel", "thickness": "0.25"})"),
         "a cut row is missing material or thickness"},
        {"thickness zero", libraryWithRows(R"({"material": "mild_steel", "thickness": 0})"),
         "a cut row is missing material or thickness"},
        {"thickness negative", libraryWithRows(R"({"material": "mild_steel", "thickness": -1})"),
         "a cut row is missing material or thickness"},
        {"thickness missing", libraryWithRows(R"({"material": "mild_steel"})"),
         "a cut row is missing material or thickness"},
        {"material empty", libraryWithRows(R"({"material": "", "thickness": 1})"),
         "a cut row is missing material or thickness"},
        {"bad row after a complete supply",
         R"({"schemaVersion": "1.0", "library": {}, "powerSupplies": [
             {"processes": [{"processId": 1, "cuts": [{"material": "a", "thickness": 1}]}]},
             {"processes": [{"processId": 2, "cuts": [{"material": "a"}]}]}]})",
         "a cut row is missing material or thickness"},
        {"infinite lead adjustment",
         R"({"schemaVersion": "1.0", "library": {}, "powerSupplies": [
             {"leadLengthCompensation": {"adjustments": [{"leadLength": 1e999}]}}]})",
         "'leadLength' is not a finite number"},
        {"infinite amperage", R"({"schemaVersion": "1.0", "library": {}, "powerSupplies": [{"maxAmperage": 1e999}]})",
         "'maxAmperage' is not a finite number"},
        {"process id beyond 32 bits",
         R"({"schemaVersion": "1.0", "library": {}, "powerSupplies": [{"processes": [{"processId": 3000000000}]}]})",
         "'processId' is out of the integer range"},
        {"process id below 32 bits",
         R"({"schemaVersion": "1.0", "library": {}, "powerSupplies": [{"processes": [{"processId": -2147483649}]}]})",
         "'processId' is out of the integer range"},
        {"infinite process id",
         R"({"schemaVersion": "1.0", "library": {}, "powerSupplies": [{"processes": [{"processId": -inf}]}]})",
         "'processId' is not a finite number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readError(c.text), c.error);
        // The second read starts from a fresh library and passes no error string, so each kind of
        // failure is also run with a null pointer where its message would go.
        CutChartLibrary library;
        EXPECT_FALSE(readCutChartLibrary(c.text, library, nullptr));  // no message wanted
    }
}

// A row no machine can cut with is left out and named; the sound rows of the
// same library still load, in order.
TEST(CutChart, RowsNoMachineCanCutWithAreSkippedAndNamed)
{
    // Has the same material, thickness and speed as kOneRow but also a pierceDelay of 0.5, which
    // is what tells the two rows apart after loading.
    const std::string good = R"({"material": "mild_steel", "thickness": 0.25, "cutSpeed": 100, "kerfWidth": 0.06,
                                 "cutHeight": 0.06, "pierceHeight": 0.15, "pierceDelay": 0.5, "thcDelay": 0})";
    struct Case {
        const char* name;
        std::string row;     // keys added to a row of mild_steel 0.5 cut at 80
        std::string reason;  // empty when the row is sound
    };
    // A reason reads as material, thickness, a colon, then the key and its fault. Speed must be
    // above 0, while heights, delays and kerf may be 0 and are refused only below it. A value that
    // is not finite is reported without its number. The overflowing thickness still passes the
    // check for a thickness above 0, so it costs one row and not the library, and the row is named
    // "mild_steel inf".
    const Case cases[] = {
        {"a negative cut speed", R"("cutSpeed": -4000)", "mild_steel 0.5: cutSpeed -4000 is not above 0"},
        {"a cut speed of 0", R"("cutSpeed": 0)", "mild_steel 0.5: cutSpeed 0 is not above 0"},
        {"no cut speed", R"("gauge": "20")", "mild_steel 0.5: cutSpeed is missing or not a number"},
        {"a cut speed written as a word", R"("cutSpeed": "fast")", "mild_steel 0.5: cutSpeed is missing or not a number"},
        {"a cut speed overflowing to infinity", R"("cutSpeed": 1e999)", "mild_steel 0.5: cutSpeed is not a finite number"},
        {"a negative pierce delay", R"("cutSpeed": 80, "pierceDelay": -1)", "mild_steel 0.5: pierceDelay -1 is negative"},
        {"a negative kerf", R"("cutSpeed": 80, "kerfWidth": -0.06)", "mild_steel 0.5: kerfWidth -0.06 is negative"},
        {"a negative cut height", R"("cutSpeed": 80, "cutHeight": -0.1)", "mild_steel 0.5: cutHeight -0.1 is negative"},
        {"a negative pierce height", R"("cutSpeed": 80, "pierceHeight": -0.2)",
         "mild_steel 0.5: pierceHeight -0.2 is negative"},
        {"a negative height-control delay", R"("cutSpeed": 80, "thcDelay": -0.5)",
         "mild_steel 0.5: thcDelay -0.5 is negative"},
        {"an arc voltage not a number", R"("cutSpeed": 80, "arcVoltage": -nan)",
         "mild_steel 0.5: arcVoltage is not a finite number"},
        {"a lead-in overflowing", R"("cutSpeed": 80, "leadInMin": -1e999)",
         "mild_steel 0.5: leadInMin is not a finite number"},
        {"an infinite gas pressure", R"("cutSpeed": 80, "plasmaGas": {"pressure": -inf})",
         "mild_steel 0.5: pressure is not a finite number"},
        {"an infinite thickness names itself", R"("cutSpeed": 80, "thickness": 1e400)",
         "mild_steel inf: thickness is not a finite number"},
        {"zero heights, delays and kerf are sound",
         R"("cutSpeed": 80, "cutHeight": 0, "pierceHeight": 0, "pierceDelay": 0, "kerfWidth": 0, "thcDelay": 0)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A JSON object keeps the last of two equal keys, so a case can give its own thickness.
        const std::string row = R"({"material": "mild_steel", "thickness": 0.5, )" + c.row + "}";
        CutChartLibrary lib;
        std::string error;
        // The list starts with an old entry to show that the reader empties it first. Without
        // that, a caller who reuses one vector would see notes from an earlier chart.
        std::vector<std::string> skippedRows{"left from an earlier read"};
        // The row under test stands between two sound ones, so the case also shows that reading
        // goes on after a skipped row. The ASSERT guards the indexing below, which needs a supply
        // and a process to exist.
        ASSERT_TRUE(readCutChartLibrary(libraryWithRows(good + ", " + row + ", " + kOneRow), lib, &error, &skippedRows))
            << error;
        const std::vector<CutRow>& cuts = lib.powerSupplies[0].processes[0].cuts;
        // A sound row leaves no note and all three rows load, so the checks for a skipped row do
        // not apply.
        if (c.reason.empty()) {
            EXPECT_TRUE(skippedRows.empty());
            EXPECT_EQ(cuts.size(), 3u);
            continue;
        }
        // Comparing the whole vector demands exactly one note, so a row reported twice would fail
        // too.
        EXPECT_EQ(skippedRows, std::vector<std::string>{c.reason});
        ASSERT_EQ(cuts.size(), 2u);
        for (const CutRow& r : cuts)
            EXPECT_TRUE(r.cutSpeed > 0 && r.thickness == 0.25) << "only the sound rows load";
        // The two remaining rows tie on material and thickness, so sorting cannot decide between
        // them. The pierceDelay of 0.5 at index 0 shows that rows with equal keys keep the order
        // of the text.
        EXPECT_EQ(cuts[0].cutSpeed, 100.0);
        EXPECT_EQ(cuts[0].pierceDelay, 0.5);
        // A caller that asks for no notes gets the same library.
        CutChartLibrary quiet;
        ASSERT_TRUE(readCutChartLibrary(libraryWithRows(good + ", " + row + ", " + kOneRow), quiet, nullptr));
        EXPECT_EQ(quiet.powerSupplies[0].processes[0].cuts.size(), 2u);
    }
}

// Sets each key the reader knows to a distinct value where it can, so that a value stored in the
// wrong field is noticed. A few elements are odd on purpose: a comment inside the JSON, an unknown
// key, unsorted adjustments and a supply that is a string.
TEST(CutChart, ReadsEveryKey)
{
    const std::string text = R"({
  // a maker's chart
  "schemaVersion": "1.2",
  "library": {"id": "lib", "name": "Chart", "vendor": "V", "revision": "r3", "updated": "2024-01-02",
              "source": {"type": "manual", "notes": "from the book"},
              "units": {"length": "mm"}},
  "powerSupplies": [
    {"id": "ps1", "model": "M", "torch": "T", "maxAmperage": 85, "supportsArcVoltageTHC": true,
     "autoGasControl": 1, "leadLengthCompensation": {"referenceLength": 7.5,
       "adjustments": [{"leadLength": 20, "pressureDelta": 6}, {"leadLength": 10, "pressureDelta": 2}, {}]},
     "processes": [
       {"processId": 105.9, "name": "45 A air", "amperage": 45,
        "consumables": {"shield": "S1", "retainingCap": "R1", "nozzle": "N1", "electrode": "E1",
                        "swirlRing": "W1", "imageRef": "img.png"},
        "plasmaGas": {"gas": "air", "pressure": 5.5, "flowHot": 1, "flowCold": 2},
        "shieldGas": "air",
        "cuts": [
          {"material": "mild_steel", "thickness": 6, "gauge": "", "cutSpeed": 1800, "cutHeight": 1.5,
           "arcVoltage": null, "pierceHeight": 3.8, "pierceDelay": 0.5, "kerfWidth": 1.6, "leadInMin": 4,
           "thcDelay": 0.7, "edgeStartRequired": true, "verified": true, "quality": "good",
           "dross": "light", "notes": "n", "plasmaGas": {}, "shieldGas": 3, "unknownKey": [1, 2]}
        ]},
       {"processId": -3.7, "application": "marking", "consumables": [], "cuts": {}}
     ]},
    "not an object"
  ]})";
    CutChartLibrary lib;
    std::string error;
    // The text begins with a comment line and holds an unknownKey, and both must pass without an
    // error.
    ASSERT_TRUE(readCutChartLibrary(text, lib, &error)) << error;
    EXPECT_EQ(lib.id, "lib");
    EXPECT_EQ(lib.name, "Chart");
    EXPECT_EQ(lib.vendor, "V");
    EXPECT_EQ(lib.revision, "r3");
    EXPECT_EQ(lib.updated, "2024-01-02");
    EXPECT_EQ(lib.sourceType, "manual");
    EXPECT_EQ(lib.sourceNotes, "from the book");
    // Only the length unit was named; the others keep their defaults.
    EXPECT_EQ(lib.units.length, "mm");
    EXPECT_EQ(lib.units.speed, "ipm");
    EXPECT_EQ(lib.units.pressure, "psi");
    EXPECT_EQ(lib.units.flow, "scfh");

    // The string in the array still yields a supply, so positions in the loaded list match those
    // in the file.
    ASSERT_EQ(lib.powerSupplies.size(), 2u);
    const PowerSupply& ps = lib.powerSupplies[0];
    EXPECT_EQ(ps.id, "ps1");
    EXPECT_EQ(ps.model, "M");
    EXPECT_EQ(ps.torch, "T");
    EXPECT_EQ(ps.maxAmperage, 85.0);
    EXPECT_TRUE(ps.supportsArcVoltageTHC);
    EXPECT_FALSE(ps.autoGasControl);  // 1 is not a boolean
    EXPECT_EQ(ps.referenceLength, 7.5);
    // Adjustments come back sorted by leadLength, not in file order: 20, 10 and the empty object
    // become 0, 10 and 20. The empty object is kept and reads as length 0.
    ASSERT_EQ(ps.adjustments.size(), 3u);
    EXPECT_EQ(ps.adjustments[0].leadLength, 0.0);
    EXPECT_EQ(ps.adjustments[1].leadLength, 10.0);
    // The pressure must travel with its length when the list is sorted; 2 belongs to length 10 and
    // 6 to length 20.
    EXPECT_EQ(ps.adjustments[1].pressureDelta, 2.0);
    EXPECT_EQ(ps.adjustments[2].leadLength, 20.0);

    ASSERT_EQ(ps.processes.size(), 2u);
    const CutProcess& p = ps.processes[0];
    // The file says 105.9. The fraction is cut off, not rounded, which would give 106.
    EXPECT_EQ(p.processId, 105);
    EXPECT_EQ(p.name, "45 A air");
    EXPECT_EQ(p.amperage, 45.0);
    // The process has no application key, so this is the value the reader fills in.
    EXPECT_EQ(p.application, "mechanized-cut");
    EXPECT_EQ(p.shield, "S1");
    EXPECT_EQ(p.retainingCap, "R1");
    EXPECT_EQ(p.nozzle, "N1");
    EXPECT_EQ(p.electrode, "E1");
    EXPECT_EQ(p.swirlRing, "W1");
    EXPECT_EQ(p.imageRef, "img.png");
    EXPECT_TRUE(p.plasmaGas.present);
    EXPECT_EQ(p.plasmaGas.gas, "air");
    EXPECT_EQ(p.plasmaGas.pressure, 5.5);
    EXPECT_EQ(p.plasmaGas.flowHot, 1.0);
    EXPECT_EQ(p.plasmaGas.flowCold, 2.0);
    EXPECT_FALSE(p.shieldGas.present);  // a string is not a gas object

    ASSERT_EQ(p.cuts.size(), 1u);
    const CutRow& r = p.cuts[0];
    EXPECT_EQ(r.material, "mild_steel");
    EXPECT_EQ(r.thickness, 6.0);
    EXPECT_EQ(r.cutSpeed, 1800.0);
    EXPECT_EQ(r.cutHeight, 1.5);
    EXPECT_FALSE(r.hasArcVoltage);  // null is no number
    // The has flags separate a value given in the chart from one that was left out. The number
    // alone cannot, since 0 is a legal height, delay or kerf.
    EXPECT_TRUE(r.hasPierceHeight);
    EXPECT_EQ(r.pierceHeight, 3.8);
    EXPECT_TRUE(r.hasPierceDelay);
    EXPECT_EQ(r.pierceDelay, 0.5);
    EXPECT_TRUE(r.hasKerfWidth);
    EXPECT_EQ(r.kerfWidth, 1.6);
    EXPECT_TRUE(r.hasLeadInMin);
    EXPECT_EQ(r.leadInMin, 4.0);
    EXPECT_TRUE(r.hasThcDelay);
    EXPECT_EQ(r.thcDelay, 0.7);
    EXPECT_TRUE(r.thcEnabled);  // missing means enabled
    EXPECT_TRUE(r.edgeStartRequired);
    EXPECT_TRUE(r.verified);
    EXPECT_EQ(r.quality, "good");
    EXPECT_EQ(r.dross, "light");
    EXPECT_EQ(r.notes, "n");
    EXPECT_TRUE(r.plasmaGas.present);  // an empty object is still a gas
    EXPECT_TRUE(r.plasmaGas.gas.empty());
    EXPECT_EQ(r.plasmaGas.pressure, 0.0);
    EXPECT_FALSE(r.shieldGas.present);

    const CutProcess& marking = ps.processes[1];
    EXPECT_EQ(marking.processId, -3);  // truncated toward zero
    EXPECT_EQ(marking.application, "marking");
    EXPECT_TRUE(marking.cuts.empty());  // an object where an array belongs
    // The consumables of this process are an array where an object belongs, so its parts stay
    // empty and the read goes on.
    EXPECT_TRUE(marking.nozzle.empty());

    const PowerSupply& blank = lib.powerSupplies[1];  // an element that is not an object
    EXPECT_TRUE(blank.id.empty());
    EXPECT_TRUE(blank.processes.empty());
}

// Nothing is converted between JSON kinds: "85" is not 85, 1 is not true and "no" is not false.
// Such a value is treated as if the key were absent and raises no error, except for a cutSpeed,
// which costs its row.
TEST(CutChart, KeysOfTheWrongKindTakeTheirDefaults)
{
    // The library key only has to be there; as an array it passes and leaves the identity fields
    // empty. The powerSupplies key is held to a stricter rule and must be an array.
    const std::string text = R"({"schemaVersion": "1.0",
  "library": ["not", "an", "object"],
  "powerSupplies": [
    {"id": 7, "maxAmperage": "85", "supportsArcVoltageTHC": "yes",
     "leadLengthCompensation": {"referenceLength": "7.5", "adjustments": {"leadLength": 10}}},
    {"processes": [
       {"processId": "105", "name": 1, "amperage": "45", "application": null, "plasmaGas": [],
        "cuts": [{"material": "mild_steel", "thickness": 3, "cutSpeed": "fast"},
                 {"material": "mild_steel", "thickness": 2, "gauge": 14, "cutSpeed": 90,
                  "cutHeight": true, "arcVoltage": "120", "pierceDelay": [0.5], "kerfWidth": {},
                  "thcEnabled": "no", "edgeStartRequired": 1, "verified": "true", "notes": 3,
                  "plasmaGas": null}]},
       "not an object"]},
    {"processes": "none"}]})";
    CutChartLibrary lib;
    std::string error;
    std::vector<std::string> skippedRows;
    ASSERT_TRUE(readCutChartLibrary(text, lib, &error, &skippedRows)) << error;
    EXPECT_TRUE(lib.id.empty());
    EXPECT_EQ(lib.units.length, "in");
    // A cut speed of the wrong kind reads as 0, and no machine cuts at 0.
    EXPECT_EQ(skippedRows, std::vector<std::string>{"mild_steel 3: cutSpeed is missing or not a number"});
    ASSERT_EQ(lib.powerSupplies.size(), 3u);

    const PowerSupply& first = lib.powerSupplies[0];
    EXPECT_TRUE(first.id.empty());
    EXPECT_EQ(first.maxAmperage, 0.0);
    EXPECT_FALSE(first.supportsArcVoltageTHC);
    EXPECT_EQ(first.referenceLength, 0.0);
    EXPECT_TRUE(first.adjustments.empty());

    ASSERT_EQ(lib.powerSupplies[1].processes.size(), 2u);
    const CutProcess& p = lib.powerSupplies[1].processes[0];
    // The id was the string "105", which is not parsed, so the process ends up with id 0.
    EXPECT_EQ(p.processId, 0);
    EXPECT_TRUE(p.name.empty());
    EXPECT_EQ(p.amperage, 0.0);
    EXPECT_EQ(p.application, "mechanized-cut");
    EXPECT_FALSE(p.plasmaGas.present);
    // Of the two rows given, the one of thickness 3 was skipped for its speed, leaving the one of
    // thickness 2.
    ASSERT_EQ(p.cuts.size(), 1u);
    const CutRow& r = p.cuts[0];
    EXPECT_TRUE(r.gauge.empty());
    EXPECT_EQ(r.cutSpeed, 90.0);
    // The file has true here. It must read as 0, not as the 1 that a bool turns into in C++.
    EXPECT_EQ(r.cutHeight, 0.0);
    EXPECT_FALSE(r.hasArcVoltage);
    EXPECT_FALSE(r.hasPierceDelay);
    EXPECT_FALSE(r.hasKerfWidth);
    // The string "no" is no boolean, so the default applies, and the default for this key is true.
    // The two flags below default to false.
    EXPECT_TRUE(r.thcEnabled);
    EXPECT_FALSE(r.edgeStartRequired);
    EXPECT_FALSE(r.verified);
    EXPECT_TRUE(r.notes.empty());
    EXPECT_FALSE(r.plasmaGas.present);

    const CutProcess& blank = lib.powerSupplies[1].processes[1];  // an element that is not an object
    EXPECT_EQ(blank.application, "mechanized-cut");
    EXPECT_TRUE(blank.cuts.empty());
    EXPECT_TRUE(lib.powerSupplies[2].processes.empty());
}

// Material is compared first, byte by byte, and thickness only breaks ties. That is why steel at 5
// comes before steel_x at 1.
TEST(CutChart, RowsSortByMaterialBytesThenThickness)
{
    struct Case {
        const char* name;
        std::string rows;
        std::vector<std::pair<std::string, double>> expected;
    };
    // Each row has a cutSpeed so that it is not skipped. The bytes must compare as unsigned: 0xC3
    // is 195 and sorts after 'z' at 122, but as a signed char it would be negative and sort first.
    // Capital 'S' is 83 and 's' is 115, so "Steel" leads even though it is thicker.
    const Case cases[] = {
        {"material then thickness",
         R"({"cutSpeed": 1, "material": "mild steel", "thickness": 10}, {"cutSpeed": 1, "material": "aluminium", "thickness": 3},
            {"cutSpeed": 1, "material": "mild steel", "thickness": 2})",
         {{"aluminium", 3}, {"mild steel", 2}, {"mild steel", 10}}},
        {"a proper prefix sorts first",
         R"({"cutSpeed": 1, "material": "steel_x", "thickness": 1}, {"cutSpeed": 1, "material": "steel", "thickness": 5})",
         {{"steel", 5}, {"steel_x", 1}}},
        {"bytes above 127 sort after ASCII",
         "{\"cutSpeed\": 1, \"material\": \"\xC3\xA4tz\", \"thickness\": 1}, {\"cutSpeed\": 1, \"material\": \"zinc\", \"thickness\": 1}",
         {{"zinc", 1}, {"\xC3\xA4tz", 1}}},
        {"upper case before lower case",
         R"({"cutSpeed": 1, "material": "steel", "thickness": 1}, {"cutSpeed": 1, "material": "Steel", "thickness": 2})",
         {{"Steel", 2}, {"steel", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CutChartLibrary lib;
        std::string error;
        ASSERT_TRUE(readCutChartLibrary(libraryWithRows(c.rows), lib, &error)) << error;
        const std::vector<CutRow>& cuts = lib.powerSupplies[0].processes[0].cuts;
        // The sizes must match before the loop indexes the expected list with positions from the
        // loaded one.
        ASSERT_EQ(cuts.size(), c.expected.size());
        for (size_t i = 0; i < cuts.size(); ++i) {
            EXPECT_EQ(cuts[i].material, c.expected[i].first);
            EXPECT_EQ(cuts[i].thickness, c.expected[i].second);
        }
    }
}

// The factors multiply a chart value into millimetres, millimetres per minute and bar. An inch
// chart with 100 ipm gives 100 * 25.4 = 2540 mm/min.
TEST(CutChart, UnitFactors)
{
    struct Case {
        const char* name;
        CutChartUnits units;
        double length, speed, pressure;
        const char* note;
    };
    // An unknown name gets factor 1 and is noted as key='name' with a trailing space, so several
    // notes can follow each other. One unknown unit does not disturb the others. Flow has no
    // factor, and its name is never noted.
    const Case cases[] = {
        {"inch defaults", {}, 25.4, 25.4, 0.06894757280343135, ""},
        {"metric with m/min and kPa", {"mm", "m/min", "kPa", "l/min"}, 1, 1000, 0.01, ""},
        {"metric with mm/min and bar", {"mm", "mm/min", "bar", "scfh"}, 1, 1, 1, ""},
        {"unknown length unit", {"cm", "mm/min", "bar", "scfh"}, 1, 1, 1, "length='cm' "},
        {"names are case-sensitive", {"MM", "IPM", "Bar", "x"}, 1, 1, 1, "length='MM' speed='IPM' pressure='Bar' "},
        {"unknown flow is never noted", {"in", "ipm", "psi", "furlongs"}, 25.4, 25.4, 0.06894757280343135, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The string holds old text so that the cases expecting no note prove that it is cleared,
        // not just left alone.
        std::string note = "stale";
        UnitFactors f = cutChartUnitFactors(c.units, note);
        EXPECT_EQ(f.length, c.length);
        EXPECT_EQ(f.speed, c.speed);
        EXPECT_EQ(f.pressure, c.pressure);
        EXPECT_EQ(note, c.note);
    }
}

// Process id 2 appears in both supplies. The search goes through the supplies in file order and
// stops at the first hit, so "b" is found and "c" is not reachable by id.
TEST(CutChart, FindProcessTakesTheFirstMatchOverSupplies)
{
    const std::string text = R"({"schemaVersion": "1.0", "library": {}, "powerSupplies": [
        {"processes": [{"processId": 1, "name": "a"}, {"processId": 2, "name": "b"}]},
        {"processes": [{"processId": 2, "name": "c"}, {"processId": 3, "name": "d"}]}]})";
    CutChartLibrary lib;
    ASSERT_TRUE(readCutChartLibrary(text, lib, nullptr));
    // A missing id gives a null pointer, so the result is checked before it is dereferenced.
    ASSERT_NE(lib.findProcess(2), nullptr);
    EXPECT_EQ(lib.findProcess(2)->name, "b");
    ASSERT_NE(lib.findProcess(3), nullptr);
    EXPECT_EQ(lib.findProcess(3)->name, "d");
    EXPECT_EQ(lib.findProcess(4), nullptr);
}

// Reading stops at the brace that closes the top-level object. A syntax error inside that object
// is still refused.
TEST(CutChart, TextAfterTheObjectIsNotExamined)
{
    CutChartLibrary lib;
    std::string error;
    EXPECT_TRUE(readCutChartLibrary(libraryWithRows(kOneRow) + " trailing garbage {", lib, &error)) << error;
}

// TARNIVOX_TEST_DATA has to be a string literal, because it is joined to the path at compile time.
TEST(CutChart, FixtureLibraryReads)
{
    CutChartLibrary lib;
    std::string error;
    ASSERT_TRUE(readCutChartLibrary(readFile(TARNIVOX_TEST_DATA "/cutcharts/inch_chart.json"), lib, &error)) << error;
    EXPECT_EQ(lib.units.length, "in");
    ASSERT_NE(lib.findProcess(105), nullptr);
}

TEST(CutChart, ShippedSampleLibraryReadsWithKnownUnits)
{
    const std::string text = readFile(TARNIVOX_TEST_DATA "/../../cutcharts/sample-plasma-chart.json");
    // Stops here on an empty text, which would otherwise be reported as "not a JSON object" and
    // hide that the file gave no content.
    ASSERT_FALSE(text.empty());
    CutChartLibrary lib;
    std::string error;
    ASSERT_TRUE(readCutChartLibrary(text, lib, &error)) << error;
    std::string note;
    // The factors are ignored. What matters is that the note stays empty, meaning that no length,
    // speed or pressure unit fell back to factor 1.
    cutChartUnitFactors(lib.units, note);
    EXPECT_EQ(note, "");
    ASSERT_FALSE(lib.powerSupplies.empty());
    size_t rows = 0;
    for (const PowerSupply& ps : lib.powerSupplies)
        for (const CutProcess& p : ps.processes) {
            EXPECT_GT(p.amperage, 0.0) << p.name;
            EXPECT_TRUE(p.plasmaGas.present) << p.name;
            rows += p.cuts.size();
        }
    // Counts loaded rows, so rows the reader skipped do not help to reach the bound. Being a lower
    // bound, it lets the sample grow without a change here.
    EXPECT_GE(rows, 6u);
}
