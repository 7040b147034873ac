// A full sheet of nested parts, shared by benchmarks and the tests that need a
// realistic load: each part is a 48-point outline with one round hole.
#pragma once

#include "engine/core/geometry.h"

#include <cmath>
#include <vector>

namespace bench {

// One part with its lower-left box corner at (x, y): a 40 x 30 mm outline with
// rounded corners (48 points, counter-clockwise) and a 10 mm hole.
inline void addPart(std::vector<quenmo::Contour>& out, double x, double y, int holePoints = 64)
{
    quenmo::Contour outline;
    const double w = 40.0, h = 30.0, r = 6.0;
    const quenmo::Vec2 centres[4] = {{x + w - r, y + r}, {x + w - r, y + h - r}, {x + r, y + h - r}, {x + r, y + r}};
    for (int corner = 0; corner < 4; ++corner)
        for (int k = 0; k < 12; ++k) {
            const double a = (corner - 1) * quenmo::kPi / 2 + k * (quenmo::kPi / 2) / 11.0;
            outline.points.push_back({centres[corner].x + r * std::cos(a), centres[corner].y + r * std::sin(a)});
        }
    out.push_back(outline);

    quenmo::Contour hole;
    for (int k = 0; k < holePoints; ++k) {
        const double a = 2 * quenmo::kPi * k / holePoints;
        hole.points.push_back({x + 14.0 + 5.0 * std::cos(a), y + 15.0 + 5.0 * std::sin(a)});
    }
    out.push_back(hole);
}

// `parts` parts in rows of 50, 10 mm apart.
inline std::vector<quenmo::Contour> makePartSheet(int parts)
{
    std::vector<quenmo::Contour> sheet;
    sheet.reserve(parts * 2);
    for (int i = 0; i < parts; ++i)
        addPart(sheet, (i % 50) * 50.0, (i / 50) * 40.0);
    return sheet;
}

}  // namespace bench
