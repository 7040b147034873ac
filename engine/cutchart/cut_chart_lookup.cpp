/*
 * Looks up the cutting values for one process, material and thickness, working in library units
 * until the very end. lookupCut narrows the process to the material's rows, takes a matching row,
 * a blend or an end row, then adds the gas pressure with its lead-length correction. An override
 * found under cutOverrideKey is applied last, so it wins over both chart and correction.
 * applyUnitFactors is a separate final step on the finished result. The search relies on rows and
 * lead adjustments being in ascending order.
 */
#include "engine/cutchart/cut_chart_lookup.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace quenmo {

namespace {

constexpr double kSameThickness = 1e-4;  // library length unit
// Spans no larger than this are not divided by; the lower entry is used instead.
constexpr double kMinSpan = 1e-9;

double lerp(double a, double b, double f) { return (b - a) * f + a; }

// Piecewise linear between adjustments and held flat outside them. With 25 giving 5 and 50 giving
// 10, a lead of 35 has f = 0.4 and gives 7; a lead of 80 gives 10.
double leadLengthDelta(const std::vector<LeadAdjustment>& a, double lead)
{
    // A lead length that is not a number counts as no lead.
    if (a.empty() || !(lead > 0.0)) return 0.0;
    if (lead <= a.front().leadLength) return a.front().pressureDelta;
    if (lead >= a.back().leadLength) return a.back().pressureDelta;
    for (size_t i = 1; i < a.size(); ++i) {
        if (lead <= a[i].leadLength) {
            double span = a[i].leadLength - a[i - 1].leadLength;
            double f = span > kMinSpan ? (lead - a[i - 1].leadLength) / span : 0.0;
            return lerp(a[i - 1].pressureDelta, a[i].pressureDelta, f);
        }
    }
    // The end checks above leave only leads that the loop brackets, so ordered entries return
    // before this.
    return 0.0;
}

// Searches in the same order as findProcess, so a repeated id yields the supply that owns the
// process found. The pointer refers into the library.
const PowerSupply* supplyOf(const CutChartLibrary& library, int processId)
{
    for (const PowerSupply& supply : library.powerSupplies)
        for (const CutProcess& process : supply.processes)
            if (process.processId == processId) return &supply;
    return nullptr;
}

// The number fields an override can replace, in the order of the overridden flags.
struct OverrideField {
    const char* name;
    double CutOverride::*value;
    bool CutOverride::*has;
    double CutRow::*rowValue;
    bool CutRow::*rowHas;  // null for the fields every row has
};

// An entry's position is its index in CutLookupResult::overridden, so reordering this table
// changes what those flags mean. thcEnabled and gasPressure follow at 6 and 7.
constexpr OverrideField kOverrideFields[] = {
    {"cutSpeed", &CutOverride::cutSpeed, &CutOverride::hasCutSpeed, &CutRow::cutSpeed, nullptr},
    {"cutHeight", &CutOverride::cutHeight, &CutOverride::hasCutHeight, &CutRow::cutHeight, nullptr},
    {"arcVoltage", &CutOverride::arcVoltage, &CutOverride::hasArcVoltage, &CutRow::arcVoltage, &CutRow::hasArcVoltage},
    {"pierceHeight", &CutOverride::pierceHeight, &CutOverride::hasPierceHeight, &CutRow::pierceHeight,
     &CutRow::hasPierceHeight},
    {"pierceDelay", &CutOverride::pierceDelay, &CutOverride::hasPierceDelay, &CutRow::pierceDelay,
     &CutRow::hasPierceDelay},
    {"thcDelay", &CutOverride::thcDelay, &CutOverride::hasThcDelay, &CutRow::thcDelay, &CutRow::hasThcDelay},
};

void applyOverride(const CutOverride& o, CutLookupResult& r)
{
    auto mark = [&r](size_t index, const char* name) {
        r.overridden[index] = true;
        r.overriddenFields.emplace_back(name);
    };
    // Finding an override entry is enough to set this, even if it replaces no field. The row's own
    // verified flag keeps the chart's value.
    r.verified = true;
    size_t index = 0;
    for (const OverrideField& f : kOverrideFields) {
        if (o.*f.has) {
            r.row.*f.rowValue = o.*f.value;
            if (f.rowHas) r.row.*f.rowHas = true;
            mark(index, f.name);
        }
        // Advances for skipped fields too, keeping index aligned with the flag positions.
        ++index;
    }
    if (o.hasThcEnabled) {
        r.row.thcEnabled = o.thcEnabled;
        mark(index, "thcEnabled");
    }
    ++index;
    if (o.hasGasPressure) {
        // Replaces the whole pressure, including the lead-length correction already added.
        r.gasPressure = o.gasPressure;
        mark(index, "gasPressure");
    }
}

}  // namespace

CutRow interpolateCutRows(const CutRow& lower, const CutRow& upper, double fraction)
{
    // Whatever is not blended below, such as delays, gas settings and quality, comes from the
    // thicker row.
    CutRow row = upper;
    row.thickness = lerp(lower.thickness, upper.thickness, fraction);
    row.cutSpeed = lerp(lower.cutSpeed, upper.cutSpeed, fraction);
    row.cutHeight = lerp(lower.cutHeight, upper.cutHeight, fraction);
    // An optional value is blended only when both rows have it; otherwise the upper row's value
    // and flag stand, so one present only in the lower row is dropped.
    if (lower.hasArcVoltage && upper.hasArcVoltage)
        row.arcVoltage = lerp(lower.arcVoltage, upper.arcVoltage, fraction);
    if (lower.hasPierceHeight && upper.hasPierceHeight)
        row.pierceHeight = lerp(lower.pierceHeight, upper.pierceHeight, fraction);
    if (lower.hasKerfWidth && upper.hasKerfWidth)
        row.kerfWidth = lerp(lower.kerfWidth, upper.kerfWidth, fraction);
    row.gauge.clear();
    // A blend is not a tested row, even between two verified ones.
    row.verified = false;
    return row;
}

CutLookupResult lookupCut(const CutChartLibrary& library, int processId, const std::string& material,
                          double thickness, const std::map<std::string, CutOverride>* overrides,
                          double leadLength)
{
    CutLookupResult result;
    const CutProcess* process = library.findProcess(processId);
    if (!process) {
        result.message = "no process " + std::to_string(processId) + " in this library";
        return result;
    }
    // Keeps the chart's ascending order, which the range tests and bracket search below depend on.
    std::vector<const CutRow*> rows;
    for (const CutRow& row : process->cuts)
        if (row.material == material) rows.push_back(&row);
    if (rows.empty()) {
        result.message = "no rows for " + material + " in process " + std::to_string(processId);
        return result;
    }
    // Not a number would blend into a row of NaNs, and an infinite one would
    // hand on an infinite thickness: neither may reach the plasma box.
    if (!std::isfinite(thickness)) {
        result.message = "thickness is not a finite number";
        return result;
    }

    const double t = thickness;
    const CutRow* book = nullptr;
    // Runs before the range tests, so a thickness a hair below the thinnest row, such as 0.24995
    // against 0.25, is still a book value.
    for (const CutRow* row : rows) {
        if (std::fabs(row->thickness - t) < kSameThickness) {
            book = row;
            break;
        }
    }
    if (book) {
        result.row = *book;
        result.kind = CutLookupKind::bookValue;
    } else if (t < rows.front()->thickness) {
        result.row = *rows.front();
        result.kind = CutLookupKind::belowRange;
        result.message = "thinner than the chart covers — using the thinnest row";
    } else if (t > rows.back()->thickness) {
        result.row = *rows.back();
        result.kind = CutLookupKind::aboveRange;
        result.message = "thicker than the chart covers — using the thickest row";
    } else {
        // At least two rows exist here, since a single row would have matched or left t out of
        // range. The loop stops at the first row not thinner than t.
        size_t upper = 1;
        while (upper + 1 < rows.size() && rows[upper]->thickness < t) ++upper;
        const CutRow& lo = *rows[upper - 1];
        const CutRow& hi = *rows[upper];
        double span = hi.thickness - lo.thickness;
        // For rows at 0.25 and 0.5, t = 0.3125 gives 0.25, so speeds of 100 and 60 blend to 90.
        double fraction = span > kMinSpan ? (t - lo.thickness) / span : 0.0;
        result.row = interpolateCutRows(lo, hi, fraction);
        result.kind = CutLookupKind::interpolated;
        result.message = "interpolated between the chart rows either side";
    }
    // The result carries the requested thickness, even when an end row supplied the other values.
    result.row.thickness = t;
    result.verified = result.row.verified;

    result.gasPressure = process->plasmaGas.present ? process->plasmaGas.pressure : 0.0;
    // A row's gas object takes precedence over the process's, even when its pressure is 0.
    if (result.row.plasmaGas.present) result.gasPressure = result.row.plasmaGas.pressure;
    if (const PowerSupply* supply = supplyOf(library, processId))
        result.gasPressure += leadLengthDelta(supply->adjustments, leadLength);

    if (overrides) {
        auto it = overrides->find(cutOverrideKey(processId, material, t));
        if (it != overrides->end()) applyOverride(it->second, result);
    }
    result.found = true;
    return result;
}

std::string cutOverrideKey(int processId, const std::string& material, double thickness)
{
    // Rounded half away from zero; out-of-range thicknesses are held at the
    // 32-bit limits so every thickness gives some key.
    double scaled = std::round(thickness * 10000.0);
    // Stays 0 for NaN, which fails every test below; infinities are caught by the limits.
    long tenThousandths = 0;
    if (scaled >= double(INT32_MAX)) tenThousandths = INT32_MAX;
    else if (scaled <= double(INT32_MIN)) tenThousandths = INT32_MIN;
    else if (std::isfinite(scaled)) tenThousandths = long(scaled);
    char head[48];
    std::snprintf(head, sizeof head, "%d|%ld|", processId, tenThousandths);
    return head + material;
}

// Takes a plain int, so values outside the enum also read as "not found".
const char* lookupKindName(int kind)
{
    switch (kind) {
    case int(CutLookupKind::bookValue): return "book value";
    case int(CutLookupKind::interpolated): return "interpolated";
    case int(CutLookupKind::aboveRange): return "above chart range";
    case int(CutLookupKind::belowRange): return "below chart range";
    default: return "not found";
    }
}

// Call once per result, since a second call would scale again. Voltage, delays and the pressures
// inside the row's gas settings are left as they are; only the result's gasPressure is converted.
double CutLookupResult::applyUnitFactors(const UnitFactors& factors)
{
    row.thickness *= factors.length;
    row.cutHeight *= factors.length;
    row.cutSpeed *= factors.speed;
    if (row.hasPierceHeight) row.pierceHeight *= factors.length;
    if (row.hasKerfWidth) row.kerfWidth *= factors.length;
    if (row.hasLeadInMin) row.leadInMin *= factors.length;
    gasPressure *= factors.pressure;
    return gasPressure;
}

}  // namespace quenmo
