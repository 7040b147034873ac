// Shared by the 2D Cut page tests.
#pragma once

#include "common/time_text.h"
#include "engine/cut2d/cut_job_entry.h"
#include "engine/cut2d/planner.h"

#include <QString>

#include <vector>

// The statistics line as the page words it, from an independent plan, for a
// drawing read whole; lengths in the unit the options write.
inline QString statistics(const std::vector<quenmo::Contour>& design, const quenmo::CutJobOptions& options)
{
    const quenmo::CutPlan plan = quenmo::planCuts(design, options);
    const quenmo::GougeReport g = quenmo::checkKerfGouge(design, options, plan, 0.05);
    const quenmo::TimeEstimate t = quenmo::estimateCutTime(plan, options, 10000.0);
    const double k = options.outputInches ? 25.4 : 1.0;
    const QString unit = options.outputInches ? "in" : "mm";
    QString counts = QString("%1 cuts").arg(g.cutCount);
    if (plan.contoursCut != g.cutCount)
        counts += QString(plan.contoursCut == 1 ? " from %1 contour" : " from %1 contours").arg(plan.contoursCut);
    QString notes;
    if (plan.uncut > 0)
        notes += QString(plan.uncut == 1 ? "  |  %1 contour not cut" : "  |  %1 contours not cut").arg(plan.uncut);
    if (plan.zeroSize > 0)
        notes += QString(plan.zeroSize == 1 ? "  |  %1 contour of zero size" : "  |  %1 contours of zero size")
                     .arg(plan.zeroSize);
    return QString("%1  |  %2 %3 cut  |  gouge %4 %3  %5%6\nest %7  (%8 pierces, cut %9, rapid %10)")
        .arg(counts)
        .arg(g.cutLength / k, 0, 'f', options.outputInches ? 2 : 1)
        .arg(unit)
        .arg(g.maxGouge / k, 0, 'f', 4)
        .arg(g.pass ? "PASS" : "CHECK")
        .arg(notes)
        .arg(formatMinSec(t.totalTime))
        .arg(t.pierceCount)
        .arg(formatMinSec(t.cutTime))
        .arg(formatMinSec(t.rapidTime));
}

// The same line for a drawing the reader did not read whole: never a PASS, and
// what was left out said at the end of the first line.
inline QString statisticsLeavingOut(QString line, const QString& leftOut)
{
    line.replace("  PASS", "  CHECK");
    line.insert(line.indexOf("\nest "), "  |  " + leftOut);
    return line;
}
