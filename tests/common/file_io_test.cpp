// The file seam: whole-or-nothing writes that never replace a device, and
// bounded reads that refuse anything but a regular file.
#include "common/file_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

namespace {

// A file that cannot be opened reads as empty, which no check below accepts, since each expects
// some content.
QByteArray readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(FileIo, AtomicWriteReplacesWholeFilesAndRefusesOtherTargets)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("a.tvox");
    ASSERT_TRUE(file_io::writeFileAtomically(file, "first"));
    ASSERT_TRUE(file_io::writeFileAtomically(file, "second, longer"));
    EXPECT_EQ(readText(file), QByteArray("second, longer"));

    const QString fifo = dir.filePath("pipe");
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    // A rename onto this name could succeed, as the link lies in a writable folder, and would turn
    // the link into a plain file.
    const QString link = dir.filePath("link-to-full");
    ASSERT_TRUE(QFile::link("/dev/full", link));
    struct Case {
        const char* name;
        QString target;
    };
    const Case cases[] = {
        {"a device", "/dev/full"},
        {"a link to a device", link},
        {"a FIFO", fifo},
        {"a folder", dir.path()},
        {"a missing folder", dir.filePath("missing/a.tvox")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_FALSE(file_io::writeFileAtomically(c.target, "data", &error));
        EXPECT_FALSE(error.isEmpty());
    }
    // A refused write must also leave the target as it was. A rename onto /dev/full, with the
    // rights to do so, would put a regular file in the device's place, and a leftover file beside
    // it could match full*.
    EXPECT_FALSE(QFileInfo("/dev/full").isFile());
    EXPECT_EQ(QDir("/dev").entryList({"full*"}, QDir::AllEntries | QDir::System), QStringList{"full"});
    EXPECT_FALSE(QFileInfo(fifo).isFile());
    // QDir::System makes the listing include the FIFO and the link to a device, which are not
    // regular files.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot),
              (QStringList{"a.tvox", "link-to-full", "pipe"}))
        << "no temporary file left behind";
}

TEST(FileIo, AWriteInPiecesReportsItsProgressAndCanBeAbandoned)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("out.ngc");
    ASSERT_TRUE(file_io::writeFileAtomically(file, "old\n"));
    // 20 << 20 is 20971520 bytes, enough for the callback to be asked more than once.
    const QByteArray data(20 << 20, 'G');  // three pieces

    QList<double> heard;
    QString error;
    // The callback answers true at the first call, with one value heard, and false at the second,
    // so a third value would mean that the write went on after the refusal.
    EXPECT_FALSE(file_io::writeFileAtomically(file, data, &error, [&](double f) {
        heard << f;
        return heard.size() < 2;
    }));
    EXPECT_EQ(error, "cancelled");
    EXPECT_EQ(heard.size(), 2) << "nothing written after the answer";
    EXPECT_EQ(readText(file), QByteArray("old\n")) << "an abandoned write keeps the old file";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"out.ngc"})
        << "no temporary file left behind";

    // Without the clear, the two values of the abandoned write would bring the count to five.
    heard.clear();
    ASSERT_TRUE(file_io::writeFileAtomically(file, data, &error, [&](double f) {
        heard << f;
        return true;
    }));
    EXPECT_EQ(heard.size(), 3);
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
    EXPECT_EQ(heard.last(), 1.0);
    EXPECT_EQ(readText(file), data);
}

TEST(FileIo, BoundedReadTakesRegularFilesOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString small = dir.filePath("small");
    // Five bytes, so that the bounds 5 and 4 fall on either side: a file exactly as long as the
    // bound is accepted.
    ASSERT_TRUE(file_io::writeFileAtomically(small, "12345"));
    const QString fifo = dir.filePath("pipe");
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    struct Case {
        const char* name;
        QString path;
        qint64 bound;
        bool ok;
    };
    // Nothing writes to the FIFO, so a plain blocking open would hang the test. /dev/zero has no
    // end, so reading it to the end would never return.
    const Case cases[] = {
        {"within the bound", small, 5, true},
        {"over the bound", small, 4, false},
        {"missing", dir.filePath("none"), 100, false},
        {"a FIFO does not block", fifo, 100, false},
        {"an endless device", "/dev/zero", 100, false},
        {"a folder", dir.path(), 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray data;
        EXPECT_EQ(file_io::readRegularFile(c.path, c.bound, data), c.ok);
        if (c.ok) {
            EXPECT_EQ(data, QByteArray("12345"));
        }
    }
}

}  // namespace
