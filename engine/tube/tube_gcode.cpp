/*
 * Writes a tube toolpath as G-code text: a preamble, then one pass over the moves, then the end
 * line. The pass carries modal state (torch, feed mode, last feed, last text on each axis) and
 * writes a change only when a move needs it. Rapids switch the torch off and fed moves switch it
 * on, so the order of the moves alone decides where it burns.
 */
#include "engine/tube/tube_gcode.h"

#include "engine/core/gcode_text.h"

#include <cmath>

namespace quenmo {

namespace {

// Outside texts (NC1 piece names and the like) only ever reach a comment, and
// nothing in them may end it early or start another one.
std::string commentSafe(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (c == ';')
            c = ' ';
    return out;
}

// Scaling comes before formatting, so the comparison is made on the text in output units. The
// remembered text changes only when a word is written.
void appendAxis(std::string& out, char letter, double value, std::string& last, bool first, double scale)
{
    std::string text = formatNumber(value * scale);
    // The first move writes its words even where they equal the initial "0", because the machine
    // may be standing elsewhere.
    if (!first && text == last)
        return;
    out += ' ';
    out += letter;
    out += text;
    last = std::move(text);
}

void appendPreamble(std::string& out, const TubeToolpath& tp, bool inches)
{
    appendHeaderLine(out);
    if (!tp.descriptor.empty())
        appendCommentLine(out, commentSafe(tp.descriptor));
    std::string summary;
    if (tp.rectangular != 0) {
        summary = "tube rect: " + formatNumber(tp.width) + "x" + formatNumber(tp.height);
    } else {
        summary = "tube round: D" + formatNumber(tp.diameter);
    }
    summary += "  len " + formatNumber(tp.length) + "  cut " + formatNumber(tp.cutLength) + " mm";
    appendCommentLine(out, summary);
    appendLine(out, inches ? "G20 G90 G17" : "G21 G90 G17");
    // The writer starts with inverseTime false, which holds only because this line selects feed
    // per minute.
    appendLine(out, "G94");
}

void appendTorchOn(std::string& out, const CutJobOptions& o)
{
    // A laser gets its power with the switch-on word, 80 percent of 1000 giving S800, and returns
    // before the pierce dwell, which applies to the other machines.
    if (o.machine == MachineKind::Laser) {
        out += o.dynamic ? "M4 S" : "M3 S";
        appendNumber(out, o.cutPct / 100 * o.maxPower);
        out += '\n';
        return;
    }
    appendLine(out, "M3");
    if (o.pierceDelay > 0) {
        out += "G4 P";
        appendDwell(out, o.pierceDelay);
        out += '\n';
    }
}

}  // namespace

std::string formatTubeAxisWords(const TubeMove& move, bool first, TubeAxisState& state)
{
    std::string words;
    const double scale = unitFactor(state.inches);
    appendAxis(words, 'X', move.x, state.x, first, scale);
    appendAxis(words, 'Y', move.y, state.y, first, scale);
    if (state.useZ)
        appendAxis(words, 'Z', move.z, state.z, first, scale);
    // A is in degrees, so the inch factor must not touch it.
    appendAxis(words, 'A', move.a, state.a, first, 1.0);
    return words;
}

std::string writeTubeGcode(const TubeToolpath& toolpath, const CutJobOptions& options)
{
    std::string out;
    const bool inches = options.outputInches;
    appendPreamble(out, toolpath, inches);

    TubeAxisState axes;
    axes.inches = inches;
    axes.useZ = toolpath.useZ;
    bool inverseTime = false;
    bool torchOn = false;
    bool feedWritten = false;
    double lastFeed = 0.0;
    const double feed = options.feed * unitFactor(inches);
    for (size_t i = 0; i < toolpath.moves.size(); ++i) {
        const TubeMove& m = toolpath.moves[i];
        const bool first = i == 0;
        if (m.rapid) {
            // The torch goes off before the rapid is written, otherwise the traverse would cut.
            if (torchOn) {
                appendLine(out, "M5");
                torchOn = false;
            }
            const std::string words = formatTubeAxisWords(m, first, axes);
            // A rapid that changes no axis text yields no words, and its line is dropped.
            if (!words.empty())
                out += "G0" + words + "\n";
            continue;
        }
        if (!torchOn) {
            // Switching on before the G1 is written makes the torch start, and any dwell pass, at
            // the point the previous move reached.
            appendTorchOn(out, options);
            torchOn = true;
            feedWritten = false;
        }
        const bool wantInverse = m.inverseTimeFeed > 0;
        if (wantInverse != inverseTime) {
            // F means something else in each mode, so a switch also forgets the feed written
            // before it.
            appendLine(out, wantInverse ? "G93" : "G94");
            inverseTime = wantInverse;
            feedWritten = false;
        }
        out += "G1" + formatTubeAxisWords(m, first, axes);
        // G93 needs an F on every fed move. The rate counts moves per minute, not a length, so it
        // takes no inch factor; in G94 F is modal and repeated only after a reset or a change.
        if (inverseTime) {
            out += " F";
            appendNumber(out, m.inverseTimeFeed);
        } else if (!feedWritten || std::fabs(feed - lastFeed) > 1e-6) {
            out += " F";
            appendNumber(out, feed);
            lastFeed = feed;
            feedWritten = true;
        }
        out += '\n';
    }
    // A toolpath ending in a fed move has had no rapid to switch the torch off.
    if (torchOn)
        appendLine(out, "M5");
    appendEndLine(out);
    return out;
}

}  // namespace quenmo
