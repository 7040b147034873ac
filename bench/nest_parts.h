// Irregular part outlines for the nesting benchmark and the nesting tests:
// brackets, plates with notches, star-shaped blobs and flanges with holes,
// made from a seed so every run sees the same parts; and drawings that hold
// several outlines or open lines.
#pragma once

#include "engine/core/geometry.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace bench {

// A small deterministic generator (the standard distributions differ between libraries).
struct NestRandom {
    std::uint64_t state;
    explicit NestRandom(std::uint64_t seed) : state(seed * 6364136223846793005ULL + 1442695040888963407ULL) {}
    double uniform(double lo, double hi)
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return lo + (hi - lo) * double(state >> 11) / double(1ULL << 53);
    }
};

inline quenmo::Contour polygon(std::vector<quenmo::Vec2> points) { return {std::move(points), true}; }

inline quenmo::Contour circle(quenmo::Vec2 c, double r, int n)
{
    quenmo::Contour out;
    for (int k = 0; k < n; ++k)
        out.points.push_back({c.x + r * std::cos(2 * quenmo::kPi * k / n), c.y + r * std::sin(2 * quenmo::kPi * k / n)});
    return out;
}

// Part type i of an endless family; sizes scale with `size` (mm).
inline quenmo::Profile irregularPart(int i, double size = 100.0)
{
    NestRandom rnd(std::uint64_t(i) + 17);
    const double w = size * rnd.uniform(0.6, 1.4), h = size * rnd.uniform(0.4, 1.0);
    quenmo::Profile part;
    switch (i % 4) {
    case 0: {  // an L bracket with a hole in each leg
        const double t = h * rnd.uniform(0.3, 0.5);
        part.contours.push_back(polygon({{0, 0}, {w, 0}, {w, t}, {t, t}, {t, h}, {0, h}}));
        part.contours.push_back(circle({w * 0.75, t / 2}, t * 0.25, 24));
        part.contours.push_back(circle({t / 2, h * 0.75}, t * 0.25, 24));
        break;
    }
    case 1: {  // a plate with a notch cut from one side and a bevelled corner
        const double nx = w * rnd.uniform(0.3, 0.5), nw = w * rnd.uniform(0.15, 0.3), nd = h * rnd.uniform(0.3, 0.6);
        const double bevel = std::min(w, h) * 0.2;
        part.contours.push_back(polygon({{0, 0}, {nx, 0}, {nx, nd}, {nx + nw, nd}, {nx + nw, 0}, {w - bevel, 0},
                                         {w, bevel}, {w, h}, {0, h}}));
        break;
    }
    case 2: {  // a star-shaped blob
        const int n = 48 + 8 * (i % 3);
        const int lobes = 3 + i % 5;
        const double phase = rnd.uniform(0, 2 * quenmo::kPi), depth = rnd.uniform(0.1, 0.3);
        quenmo::Contour c;
        for (int k = 0; k < n; ++k) {
            const double a = 2 * quenmo::kPi * k / n;
            const double r = 0.5 * (1 + depth * std::sin(lobes * a + phase)) / (1 + depth);
            c.points.push_back({w / 2 + w * r * std::cos(a), h / 2 + h * r * std::sin(a)});
        }
        part.contours.push_back(c);
        break;
    }
    default: {  // a flange: a round plate with an ear, a bore and bolt holes
        const double r = std::min(w, h) / 2;
        quenmo::Contour c;
        const int n = 40;
        for (int k = 0; k <= n; ++k) {
            const double a = quenmo::kPi / 6 + (2 * quenmo::kPi - quenmo::kPi / 3) * k / n;
            c.points.push_back({r * std::cos(a), r * std::sin(a)});
        }
        c.points.push_back({r * 1.6, r * 0.3});
        c.points.push_back({r * 1.6, -r * 0.3});
        part.contours.push_back(c);
        part.contours.push_back(circle({0, 0}, r * 0.4, 32));
        part.contours.push_back(circle({r * 1.3, 0}, r * 0.12, 16));
        break;
    }
    }
    return part;
}

// A drawing of `count` parts laid out apart, ceil(sqrt(count)) to a row at
// `pitch` mm, as a sheet of small parts is drawn: each a different outline of
// the family above at `size` (its box at most 1.4 x size), with its holes
// when `withHoles`.
inline quenmo::Profile drawingOfParts(int count, double pitch, double size, bool withHoles = false)
{
    const int perRow = int(std::ceil(std::sqrt(double(count))));
    quenmo::Profile drawing;
    for (int i = 0; i < count; ++i) {
        const quenmo::Profile part = irregularPart(i, size);
        const quenmo::Bounds2 box = quenmo::pointBounds(part.contours[0].points);
        const double dx = (i % perRow) * pitch - box.min.x, dy = (i / perRow) * pitch - box.min.y;
        for (std::size_t c = 0; c < (withHoles ? part.contours.size() : 1); ++c) {
            quenmo::Contour moved = part.contours[c];
            for (quenmo::Vec2& p : moved.points)
                p = {p.x + dx, p.y + dy};
            drawing.contours.push_back(std::move(moved));
        }
    }
    return drawing;
}

inline quenmo::Contour rectangle(double x, double y, double w, double h)
{
    return polygon({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
}

inline quenmo::Contour openLine(std::vector<quenmo::Vec2> points) { return {std::move(points), false}; }

// Four 20 mm squares drawn apart in one drawing.
inline quenmo::Profile separateSquares()
{
    return {{rectangle(0, 0, 20, 20), rectangle(30, 0, 20, 20), rectangle(0, 30, 20, 20), rectangle(30, 30, 20, 20)}};
}

// Ten small hexagons round an empty middle wide enough for other parts.
inline quenmo::Profile ringOfParts()
{
    quenmo::Profile ring;
    for (int i = 0; i < 10; ++i) {
        const double a = 2 * quenmo::kPi * i / 10;
        ring.contours.push_back(circle({40 + 35 * std::cos(a), 40 + 35 * std::sin(a)}, 6, 6));
    }
    return ring;
}

// A plate with a hole, a dimension line under it with its ticks, and an open
// arc beside it: every line is cut as drawn.
inline quenmo::Profile linesBesideAnOutline()
{
    quenmo::Profile part{{rectangle(0, 0, 40, 25), circle({20, 12.5}, 5, 24), openLine({{0, -8}, {40, -8}}),
                          openLine({{0, -4}, {0, -12}}), openLine({{40, -4}, {40, -12}})}};
    quenmo::Contour arc = openLine({});
    for (int k = 0; k <= 12; ++k)
        arc.points.push_back({45 + 12.5 * std::sin(quenmo::kPi * k / 12), 12.5 - 12.5 * std::cos(quenmo::kPi * k / 12)});
    part.contours.push_back(arc);
    return part;
}

}  // namespace bench
