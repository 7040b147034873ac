#include "common/file_io.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace file_io {

bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error)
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
    if (file.write(data) != data.size() || !file.flush()) {
        if (error)
            *error = file.errorString();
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
