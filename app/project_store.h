// Project and session files: a JSON object with "app": "Tarnivox", a version,
// one section per page or box and the active tab. Any JSON object reads as a
// project.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// Far above any real project, low enough that a stray huge file cannot exhaust memory.
constexpr qint64 kMaxProjectBytes = 64ll * 1024 * 1024;

// Parses a project or session file; on failure `why` is the text after
// "Not a valid Tarnivox project: ".
bool parseProject(const QByteArray& data, QJsonObject& out, QString& why);

// Reads and parses `path`; on failure `error` is the whole message to show.
bool readProject(const QString& path, QJsonObject& out, QString& error);

// The project as written to disk, and the compact form modification is judged by.
QByteArray projectFileText(const QJsonObject& project);
QByteArray compactProjectText(const QJsonObject& project);

// The session file in the program's data folder; empty when there is none.
QString sessionFilePath();
