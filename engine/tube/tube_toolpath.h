// The parametric tube job becomes one toolpath: each face is planned flat in
// its own (across, axial) coordinates with the 2D planner, then mapped onto
// the machine axes; the round tube's face is wrapped round the rotary axis.
#pragma once

#include "engine/cut2d/cut_job.h"
#include "engine/cut2d/planner.h"
#include "engine/tube/tube_section.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quenmo {

// kind 0 none, 1 square, 2 miter (any other value cuts like square).
struct TubeEndCut {
    int32_t kind = 0;
    double angle = 0.0;  // degrees, miter only
};

// kind 0 hole, 1 slot, anything else a notch; element indexes tubeSectionFaces.
struct TubeFeature {
    int32_t kind = 0;
    int32_t element = 0;
    double posV = 0.0;   // along the bar
    double posU = 0.0;   // across a flat face
    double angle = 0.0;  // degrees: round the round tube, and a slot's turn
    double dia = 0.0;
    double w = 0.0;      // slot length, notch size across
    double h = 0.0;      // slot width, notch size along
};

struct TubeReach {
    double torchDia = 0.0;  // 0 = no reach check
    bool autoRat = true;
    double ratR = 10.0;
};

struct FilletNote {
    std::string faceName;
    double filletSpan = 0.0;
    bool unreachable = false;
    double ratHoleRadius = 0.0;  // 0 when no rat-holes were added
};

// A feature whose cut leaves its face, past the edge across the bar or past
// an end of the bar: it is cut as drawn, off the face. Distances in mm of the
// torch path beyond the face; 0 where it stays on it.
struct FeatureOverrun {
    int32_t feature = 0;  // index in the features list
    double pastEdge = 0.0;
    double pastEndA = 0.0;
    double pastEndB = 0.0;
};

struct TubeToolpath {
    std::vector<TubeMove> moves;
    double cutLength = 0.0;  // fed length in face coordinates
    int32_t rectangular = 0; // 1 for sections with flat faces
    double diameter = 0.0;
    double width = 0.0;
    double height = 0.0;
    double length = 0.0;
    bool useZ = false;       // faces lie at different heights: Z words are written
    std::string descriptor;
};

struct TubeWrapParams {
    double diameter = 0.0;
    double length = 0.0;
    double axialOffset = 0.0;
    double angleOffsetDeg = 0.0;
    double feed = 0.0;  // mm/min
    bool useZ = false;
};

// Height above the axis, beyond the section's farthest corner, to which the
// torch lifts before the bar turns from one flat face to another.
inline constexpr double kTurnClearance = 5.0;

// The options the tube builders plan with: every feature cut from the inside
// and started on the line (a lead would run off the face).
CutJobOptions tubePlanOptions(const CutJobOptions& options);

// End A is cut at axial 0, end B at section.length. One note per face is
// appended to notes when given, and one per feature that leaves its face to
// overruns, in list order.
TubeToolpath buildSectionToolpath(const TubeSection& section, const std::vector<TubeFeature>& features,
                                  const TubeEndCut& endA, const TubeEndCut& endB, const CutJobOptions& options,
                                  const TubeReach& reach, std::vector<FilletNote>* notes,
                                  std::vector<FeatureOverrun>* overruns = nullptr);

// Closed, in face coordinates (x = across, y = axial).
Contour featureContour(const TubeFace& face, const TubeFeature& feature);
Contour circleContour(double centreAcross, double centreAxial, double radius, int count);
// Cuts every edge, the closing one included, into pieces no longer than maxStep.
void densifyContour(Contour& contour, double maxStep);
// The end cut on one face: where the plane through the bar's axis at `axial`,
// tilted by the miter angle about Z (x = axial + tan(angle) Y on the unturned
// bar), meets the face. The faces' pieces meet at the corners and, on the
// round tube, the curve closes after one turn.
void appendEndCut(std::vector<CutPath>& paths, const TubeFace& face, const TubeEndCut& end, double axial);
// Across as arc length round the axis, axial along it; fed moves carry
// inverse-time rates.
TubeToolpath wrapTubeContours(const std::vector<CutPath>& paths, const TubeWrapParams& params);

}  // namespace quenmo
