#include "common/file_io.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace file_io {

namespace {

// Pieces of a write that can be abandoned: small enough to answer a cancel at once.
constexpr qint64 kPiece = qint64(8) << 20;

// Writes `data` in pieces, asking `progress` after each; false on a failed or abandoned piece.
bool writeInPieces(QSaveFile& file, const QByteArray& data, const std::function<bool(double)>& progress,
                   bool& abandoned)
{
    for (qint64 at = 0; at < data.size();) {
        const qint64 n = std::min(kPiece, data.size() - at);
        if (file.write(data.constData() + at, n) != n)
            return false;
        at += n;
        if (!progress(double(at) / double(data.size()))) {
            abandoned = true;
            return false;
        }
    }
    return true;
}

}  // namespace

bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error,
                         const std::function<bool(double)>& progress)
{
    // The temporary file goes beside the target and is renamed over it, so a
    // device or FIFO here would be replaced by a regular file.
    const QFileInfo target(path);
    if (target.exists() && !target.isFile()) {
        if (error)
            *error = "not a regular file";
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // commit() does not notice when writing out its buffer fails (a full disk,
    // a file-size limit), so the buffer is flushed and checked first.
    bool abandoned = false;
    const bool written = progress ? writeInPieces(file, data, progress, abandoned) : file.write(data) == data.size();
    if (!written || !file.flush()) {
        if (error)
            *error = abandoned ? QString("cancelled") : file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool readRegularFile(const QString& path, qint64 maxBytes, QByteArray& data)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || info.size() > maxBytes)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    data = file.read(maxBytes + 1);
    return data.size() <= maxBytes;
}

}  // namespace file_io
