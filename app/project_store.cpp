/*
 * Turns JSON bytes into a project object and back into text, and works out the session file's
 * path. Reading passes a size-capped file read, then the parser; a failure at either step leaves
 * the caller's object as it was.
 */
#include "app/project_store.h"

#include "common/file_io.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStandardPaths>

bool parseProject(const QByteArray& data, QJsonObject& out, QString& why)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        why = error.errorString();
        return false;
    }
    // Text such as [1, 2] parses without error yet is an array, so it is turned away here.
    if (!doc.isObject()) {
        why = "the file holds no JSON object";
        return false;
    }
    // "app" and "version" are written for whoever reads the file; a file
    // without them is opened like any other.
    out = doc.object();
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

// QJsonObject keeps its keys sorted, so the order of insertion does not change this text.
QByteArray compactProjectText(const QJsonObject& project)
{
    return QJsonDocument(project).toJson(QJsonDocument::Compact);
}

QString sessionFilePath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Without this return the path would become "/session.tvox", in the root folder.
    if (folder.isEmpty())
        return QString();
    QDir().mkpath(folder);
    return folder + "/session.tvox";
}
