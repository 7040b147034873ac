// DSTV NC1 part files: the "ST" header (order, drawing, piece, grade,
// quantity, profile, lengths) and the geometry blocks on the developed
// surface of the part. Contour points are (across, axial): x round the girth,
// y along the bar, millimetres.
#pragma once

#include "engine/core/geometry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quenmo {

struct Nc1Mark {
    double across = 0.0;
    double axial = 0.0;
    std::string text;
};

struct Nc1Part {
    std::string order;
    std::string drawing;
    std::string piece;
    std::string grade;
    std::string profile;
    int32_t quantity = 1;
    int32_t profileKind = 2;  // 0 round (CHS), 1 rectangular (RHS, SHS), 2 unsupported
    double diameter = 0.0;
    double wall = 0.0;
    double width = 0.0;
    double height = 0.0;
    double length = 0.0;
    // Round the developed surface: pi diameter for a round tube of known
    // diameter, else header line 9.
    double girth = 0.0;
    std::vector<Contour> endCuts;  // open pieces of the outer contours
    std::vector<Contour> holes;    // closed, in file order
    std::vector<Nc1Mark> marks;
};

struct Nc1CornerPoint {
    Vec2 point;
    double radius = 0.0;  // corner radius; below 0.05 the corner stays sharp
};

// `out` is reset first; on failure the message is set and `out` is not to be used.
// A place or size (point, hole, radius, length, profile size) past
// kMaxCoordinateMm fails the read at its line.
bool readNc1(const std::string& text, Nc1Part& out, std::string* error);

// Without leading and trailing blanks, tabs, carriage returns and line feeds.
std::string trimNc1(const std::string& line);
// The numbers of a geometry line: face letters are skipped, unit letters
// stripped ("100.00s" is 100), and the first token that is no number ends the
// list; rest is the trimmed text after the last token taken.
std::vector<double> parseNc1Numbers(const std::string& line, std::string* rest);
// Replaces each corner with a radius by an arc; the ends of an open list stay.
Contour roundNc1Corners(const std::vector<Nc1CornerPoint>& points, bool closed);
bool isNc1BlockName(const std::string& text);

}  // namespace quenmo
