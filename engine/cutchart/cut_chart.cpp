/*
 * Turns the JSON text of a cut-chart library into power supplies, their cutting processes and
 * sorted cut rows, and gives factors that bring the chart's units to millimetres, mm/min and bar.
 * Reading goes down through nested calls, from library to supply to process to row, with one
 * reader object carrying the first error back up. Faults are handled at two levels: a bad number
 * in a supply or process ends the whole reading, while a row with an unusable number is dropped
 * with a reason and reading goes on. Values stay in the chart's own units; the conversion factors
 * are a separate step for the caller.
 */
#include "engine/cutchart/cut_chart.h"

#include "engine/core/geometry.h"
#include "engine/core/json.h"
#include "engine/core/read_error.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace quenmo {

namespace {

using Kind = JsonValue::Kind;

// "%g" text of a number for the reader's notes: a chart's inch thicknesses
// (0.0625) keep their digits, which the G-code number text would round.
std::string noteNumber(double value)
{
    // The longest "%g" text, such as "-1.79769e+308", is 13 characters, so 32 bytes hold any
    // double.
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// What a row's number must be for a machine to cut with it.
enum class RowRule { Finite, NotNegative, AboveZero };

// The first value of a row that no machine can cut with, as a reason.
struct RowCheck {
    // Empty as long as the row is usable; the first reason found stays and later checks change
    // nothing.
    std::string reason;

    // The finite test comes first, so NaN and both infinities get the same reason under every
    // rule, and the comparisons below see only ordinary numbers. A value of 0 passes NotNegative
    // but fails AboveZero.
    void check(const char* key, double value, RowRule rule)
    {
        if (!reason.empty()) return;
        if (!std::isfinite(value))
            reason = std::string(key) + " is not a finite number";
        else if (rule == RowRule::AboveZero && !(value > 0.0))
            reason = std::string(key) + " " + noteNumber(value) + " is not above 0";
        else if (rule == RowRule::NotNegative && value < 0.0)
            reason = std::string(key) + " " + noteNumber(value) + " is negative";
    }
};

// The numbers of a cut row. One without a flag reads 0 when its key is
// missing or of another kind; one with a flag is set only when its key holds
// a number.
struct RowNumber {
    const char* key;
    // Pointers to members let one loop fill different fields of a row from a table.
    double CutRow::*value;
    bool CutRow::*present;  // null: always read
    RowRule rule;
};
// Table order is also reporting order: a row with both a zero cutSpeed and a negative kerfWidth is
// reported for its cutSpeed only.
const RowNumber kRowNumbers[] = {
    {"cutSpeed", &CutRow::cutSpeed, nullptr, RowRule::AboveZero},
    {"cutHeight", &CutRow::cutHeight, nullptr, RowRule::NotNegative},
    {"arcVoltage", &CutRow::arcVoltage, &CutRow::hasArcVoltage, RowRule::Finite},
    {"pierceHeight", &CutRow::pierceHeight, &CutRow::hasPierceHeight, RowRule::NotNegative},
    {"pierceDelay", &CutRow::pierceDelay, &CutRow::hasPierceDelay, RowRule::NotNegative},
    {"kerfWidth", &CutRow::kerfWidth, &CutRow::hasKerfWidth, RowRule::NotNegative},
    {"leadInMin", &CutRow::leadInMin, &CutRow::hasLeadInMin, RowRule::Finite},
    {"thcDelay", &CutRow::thcDelay, &CutRow::hasThcDelay, RowRule::NotNegative},
};

// Fills the row's plain numbers from the table and hands each to the check. The row is filled to
// the end even after a bad value, because the caller decides by the reason whether to keep it.
void readRowNumbers(const JsonValue& row, CutRow& out, RowCheck& check)
{
    for (const RowNumber& n : kRowNumbers) {
        const JsonValue* m = row.member(n.key);
        const bool isNumber = m && m->kind == Kind::Number;
        // An absent optional number leaves both the field and its flag at their CutRow defaults
        // and is not checked, so absence by itself makes no row unusable.
        if (n.present && !isNumber) continue;
        // A missing cutHeight becomes 0 and passes its rule; a missing cutSpeed also becomes 0 but
        // gets its own reason below.
        out.*n.value = isNumber ? m->number : 0.0;
        if (n.present) out.*n.present = true;
        // The 0 a missing speed reads as is not what the file said.
        if (!isNumber && n.rule == RowRule::AboveZero && check.reason.empty())
            check.reason = std::string(n.key) + " is missing or not a number";
        // For a missing speed the reason is already set, so this call does not replace it with
        // "cutSpeed 0 is not above 0".
        check.check(n.key, out.*n.value, n.rule);
    }
}

// The gas object under `key` of a process or a row; `number(object, key)`
// reads each of its numbers.
template <class Number>
GasSetting readGas(const JsonValue& owner, const char* key, Number&& number)
{
    // Without an object under the key the default setting goes back, with `number` not called and
    // so no error possible.
    GasSetting g;
    const JsonValue* m = owner.member(key);
    if (!m || m->kind != Kind::Object) return g;
    g.present = true;
    g.gas = m->memberString("gas", "");
    g.pressure = number(*m, "pressure");
    g.flowHot = number(*m, "flowHot");
    g.flowCold = number(*m, "flowCold");
    return g;
}

GasSetting rowGas(const JsonValue& row, const char* key, RowCheck& check)
{
    // Gas numbers of a row only have to be finite. A bad one is still returned, but its reason
    // keeps the row out of the library.
    return readGas(row, key, [&check](const JsonValue& gas, const char* name) {
        const double value = gas.memberNumber(name);
        check.check(name, value, RowRule::Finite);
        return value;
    });
}

// Walks the records of one library text, keeping the first failure. Numbers
// of supplies and processes that overflowed to infinity or read as
// not-a-number stop the reading here so they never reach a cut; a row holding
// one is left out (RowCheck).
struct LibraryReader {
    // Empty means no failure yet. It is not cleared between supplies, so one reader serves one
    // library text.
    std::string error;
    // May be null; unusable rows are then dropped without a note.
    std::vector<std::string>* skippedRows = nullptr;

    bool failed() const { return !error.empty(); }

    // Returns the value even when it is not finite, so callers can read several numbers in a row
    // and test failed() once afterwards.
    double number(const JsonValue& object, const char* key)
    {
        double value = object.memberNumber(key);
        if (!std::isfinite(value) && !failed())
            error = std::string("'") + key + "' is not a finite number";
        return value;
    }

    // Drops the fraction toward zero: 3.9 gives 3 and -3.9 gives -3. Gives 0 after any failure,
    // including an earlier one.
    int32_t integer(const JsonValue& object, const char* key)
    {
        double value = std::trunc(number(object, key));
        if (failed()) return 0;
        // The range must be tested before the cast, since converting a double outside the int32_t
        // range is undefined behaviour in C++.
        if (value < double(INT32_MIN) || value > double(INT32_MAX)) {
            error = std::string("'") + key + "' is out of the integer range";
            return 0;
        }
        return static_cast<int32_t>(value);
    }

    GasSetting gas(const JsonValue& owner, const char* key)
    {
        // Goes through the reader's own number(), so a non-finite gas value of a process stops the
        // library, where the same value in a row costs only that row.
        return readGas(owner, key, [this](const JsonValue& gas, const char* name) { return number(gas, name); });
    }

    // Reads one row. Returns false when the library cannot be read on; a row
    // that reads but cannot be cut with gets its reason in `unsound`.
    bool row(const JsonValue& r, CutRow& out, std::string& unsound)
    {
        out.material = r.memberString("material", "");
        out.thickness = r.memberNumber("thickness");
        // A row without a material or a positive thickness ends the whole reading, unlike other
        // bad row values. The negated comparison also catches NaN; an infinite thickness gets past
        // it and is caught by the check below, which drops just the row.
        if (out.material.empty() || !(out.thickness > 0.0)) {
            error = "a cut row is missing material or thickness";
            return false;
        }
        RowCheck check;
        check.check("thickness", out.thickness, RowRule::Finite);
        out.gauge = r.memberString("gauge", "");
        readRowNumbers(r, out, check);
        out.thcEnabled = r.memberBool("thcEnabled", true);
        out.edgeStartRequired = r.memberBool("edgeStartRequired", false);
        out.verified = r.memberBool("verified", false);
        out.quality = r.memberString("quality", "");
        out.dross = r.memberString("dross", "");
        out.notes = r.memberString("notes", "");
        out.plasmaGas = rowGas(r, "plasmaGas", check);
        out.shieldGas = rowGas(r, "shieldGas", check);
        unsound = std::move(check.reason);
        return true;
    }

    // Reads a process and its rows. False means the error is set and `out` may be half filled.
    bool process(const JsonValue& p, CutProcess& out)
    {
        out.processId = integer(p, "processId");
        out.name = p.memberString("name", "");
        out.amperage = number(p, "amperage");
        out.application = p.memberString("application", "mechanized-cut");
        if (const JsonValue* c = p.member("consumables")) {
            out.shield = c->memberString("shield", "");
            out.retainingCap = c->memberString("retainingCap", "");
            out.nozzle = c->memberString("nozzle", "");
            out.electrode = c->memberString("electrode", "");
            out.swirlRing = c->memberString("swirlRing", "");
            out.imageRef = c->memberString("imageRef", "");
        }
        out.plasmaGas = gas(p, "plasmaGas");
        out.shieldGas = gas(p, "shieldGas");
        // One test covers all numbers above, because the first error is kept. It comes before the
        // rows, so no row is noted as skipped for a process that has already failed.
        if (failed()) return false;
        const JsonValue* cuts = p.member("cuts");
        if (cuts && cuts->kind == Kind::Array) {
            out.cuts.reserve(cuts->items.size());
            for (const JsonValue& r : cuts->items) {
                CutRow read;
                std::string unsound;
                if (!row(r, read, unsound)) return false;
                if (unsound.empty())
                    out.cuts.push_back(std::move(read));
                else if (skippedRows)
                    skippedRows->push_back(read.material + " " + noteNumber(read.thickness) + ": " + unsound);
            }
        }
        // Rows are grouped by material, thinnest first within each. Comparison is by byte, so
        // "Steel" comes before "aluminum". The order of rows equal in both is not fixed, as
        // std::sort is not stable. No NaN thickness can reach this comparison, which would break
        // the ordering.
        std::sort(out.cuts.begin(), out.cuts.end(), [](const CutRow& a, const CutRow& b) {
            int byMaterial = a.material.compare(b.material);  // unsigned bytes
            return byMaterial != 0 ? byMaterial < 0 : a.thickness < b.thickness;
        });
        return true;
    }

    // Reads a supply with its lead adjustments and processes; on false, `out` is incomplete and
    // the caller must discard it.
    bool supply(const JsonValue& s, PowerSupply& out)
    {
        out.id = s.memberString("id", "");
        out.model = s.memberString("model", "");
        out.torch = s.memberString("torch", "");
        out.maxAmperage = number(s, "maxAmperage");
        out.supportsArcVoltageTHC = s.memberBool("supportsArcVoltageTHC", false);
        out.autoGasControl = s.memberBool("autoGasControl", false);
        if (const JsonValue* lead = s.member("leadLengthCompensation")) {
            out.referenceLength = number(*lead, "referenceLength");
            const JsonValue* adjustments = lead->member("adjustments");
            if (adjustments && adjustments->kind == Kind::Array) {
                for (const JsonValue& a : adjustments->items) {
                    LeadAdjustment adjustment;
                    adjustment.leadLength = number(a, "leadLength");
                    adjustment.pressureDelta = number(a, "pressureDelta");
                    out.adjustments.push_back(adjustment);
                }
            }
            // Ascending by lead length; adjustments of equal length keep their order from the
            // file.
            std::stable_sort(out.adjustments.begin(), out.adjustments.end(),
                             [](const LeadAdjustment& a, const LeadAdjustment& b) {
                                 return a.leadLength < b.leadLength;
                             });
        }
        if (failed()) return false;
        const JsonValue* processes = s.member("processes");
        if (processes && processes->kind == Kind::Array) {
            out.processes.reserve(processes->items.size());
            for (const JsonValue& p : processes->items) {
                // The process is built in place to save a copy. If it fails, the incomplete entry
                // stays in `out`, which the library reader throws away with the supply.
                out.processes.emplace_back();
                if (!process(p, out.processes.back())) return false;
            }
        }
        return true;
    }
};

}  // namespace

// Searches in file order, and the first match wins if an id occurs twice, since reading does not
// reject duplicates. The pointer refers into the library's own vectors, so it holds only until
// they are changed or destroyed. Null when no process has the id.
const CutProcess* CutChartLibrary::findProcess(int processId) const
{
    for (const PowerSupply& supply : powerSupplies)
        for (const CutProcess& process : supply.processes)
            if (process.processId == processId) return &process;
    return nullptr;
}

// `out` keeps its old content when the text fails on its root object or version, or lacks
// 'library'. A later failure leaves it reset and partly filled, so use it only after true.
bool readCutChartLibrary(const std::string& text, CutChartLibrary& out, std::string* error,
                         std::vector<std::string>* skippedRows)
{
    // Cleared before anything can fail, so notes of an earlier reading do not remain.
    if (skippedRows) skippedRows->clear();
    JsonValue root;
    size_t pos = 0;
    if (!parseJsonValue(text, pos, root) || root.kind != Kind::Object)
        return readFailed(error, "not a JSON object");

    std::string version = root.memberString("schemaVersion", "");
    if (version.empty()) return readFailed(error, "missing schemaVersion");
    // Compares the first two characters: "1.4" passes, while "10.2" and a bare "1" do not.
    if (version.compare(0, 2, "1.") != 0)
        return readFailed(error, "unsupported schemaVersion '" + version + "' (this build reads 1.x)");

    const JsonValue* library = root.member("library");
    if (!library) return readFailed(error, "missing 'library'");

    out = CutChartLibrary();
    out.id = library->memberString("id", "");
    out.name = library->memberString("name", "");
    out.vendor = library->memberString("vendor", "");
    out.revision = library->memberString("revision", "");
    out.updated = library->memberString("updated", "");
    if (const JsonValue* source = library->member("source")) {
        out.sourceType = source->memberString("type", "");
        out.sourceNotes = source->memberString("notes", "");
    }
    // A units object that leaves out a unit gets the inch-based one for it; without the object the
    // defaults of CutChartUnits stay.
    if (const JsonValue* units = library->member("units")) {
        out.units.length = units->memberString("length", "in");
        out.units.speed = units->memberString("speed", "ipm");
        out.units.pressure = units->memberString("pressure", "psi");
        out.units.flow = units->memberString("flow", "scfh");
    }

    const JsonValue* supplies = root.member("powerSupplies");
    if (!supplies || supplies->kind != Kind::Array) return readFailed(error, "missing 'powerSupplies' array");

    LibraryReader reader;
    reader.skippedRows = skippedRows;
    out.powerSupplies.reserve(supplies->items.size());
    for (const JsonValue& s : supplies->items) {
        PowerSupply supply;
        // Each supply is read into a local and moved in only when complete, so the library holds
        // whole supplies even after a failure.
        if (!reader.supply(s, supply)) return readFailed(error, reader.error);
        out.powerSupplies.push_back(std::move(supply));
    }
    // An empty array is an error, but a supply without processes, or whose rows were all dropped,
    // is accepted.
    if (out.powerSupplies.empty()) return readFailed(error, "library contains no power supplies");
    return true;
}

// Multiply a chart value by its factor: 100 ipm gives 2540 mm/min, 2.5 m/min gives 2500 mm/min,
// 600 kPa gives 6 bar. A unit not known here keeps the UnitFactors default and is added to `note`,
// as in "length='cm' ", so an empty note means all three were recognised. The flow unit is not
// looked at.
UnitFactors cutChartUnitFactors(const CutChartUnits& units, std::string& note)
{
    UnitFactors factors;
    note.clear();
    if (units.length == "mm") factors.length = 1.0;
    else if (units.length == "in") factors.length = kMmPerInch;
    else note += "length='" + units.length + "' ";

    if (units.speed == "mm/min") factors.speed = 1.0;
    else if (units.speed == "ipm") factors.speed = kMmPerInch;
    else if (units.speed == "m/min") factors.speed = 1000.0;
    else note += "speed='" + units.speed + "' ";

    if (units.pressure == "bar") factors.pressure = 1.0;
    else if (units.pressure == "psi") factors.pressure = 0.06894757280343135;
    else if (units.pressure == "kPa") factors.pressure = 0.01;
    else note += "pressure='" + units.pressure + "' ";
    return factors;
}

}  // namespace quenmo
