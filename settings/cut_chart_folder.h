// The cut-chart libraries found in one folder, read once at start-up for the
// plasma box's chooser.
#pragma once

#include "engine/cutchart/cut_chart.h"

#include <QString>
#include <QStringList>

#include <vector>

// One loaded library. A value: copying it copies the whole library.
struct CutChartEntry {
    quenmo::CutChartLibrary library;  // in its own units
    quenmo::UnitFactors factors;      // to mm, mm/min and bar
    QString fileName;                 // without folder
};

struct CutChartScan {
    std::vector<CutChartEntry> entries;  // in file-name order
    QStringList skipped;                 // files not loaded, rows left out, units unknown
    QString folder;                      // absolute path of the folder scanned, or tried last
    bool folderExists = false;
};

// Library files larger than this are skipped unread.
constexpr qint64 kCutChartMaxBytes = 16 * 1024 * 1024;

// The "cutcharts" folder beside the program.
QString programCutChartFolder();

// The settings-store value "fallbackChartFolder"; empty unless the user set one.
QString fallbackChartFolder();

// chartFolder, or fallbackFolder instead when chartFolder does not exist and a
// fallback is named.
QString pickCutChartFolder(const QString& chartFolder, const QString& fallbackFolder);

// Reads every "*.json" library of the folder, passing over the overrides file
// and JSON schema files.
CutChartScan scanCutChartFolder(const QString& folder);
