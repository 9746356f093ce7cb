// Replacing the settings file in one piece, and reading it whole.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include "ReadOnlyFolder.h"
#include "config/wholefile.h"

namespace {

QByteArray contents(const QString& path)
{
    // Returns the marker "<missing>" for a file that cannot be opened, so it never equals expected
    // bytes.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Files of the folder other than `name`: left-over temporary files.
QStringList othersThan(const QString& folder, const QString& name)
{
    // Hidden files are listed too, so a dot-named temporary file left behind is still counted.
    QStringList all = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    all.removeAll(name);
    return all;
}

} // namespace

TEST(WholeFile, ReplaceWritesTheNewBytesAndLeavesNothingElse)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tarvic51.ini"));
    // The old file of 50000 bytes is far longer than the new three bytes, so any old bytes left
    // after the replace would show up in the comparison.
    put(path, QByteArray(50000, 'o'));
    ASSERT_EQ(wholefile::replace(path, "new"), wholefile::WriteResult::Ok);
    EXPECT_EQ(contents(path), QByteArray("new"));
    EXPECT_TRUE(othersThan(dir.path(), QStringLiteral("tarvic51.ini")).isEmpty());
}

TEST(WholeFile, AWriteThatFailsHalfwayLeavesTheOldFileWhole)
{
    // A file-size limit makes the write fail the way a full disk does, root or not.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tarvic51.ini"));
    const QByteArray old(3000, 'o');
    put(path, old);

    // The old file of 3000 bytes fits under the 4096-byte limit, but the new 200000 bytes do not.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, an over-limit write fails with an error instead of ending the test
    // process.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const wholefile::WriteResult result = wholefile::replace(path, QByteArray(200000, 'n'));
    // The limit and the signal handler are restored before any check, so a failing EXPECT cannot
    // leave them in place.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(result, wholefile::WriteResult::WriteFailed);
    EXPECT_EQ(contents(path), old);
    EXPECT_TRUE(othersThan(dir.path(), QStringLiteral("tarvic51.ini")).isEmpty());
}

TEST(WholeFile, AFolderThatCannotBeWrittenLeavesTheOldFileWhole)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("program"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/tarvic51.ini");
    put(path, "old");
    ReadOnlyFolder readOnly(folder);
    // Some users or file systems ignore folder permissions; the test is skipped there.
    if (!readOnly.ok())
        GTEST_SKIP() << "no way to make a folder unwritable for this user on this file system";
    EXPECT_EQ(wholefile::replace(path, "new"), wholefile::WriteResult::CannotCreate);
    // Restores write permission so the temporary folder can be deleted; reading the file does not
    // need it.
    readOnly.release();
    EXPECT_EQ(contents(path), QByteArray("old"));
}

TEST(WholeFile, ReadTakesRegularFilesOnly)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.ini"));
    put(file, "N1=H,12\r\n");
    QByteArray bytes;
    EXPECT_EQ(wholefile::read(file, bytes), wholefile::ReadResult::Ok);
    EXPECT_EQ(bytes, QByteArray("N1=H,12\r\n"));

    EXPECT_EQ(wholefile::read(dir.filePath(QStringLiteral("missing.ini")), bytes), wholefile::ReadResult::CannotOpen);
    // A folder path gives CannotOpen, the same result as a missing file.
    EXPECT_EQ(wholefile::read(dir.path(), bytes), wholefile::ReadResult::CannotOpen);
    // A pipe would block a read for ever.
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    // The FIFO must also be refused, and without blocking.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(wholefile::read(fifo, bytes), wholefile::ReadResult::CannotOpen);
}
