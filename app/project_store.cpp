/*
 * Reads, checks and formats project files, and names the session file. readProject loads the bytes
 * up to a size cap and passes them to parseProject, whose short reason it wraps into a full
 * message.
 */
#include "app/project_store.h"

#include "common/file_io.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>
#include <QStandardPaths>

namespace {

QString shortest(double v) { return QString::number(v, 'g', QLocale::FloatingPointShortest); }

}  // namespace

bool parseProject(const QByteArray& data, QJsonObject& out, QString& why)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        why = error.errorString();
        return false;
    }
    if (!doc.isObject()) {
        why = "the file holds no JSON object";
        return false;
    }
    // Filled before the remaining checks, so on failure it may hold rejected content; callers must
    // go by the return value.
    out = doc.object();
    if (out.value("app").toString() != "Tarnivox") {
        why = "no \"app\": \"Tarnivox\" entry";
        return false;
    }
    // A missing or non-numeric version counts as 1.
    const double version = out.value("version").toDouble(1.0);
    // Accepts 1 and anything lower; 1.5 or 2 is refused.
    if (!(version <= 1.0)) {
        why = QString("version %1 is newer than this program reads").arg(shortest(version));
        return false;
    }
    return true;
}

bool readProject(const QString& path, QJsonObject& out, QString& error)
{
    QByteArray data;
    if (!file_io::readRegularFile(path, kMaxProjectBytes, data)) {
        error = "Cannot read " + path;
        return false;
    }
    QString why;
    if (!parseProject(data, out, why)) {
        error = "Not a valid Tarnivox project: " + why;
        return false;
    }
    return true;
}

QByteArray projectFileText(const QJsonObject& project)
{
    return QJsonDocument(project).toJson(QJsonDocument::Indented);
}

QByteArray compactProjectText(const QJsonObject& project)
{
    return QJsonDocument(project).toJson(QJsonDocument::Compact);
}

QString sessionFilePath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty())
        return QString();
    // writableLocation only names the folder, so it is created here for the first write.
    QDir().mkpath(folder);
    return folder + "/session.tvox";
}
