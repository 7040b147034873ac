// Whole-or-nothing file writes and bounded reads, for every file the program
// saves or reads that a user names (projects, G-code, sessions, cut charts).
//
//   QString error;
//   if (!file_io::writeFileAtomically(path, bytes, &error))
//       dialogs::warning(this, "Save", "Cannot write " + path + ": " + error);
//
//   QByteArray data;
//   if (!file_io::readRegularFile(path, 64 << 20, data))
//       ...  // missing, not a regular file, unreadable or larger than the bound
//
// Both are safe to call from any thread: they touch no widget.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace file_io {

// Writes the whole file or nothing: the old file survives a failed write.
// An existing target that is not a regular file (a device, a FIFO, a folder)
// is refused before anything is written beside it. On failure `error` (when
// given) holds a one-line reason. `progress`, when given, hears the part
// written so far (0 to 1) as the data goes out in pieces; returning false
// abandons the write, which then fails with the old file as it was.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr,
                         const std::function<bool(double written)>& progress = {});

// Reads a regular file of at most maxBytes; FIFOs, devices and larger files fail.
// `data` is left as it was when the file is refused before reading.
bool readRegularFile(const QString& path, qint64 maxBytes, QByteArray& data);

}  // namespace file_io
