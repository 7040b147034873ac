// Shared by the 2D Cut page tests.
#pragma once

#include "common/time_text.h"
#include "engine/cut2d/cut_job_entry.h"
#include "engine/cut2d/planner.h"

#include <QString>

#include <vector>

// The statistics line as the page words it, from an independent plan.
inline QString statistics(const std::vector<quenmo::Contour>& design, const quenmo::CutJobOptions& options)
{
    const quenmo::CutPlan plan = quenmo::planCuts(design, options);
    const quenmo::GougeReport g = quenmo::checkKerfGouge(design, options, plan, 0.05);
    const quenmo::TimeEstimate t = quenmo::estimateCutTime(plan, options, 10000.0);
    return QString("%1 cuts  |  %2 mm cut  |  gouge %3 mm  %4\nest %5  (%6 pierces, cut %7, rapid %8)")
        .arg(g.cutCount)
        .arg(g.cutLength, 0, 'f', 1)
        .arg(g.maxGouge, 0, 'f', 4)
        .arg(g.pass ? "PASS" : "CHECK")
        .arg(formatMinSec(t.totalTime))
        .arg(t.pierceCount)
        .arg(formatMinSec(t.cutTime))
        .arg(formatMinSec(t.rapidTime));
}
