#include "engine/engrave/raster_gcode.h"

#include "engine/core/gcode_text.h"

#include <algorithm>
#include <cmath>

namespace quenmo {

namespace {

bool wholeGrid(const RasterGrid& grid)
{
    return grid.cols > 0 && grid.rows > 0
        && static_cast<int64_t>(grid.cols) * grid.rows == static_cast<int64_t>(grid.gray.size());
}

// Burn level of a grey value: 1 burns fully, 0 not at all.
float burnLevel(uint8_t gray, bool invert)
{
    const float g = static_cast<float>(gray) / 255.0f;
    return invert ? g : 1.0f - g;
}

// What one call writes, decided once from the options: the S value of every
// grey level (or of a set dither bit), the unit factor and the feed.
struct RasterFlags {
    bool dither = false;
    int64_t sOn = 0;
    int64_t sOfGray[256] = {};
    double u = 1.0;
};

RasterFlags rasterFlags(const RasterOptions& o)
{
    RasterFlags f;
    f.dither = o.dither == 1;
    f.sOn = std::lround(o.powerMaxPct * o.sMax / 100.0);
    f.u = unitFactor(o.inches);
    for (int g = 0; g < 256; ++g) {
        const double v = burnLevel(static_cast<uint8_t>(g), o.invert);
        // A pixel with nothing to burn stays dark even when the minimum power
        // is above the skip threshold: otherwise every white row and the
        // whole background would be burnt at the minimum power.
        if (v <= 0.0)
            continue;
        const double p = o.powerMinPct + (o.powerMaxPct - o.powerMinPct) * v;
        if (p < o.skipBelowPct)
            continue;
        const int64_t s = std::lround(p * o.sMax / 100.0);
        f.sOfGray[g] = s < 1 ? 0 : s;
    }
    return f;
}

// Writes (or, without text, only measures) the moves of the rows.
struct RowWriter {
    std::string* out = nullptr;  // null: statistics only
    const RasterOptions& o;
    double u = 1.0;
    MoveLength track;
    double burn = 0.0;
    double travel = 0.0;
    size_t lines = 0;
    std::string yWord;  // " Y..." of the current row, the same on every line of it

    void startRow(double y)
    {
        yWord.clear();
        yWord += " Y";
        appendNumber(yWord, u * y);
        rowY = y;
    }

    void rapid(double x)
    {
        travel += track.moveLengthFrom({x, rowY});
        ++lines;
        if (!out)
            return;
        *out += "G0 X";
        appendNumber(*out, u * x);
        *out += yWord;
        *out += '\n';
    }

    void move(double x, int64_t s)
    {
        const double d = track.moveLengthFrom({x, rowY});
        (s >= 1 ? burn : travel) += d;
        ++lines;
        if (!out)
            return;
        *out += "G1 X";
        appendNumber(*out, u * x);
        *out += yWord;
        *out += " S";
        appendInteger(*out, s);
        *out += '\n';
    }

    double rowY = 0.0;
};

void appendRasterHeader(std::string& out, const RasterGrid& grid, const RasterOptions& o)
{
    appendHeaderLine(out);
    out += "( raster engrave: ";
    appendInteger(out, grid.cols);
    out += 'x';
    appendInteger(out, grid.rows);
    out += " px  ";
    appendNumber(out, grid.pixelSize);
    out += " mm/px  line ";
    appendNumber(out, grid.lineStep);
    out += " mm  ";
    out += o.dither == 1 ? "dither" : "grayscale";
    out += " )\n";
    if (o.freq > 0 || o.duty > 0) {
        beginDirective(out, "LASER");
        if (o.freq > 0)
            appendDirectiveNumber(out, "FREQ", o.freq);
        if (o.duty > 0)
            appendDirectiveNumber(out, "DUTY", o.duty);
        endDirective(out);
    }
    appendUnitsLine(out, o.inches);
}

// One output row: its S values are in `power`; returns false when nothing burns.
bool appendRow(RowWriter& w, const std::vector<int64_t>& power, const RasterGrid& grid, double y, bool forward)
{
    const int32_t cols = grid.cols;
    int32_t first = 0;
    while (first < cols && power[first] <= 0)
        ++first;
    if (first == cols)
        return false;
    int32_t last = cols - 1;
    while (power[last] <= 0)
        --last;

    const RasterOptions& o = w.o;
    auto edge = [&](int32_t k) { return k * grid.pixelSize + o.originX; };
    w.startRow(y);
    if (forward) {
        w.rapid(edge(first) - o.overscan);
        w.move(edge(first), 0);
        int32_t start = first;
        while (start <= last) {
            int32_t end = start;
            while (end < last && power[end + 1] == power[start])
                ++end;
            w.move(edge(end + 1), power[start]);
            start = end + 1;
        }
        w.move(edge(last + 1) + o.overscan, 0);
    } else {
        w.rapid(edge(last + 1) + o.overscan);
        w.move(edge(last + 1), 0);
        int32_t end = last;
        while (end >= first) {
            int32_t start = end;
            while (start > first && power[start - 1] == power[end])
                --start;
            w.move(edge(start), power[end]);
            end = start - 1;
        }
        w.move(edge(first) - o.overscan, 0);
    }
    return true;
}

struct RowTotals {
    Vec3 stats;
    size_t lines = 0;
    bool stopped = false;  // the progress callback asked to stop
};

// `bits` holds the dither of the grid in dither mode. `walkedBefore` rows of
// `walkTotal` were walked by earlier calls, for the progress callback.
RowTotals walkRows(const RasterGrid& grid, const RasterOptions& o, const RasterFlags& f,
                   const std::vector<uint8_t>& bits, std::string* out, int64_t walkedBefore = 0,
                   int64_t walkTotal = 0)
{
    std::vector<int64_t> power(static_cast<size_t>(grid.cols));

    RowWriter w{out, o, f.u, {}, 0.0, 0.0, 0, {}, 0.0};
    w.yWord.reserve(24);
    bool forward = true;
    for (int32_t c = 0; c < grid.rows; ++c) {
        const size_t rowStart = static_cast<size_t>(grid.rows - 1 - c) * static_cast<size_t>(grid.cols);
        if (f.dither) {
            for (int32_t k = 0; k < grid.cols; ++k)
                power[k] = bits[rowStart + k] ? f.sOn : 0;
        } else {
            for (int32_t k = 0; k < grid.cols; ++k)
                power[k] = f.sOfGray[grid.gray[rowStart + k]];
        }
        const double y = (c + 0.5) * grid.lineStep + o.originY;
        if (appendRow(w, power, grid, y, forward) && o.bidirectional)
            forward = !forward;
        if (walkTotal > 0 && o.progress && !o.progress(walkedBefore + c + 1, walkTotal))
            return {{}, w.lines, true};
    }
    return {{w.burn, w.travel, o.feed > 0 ? w.burn / o.feed * 60.0 : 0.0}, w.lines, false};
}

}  // namespace

double MoveLength::moveLengthFrom(const Vec2& to)
{
    // Moves along a row, nearly all of them, need no square root.
    const double d = !started ? 0.0 : to.y == last.y ? std::fabs(to.x - last.x) : length(to - last);
    started = true;
    last = to;
    return d;
}

std::vector<uint8_t> ditherGrid(const RasterGrid& grid, const RasterOptions& options)
{
    std::vector<uint8_t> bits;
    if (!wholeGrid(grid))
        return bits;
    const size_t cols = static_cast<size_t>(grid.cols);
    const size_t rows = static_cast<size_t>(grid.rows);
    bits.resize(cols * rows);
    // Two rows of working levels: the row being decided and the one below it,
    // each holding its level plus the error pushed into it so far.
    std::vector<float> current(cols);
    std::vector<float> below(cols);
    auto loadLevels = [&](std::vector<float>& row, size_t y) {
        const uint8_t* g = grid.gray.data() + y * cols;
        for (size_t x = 0; x < cols; ++x)
            row[x] = burnLevel(g[x], options.invert);
    };
    loadLevels(current, 0);
    for (size_t y = 0; y < rows; ++y) {
        const bool hasBelow = y + 1 < rows;
        if (hasBelow)
            loadLevels(below, y + 1);
        uint8_t* out = bits.data() + y * cols;
        for (size_t x = 0; x < cols; ++x) {
            const float v = current[x];
            const float set = v >= 0.5f ? 1.0f : 0.0f;
            out[x] = static_cast<uint8_t>(set);
            const float err = v - set;
            if (x + 1 < cols)
                current[x + 1] += err * 7.0f / 16.0f;
            if (hasBelow) {
                if (x > 0)
                    below[x - 1] += err * 3.0f / 16.0f;
                below[x] += err * 5.0f / 16.0f;
                if (x + 1 < cols)
                    below[x + 1] += err * 1.0f / 16.0f;
            }
        }
        current.swap(below);
    }
    return bits;
}

std::string writeRasterEngraveGcode(const RasterGrid& grid, const RasterOptions& options, Vec3* stats)
{
    std::string out;
    if (stats)
        *stats = {};
    if (!wholeGrid(grid))
        return out;
    const RasterFlags flags = rasterFlags(options);
    const std::vector<uint8_t> bits = flags.dither ? ditherGrid(grid, options) : std::vector<uint8_t>();
    // Counting the lines first costs a tenth of writing them and saves
    // growing a text of hundreds of megabytes several times over.
    const int64_t walks = 2 * static_cast<int64_t>(grid.rows);
    const RowTotals counted = walkRows(grid, options, flags, bits, nullptr, 0, walks);
    if (counted.stopped)
        return out;
    out.reserve(512 + counted.lines * 27);
    if (options.header)
        appendRasterHeader(out, grid, options);
    appendLine(out, "M3 S0");
    out += 'F';
    appendNumber(out, unitFactor(options.inches) * options.feed);
    out += '\n';
    const RowTotals written = walkRows(grid, options, flags, bits, &out, grid.rows, walks);
    if (written.stopped) {
        out.clear();
        out.shrink_to_fit();
        return out;
    }
    const Vec3 measured = written.stats;
    appendLine(out, "M5");
    if (options.endM30)
        appendEndLine(out);
    if (stats)
        *stats = measured;
    return out;
}

Vec3 rasterEngraveStats(const RasterGrid& grid, const RasterOptions& options)
{
    if (!wholeGrid(grid))
        return {};
    const RasterFlags flags = rasterFlags(options);
    const std::vector<uint8_t> bits = flags.dither ? ditherGrid(grid, options) : std::vector<uint8_t>();
    return walkRows(grid, options, flags, bits, nullptr).stats;
}

RasterSize rasterGridSize(double widthMm, double heightMm, double pxPerMm, double lineStep)
{
    // Counts past any buildable grid saturate instead of overflowing.
    auto count = [](double n) -> int64_t {
        if (!(n < 4e18))
            return std::isnan(n) ? 1 : int64_t(4e18);
        const int64_t k = std::llround(n);
        return k < 2 ? 1 : k;
    };
    RasterSize size;
    size.cols = count(pxPerMm * widthMm);
    size.rows = count(heightMm / std::max(lineStep, 1e-6));
    if (size.cols > 0 && size.rows > INT64_MAX / size.cols)
        size.rows = INT64_MAX / size.cols;
    return size;
}

}  // namespace quenmo
