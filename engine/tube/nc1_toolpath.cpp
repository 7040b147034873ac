/*
 * Plans the holes of a round tube with the shared tube options, appends the end cuts as drawn and
 * wraps the whole list onto the cylinder in one call.
 */
#include "engine/tube/nc1_toolpath.h"

#include <cstdio>

namespace quenmo {

TubeToolpath buildNc1Toolpath(const Nc1Part& part, const CutJobOptions& options)
{
    TubeToolpath result;
    // The negated comparison also refuses a NaN diameter.
    if (part.profileKind != 0 || !(part.diameter > 0))
        return result;
    std::vector<CutPath> paths;
    if (!part.holes.empty()) {
        paths = planCuts(part.holes, tubePlanOptions(options)).paths;
    }
    for (const Contour& cut : part.endCuts) {
        if (cut.points.size() < 2)
            continue;
        CutPath p;
        p.points = cut.points;
        paths.push_back(std::move(p));
    }
    if (paths.empty())
        return result;
    TubeWrapParams wrap;
    wrap.diameter = part.diameter;
    wrap.length = part.length;
    wrap.feed = options.feed;
    // This assignment replaces the whole result, so the descriptive fields have to be set after
    // it.
    result = wrapTubeContours(paths, wrap);
    result.rectangular = 0;
    result.diameter = part.diameter;
    result.length = part.length;
    char text[160];
    // Long names are cut off at the buffer size rather than overrunning it.
    std::snprintf(text, sizeof text, "DSTV %s  %s  L=%g  qty=%d", part.piece.c_str(), part.profile.c_str(),
                  part.length, part.quantity);
    result.descriptor = text;
    return result;
}

}  // namespace quenmo
