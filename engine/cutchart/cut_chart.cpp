/*
 * Reads a plasma cut-chart library from JSON text into plain records, finds a process by its id,
 * and gives the factors that bring chart values to mm, mm/min and bar. Reading goes down from
 * power supply to process to cut row through one reader object, whose error text doubles as the
 * failure flag. The first failure stops the whole read and its message reaches the caller. Values
 * are stored in the units of the chart; conversion is a separate step for the caller.
 */
#include "engine/cutchart/cut_chart.h"

#include "engine/core/geometry.h"
#include "engine/core/json.h"
#include "engine/core/read_error.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quenmo {

namespace {

using Kind = JsonValue::Kind;

// Walks the records of one library text, keeping the first failure. Numbers
// that overflowed to infinity or read as not-a-number stop the reading here
// so they never reach a cut.
struct LibraryReader {
    // Empty means no failure so far. Once set it stays, which lets a method read several fields
    // and check failed() once at the end.
    std::string error;

    bool failed() const { return !error.empty(); }

    double number(const JsonValue& object, const char* key)
    {
        // A value that is not finite is still returned, so callers have to check failed() before
        // using it.
        double value = object.memberNumber(key);
        if (!std::isfinite(value) && !failed())
            error = std::string("'") + key + "' is not a finite number";
        return value;
    }

    void optionalNumber(const JsonValue& object, const char* key, double& value, bool& present)
    {
        // A missing key, a null or a string leaves both value and present as they were, so the
        // caller can tell a value of 0 from one not given.
        const JsonValue* m = object.member(key);
        if (!m || m->kind != Kind::Number) return;
        value = number(object, key);
        present = true;
    }

    int32_t integer(const JsonValue& object, const char* key)
    {
        // Fractions are cut off toward zero: 85.9 becomes 85. The range is tested before the cast
        // because converting a double outside the int32_t range is undefined.
        double value = std::trunc(number(object, key));
        if (failed()) return 0;
        if (value < double(INT32_MIN) || value > double(INT32_MAX)) {
            error = std::string("'") + key + "' is out of the integer range";
            return 0;
        }
        return static_cast<int32_t>(value);
    }

    GasSetting gas(const JsonValue& owner, const char* key)
    {
        GasSetting g;
        const JsonValue* m = owner.member(key);
        // Anything other than an object counts as no setting, not as an error, and present keeps
        // its default.
        if (!m || m->kind != Kind::Object) return g;
        g.present = true;
        g.gas = m->memberString("gas", "");
        g.pressure = number(*m, "pressure");
        g.flowHot = number(*m, "flowHot");
        g.flowCold = number(*m, "flowCold");
        return g;
    }

    bool row(const JsonValue& r, CutRow& out)
    {
        out.material = r.memberString("material", "");
        out.thickness = number(r, "thickness");
        // Checked before the next test so that its message cannot replace the one about a number
        // that is not finite.
        if (failed()) return false;
        // Material and thickness are required because they form the sort key of the process. Zero
        // and negative thicknesses are refused too.
        if (out.material.empty() || !(out.thickness > 0.0)) {
            error = "a cut row is missing material or thickness";
            return false;
        }
        out.gauge = r.memberString("gauge", "");
        out.cutSpeed = number(r, "cutSpeed");
        out.cutHeight = number(r, "cutHeight");
        optionalNumber(r, "arcVoltage", out.arcVoltage, out.hasArcVoltage);
        optionalNumber(r, "pierceHeight", out.pierceHeight, out.hasPierceHeight);
        optionalNumber(r, "pierceDelay", out.pierceDelay, out.hasPierceDelay);
        optionalNumber(r, "kerfWidth", out.kerfWidth, out.hasKerfWidth);
        optionalNumber(r, "leadInMin", out.leadInMin, out.hasLeadInMin);
        optionalNumber(r, "thcDelay", out.thcDelay, out.hasThcDelay);
        out.thcEnabled = r.memberBool("thcEnabled", true);
        out.edgeStartRequired = r.memberBool("edgeStartRequired", false);
        out.verified = r.memberBool("verified", false);
        out.quality = r.memberString("quality", "");
        out.dross = r.memberString("dross", "");
        out.notes = r.memberString("notes", "");
        out.plasmaGas = gas(r, "plasmaGas");
        out.shieldGas = gas(r, "shieldGas");
        // Covers all numbers read since the check above, including those inside the two gas
        // settings.
        return !failed();
    }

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
        // Stops before the rows, so a bad number in the process itself is what gets reported.
        if (failed()) return false;
        const JsonValue* cuts = p.member("cuts");
        if (cuts && cuts->kind == Kind::Array) {
            out.cuts.reserve(cuts->items.size());
            for (const JsonValue& r : cuts->items) {
                // The row is filled in place. If it fails, the half-read row stays in the list,
                // but the error ends the whole read.
                out.cuts.emplace_back();
                if (!row(r, out.cuts.back())) return false;
            }
        }
        // Groups rows by material, thinnest first. Byte order puts capitals ahead of small
        // letters, so "Steel" comes before "aluminum". Every thickness is finite by now, which the
        // comparison needs for a consistent order. Rows equal in both keys may end up in either
        // order.
        std::sort(out.cuts.begin(), out.cuts.end(), [](const CutRow& a, const CutRow& b) {
            int byMaterial = a.material.compare(b.material);  // unsigned bytes
            return byMaterial != 0 ? byMaterial < 0 : a.thickness < b.thickness;
        });
        return true;
    }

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
            // Shortest lead first; entries with the same length keep their order from the text.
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
                out.processes.emplace_back();
                if (!process(p, out.processes.back())) return false;
            }
        }
        return true;
    }
};

}  // namespace

// Searches supplies and processes in stored order, so if an id occurs twice the first one wins.
// The pointer leads into this library and lasts only while its lists are unchanged; null means no
// such id.
const CutProcess* CutChartLibrary::findProcess(int processId) const
{
    for (const PowerSupply& supply : powerSupplies)
        for (const CutProcess& process : supply.processes)
            if (process.processId == processId) return &process;
    return nullptr;
}

bool readCutChartLibrary(const std::string& text, CutChartLibrary& out, std::string* error)
{
    JsonValue root;
    size_t pos = 0;
    if (!parseJsonValue(text, pos, root) || root.kind != Kind::Object)
        return readFailed(error, "not a JSON object");

    std::string version = root.memberString("schemaVersion", "");
    if (version.empty()) return readFailed(error, "missing schemaVersion");
    // Compares the first two characters, dot included: "1.4" passes, while "10.0" and a bare "1"
    // are refused.
    if (version.compare(0, 2, "1.") != 0)
        return readFailed(error, "unsupported schemaVersion '" + version + "' (this build reads 1.x)");

    const JsonValue* library = root.member("library");
    if (!library) return readFailed(error, "missing 'library'");

    // Up to here a failure leaves out as the caller passed it. From here on its old content is
    // gone, and a later failure leaves it partly filled.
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
    // A key missing inside the object falls back to an imperial unit; without the object the
    // defaults of the record stand. Unknown names are stored as they are and show up only in
    // cutChartUnitFactors.
    if (const JsonValue* units = library->member("units")) {
        out.units.length = units->memberString("length", "in");
        out.units.speed = units->memberString("speed", "ipm");
        out.units.pressure = units->memberString("pressure", "psi");
        out.units.flow = units->memberString("flow", "scfh");
    }

    const JsonValue* supplies = root.member("powerSupplies");
    if (!supplies || supplies->kind != Kind::Array) return readFailed(error, "missing 'powerSupplies' array");

    LibraryReader reader;
    out.powerSupplies.reserve(supplies->items.size());
    for (const JsonValue& s : supplies->items) {
        // Read into a local record and moved over only on success, so the list never holds a
        // half-read supply.
        PowerSupply supply;
        if (!reader.supply(s, supply)) return readFailed(error, reader.error);
        out.powerSupplies.push_back(std::move(supply));
    }
    if (out.powerSupplies.empty()) return readFailed(error, "library contains no power supplies");
    return true;
}

// A unit that is not recognised keeps the default factor and is named in note, so an empty note
// means that length, speed and pressure were all understood. The flow unit is not looked at. As an
// example, 100 ipm becomes 2540 mm/min, 2.5 m/min becomes 2500, and 90 psi becomes about 6.2 bar.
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
