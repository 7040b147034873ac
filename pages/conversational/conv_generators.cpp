/*
 * Builds G-code programs from the values of a conversational form, and reads such programs back
 * into moves for the preview. Each generator normalises its values, checks that the job is
 * possible and that Safe Z clears the stock, counts the lines it would write, and only then builds
 * them. A job that fails a check comes back as two lines, the title and a bracketed reason, and
 * conversationalGuard recognises a refusal by exactly that shape. The outline functions give the
 * finished shape without tool offset. Nothing is remembered between calls.
 */
#include "pages/conversational/conv_generators.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kPreviewArcStep = 0.08726646259971647;  // 5 degrees
// Slack for rounding in the level, row and circle loops, so that a sum landing a hair short of its
// limit does not add a further pass. The line counts use the same slack and must stay in step with
// the loops.
constexpr double kEps = 1e-6;
const QString kRefusalStart = "( too many moves: ";

// A key missing from the form reads as 0.
double value(const ConvValues& values, const char* key) { return values.value(QString::fromLatin1(key), 0.0); }

// Fixed three decimals; a value that rounds to zero prints as 0.000, never
// -0.000 (a hole at 270 degrees lies at x = -5e-15).
QString num(double v)
{
    QString text = QString::number(v, 'f', 3);
    if (text == "-0.000")
        text.remove(0, 1);
    return text;
}

// A value that is not a number fails the comparison and becomes the floor as well.
double atLeast(double v, double floor) { return v > floor ? v : floor; }

// The values every milling program reads, normalised once.
struct MillValues {
    double depth, stepdown, tool, stepover, feed, plunge, safez;
};

// Depth may be entered with either sign; 5 and -5 both cut to Z -5. The floors on stepdown and
// stepover keep the loops advancing and the divisions in the counts finite. Safe Z is passed on
// unchanged because safeZProblem has to judge the value as entered.
MillValues millValues(const ConvValues& v)
{
    return {std::fabs(value(v, "depth")), atLeast(value(v, "stepdown"), 0.1), atLeast(value(v, "tool"), 0.1),
            atLeast(value(v, "stepover"), 0.1), atLeast(value(v, "feed"), 1), atLeast(value(v, "plunge"), 1),
            value(v, "safez")};
}

// Each level is one stepdown lower and the last is clamped to the full depth: depth 5 with
// stepdown 2 gives -2, -4, -5. Depth 0 gives no level at all.
std::vector<double> depthLevels(double depth, double stepdown)
{
    std::vector<double> levels;
    double z = 0;
    while (z > -depth + kEps) {
        z = std::max(z - stepdown, -depth);
        levels.push_back(z);
    }
    return levels;
}

// The number of levels depthLevels returns, without building them. Depth 5 by 2 gives 3; depth 4
// by 2 gives 2, the slack keeping the exact division from rounding up to a third.
double levelCount(double depth, double stepdown) { return depth > kEps ? std::ceil((depth - kEps) / stepdown) : 0; }

// Counted before anything is built, in doubles so that no value overflows.
bool tooMany(double moves) { return !(moves <= kMaxConvMoves); }

QStringList refusal(const QString& title, double moves)
{
    return {title, kRefusalStart + QString::number(moves, 'g', 3) + ", at most " +
                       QString::number(kMaxConvMoves, 'f', 0) + " )"};
}

// Rapids run at Safe Z: at or below the stock top (Z 0, as written to three
// decimals) every rapid ploughs through the stock, and below the finished
// depth it runs under the cut. Empty when Safe Z clears the stock.
QString safeZProblem(double safez, double depth)
{
    // With a depth of 5, a Safe Z of -6 gets the first message and -2 the second. The order
    // matters, since the second test would catch both.
    if (safez < -depth - 0.0005)
        return "( safe Z below the cut depth )";
    if (safez < 0.0005)
        return "( safe Z at or below the stock top )";
    return QString();
}

// The mode line sets millimetres, absolute coordinates and the XY plane before anything moves, and
// the tool lifts before the caller adds its first XY rapid. The mode line has to stay second:
// conversationalGuard tells a program from a refusal by it.
QStringList frame(const QString& title, double safez)
{
    return {title, "G21 G90 G17", "G0 Z" + num(safez)};
}

// Rows along X from ya up to yb, alternating direction, cut at every level.
void appendZigzag(QStringList& out, const MillValues& m, double xa, double xb, double ya, double yb)
{
    // Expects the tool above (xa, ya) at Safe Z, and each level leaves it there again. The return
    // is needed because the rows may finish on either side.
    for (double z : depthLevels(m.depth, m.stepdown)) {
        out << "G1 Z" + num(z) + " F" + num(m.plunge);
        double y = ya;
        bool towardsB = true;
        for (;;) {
            out << "G1 X" + num(towardsB ? xb : xa) + " F" + num(m.feed);
            towardsB = !towardsB;
            // Tested after the row is cut, so an area of no height still gets one row. The step is
            // clamped to yb: from 0 to 5 with a stepover of 2 the rows lie at 0, 2, 4 and 5.
            if (y >= yb - kEps)
                break;
            y = std::min(y + m.stepover, yb);
            out << "G1 Y" + num(y);
        }
        out << "G0 Z" + num(m.safez) << "G0 X" + num(xa) + " Y" + num(ya);
    }
}

// The lines of a zigzag program: six of the frame, and per level its plunge,
// the rows with the steps between them, the lift and the return.
double zigzagMoves(const MillValues& m, double ya, double yb)
{
    // For 0 to 5 by 2 this gives 4 rows. One level then has 4 rows, 3 steps, a plunge, a lift and
    // a return, which is the 10 that 2 * rows + 2 yields.
    const double rows = std::max(0.0, std::ceil((yb - ya - kEps) / m.stepover)) + 1;
    return levelCount(m.depth, m.stepdown) * (2 * rows + 2) + 6;
}

int roundedCount(double v)
{
    const double r = std::round(v);  // halves away from zero
    // The cap keeps the conversion within int; a count that large is turned down later by the move
    // limit. Anything below 1 becomes 1.
    return r < 1 ? 1 : r > 2e9 ? 2000000000 : int(r);
}

}  // namespace

QStringList rectPocketGcode(const ConvValues& v)
{
    const QString title = "( Rectangular pocket )";
    const MillValues m = millValues(v);
    const double x0 = value(v, "x0"), y0 = value(v, "y0"), wx = value(v, "wx"), wy = value(v, "wy");
    const double r = m.tool / 2;
    // Limits for the tool centre, half a tool inside the walls. A 50 by 30 pocket at the origin
    // with a 6 mm tool runs X 3 to 47 and Y 3 to 27. A pocket exactly as wide as the tool has
    // equal limits and is still cut.
    const double xa = x0 + r, xb = x0 + wx - r, ya = y0 + r, yb = y0 + wy - r;
    if (xa > xb || ya > yb)
        return {title, "( pocket smaller than tool )"};
    if (const QString why = safeZProblem(m.safez, m.depth); !why.isEmpty())
        return {title, why};
    const double moves = zigzagMoves(m, ya, yb);
    if (tooMany(moves))
        return refusal(title, moves);
    QStringList out = frame(title, m.safez);
    out << "G0 X" + num(xa) + " Y" + num(ya);
    appendZigzag(out, m, xa, xb, ya, yb);
    out << "G0 Z" + num(m.safez) << "M30";
    return out;
}

QStringList circPocketGcode(const ConvValues& v)
{
    const QString title = "( Circular pocket )";
    const MillValues m = millValues(v);
    const double cx = value(v, "cx"), cy = value(v, "cy");
    // Radius of the tool centre's path when the tool touches the wall. A bore equal to the tool
    // gives 0 and is refused, as there is no circle left to cut.
    const double wall = value(v, "dia") / 2 - m.tool / 2;
    if (!(wall > 0))
        return {title, "( bore smaller than tool )"};
    if (const QString why = safeZProblem(m.safez, m.depth); !why.isEmpty())
        return {title, why};
    // The circles at every stepover short of the wall and the one at the wall,
    // each two lines: the feed out to its radius and one G3.
    const double circles = std::max(1.0, std::ceil((wall - kEps) / m.stepover));
    const double moves = levelCount(m.depth, m.stepdown) * (circles * 2 + 3) + 6;
    if (tooMany(moves))
        return refusal(title, moves);
    QStringList out = frame(title, m.safez);
    out << "G0 X" + num(cx) + " Y" + num(cy);
    for (double z : depthLevels(m.depth, m.stepdown)) {
        out << "G1 Z" + num(z) + " F" + num(m.plunge);
        std::vector<double> radii;
        // A bore of 20 with a 6 mm tool has wall = 7, so a stepover of 3 gives the radii 3, 6 and
        // 7. The strict limit drops a step that falls on the wall, which would cut the last circle
        // twice.
        for (int k = 1; k * m.stepover < wall - kEps; ++k)
            radii.push_back(k * m.stepover);
        radii.push_back(wall);
        for (double r : radii) {
            out << "G1 X" + num(cx + r) + " Y" + num(cy) + " F" + num(m.feed);
            out << "G3 X" + num(cx + r) + " Y" + num(cy) + " I" + num(-r) + " J0";
        }
        out << "G0 Z" + num(m.safez) << "G0 X" + num(cx) + " Y" + num(cy);
    }
    out << "G0 Z" + num(m.safez) << "M30";
    return out;
}

QStringList facingGcode(const ConvValues& v)
{
    const QString title = "( Facing )";
    const MillValues m = millValues(v);
    const double x0 = value(v, "x0"), y0 = value(v, "y0"), wx = value(v, "wx"), wy = value(v, "wy");
    if (const QString why = safeZProblem(m.safez, m.depth); !why.isEmpty())
        return {title, why};
    const double moves = zigzagMoves(m, y0, y0 + wy);
    if (tooMany(moves))
        return refusal(title, moves);
    QStringList out = frame(title, m.safez);
    out << "G0 X" + num(x0) + " Y" + num(y0);
    // The tool centre runs right to the borders of the area, without the inset of a pocket, so the
    // cutter overhangs each side by half its diameter.
    appendZigzag(out, m, x0, x0 + wx, y0, y0 + wy);
    out << "G0 Z" + num(m.safez) << "M30";
    return out;
}

QStringList rectProfileGcode(const ConvValues& v)
{
    const QString title = "( Rectangular profile )";
    const MillValues m = millValues(v);
    const double x0 = value(v, "x0"), y0 = value(v, "y0"), wx = value(v, "wx"), wy = value(v, "wy");
    // A side below 0.5, which includes a missing one, cuts outside the rectangle and anything else
    // inside. For a width of 40 from X 0 with a 6 mm tool the path runs -3 to 43 outside and 3 to
    // 37 inside.
    const double s = value(v, "side") < 0.5 ? m.tool / 2 : -m.tool / 2;
    const double xa = x0 - s, xb = x0 + wx + s, ya = y0 - s, yb = y0 + wy + s;
    if (xb <= xa || yb <= ya)
        return {title, "( offset collapses the profile )"};
    if (const QString why = safeZProblem(m.safez, m.depth); !why.isEmpty())
        return {title, why};
    const double moves = levelCount(m.depth, m.stepdown) * 5 + 6;
    if (tooMany(moves))
        return refusal(title, moves);
    QStringList out = frame(title, m.safez);
    out << "G0 X" + num(xa) + " Y" + num(ya);
    // Each loop ends at the corner it began from, so the next level plunges there without a lift.
    // That makes five lines a level, as counted above.
    for (double z : depthLevels(m.depth, m.stepdown)) {
        out << "G1 Z" + num(z) + " F" + num(m.plunge);
        out << "G1 X" + num(xb) + " Y" + num(ya) + " F" + num(m.feed);
        out << "G1 X" + num(xb) + " Y" + num(yb);
        out << "G1 X" + num(xa) + " Y" + num(yb);
        out << "G1 X" + num(xa) + " Y" + num(ya);
    }
    out << "G0 Z" + num(m.safez) << "M30";
    return out;
}

QStringList boltCircleGcode(const ConvValues& v)
{
    const int n = roundedCount(value(v, "holes"));
    const QString title = "( Bolt circle - " + QString::number(n) + " holes )";
    const double depth = std::fabs(value(v, "depth")), safez = value(v, "safez");
    if (const QString why = safeZProblem(safez, depth); !why.isEmpty())
        return {title, why};
    // Three lines a hole, plus the three of the frame and M30.
    const double moves = double(n) * 3 + 4;
    if (tooMany(moves))
        return refusal(title, moves);
    const double cx = value(v, "cx"), cy = value(v, "cy"), radius = value(v, "bcd") / 2;
    const double start = value(v, "startang"), feed = atLeast(value(v, "feed"), 1);
    QStringList out = frame(title, safez);
    for (int i = 0; i < n; ++i) {
        // Holes are spread evenly from the start angle, counter-clockwise: 4 holes from 45 lie at
        // 45, 135, 225 and 315 degrees.
        const double a = (i * 360.0 / n + start) * kDegToRad;
        out << "G0 X" + num(cx + radius * std::cos(a)) + " Y" + num(cy + radius * std::sin(a));
        out << "G1 Z" + num(-depth) + " F" + num(feed);
        out << "G0 Z" + num(safez);
    }
    out << "M30";
    return out;
}

QStringList drillGridGcode(const ConvValues& v)
{
    const int columns = roundedCount(value(v, "nx"));
    const int rows = roundedCount(value(v, "ny"));
    const QString title = "( Drill grid " + QString::number(columns) + "x" + QString::number(rows) + " )";
    const double depth = std::fabs(value(v, "depth")), safez = value(v, "safez");
    if (const QString why = safeZProblem(safez, depth); !why.isEmpty())
        return {title, why};
    const double moves = double(columns) * double(rows) * 3 + 4;
    if (tooMany(moves))
        return refusal(title, moves);
    const double x0 = value(v, "x0"), y0 = value(v, "y0"), dx = value(v, "dx"), dy = value(v, "dy");
    const double feed = atLeast(value(v, "feed"), 1);
    QStringList out = frame(title, safez);
    // Holes are drilled row by row, each row in the same direction from x0.
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            out << "G0 X" + num(x0 + j * dx) + " Y" + num(y0 + i * dy);
            out << "G1 Z" + num(-depth) + " F" + num(feed);
            out << "G0 Z" + num(safez);
        }
    out << "M30";
    return out;
}

quenmo::Profile rectOutline(double x, double y, double w, double h)
{
    quenmo::Profile p;
    p.contours.push_back(quenmo::Contour{{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, true});
    return p;
}

quenmo::Profile circleOutline(double cx, double cy, double r)
{
    quenmo::Contour c;
    for (int i = 0; i < 72; ++i) {
        const double a = 2 * quenmo::kPi * i / 72;
        c.points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    quenmo::Profile p;
    p.contours.push_back(std::move(c));
    return p;
}

quenmo::Profile rectOpOutline(const ConvValues& v)
{
    return rectOutline(value(v, "x0"), value(v, "y0"), value(v, "wx"), value(v, "wy"));
}

quenmo::Profile circOpOutline(const ConvValues& v)
{
    return circleOutline(value(v, "cx"), value(v, "cy"), value(v, "dia") / 2);
}

QString conversationalGuard(const QStringList& lines)
{
    // Every real program's second line is the mode line.
    if (lines.size() != 2 || !lines[1].startsWith("( ") || !lines[1].endsWith(" )"))
        return QString();
    // Strips the opening and closing brackets with their spaces, so "( bore smaller than tool )"
    // becomes "bore smaller than tool".
    QString reason = lines[1].mid(2);
    reason.chop(2);
    return reason;
}

namespace {

// The number after the first `letter` in the line; false when absent or not a number.
bool wordValue(const QByteArray& line, char letter, double& out)
{
    const int at = line.indexOf(letter);
    if (at < 0)
        return false;
    const char* start = line.constData() + at + 1;
    char* end = nullptr;
    // The number ends at the first character that cannot belong to it, such as the space before
    // the next word. When nothing can be read, out keeps its value, and the parser relies on that
    // to carry the old position forward.
    const double v = std::strtod(start, &end);
    if (end == start)
        return false;
    out = v;
    return true;
}

}  // namespace

std::vector<quenmo::Move3D> parsePreviewGcode(const QStringList& lines, size_t maxMoves, bool* cutShort)
{
    std::vector<quenmo::Move3D> moves;
    bool more = false;
    // False once the bound is reached: the move and every later one are left out.
    auto add = [&](const quenmo::Move3D& m) {
        // The flag is raised by the first move that does not fit, so a program of exactly maxMoves
        // moves does not count as cut short.
        if (moves.size() >= maxMoves) {
            more = true;
            return false;
        }
        moves.push_back(m);
        return true;
    };
    add(quenmo::Move3D{0, 0, 0, 0});
    // Motion mode and position carry over from line to line, so a line may name just the axes that
    // change.
    int mode = 0;
    double x = 0, y = 0, z = 0;
    for (const QString& text : lines) {
        if (more)
            break;
        const QByteArray line = text.trimmed().toUpper().toLatin1();
        if (line.isEmpty() || line.startsWith('(') || line.startsWith('%'))
            continue;
        double g = 0;
        if (wordValue(line, 'G', g)) {
            const int code = int(g);
            // G17, G21 and G90 leave the motion mode alone and any axis words beside them are
            // still read. A line whose first G word is some other code is skipped whole.
            if (code >= 0 && code <= 3)
                mode = code;
            else if (code != 17 && code != 21 && code != 90)
                continue;
        }
        double nx = x, ny = y, nz = z;
        const bool hasX = wordValue(line, 'X', nx);
        const bool hasY = wordValue(line, 'Y', ny);
        const bool hasZ = wordValue(line, 'Z', nz);
        if (!hasX && !hasY && !hasZ)
            continue;
        if ((mode == 2 || mode == 3) && (hasX || hasY)) {
            double i = 0, j = 0;
            wordValue(line, 'I', i);
            wordValue(line, 'J', j);
            const double cx = x + i, cy = y + j;
            const double r = std::hypot(x - cx, y - cy);
            const double a0 = std::atan2(y - cy, x - cx);
            double a1 = std::atan2(ny - cy, nx - cx);
            // An end angle not beyond the start gets one more turn in the arc's direction. Equal
            // angles therefore mean a full circle, which is how the circular pocket writes its
            // passes. Without this such a circle would shrink to a point.
            if (mode == 3 && a1 <= a0 + 1e-12)
                a1 += 2 * quenmo::kPi;
            if (mode == 2 && a1 >= a0 - 1e-12)
                a1 -= 2 * quenmo::kPi;
            // Steps of about 5 degrees, but at least 8 pieces, so a 20 degree arc is drawn in
            // steps of 2.5.
            const int n = std::max(8, int(std::fabs(a1 - a0) / kPreviewArcStep));
            for (int k = 1; k <= n; ++k) {
                const double a = a0 + k * (a1 - a0) / n;
                if (!add(quenmo::Move3D{cx + r * std::cos(a), cy + r * std::sin(a), nz, 1}))
                    break;
            }
        } else {
            std::uint8_t kind = 1;
            if (mode == 0)
                kind = 0;
            else if (hasZ && !hasX && !hasY && nz < z)
                kind = 2;
            add(quenmo::Move3D{nx, ny, nz, kind});
        }
        // The position is taken from the line's own words, not from the last computed arc point,
        // so rounding does not build up over many arcs.
        x = nx;
        y = ny;
        z = nz;
    }
    if (cutShort)
        *cutShort = more;
    return moves;
}
