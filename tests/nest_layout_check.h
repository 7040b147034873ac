// A nest layout measured with plain geometry of the test's own, apart from the
// nester's collision and sheet tests: every contour of every placed copy lies
// in the usable sheet, and no two copies (nor a copy and a fixed part) come
// closer than the gap or lie one inside a closed contour of the other.
#pragma once

#include "engine/core/geometry.h"
#include "engine/nest/nest.h"
#include "tests/plain_geometry.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace nest_check {

using quenmo::Contour;
using quenmo::Vec2;

using plain::insidePolygon;
using plain::pointToSegment;
using plain::segmentDistance;

struct Box {
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
};

inline Box boxOf(const Contour& c)
{
    Box b;
    for (const Vec2& p : c.points) {
        b.minX = std::min(b.minX, p.x);
        b.minY = std::min(b.minY, p.y);
        b.maxX = std::max(b.maxX, p.x);
        b.maxY = std::max(b.maxY, p.y);
    }
    return b;
}

inline bool boxesWithin(const Box& a, const Box& b, double d)
{
    return a.minX <= b.maxX + d && b.minX <= a.maxX + d && a.minY <= b.maxY + d && b.minY <= a.maxY + d;
}

// Least distance between the drawn edges of two contours (an open one has no
// closing edge).
inline double contourDistance(const Contour& a, const Contour& b)
{
    const std::size_t na = a.points.size(), nb = b.points.size();
    const std::size_t ea = na < 2 ? 0 : (a.closed ? na : na - 1), eb = nb < 2 ? 0 : (b.closed ? nb : nb - 1);
    double best = 1e300;
    for (std::size_t i = 0; i < ea; ++i)
        for (std::size_t j = 0; j < eb; ++j)
            best = std::min(best, segmentDistance(a.points[i], a.points[(i + 1) % na], b.points[j],
                                                  b.points[(j + 1) % nb]));
    return best;
}

// One line per fault of the layout; empty when it holds. `copies` holds each
// placed copy's contours in sheet coordinates, `fixed` the fixed parts'.
inline std::vector<std::string> layoutFaults(const std::vector<std::vector<Contour>>& copies,
                                             const std::vector<std::vector<Contour>>& fixed,
                                             const quenmo::NestSheet& sheet, double gap)
{
    const double tol = 1e-7;
    std::vector<std::string> faults;
    auto say = [&faults](const std::string& text) {
        if (faults.size() < 20)
            faults.push_back(text);
    };
    for (std::size_t i = 0; i < copies.size(); ++i)
        for (const Contour& c : copies[i])
            for (const Vec2& p : c.points) {
                const bool on = sheet.round
                                    ? std::hypot(p.x, p.y) <= sheet.diameter / 2 - sheet.margin + tol
                                    : p.x >= sheet.margin - tol && p.y >= sheet.margin - tol &&
                                          p.x <= sheet.width - sheet.margin + tol &&
                                          p.y <= sheet.height - sheet.margin + tol;
                if (!on) {
                    std::ostringstream text;
                    text << "copy " << i << " leaves the usable sheet at (" << p.x << ", " << p.y << ")";
                    say(text.str());
                }
            }
    std::vector<std::vector<Contour>> all = copies;
    all.insert(all.end(), fixed.begin(), fixed.end());
    std::vector<std::vector<Box>> boxes;
    for (const auto& piece : all) {
        boxes.emplace_back();
        for (const Contour& c : piece)
            boxes.back().push_back(boxOf(c));
    }
    for (std::size_t i = 0; i < copies.size(); ++i)
        for (std::size_t j = i + 1; j < all.size(); ++j)
            for (std::size_t a = 0; a < all[i].size(); ++a)
                for (std::size_t b = 0; b < all[j].size(); ++b) {
                    const Contour& ca = all[i][a];
                    const Contour& cb = all[j][b];
                    if (!boxesWithin(boxes[i][a], boxes[j][b], gap + 1))
                        continue;
                    const double d = contourDistance(ca, cb);
                    std::ostringstream text;
                    if (d < gap - tol)
                        text << "contour " << a << " of piece " << i << " and contour " << b << " of piece " << j
                             << " are " << d << " apart, the gap is " << gap;
                    for (int turn = 0; turn < 2; ++turn) {
                        const Contour& outer = turn ? cb : ca;
                        const Contour& inner = turn ? ca : cb;
                        if (!outer.closed || outer.points.size() < 3)
                            continue;
                        for (const Vec2& p : inner.points)
                            if (insidePolygon(p, outer.points)) {
                                text << "piece " << (turn ? i : j) << " lies inside piece " << (turn ? j : i);
                                break;
                            }
                    }
                    if (!text.str().empty())
                        say(text.str());
                }
    return faults;
}

}  // namespace nest_check
