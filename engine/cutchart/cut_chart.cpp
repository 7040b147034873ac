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

// "%g" text of a number for the reader's notes.
std::string noteNumber(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The first value of a row that no machine can cut with, as a reason.
struct RowCheck {
    std::string reason;

    bool sound(const char* key, double value)
    {
        if (!reason.empty()) return false;
        if (std::isfinite(value)) return true;
        reason = std::string(key) + " is not a finite number";
        return false;
    }
    void finite(const char* key, double value) { sound(key, value); }
    void aboveZero(const char* key, double value)
    {
        if (sound(key, value) && !(value > 0.0)) reason = std::string(key) + " " + noteNumber(value) + " is not above 0";
    }
    void notNegative(const char* key, double value)
    {
        if (sound(key, value) && value < 0.0) reason = std::string(key) + " " + noteNumber(value) + " is negative";
    }
};

// An optional number of a row: read when the key holds a number.
void rowNumber(const JsonValue& row, const char* key, double& value, bool& present)
{
    const JsonValue* m = row.member(key);
    if (!m || m->kind != Kind::Number) return;
    value = m->number;
    present = true;
}

GasSetting rowGas(const JsonValue& row, const char* key, RowCheck& check)
{
    GasSetting g;
    const JsonValue* m = row.member(key);
    if (!m || m->kind != Kind::Object) return g;
    g.present = true;
    g.gas = m->memberString("gas", "");
    g.pressure = m->memberNumber("pressure");
    g.flowHot = m->memberNumber("flowHot");
    g.flowCold = m->memberNumber("flowCold");
    check.finite("pressure", g.pressure);
    check.finite("flowHot", g.flowHot);
    check.finite("flowCold", g.flowCold);
    return g;
}

// Walks the records of one library text, keeping the first failure. Numbers
// that overflowed to infinity or read as not-a-number stop the reading here
// so they never reach a cut.
struct LibraryReader {
    std::string error;
    std::vector<std::string>* skippedRows = nullptr;

    bool failed() const { return !error.empty(); }

    double number(const JsonValue& object, const char* key)
    {
        double value = object.memberNumber(key);
        if (!std::isfinite(value) && !failed())
            error = std::string("'") + key + "' is not a finite number";
        return value;
    }

    int32_t integer(const JsonValue& object, const char* key)
    {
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
        if (!m || m->kind != Kind::Object) return g;
        g.present = true;
        g.gas = m->memberString("gas", "");
        g.pressure = number(*m, "pressure");
        g.flowHot = number(*m, "flowHot");
        g.flowCold = number(*m, "flowCold");
        return g;
    }

    // Reads one row. Returns false when the library cannot be read on; a row
    // that reads but cannot be cut with gets its reason in `unsound`.
    bool row(const JsonValue& r, CutRow& out, std::string& unsound)
    {
        out.material = r.memberString("material", "");
        out.thickness = r.memberNumber("thickness");
        if (out.material.empty() || !(out.thickness > 0.0)) {
            error = "a cut row is missing material or thickness";
            return false;
        }
        RowCheck check;
        check.finite("thickness", out.thickness);
        out.gauge = r.memberString("gauge", "");
        out.cutSpeed = r.memberNumber("cutSpeed");
        check.aboveZero("cutSpeed", out.cutSpeed);
        out.cutHeight = r.memberNumber("cutHeight");
        check.notNegative("cutHeight", out.cutHeight);
        rowNumber(r, "arcVoltage", out.arcVoltage, out.hasArcVoltage);
        check.finite("arcVoltage", out.arcVoltage);
        rowNumber(r, "pierceHeight", out.pierceHeight, out.hasPierceHeight);
        check.notNegative("pierceHeight", out.pierceHeight);
        rowNumber(r, "pierceDelay", out.pierceDelay, out.hasPierceDelay);
        check.notNegative("pierceDelay", out.pierceDelay);
        rowNumber(r, "kerfWidth", out.kerfWidth, out.hasKerfWidth);
        check.notNegative("kerfWidth", out.kerfWidth);
        rowNumber(r, "leadInMin", out.leadInMin, out.hasLeadInMin);
        check.finite("leadInMin", out.leadInMin);
        rowNumber(r, "thcDelay", out.thcDelay, out.hasThcDelay);
        check.notNegative("thcDelay", out.thcDelay);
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

const CutProcess* CutChartLibrary::findProcess(int processId) const
{
    for (const PowerSupply& supply : powerSupplies)
        for (const CutProcess& process : supply.processes)
            if (process.processId == processId) return &process;
    return nullptr;
}

bool readCutChartLibrary(const std::string& text, CutChartLibrary& out, std::string* error,
                         std::vector<std::string>* skippedRows)
{
    if (skippedRows) skippedRows->clear();
    JsonValue root;
    size_t pos = 0;
    if (!parseJsonValue(text, pos, root) || root.kind != Kind::Object)
        return readFailed(error, "not a JSON object");

    std::string version = root.memberString("schemaVersion", "");
    if (version.empty()) return readFailed(error, "missing schemaVersion");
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
        if (!reader.supply(s, supply)) return readFailed(error, reader.error);
        out.powerSupplies.push_back(std::move(supply));
    }
    if (out.powerSupplies.empty()) return readFailed(error, "library contains no power supplies");
    return true;
}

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
