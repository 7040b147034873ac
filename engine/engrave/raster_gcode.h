// The raster engrave writer: a grey-level pixel grid becomes a laser raster
// program, one horizontal pass per pixel row with overscan on both sides and
// the power set per run of equal pixels through S words.
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quenmo {

struct RasterGrid {
    int32_t cols = 0;           // pixels per row
    int32_t rows = 0;
    std::vector<uint8_t> gray;  // row-major, top image row first; 0 black ... 255 white
    double pixelSize = 0.1;     // mm, pitch along X
    double lineStep = 0.1;      // mm, pitch along Y
};

struct RasterOptions {
    int32_t dither = 0;          // 1 = Floyd-Steinberg dither; anything else = grey-level power
    double feed = 3000.0;        // mm/min
    double sMax = 1000.0;        // S at 100 % power
    double powerMinPct = 0.0;    // power at the lightest burning grey level
    double powerMaxPct = 100.0;  // power at the darkest level and of dithered pixels
    bool invert = false;         // burn light pixels instead of dark ones
    double skipBelowPct = 2.0;   // grey-level power below this is written as 0
    bool bidirectional = true;
    double overscan = 2.0;       // mm beyond the burnt span of each row
    double originX = 0.0;        // mm, left edge of the image
    double originY = 0.0;        // mm, bottom edge of the image
    bool inches = false;
    bool header = true;          // header comment, directive and units line
    bool endM30 = true;
    double freq = 0.0;           // Hz, LASER directive
    double duty = 0.0;           // %, LASER directive
    // Called by writeRasterEngraveGcode after each row it walks, with the rows
    // walked and the rows it walks in all (the grid twice: once to size the
    // text, once to write it). Returning false stops it: the text is then empty.
    std::function<bool(int64_t done, int64_t total)> progress;
};

// Program text of the grid; empty when the grid is not whole (no rows or
// columns, or a grey list of another size) or when `progress` stopped it. `stats`, when given, receives
// x = burn length (mm), y = travel length (mm), z = burn time (s).
std::string writeRasterEngraveGcode(const RasterGrid& grid, const RasterOptions& options, Vec3* stats);

// The statistics writeRasterEngraveGcode would give, without building the text.
Vec3 rasterEngraveStats(const RasterGrid& grid, const RasterOptions& options);

// One bit (0 or 1) per pixel in the grid's order; empty for a grid that is not whole.
std::vector<uint8_t> ditherGrid(const RasterGrid& grid, const RasterOptions& options);

// The statistics' length accumulator: the first call returns 0, each later
// call the distance from the point of the call before.
struct MoveLength {
    bool started = false;
    Vec2 last;
    double moveLengthFrom(const Vec2& to);
};

// The grid a picture of widthMm x heightMm makes at pxPerMm along X and
// lineStep mm between rows, counted in 64 bits before anything is allocated.
struct RasterSize {
    int64_t cols = 1;
    int64_t rows = 1;
    int64_t pixels() const { return cols * rows; }
};
RasterSize rasterGridSize(double widthMm, double heightMm, double pxPerMm, double lineStep);

// Largest grid the program builds (700 x 700 mm at 10 px/mm and 0.1 mm lines):
// its grey bytes, the scaled picture and the dither bits each take this many
// bytes, and the program text of a photograph about 20 times as many, a gigabyte.
inline constexpr int64_t kMaxRasterPixels = 50'000'000;

}  // namespace quenmo
