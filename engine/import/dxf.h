// DXF import: the geometry of an ASCII drawing's ENTITIES section as contours
// in millimetres.
#pragma once

#include "engine/core/geometry.h"

#include <string>
#include <vector>

namespace quenmo {

// Entities of one type the reader passed over (SPLINE, TEXT, INSERT, ...), so
// the user hears that geometry of the drawing was left out.
struct DxfSkipped {
    std::string entity;  // the type as the file names it
    int count = 0;
};

// What the reader noticed of the file beside its contours and skipped types.
struct DxfReadNotes {
    // The file ends before its "EOF" marker: a download or copy cut short, a
    // writer that stopped. The contours read up to there are returned as usual.
    bool cutShort = false;
    // Entities read but dropped: a number that is not finite, an arc that runs
    // away, a point that overflows when scaled.
    int dropped = 0;
};

// Reads LINE, CIRCLE, ARC, LWPOLYLINE and POLYLINE entities (in file order, one
// contour each, arcs and bulges as point runs) and scales them by "$INSUNITS".
// Returns true when at least one contour came out. Fails as every reader does
// (engine/core/read_error.h); `out` then holds no contour of the file (it is
// left untouched when the file cannot be opened). `skipped`, when given, gets
// one entry per other entity type of the ENTITIES section, in the order the
// types first appear, and is filled on failure too; the refusal of a drawing
// with nothing to read names them: "... (skipped: 14 SPLINE)". A file that is
// no ASCII DXF is refused for what it is (a binary DXF, binary data, an empty
// file, text without DXF sections), never as a drawing cut short.
// `notes`, when given, is filled once the entities have been interpreted, also
// when none came out.
// A closed polyline that repeats its first vertex at the end loses the repeat.
bool readDxf(const std::string& path, std::vector<Contour>& out, std::string* error = nullptr,
             std::vector<DxfSkipped>* skipped = nullptr, DxfReadNotes* notes = nullptr);

}  // namespace quenmo
