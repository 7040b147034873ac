/*
 * Chooses the folder that holds the cut-chart libraries and reads its JSON files into one result.
 * Each file is checked, read and parsed on its own, so a bad one adds a line to the skipped list
 * and the loop goes on with the next. A library that loads can add lines too, for rows left out or
 * a unit not known.
 */
#include "settings/cut_chart_folder.h"

#include "common/file_io.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <string>

QString programCutChartFolder()
{
    return QCoreApplication::applicationDirPath() + "/cutcharts";
}

QString fallbackChartFolder()
{
    return QSettings().value("fallbackChartFolder").toString();
}

QString pickCutChartFolder(const QString& chartFolder, const QString& fallbackFolder)
{
    // The fallback is returned without a test of its own, so the scan may still be given a folder
    // that does not exist.
    if (QDir(chartFolder).exists() || fallbackFolder.isEmpty())
        return chartFolder;
    return fallbackFolder;
}

CutChartScan scanCutChartFolder(const QString& folder)
{
    CutChartScan scan;
    const QDir dir(folder);
    scan.folder = dir.absolutePath();
    scan.folderExists = dir.exists();
    if (!scan.folderExists)
        return scan;

    const QFileInfoList files = dir.entryInfoList({"*.json"}, QDir::Files, QDir::Name);
    for (const QFileInfo& file : files) {
        const QString name = file.fileName();
        if (name == "machine-overrides.json" || name.endsWith(".schema.json", Qt::CaseSensitive))
            continue;
        // Tested before the read so that the message can name the limit: 16777216 / 1048576 prints
        // as 16 MB.
        if (file.size() > kCutChartMaxBytes) {
            scan.skipped << QString("%1 (larger than %2 MB)").arg(name).arg(kCutChartMaxBytes / (1024 * 1024));
            continue;
        }
        QByteArray bytes;
        if (!file_io::readRegularFile(file.filePath(), kCutChartMaxBytes, bytes)) {
            scan.skipped << name;
            continue;
        }
        CutChartEntry entry;
        std::string error;
        std::vector<std::string> skippedRows;
        if (!quenmo::readCutChartLibrary(bytes.toStdString(), entry.library, &error, &skippedRows)) {
            scan.skipped << QString("%1 (%2)").arg(name, QString::fromStdString(error));
            continue;
        }
        for (const std::string& row : skippedRows)
            scan.skipped << QString("%1 (row %2)").arg(name, QString::fromStdString(row));
        std::string note;
        // An unknown unit does not drop the library: the entry is still added below.
        entry.factors = quenmo::cutChartUnitFactors(entry.library.units, note);
        if (!note.empty())
            scan.skipped << QString("%1 (unknown unit \"%2\" — treated 1:1)").arg(name, QString::fromStdString(note));
        entry.fileName = name;
        scan.entries.push_back(std::move(entry));
    }
    return scan;
}
