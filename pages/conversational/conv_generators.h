// Programs and outlines of the conversational operations. Each generator reads
// the keys it needs from the page's value map (a missing key reads as 0) and
// returns a complete metric 3-axis program, one line per entry without line
// ends, in a plain dialect: "G21 G90 G17", three fixed decimals, no spindle,
// tool-change or controller words.
//
// Guard programs: geometry the tool cannot cut, a Safe Z that would rapid
// through the stock (at or below its top, Z 0) or under the finished depth, or
// a program whose line count would pass kMaxConvMoves, gives two comment lines
// (the operation's title comment and the reason) instead of motion, and no
// "M30". A page previews no path for it and says conversationalGuard()'s
// reason; saved, the file holds those two lines.
#pragma once

#include "engine/core/geometry.h"
#include "engine/mill/move3d.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <vector>

using ConvValues = QMap<QString, double>;

// Above this many program lines (a full circle is one G3 line) a generator
// refuses: a form value typed by mistake must not freeze the window or
// exhaust memory.
inline constexpr double kMaxConvMoves = 500000;

// The preview draws at most this many moves (a full circle is 72 of them):
// past it a program's first moves are shown, so that the largest program
// the generators write is still previewed in memory the window can spare.
inline constexpr size_t kMaxPreviewMoves = 1000000;

QStringList rectPocketGcode(const ConvValues& values);
QStringList circPocketGcode(const ConvValues& values);
QStringList facingGcode(const ConvValues& values);
QStringList rectProfileGcode(const ConvValues& values);
QStringList boltCircleGcode(const ConvValues& values);
QStringList drillGridGcode(const ConvValues& values);

quenmo::Profile rectOpOutline(const ConvValues& values);
quenmo::Profile circOpOutline(const ConvValues& values);
quenmo::Profile rectOutline(double x, double y, double w, double h);
quenmo::Profile circleOutline(double cx, double cy, double r);

// The reason a guard program gives ("" for a real program).
QString conversationalGuard(const QStringList& lines);

// The moves a program draws in the preview: G0/G1 lines and G2/G3 arcs (one
// point per 5 degrees, at least 8), starting with a rapid at the origin. At
// most `maxMoves` moves come back; `cutShort`, when given, says whether the
// program had more.
std::vector<quenmo::Move3D> parsePreviewGcode(const QStringList& lines, size_t maxMoves = kMaxPreviewMoves,
                                              bool* cutShort = nullptr);
