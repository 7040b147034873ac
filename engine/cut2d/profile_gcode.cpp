/*
 * Turns planned cut paths into G-code text for plasma, laser, waterjet and router machines. The
 * options are reduced once to a set of flags that the preamble and the path writer share, so both
 * agree on which directives, heights and markers the program carries. Paths are written in plan
 * order, each from its rapid move through switching on, cutting and switching off again. The last
 * probe position is carried from path to path within one call, while the scratch buffers are
 * refilled before each use. Coordinates stay in mm until a word is written.
 */
#include "engine/cut2d/profile_gcode.h"

#include "engine/cut2d/arc_fit.h"
#include "engine/core/gcode_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace quenmo {

// Shared by the PLASMA and LASER directives. The result points to a string literal, so it stays
// valid for the whole run.
const char* gasWord(GasKind gas)
{
    switch (gas) {
    case GasKind::Oxygen:
        return "O2";
    case GasKind::Nitrogen:
        return "N2";
    default:
        return "AIR";
    }
}

namespace {

// What one call writes, decided once from the options.
struct ProfileFlags {
    bool plasma = false;
    bool laser = false;
    bool router = false;
    bool dwellMachine = false;
    bool zHeights = false;
    bool thcDirective = false;
    bool plasmaDirective = false;
    bool cutDirective = false;
    // When set, appendPath writes no probe, Z move, pierce dwell or THC marker, and the CUT
    // directive carries a SEQ entry instead.
    bool controllerSequence = false;
    bool laserZ = false;
    // Factor from mm to the output unit. It applies to coordinates, heights and feeds, but not to
    // dwell times, powers or directive values.
    double u = 1.0;
};

ProfileFlags profileFlags(const CutJobOptions& o)
{
    ProfileFlags f;
    f.plasma = o.machine == MachineKind::Plasma;
    f.laser = o.machine == MachineKind::Laser;
    f.router = o.machine == MachineKind::Router2D;
    f.dwellMachine = f.plasma || o.machine == MachineKind::Waterjet;
    // A pierce height of zero switches off probing and the per-cut heights, and with them the
    // controller sequence.
    f.zHeights = f.plasma && o.pierceH > 0;
    // A THC delay does not raise the directive by itself; it is added only when one of these
    // settings is in use.
    f.thcDirective = f.plasma
        && (o.autoRef || o.thcVoltage > 0 || o.antiDiveFeed > 0 || o.thcHmax > 0 || o.thcHmin > 0 || o.thcDeadband > 0);
    f.plasmaDirective = f.plasma && (o.plasmaAmps > 0 || o.plasmaPressure > 0);
    // An empty library name is simply left out, but a non-empty one that is no directive token
    // holds back the whole directive, and controllerSequence with it.
    f.cutDirective = f.plasma && o.appliedProcess > 0 && o.appliedThickness > 0 && isDirectiveToken(o.appliedMaterial)
        && (o.appliedLibrary.empty() || isDirectiveToken(o.appliedLibrary));
    f.controllerSequence = f.zHeights && f.cutDirective && o.resolveAtController;
    f.laserZ = f.laser && o.emitZ;
    f.u = unitFactor(o.outputInches);
    return f;
}

const char* machineName(MachineKind machine)
{
    switch (machine) {
    case MachineKind::Plasma:
        return "plasma";
    case MachineKind::Laser:
        return "laser";
    case MachineKind::Waterjet:
        return "waterjet";
    default:
        return "router2d";
    }
}

// Appends `word` and the number, e.g. " X" + 12.5.
void word(std::string& out, const char* w, double value)
{
    out += w;
    appendNumber(out, value);
}

void zLine(std::string& out, const char* motion, double z)
{
    out += motion;
    word(out, " Z", z);
    out += '\n';
}

// The F written here is modal, so the first cutting move after it must state its own feed;
// appendMoves does that for each path.
void zFeedLine(std::string& out, double z, double feed)
{
    out += "G1";
    word(out, " Z", z);
    word(out, " F", feed);
    out += '\n';
}

void dwellLine(std::string& out, double seconds)
{
    out += "G4 P";
    appendDwell(out, seconds);
    out += '\n';
}

// Also changes power while the beam is on: after a pierce dwell appendPath calls it again with the
// cutting power, without an M5 between.
void spindleLine(std::string& out, bool dynamic, double s)
{
    out += dynamic ? "M4 S" : "M3 S";
    appendNumber(out, s);
    out += '\n';
}

void outputLine(std::string& out, const char* code, int32_t output)
{
    out += code;
    appendInteger(out, output);
    out += '\n';
}

// Storage reused from path to path.
struct PathScratch {
    std::vector<ArcFitMove> moves;
    std::vector<int> fixedIndices;
    std::string number;
};

// The value a number word is read back as.
double writtenValue(double x, std::string& scratch)
{
    // Goes through the same formatting as the program text, so with words rounded to 0.001 the
    // value 12.34567 comes back as 12.346.
    scratch.clear();
    appendNumber(scratch, x);
    double value = 0.0;
    std::from_chars(scratch.data(), scratch.data() + scratch.size(), value);
    return value;
}

// The interpreter refuses an arc whose radius at either end is below about
// 0.00005 in, or whose two radii differ by more than about 0.003 in (0.027 mm
// in millimetre programs): these stay clear of both, and well above what the
// 0.001 rounding of the words does to a real arc (0.0015 at most).
constexpr double kMinArcRadiusInch = 0.0001;
constexpr double kMaxRadiusDifferenceInch = 0.002;
constexpr double kMaxRadiusDifferenceMm = 0.02;

// Read back from its words rounded to 0.001, an arc whose chord or radius is
// that small can turn the long way round, one whose end prints as its start is
// a full circle to the controller, and one of a few micrometres the
// interpreter refuses outright (round joins and fitted micro-corners make
// them). The fitter never turns more than 171 degrees, so such an arc is
// written as the straight move it amounts to.
bool arcReadsWrong(const Vec2& from, const ArcFitMove& arc, double u, bool inches, std::string& scratch)
{
    const Vec2 start{writtenValue(u * from.x, scratch), writtenValue(u * from.y, scratch)};
    const Vec2 end{writtenValue(u * arc.end.x, scratch), writtenValue(u * arc.end.y, scratch)};
    const Vec2 centre{start.x + writtenValue(u * (arc.centre.x - from.x), scratch),
                      start.y + writtenValue(u * (arc.centre.y - from.y), scratch)};
    const double startRadius = length(start - centre);
    const double endRadius = length(end - centre);
    const double minRadius = inches ? kMinArcRadiusInch : kMinArcRadiusInch * kMmPerInch;
    const double maxDifference = inches ? kMaxRadiusDifferenceInch : kMaxRadiusDifferenceMm;
    // The first two comparisons are negated so that a radius that is not a number also counts as
    // wrong. In a millimetre program, radii of 5.000 and 5.015 pass, while 5.000 and 5.030 differ
    // by more than 0.02 and become a straight move.
    return !(std::min(startRadius, endRadius) >= minRadius) ||
           !(std::fabs(startRadius - endRadius) <= maxDifference) || arcSweep(start, end, centre, arc.ccw) > kPi;
}

void appendPreamble(std::string& out, const CutPlan& plan, const CutJobOptions& o, const ProfileFlags& f, bool standalone)
{
    if (standalone)
        appendHeaderLine(out);
    out += "( 2D profile: ";
    out += machineName(o.machine);
    out += "  kerf ";
    appendNumber(out, o.kerf);
    out += " mm  cut length ";
    appendNumber(out, plan.cutLength);
    out += " mm )\n";

    // Directive values are written as they stand in the job record, whatever the output unit; only
    // motion words are multiplied by f.u.
    if (f.thcDirective) {
        beginDirective(out, "THC");
        if (o.thcVoltage > 0)
            appendDirectiveNumber(out, "VOLTAGE", o.thcVoltage);
        appendDirectiveInteger(out, "AUTOREF", o.autoRef ? 1 : 0);
        if (o.thcDelay > 0)
            appendDirectiveNumber(out, "DELAY", o.thcDelay);
        if (o.thcHmax > 0)
            appendDirectiveNumber(out, "HEIGHTMAX", o.thcHmax);
        if (o.thcHmin > 0)
            appendDirectiveNumber(out, "HEIGHTMIN", o.thcHmin);
        // Rounded to a whole number: 1499.6 is written as 1500.
        if (o.antiDiveFeed > 0)
            appendDirectiveNumber(out, "ANTIDIVE", std::trunc(o.antiDiveFeed + 0.5));
        if (o.thcDeadband > 0)
            appendDirectiveNumber(out, "DEADBAND", o.thcDeadband);
        endDirective(out);
    }
    if (f.plasmaDirective) {
        beginDirective(out, "PLASMA");
        if (o.plasmaAmps > 0)
            appendDirectiveNumber(out, "AMPS", o.plasmaAmps);
        appendDirectiveText(out, "GAS", gasWord(o.plasmaGas));
        if (o.plasmaPressure > 0)
            appendDirectiveNumber(out, "PRESSURE", o.plasmaPressure);
        endDirective(out);
    }
    if (f.cutDirective) {
        beginDirective(out, "CUT");
        if (!o.appliedLibrary.empty())
            appendDirectiveText(out, "LIB", o.appliedLibrary);
        appendDirectiveInteger(out, "PROC", o.appliedProcess);
        appendDirectiveText(out, "MAT", o.appliedMaterial);
        appendDirectiveNumber(out, "THK", o.appliedThickness);
        if (f.zHeights) {
            appendDirectiveNumber(out, "PIERCEH", o.pierceH);
            appendDirectiveNumber(out, "CUTH", o.cutH);
        }
        if (o.pierceDelay > 0)
            appendDirectiveNumber(out, "PIERCEDELAY", o.pierceDelay);
        if (o.kerf > 0)
            appendDirectiveNumber(out, "KERF", o.kerf);
        // Goes together with the lines appendPath leaves out in this mode, so change both
        // together.
        if (f.controllerSequence)
            appendDirectiveText(out, "SEQ", "KX");
        endDirective(out);
    }
    if (f.laser) {
        // The gas word depends on a pressure: with gasBar at zero neither GAS nor PRESSURE is
        // written, even if a gas is chosen.
        if (o.freq > 0 || o.duty > 0 || o.gasBar > 0 || o.minPower > 0) {
            beginDirective(out, "LASER");
            if (o.freq > 0)
                appendDirectiveNumber(out, "FREQ", o.freq);
            if (o.duty > 0)
                appendDirectiveNumber(out, "DUTY", o.duty);
            if (o.gasBar > 0) {
                appendDirectiveText(out, "GAS", gasWord(o.gas));
                appendDirectiveNumber(out, "PRESSURE", o.gasBar);
            }
            if (o.minPower > 0)
                appendDirectiveNumber(out, "MINPOWER", o.minPower);
            endDirective(out);
        }
    } else if (f.plasma && o.resolveAtController && !f.controllerSequence) {
        // With a pierce height set, the only condition left to fail is the CUT directive; without
        // one, the heights themselves are missing. The text names whichever applies.
        appendLine(out, f.zHeights ? "( Resolve at controller needs an applied cut-chart row: heights are in this program )"
                                   : "( Resolve at controller needs a pierce height: no Z output )");
    }
    // Has to come before the first motion, since the Z line below is already in output units. For
    // a fragment the caller must have set matching units.
    if (standalone)
        appendUnitsLine(out, o.outputInches);
    if (o.routerZ || f.zHeights || f.laserZ)
        zLine(out, "G0", f.u * o.safeZ);
    // writeProfileGcode writes the matching off marker after the last path.
    if (f.plasmaDirective)
        appendStateMarker(out, "PLASMA", true);
}

// Beam off, back to the pierce point and on again at cutting power, for the
// next laser pass over a path that does not end where it starts.
void appendPassReturn(std::string& out, const Vec2& start, const CutJobOptions& o, const ProfileFlags& f)
{
    // The beam goes off before the head lifts and travels, and comes on again only at the start
    // point and focus height. There is no second pierce dwell.
    appendLine(out, "M5");
    if (f.laserZ)
        zLine(out, "G0", f.u * o.safeZ);
    out += "G0";
    word(out, " X", f.u * start.x);
    word(out, " Y", f.u * start.y);
    out += '\n';
    if (f.laserZ)
        zLine(out, "G0", f.u * o.focusZ);
    spindleLine(out, o.dynamic, o.maxPower * o.cutPct / 100);
}

void appendMoves(std::string& out, const CutPath& path, const CutJobOptions& o, const ProfileFlags& f,
                 PathScratch& scratch)
{
    std::vector<ArcFitMove>& moves = scratch.moves;
    std::vector<int>& fixedIndices = scratch.fixedIndices;
    const std::vector<Vec2>& pts = path.points;
    const size_t n = pts.size();
    // Decides both which points stay fixed for the arc fit and whether further laser passes need a
    // return move.
    const bool closed = n >= 2 && length(pts.front() - pts.back()) < kClosedPathGap;

    moves.clear();
    if (o.arcOutput && n >= 4) {
        // The lead-in and the return to the start vertex stay straight.
        fixedIndices.assign(1, 1);
        // In a closed path of 10 points this fixes index 8 next to index 1, so the last move, from
        // 8 to 9, stays out of any arc.
        if (closed)
            fixedIndices.push_back(static_cast<int>(n - 2));
        fitArcsInto(pts, o.arcTol, fixedIndices, moves);
    } else {
        for (size_t k = 1; k < n; ++k)
            moves.push_back({false, pts[k], {}, false});
    }

    // Zero or negative pass counts still cut once, and machines other than the laser ignore the
    // setting.
    const int repetitions = (f.laser && o.passes > 1) ? o.passes : 1;
    const double u = f.u;
    bool firstMove = true;
    for (int rep = 0; rep < repetitions; ++rep) {
        // A path that does not end where it starts goes back with the beam off.
        if (rep > 0 && !closed)
            appendPassReturn(out, pts.front(), o, f);
        Vec2 previous = pts.front();
        for (const ArcFitMove& m : moves) {
            if (m.isArc && !arcReadsWrong(previous, m, u, o.outputInches, scratch.number)) {
                out += m.ccw ? "G3" : "G2";
                word(out, " X", u * m.end.x);
                word(out, " Y", u * m.end.y);
                word(out, " I", u * (m.centre.x - previous.x));
                word(out, " J", u * (m.centre.y - previous.y));
            } else {
                out += "G1";
                word(out, " X", u * m.end.x);
                word(out, " Y", u * m.end.y);
            }
            if (firstMove) {
                // F is modal, so one word serves every move and every further pass of this path;
                // the return between passes uses rapids only and leaves it in force.
                word(out, " F", u * o.feed * path.feedScale);
                firstMove = false;
            }
            out += '\n';
            // Keeps the unrounded point, so rounding does not add up from move to move.
            previous = m.end;
        }
    }
}

// Where the last probe was taken, if any.
struct ProbeState {
    bool probed = false;
    Vec2 at;
};

void appendPath(std::string& out, const CutPath& path, const CutJobOptions& o, const ProfileFlags& f, ProbeState& probe,
                PathScratch& scratch)
{
    // appendMoves reads the first point without checking, so an empty path has to stop here.
    if (path.points.empty())
        return;
    const double u = f.u;
    const Vec2 start = path.points.front();
    const bool ownHeights = f.zHeights && !f.controllerSequence;

    out += "G0";
    word(out, " X", u * start.x);
    word(out, " Y", u * start.y);
    out += '\n';

    if (ownHeights) {
        // The skip radius is measured from the last probe, not from the last pierce. With skipDist
        // 50 and pierces at X 0, 30 and 60, the first and third are probed and the second reuses
        // the height found at 0. The first pierce is probed in either mode.
        bool probeHere = false;
        if (o.probeMode == ProbeMode::EveryPierce)
            probeHere = true;
        else if (o.probeMode == ProbeMode::SkipWithinRadius)
            probeHere = !probe.probed || length(start - probe.at) > o.skipDist;
        if (probeHere) {
            // The probe move is a relative distance downward, with the minus sign already in the
            // word, so probeTravel must be positive. G90 has to follow before the next Z line,
            // which is absolute.
            appendLine(out, "G91");
            out += "G38.2";
            word(out, " Z-", u * o.probeTravel);
            word(out, " F", u * o.probeFeed);
            out += '\n';
            appendLine(out, "G90");
            // Names the height where the probe stopped -floatOfs, which puts Z0 that far above it.
            // With floatOfs 3 and pierceH 4 in mm, the next line raises the torch by 7.
            zLine(out, "G92", -o.floatOfs * u);
            probe.probed = true;
            probe.at = start;
        }
        zLine(out, "G0", u * o.pierceH);
    }

    if (f.laser) {
        // A pierceZ of zero means not set, and the head then pierces at focus height.
        const double pierceZ = o.pierceZ != 0 ? o.pierceZ : o.focusZ;
        if (f.laserZ)
            zLine(out, "G0", u * pierceZ);
        bool atFocus = !f.laserZ || pierceZ == o.focusZ;
        if (o.pierceSec > 0) {
            spindleLine(out, o.dynamic, o.piercePct * o.maxPower / 100);
            dwellLine(out, o.pierceSec);
            if (f.laserZ && o.pierceZ != 0) {
                zFeedLine(out, u * o.focusZ, u * o.feed);
                atFocus = true;
            }
        }
        // Without a pierce dwell the head must still come down from pierce
        // height, or the whole cut would run there.
        if (!atFocus)
            zFeedLine(out, u * o.focusZ, u * o.feed);
        spindleLine(out, o.dynamic, o.maxPower * o.cutPct / 100);
    } else {
        // THC markers are not written under controllerSequence, so a small feature is flagged by
        // the P word instead.
        appendLine(out, path.smallFeature && f.controllerSequence ? "M3 P1" : "M3");
        if (f.router && o.routerZ)
            zFeedLine(out, u * o.cutZ, u * o.feed);
    }

    // The dwell comes after switching on and before the descent to cutH, so a plasma torch waits
    // at pierce height. Lasers use pierceSec instead.
    if (f.dwellMachine && o.pierceDelay > 0 && !f.controllerSequence)
        dwellLine(out, o.pierceDelay);
    if (ownHeights)
        zFeedLine(out, u * o.cutH, u * o.probeFeed);
    const bool thcStates = f.thcDirective && !path.smallFeature && !f.controllerSequence;
    // Output 0 is valid, hence the test for >= 0. Unlike the markers, this output is also switched
    // under controllerSequence.
    const bool thcOutput = f.plasma && o.thcOut >= 0 && !path.smallFeature;
    if (thcStates)
        appendStateMarker(out, "THC", true);
    if (thcOutput)
        outputLine(out, "M62 P", o.thcOut);

    appendMoves(out, path, o, f, scratch);

    if (thcOutput)
        outputLine(out, "M63 P", o.thcOut);
    if (thcStates)
        appendStateMarker(out, "THC", false);
    // The router lifts before M5, so the tool leaves the material while still turning; torch and
    // laser head switch off first and rise afterwards.
    if (f.router && o.routerZ)
        zLine(out, "G0", u * o.safeZ);
    appendLine(out, "M5");
    if (ownHeights || f.laserZ)
        zLine(out, "G0", u * o.safeZ);
}

size_t estimatedSize(const CutPlan& plan, const CutJobOptions& o)
{
    size_t points = 0;
    for (const CutPath& p : plan.paths)
        points += p.points.size();
    // Capped at 16 below so that a huge pass count cannot ask for a huge buffer; the string still
    // grows if needed. Ten paths of 100 points in 2 passes reserve 1024 + 2000 + 48000 bytes.
    const size_t passes = (o.machine == MachineKind::Laser && o.passes > 1) ? static_cast<size_t>(o.passes) : 1;
    // About 24 bytes per straight move and 200 for the lines around each cut.
    return 1024 + plan.paths.size() * 200 + points * 24 * std::min<size_t>(passes, 16);
}

}  // namespace

std::string writeProfileGcode(const CutPlan& plan, const CutJobOptions& options, bool standalone)
{
    const ProfileFlags flags = profileFlags(options);
    std::string out;
    out.reserve(estimatedSize(plan, options));
    appendPreamble(out, plan, options, flags, standalone);

    // Starts fresh in each call, so with SkipWithinRadius the first pierce of a program never
    // relies on an earlier program's probe.
    ProbeState probe;
    PathScratch scratch;
    scratch.fixedIndices.reserve(2);
    for (const CutPath& path : plan.paths)
        appendPath(out, path, options, flags, probe, scratch);

    if (flags.plasmaDirective)
        appendStateMarker(out, "PLASMA", false);
    if (standalone)
        appendEndLine(out);
    return out;
}

}  // namespace quenmo
