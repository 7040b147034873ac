// Programs and outlines of the conversational operations. Each generator reads
// the keys it needs from the page's value map (a missing key reads as 0) and
// returns a complete metric 3-axis program, one line per entry without line
// ends, in a plain dialect: "G21 G90 G17", three fixed decimals, no spindle,
// tool-change or controller words.
//
// Guard programs: geometry the tool cannot cut, or a program whose move count
// would pass kMaxConvMoves, gives two comment lines (the operation's title
// comment and the reason) instead of motion. Such a text is no program a
// controller runs (it has no end), so a page says conversationalGuard()'s
// reason instead of previewing or saving it.
#pragma once

#include "engine/core/geometry.h"
#include "engine/mill/move3d.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <vector>

using ConvValues = QMap<QString, double>;

// Above this many moves (a full circle counts as the 72 the preview draws) a
// generator refuses: a form value typed by mistake must not freeze the window
// or exhaust memory.
inline constexpr double kMaxConvMoves = 500000;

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
// point per 5 degrees, at least 8), starting with a rapid at the origin.
std::vector<quenmo::Move3D> parsePreviewGcode(const QStringList& lines);
