#include "common/picture_read.h"

#include "common/off_thread.h"

#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <unistd.h>

namespace {

// Below this a picture decodes in about a tenth of a second: read at once.
constexpr qint64 kReadAtOncePixels = 8'000'000;

// The reader sizes its refusal by at least four bytes a pixel, whatever the
// format it decodes into.
qint64 decodedBytesPerPixel(QImage::Format format)
{
    const int bits = format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
    return std::max<qint64>(4, bits / 8);
}

}  // namespace

int pictureMemoryLimitMb()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    // Unknown: what a small computer has.
    const qint64 memoryMb = pages > 0 && pageSize > 0 ? qint64(pages) * pageSize / (1024 * 1024) : 4096;
    // Never below the reader's own default.
    return int(std::clamp<qint64>(memoryMb / 4, 128, 1 << 30));
}

PictureRead readPicture(const QString& path)
{
    PictureRead result;
    // Reading a FIFO or a device would wait for a writer that never comes.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        result.error = "not a regular file";
        return result;
    }
    const int limitMb = pictureMemoryLimitMb();
    QSize size;
    QImage::Format format = QImage::Format_Invalid;
    {
        // The header alone: the size and the format the picture decodes into.
        QImageReader header(path);
        header.setDecideFormatFromContent(true);
        size = header.size();
        format = header.imageFormat();
    }
    const qint64 pixels = size.isValid() ? qint64(size.width()) * size.height() : 0;
    const qint64 bytesPerPixel = decodedBytesPerPixel(format);
    if (pixels > 0 && pixels * bytesPerPixel > qint64(limitMb) * 1024 * 1024) {
        const qint64 mostMpx = qint64(limitMb) * 1024 * 1024 / bytesPerPixel / 1000000;
        result.error = QString("the image is larger than %1 Mpx, the most this computer's memory allows for one "
                               "picture (%2 × %3 px)")
                           .arg(mostMpx)
                           .arg(size.width())
                           .arg(size.height());
        return result;
    }
    // The reader and its file belong to the thread that decodes.
    auto decode = [&] {
        QImageReader reader(path);
        reader.setDecideFormatFromContent(true);
        reader.setAutoTransform(true);
        reader.setAllocationLimit(limitMb);
        result.image = reader.read();
        if (result.image.isNull())
            result.error = reader.errorString();
    };
    if (pixels >= kReadAtOncePixels)
        runOffGuiThread(decode);
    else
        decode();
    return result;
}
