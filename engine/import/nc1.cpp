/*
 * Turns the text of a DSTV NC1 part file into header fields, end cuts, holes and marks on the
 * developed surface. readNc1 drives it: it splits the text into lines, gathers the ST header,
 * settles profile and girth, then walks the blocks and hands contours, holes and marks to their
 * readers. These share readBlockLines, which parses and checks a line before their lambda sees its
 * numbers. The girth must be final before the blocks are read, because outer contours are split at
 * the seam by it. Readers append as they go, so a failed read can leave the part half filled.
 */
#include "engine/import/nc1.h"
#include "engine/core/read_error.h"

#include "engine/core/gcode_text.h"
#include "engine/core/number_text.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace quenmo {

namespace {

// Coordinates closer than this count as the same place (file values have two decimals).
constexpr double kSame = 0.05;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigitOrPoint(char c) { return (c >= '0' && c <= '9') || c == '.'; }

// atof: the leading number of the text, 0 when there is none.
double leadingNumber(const std::string& text)
{
    double value = 0.0;
    parseCDouble(text.data(), text.data() + text.size(), value);
    return value;
}

// atoi: optional sign and decimal digits; saturates instead of overflowing.
long long leadingInteger(const std::string& text)
{
    // Clamping after each digit keeps value at INT_MAX or less, so value * 10 + 9 fits long long
    // and the result fits the int32_t quantity. Text without leading digits gives 0.
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (text[i] - '0'), INT_MAX);
    return negative ? -value : value;
}

// Collects each run of digits and points, whatever stands between them: "CHS60.3*4" gives 60.3 and
// 4. A sign is not part of a run, so no size comes out negative.
std::vector<double> profileNumbers(const std::string& profile)
{
    std::vector<double> numbers;
    for (size_t i = 0; i < profile.size();) {
        if (!isDigitOrPoint(profile[i])) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < profile.size() && isDigitOrPoint(profile[j]))
            ++j;
        numbers.push_back(leadingNumber(profile.substr(i, j - i)));
        i = j;
    }
    return numbers;
}

bool allFiniteValues(const std::vector<double>& values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

bool allWithinReach(const std::vector<double>& values)
{
    return std::all_of(values.begin(), values.end(), withinCoordinateRange);
}

// Splits at line feeds only; a carriage return stays on its line until trimNc1 takes it off. Empty
// lines are kept, so that an index plus one is the line number in messages.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

std::string lineMessage(const std::string& what, size_t lineIndex)
{
    return what + " on line " + std::to_string(lineIndex + 1);
}

// A size or place past any machine's reach, which would overflow on its way
// to the rotary turn and the program.
std::string beyondReachMessage(size_t lineIndex)
{
    return lineMessage("number beyond " + formatNumber(kMaxCoordinateMm) + " mm", lineIndex);
}

// Both ends have to lie on the same side. An edge from across 0 to across girth runs once round
// the part and is a cut, not seam.
bool isSeamEdge(const Vec2& a, const Vec2& b, double girth)
{
    return (std::fabs(a.x) <= kSame && std::fabs(b.x) <= kSame) ||
           (std::fabs(a.x - girth) <= kSame && std::fabs(b.x - girth) <= kSame);
}

// The developed surface's long edges at across 0 and girth are the tube's
// seam, not cuts: the outer contour falls apart into the pieces between them.
std::vector<std::vector<Nc1CornerPoint>> splitAtSeam(const std::vector<Nc1CornerPoint>& points, double girth)
{
    std::vector<std::vector<Nc1CornerPoint>> pieces;
    const size_t n = points.size();
    // Starts just after a seam edge, so that no piece is torn in two where the list wraps round.
    // Without a seam edge start stays 0 and the single piece ends with its first point again.
    size_t start = 0;
    for (size_t i = 0; i < n; ++i)
        if (isSeamEdge(points[i].point, points[(i + 1) % n].point, girth)) {
            start = (i + 1) % n;
            break;
        }
    std::vector<Nc1CornerPoint> piece;
    auto keep = [&]() {
        if (piece.size() >= 2)
            pieces.push_back(piece);
        piece.clear();
    };
    // For a plain tube (0, 0), (g, 0), (g, 500), (0, 500) with g the girth, the first seam edge
    // runs from point 1 to point 2, so start is 2. The walk keeps {2, 3}, meets the seam, then
    // keeps {0, 1}: two end cuts, at axial 500 and 0.
    for (size_t k = 0; k < n; ++k) {
        const size_t i = (start + k) % n;
        const size_t j = (i + 1) % n;
        if (isSeamEdge(points[i].point, points[j].point, girth)) {
            keep();
            continue;
        }
        if (piece.empty())
            piece.push_back(points[i]);
        piece.push_back(points[j]);
    }
    keep();
    return pieces;
}

struct Block {
    std::string name;
    size_t first = 0;  // first line after the name line
    size_t end = 0;    // the next block name line, or the end of the text
};

// Hands `take` the numbers of each non-empty line of the block and the text
// after them; a number out of range, or one of the `used` places and sizes
// past the coordinate bound, fails the whole read at its line.
template <class Take>
bool readBlockLines(const Block& block, const std::vector<std::string>& lines, std::initializer_list<size_t> used,
                    std::string* error, Take take)
{
    // take runs before later lines are checked, so a failure further down leaves earlier entries
    // in the part. It also gets lines with too few numbers, or none, and has to test the count
    // itself.
    for (size_t i = block.first; i < block.end; ++i) {
        if (trimNc1(lines[i]).empty())
            continue;
        std::string rest;
        const std::vector<double> v = parseNc1Numbers(lines[i], &rest);
        if (!allFiniteValues(v))
            return readFailed(error, lineMessage("number out of range", i));
        for (size_t k : used)
            if (k < v.size() && !withinCoordinateRange(v[k]))
                return readFailed(error, beyondReachMessage(i));
        take(v, rest);
    }
    return true;
}

bool readContourBlock(const Block& block, const std::vector<std::string>& lines, Nc1Part& out, std::string* error)
{
    std::vector<Nc1CornerPoint> points;
    // The file gives axial before across, while the point is stored as (across, axial): "v 100.00s
    // 30.00 0.00 5.00" becomes the point (30, 100) with radius 5.
    const bool read = readBlockLines(block, lines, {0, 1, 3}, error, [&](const std::vector<double>& v, const std::string&) {
        if (v.size() >= 2)
            points.push_back({{v[1], v[0]}, v.size() >= 4 ? v[3] : 0.0});
    });
    if (!read)
        return false;
    if (points.size() < 3)
        return true;
    // splitAtSeam and a closed roundNc1Corners join the last point to the first by themselves. An
    // exact repeat of the first point would add an edge without direction, and the corner there
    // would stay sharp.
    const Vec2 first = points.front().point, last = points.back().point;
    if (std::fabs(last.x - first.x) <= kSame && std::fabs(last.y - first.y) <= kSame)
        points.pop_back();
    if (block.name == "IK") {
        out.holes.push_back(roundNc1Corners(points, true));
        return true;
    }
    for (const std::vector<Nc1CornerPoint>& piece : splitAtSeam(points, out.girth))
        out.endCuts.push_back(roundNc1Corners(piece, false));
    return true;
}

bool readHoleBlock(const Block& block, const std::vector<std::string>& lines, Nc1Part& out, std::string* error)
{
    return readBlockLines(block, lines, {0, 1, 2}, error, [&](const std::vector<double>& v, const std::string&) {
        if (v.size() < 3 || !(v[2] > 0))
            return;
        const double axial = v[0], across = v[1], r = v[2] / 2;
        Contour c;
        c.closed = true;
        // Forty points 9 degrees apart lie on the circle. The first is not repeated at the end,
        // since closed already joins them. A diameter of 22 gives r = 11.
        c.points.reserve(40);
        for (int k = 0; k < 40; ++k) {
            const double t = k * 2 * kPi / 40;
            c.points.push_back({across + r * std::cos(t), axial + r * std::sin(t)});
        }
        out.holes.push_back(std::move(c));
    });
}

bool readMarkBlock(const Block& block, const std::vector<std::string>& lines, Nc1Part& out, std::string* error)
{
    return readBlockLines(block, lines, {0, 1}, error, [&](const std::vector<double>& v, const std::string& rest) {
        if (v.size() >= 2)
            out.marks.push_back({v[1], v[0], rest});
    });
}

// Sizes missing from the name leave their fields alone, so the wall from the header stands unless
// the name gives one: "CHS60.3*4" sets it to 4, "CHS60.3" keeps the header's.
void readProfile(Nc1Part& out)
{
    const std::string& p = out.profile;
    const std::vector<double> n = profileNumbers(p);
    if (p.size() < 3)
        out.profileKind = 2;
    else if (p.find("CHS") != std::string::npos)
        out.profileKind = 0;
    else if (p.find("RHS") != std::string::npos || p.find("SHS") != std::string::npos)
        out.profileKind = 1;
    else
        out.profileKind = 2;
    if (out.profileKind == 0) {
        if (n.size() >= 1)
            out.diameter = n[0];
        if (n.size() >= 2)
            out.wall = n[1];
    } else if (out.profileKind == 1) {
        if (n.size() >= 1)
            out.height = n[0];
        if (n.size() >= 2)
            out.width = n[1];
        if (n.size() >= 3)
            out.wall = n[2];
    }
}

}  // namespace

std::string trimNc1(const std::string& line)
{
    size_t b = 0, e = line.size();
    while (b < e && isBlank(line[b]))
        ++b;
    while (e > b && isBlank(line[e - 1]))
        --e;
    return line.substr(b, e - b);
}

// The match is exact, so callers trim first. Names that readNc1 has no reader for still matter
// here, because they end the block before them.
bool isNc1BlockName(const std::string& text)
{
    static constexpr const char* kNames[] = {"ST", "EN", "AK", "IK", "BO", "SI", "KO",
                                             "PU", "SC", "UE", "KA", "AB", "IN"};
    for (const char* name : kNames)
        if (text == name)
            return true;
    return false;
}

std::vector<double> parseNc1Numbers(const std::string& line, std::string* rest)
{
    std::vector<double> numbers;
    size_t taken = 0;  // end of the last token taken
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        while (i < n && isBlank(line[i]))
            ++i;
        if (i >= n)
            break;
        size_t j = i;
        while (j < n && !isBlank(line[j]))
            ++j;
        // A token of one or two letters is skipped but counts as taken. A longer word is empty
        // after the stripping below and stops the list, so "v 10.00 20.00 HELLO" gives 10 and 20,
        // with "HELLO" as rest.
        bool lettersOnly = true;
        for (size_t k = i; k < j; ++k)
            lettersOnly = lettersOnly && isLetter(line[k]);
        if (lettersOnly && j - i <= 2) {
            taken = j;
            i = j;
            continue;
        }
        size_t b = i, e = j;
        while (e > b && isLetter(line[e - 1]))
            --e;
        while (b < e && isLetter(line[b]))
            ++b;
        double value = 0.0;
        if (b == e || parseCDouble(line.data() + b, line.data() + e, value) != line.data() + e)
            break;
        numbers.push_back(value);
        taken = j;
        i = j;
    }
    if (rest)
        *rest = trimNc1(line.substr(taken));
    return numbers;
}

Contour roundNc1Corners(const std::vector<Nc1CornerPoint>& points, bool closed)
{
    Contour out;
    out.closed = closed;
    const size_t n = points.size();
    for (size_t i = 0; i < n; ++i) {
        const Nc1CornerPoint& corner = points[i];
        const bool end = !closed && (i == 0 || i + 1 == n);
        if (end || n < 3 || std::fabs(corner.radius) < kSame) {
            out.points.push_back(corner.point);
            continue;
        }
        const Vec2 p = corner.point;
        const Vec2 prev = points[(i + n - 1) % n].point;
        const Vec2 next = points[(i + 1) % n].point;
        // A corner on top of its neighbour gets a zero direction; turn is then atan2(0, 0) = 0,
        // and the test below keeps the point unrounded.
        const double inLen = length(p - prev), outLen = length(next - p);
        const Vec2 din = inLen < 1e-12 ? Vec2{} : (p - prev) * (1.0 / inLen);
        const Vec2 dout = outLen < 1e-12 ? Vec2{} : (next - p) * (1.0 / outLen);
        const double turnCross = cross(din, dout);
        const double turn = std::atan2(std::fabs(turnCross), dot(din, dout));
        if (turn < 0.001 || turn > kPi - 0.001) {
            out.points.push_back(p);
            continue;
        }
        // tangent is the distance from the corner at which the arc touches each edge. At a right
        // angle (kPi - turn) / 2 is 45 degrees with tangent 1, so radius 10 begins 10 before the
        // corner.
        double radius = std::fabs(corner.radius);
        double tangent = radius / std::tan((kPi - turn) / 2);
        // A corner may use at most 0.45 of its shorter edge, so the arcs of two neighbours cannot
        // overlap on the edge they share. With a shorter edge of 20 the limit is 9, and radius 10
        // shrinks to 9 together with its tangent, which keeps the arc touching both edges.
        const double limit = 0.45 * std::min(inLen, outLen);
        if (tangent > limit) {
            radius *= limit / tangent;
            tangent = limit;
        }
        const Vec2 t1 = p - din * tangent;
        const Vec2 t2 = p + dout * tangent;
        const bool left = turnCross > 0;
        const Vec2 toCentre = left ? Vec2{-din.y, din.x} : Vec2{din.y, -din.x};
        const Vec2 centre = t1 + toCentre * radius;
        const double a1 = std::atan2(t1.y - centre.y, t1.x - centre.x);
        const double a2 = std::atan2(t2.y - centre.y, t2.x - centre.x);
        // The difference can be off by a full turn where the angles pass 180 degrees. Brought into
        // (-180, 180] it is the short way round, which the arc between two tangents takes.
        double sweep = a2 - a1;
        while (sweep <= -kPi)
            sweep += 2 * kPi;
        while (sweep > kPi)
            sweep -= 2 * kPi;
        // Steps are at most 6 degrees. A quarter turn gives 90 / 6 = 15 pieces and 16 points; the
        // 1e-9 keeps a rounding error from adding a piece.
        const int pieces = std::max(2, static_cast<int>(std::ceil(std::fabs(sweep) / (6 * kPi / 180) - 1e-9)));
        for (int k = 0; k <= pieces; ++k) {
            const double a = a1 + sweep * k / pieces;
            out.points.push_back({centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)});
        }
    }
    return out;
}

bool readNc1(const std::string& text, Nc1Part& out, std::string* error)
{
    out = Nc1Part{};
    const std::vector<std::string> lines = splitLines(text);
    size_t at = 0;
    while (at < lines.size() && trimNc1(lines[at]) != "ST")
        ++at;
    if (at == lines.size())
        return readFailed(error, "no ST header block");

    // Fields go by their position among the lines kept, so headerLine remembers where each one
    // stood in the text for the messages.
    std::vector<std::string> header;
    std::vector<size_t> headerLine;
    size_t i = at + 1;
    for (; i < lines.size(); ++i) {
        const std::string t = trimNc1(lines[i]);
        if (isNc1BlockName(t))
            break;
        if (t.empty() || t.compare(0, 2, "**") == 0)
            continue;
        header.push_back(t);
        headerLine.push_back(i);
    }
    // Indices up to 9 are read below without a test; only index 10 is optional.
    if (header.size() < 10)
        return readFailed(error, "ST header too short");
    out.order = header[0];
    out.drawing = header[1];
    out.piece = header[3];
    out.grade = header[4];
    out.quantity = static_cast<int32_t>(std::max(1LL, leadingInteger(header[5])));
    out.profile = header[6];
    out.length = leadingNumber(header[8]);
    out.girth = leadingNumber(header[9]);
    if (header.size() >= 11)
        out.wall = leadingNumber(header[10]);
    for (size_t k : {size_t(8), size_t(9), size_t(10)}) {
        if (k >= header.size())
            continue;
        const double value = leadingNumber(header[k]);
        if (!std::isfinite(value))
            return readFailed(error, lineMessage("number out of range", headerLine[k]));
        if (!withinCoordinateRange(value))
            return readFailed(error, beyondReachMessage(headerLine[k]));
    }
    const std::vector<double> profileSizes = profileNumbers(out.profile);
    if (!allFiniteValues(profileSizes))
        return readFailed(error, lineMessage("number out of range", headerLine[6]));
    if (!allWithinReach(profileSizes))
        return readFailed(error, beyondReachMessage(headerLine[6]));
    readProfile(out);
    // The geometry lies on the developed surface, once round a round tube;
    // header line 9 holds the profile height, for a round tube its outside
    // diameter. A profile named at its nominal size ("CHS60*4" for a 60.3
    // tube) is a little off it, so a line 9 near the named diameter is the
    // diameter to go round.
    if (out.profileKind == 0 && out.diameter > 0 && out.girth > 0)
        out.girth = kPi * (std::fabs(out.girth - out.diameter) <= 0.1 * out.diameter ? out.girth : out.diameter);

    // Each pass begins on a block name and jumps to the next one, at least one line on. Blocks
    // without a reader are stepped over, and nothing after EN is read.
    while (i < lines.size()) {
        Block block;
        block.name = trimNc1(lines[i]);
        if (block.name == "EN")
            break;
        block.first = i + 1;
        block.end = block.first;
        while (block.end < lines.size() && !isNc1BlockName(trimNc1(lines[block.end])))
            ++block.end;
        bool ok = true;
        if (block.name == "AK" || block.name == "IK")
            ok = readContourBlock(block, lines, out, error);
        else if (block.name == "BO")
            ok = readHoleBlock(block, lines, out, error);
        else if (block.name == "SI")
            ok = readMarkBlock(block, lines, out, error);
        if (!ok)
            return false;
        i = block.end;
    }

    // Tested after the blocks, so a bad number in a block is reported ahead of an unsupported
    // profile.
    if (out.profileKind == 2)
        return readFailed(error, "unsupported profile (only CHS round tube for now)");
    if (out.length <= 0 || out.girth <= 0)
        return readFailed(error, "missing length/girth in ST header");
    if (out.endCuts.empty() && out.holes.empty())
        return readFailed(error, "no cut geometry (AK/BO) found");
    return true;
}

}  // namespace quenmo
