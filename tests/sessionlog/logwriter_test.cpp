// The session log's lines and files, without the window: records, escaping, HEX, the
// flush within a second, rollover into numbered files, a full disk.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "LogRecords.h"
#include "TinyTmpfs.h"
#include "sessionlog/LogWriter.h"

using namespace sessionlog;

namespace {

const QDateTime kWhen(QDate(2026, 3, 4), QTime(5, 6, 7, 89));

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(SessionLogRecord, OneLineEachWithTimeDirectionAndData)
{
    struct Case {
        Direction direction;
        DataForm form;
        QByteArray bytes;
        QByteArray line;
    } cases[] = {
        {Direction::Received, DataForm::Text, "hello", "2026-03-04T05:06:07.089\tRX\thello\n"},
        {Direction::Sent, DataForm::Text, "a\tb\r\nc", "2026-03-04T05:06:07.089\tTX\ta\\tb\\r\\nc\n"},
        {Direction::Sent, DataForm::Text, "back\\slash", "2026-03-04T05:06:07.089\tTX\tback\\\\slash\n"},
        {Direction::Received, DataForm::Text, QByteArray("\x00\x01\x1b\x7f ~", 6),
         "2026-03-04T05:06:07.089\tRX\t\\x00\\x01\\x1B\\x7F ~\n"},
        // Text in the channel's encoding stays as it came (here UTF-8 "汉").
        {Direction::Received, DataForm::Text, "\xe6\xb1\x89", "2026-03-04T05:06:07.089\tRX\t\xe6\xb1\x89\n"},
        {Direction::Received, DataForm::Hex, QByteArray("A\r\n\x00\xff", 5), "2026-03-04T05:06:07.089\tRX\t41 0D 0A 00 FF\n"},
        {Direction::Sent, DataForm::Hex, "\t", "2026-03-04T05:06:07.089\tTX\t09\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const QByteArray line = formatRecord(kWhen, c.direction, c.bytes, c.form);
        EXPECT_EQ(line, c.line);
        // One line of three fields, and the bytes come back.
        EXPECT_EQ(line.count('\n'), 1);
        EXPECT_EQ(line.count('\t'), 2);
        const QByteArray data = line.split('\t').at(2).chopped(1);
        EXPECT_EQ(c.form == DataForm::Hex ? QByteArray::fromHex(data) : unescapeText(data), c.bytes);
    }
}

TEST(SessionLogRecord, EveryByteValueComesBackFromText)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all += char(i);
    const QByteArray line = formatRecord(kWhen, Direction::Received, all, DataForm::Text);
    ASSERT_EQ(line.count('\n'), 1);
    ASSERT_EQ(line.count('\t'), 2);
    EXPECT_EQ(unescapeText(line.split('\t').at(2).chopped(1)), all);
}

class WriterFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    qint64 nowMs = 0;
    std::unique_ptr<LogWriter> makeWriter(qint64 rollover = 1 << 20, const QString& folder = QString())
    {
        return std::make_unique<LogWriter>(folder.isEmpty() ? dir.path() : folder, QStringLiteral("log"), rollover,
                                           [this] { return nowMs; });
    }
    QString part(int n) const { return dir.filePath(QStringLiteral("log-%1.tsv").arg(n, 3, 10, QLatin1Char('0'))); }
};

// Records wait in memory: written by flush(), once the oldest has waited a second, or
// when the buffer is large.
TEST_F(WriterFixture, RecordsAreWrittenByFlushAfterASecondOrWhenTheBufferIsLarge)
{
    auto w = makeWriter();
    EXPECT_EQ(w->currentFile(), part(1));
    ASSERT_TRUE(w->add(kWhen, Direction::Sent, "one"));
    EXPECT_FALSE(QFile::exists(part(1)));
    nowMs = 999;
    ASSERT_TRUE(w->add(kWhen, Direction::Received, "two"));
    EXPECT_FALSE(QFile::exists(part(1)));
    EXPECT_GT(w->pending(), 0);
    nowMs = 1000;
    ASSERT_TRUE(w->add(kWhen, Direction::Received, "three"));
    EXPECT_EQ(w->pending(), 0);
    EXPECT_EQ(fileBytes(part(1)), formatRecord(kWhen, Direction::Sent, "one", DataForm::Text)
                                      + formatRecord(kWhen, Direction::Received, "two", DataForm::Text)
                                      + formatRecord(kWhen, Direction::Received, "three", DataForm::Text));

    // The second counts from the first record waiting, not from the last write.
    nowMs = 5000;
    ASSERT_TRUE(w->add(kWhen, Direction::Sent, "four"));
    EXPECT_GT(w->pending(), 0);
    ASSERT_TRUE(w->flush());
    EXPECT_TRUE(fileBytes(part(1)).endsWith("\tTX\tfour\n"));

    // A large buffer goes out at once, whatever the clock says.
    const QByteArray big(LogWriter::kBufferLimit, 'x');
    ASSERT_TRUE(w->add(kWhen, Direction::Received, big));
    EXPECT_EQ(w->pending(), 0);
    EXPECT_TRUE(fileBytes(part(1)).endsWith(big + "\n"));

    // A change of form applies to the records after it.
    w->setForm(DataForm::Hex);
    ASSERT_TRUE(w->add(kWhen, Direction::Sent, "AB"));
    ASSERT_TRUE(w->flush());
    EXPECT_TRUE(fileBytes(part(1)).endsWith("\tTX\t41 42\n"));
    EXPECT_EQ(w->files(), QStringList{part(1)});
}

// Files never grow past the limit and never split a record; the records run on in
// the next numbered file, in order. A record larger than the limit gets a file alone.
TEST_F(WriterFixture, RollsOverIntoNumberedFilesAtTheSizeLimit)
{
    const QByteArray record = formatRecord(kWhen, Direction::Received, "0123456789", DataForm::Text);
    const qint64 limit = record.size() * 3 + 5;   // three records fit, a fourth does not
    auto w = makeWriter(limit);
    QByteArray expected;
    for (int i = 0; i < 7; ++i) {
        const QByteArray bytes = QByteArray::number(i).repeated(10);
        ASSERT_TRUE(w->add(kWhen, i % 2 ? Direction::Sent : Direction::Received, bytes));
        expected += bytes;
        if (i == 1)
            ASSERT_TRUE(w->flush());   // rollover across flushes too
    }
    ASSERT_TRUE(w->flush());
    EXPECT_EQ(w->files(), (QStringList{part(1), part(2), part(3)}));
    EXPECT_EQ(fileBytes(part(1)).size(), record.size() * 3);
    EXPECT_EQ(fileBytes(part(2)).size(), record.size() * 3);
    EXPECT_EQ(fileBytes(part(3)).size(), record.size());
    const QList<LogRecord> records = readRecords(w->files(), false);
    ASSERT_EQ(records.size(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(records[i].direction, i % 2 ? "TX" : "RX");
    EXPECT_EQ(joined(records, "RX") + joined(records, "TX"),
              QByteArray("0000000000222222222244444444446666666666" "111111111133333333335555555555"));

    const QByteArray huge(limit * 2, 'h');
    ASSERT_TRUE(w->add(kWhen, Direction::Sent, huge));
    ASSERT_TRUE(w->add(kWhen, Direction::Sent, "after"));
    ASSERT_TRUE(w->flush());
    EXPECT_EQ(w->files().size(), 5);
    EXPECT_TRUE(fileBytes(part(4)).endsWith(huge + "\n"));
    EXPECT_EQ(fileBytes(part(4)).count('\n'), 1);
    EXPECT_TRUE(fileBytes(part(5)).endsWith("\tTX\tafter\n"));
}

// A folder that cannot take the file: the first write fails with the file and the
// system's reason, and the writer takes nothing more.
TEST_F(WriterFixture, AFolderThatIsNotThereStopsTheLogWithTheReason)
{
    auto w = makeWriter(1 << 20, dir.filePath(QStringLiteral("gone")));
    ASSERT_TRUE(w->add(kWhen, Direction::Sent, "x"));
    EXPECT_FALSE(w->flush());
    EXPECT_TRUE(w->failed());
    EXPECT_EQ(w->failedFile(), QDir::toNativeSeparators(dir.filePath(QStringLiteral("gone/log-001.tsv"))));
    EXPECT_TRUE(w->failure().contains(QStringLiteral("No such file or directory"))) << w->failure().toStdString();
    EXPECT_FALSE(w->add(kWhen, Direction::Sent, "y"));
    EXPECT_EQ(w->pending(), 0);
}

// A disk that fills up under the log: the write that does not fit fails with "No
// space left on device", and after that nothing is buffered or written.
TEST(SessionLogWriterDisk, AFullDiskStopsTheLogForGood)
{
    TinyTmpfs disk(64 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << "no tiny file system to fill here: " << disk.reason().toStdString();
    qint64 now = 0;
    LogWriter w(disk.path(), QStringLiteral("log"), 1 << 30, [&] { return now; });
    ASSERT_TRUE(w.add(kWhen, Direction::Received, "kept"));
    ASSERT_TRUE(w.flush());
    const QString file = w.currentFile();
    ASSERT_TRUE(disk.leaveFree(0));

    const QByteArray chunk(8192, 'd');
    bool ok = true;
    for (int i = 0; i < 4 && ok; ++i)
        ok = w.add(kWhen, Direction::Received, chunk) && w.flush();
    EXPECT_FALSE(ok);
    EXPECT_TRUE(w.failed());
    EXPECT_EQ(w.failedFile(), QDir::toNativeSeparators(file));
    EXPECT_TRUE(w.failure().contains(QStringLiteral("No space left on device"))) << w.failure().toStdString();
    EXPECT_TRUE(fileBytes(file).startsWith(formatRecord(kWhen, Direction::Received, "kept", DataForm::Text)));

    // Space again: the stopped writer stays stopped.
    disk.releaseFiller();
    const qint64 size = fileBytes(file).size();
    EXPECT_FALSE(w.add(kWhen, Direction::Received, "later"));
    EXPECT_FALSE(w.flush());
    EXPECT_EQ(fileBytes(file).size(), size);
}

// A disk that fills up in the middle of a write: the records that fitted stay whole, the
// one cut short is taken back (no line without its end), and a file that kept no record
// at all is not left behind.
TEST(SessionLogWriterDisk, AFullDiskKeepsWholeRecordsOnly)
{
    TinyTmpfs disk(64 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << "no tiny file system to fill here: " << disk.reason().toStdString();
    {
        LogWriter w(disk.path(), QStringLiteral("log"), 1 << 30, [] { return qint64(0); });
        ASSERT_TRUE(w.add(kWhen, Direction::Received, "kept"));
        ASSERT_TRUE(w.flush());
        const QString file = w.currentFile();
        // The file's page has room for a few more records, the disk none.
        ASSERT_TRUE(disk.leaveFree(0));
        for (int i = 0; i < 100; ++i)
            w.add(kWhen, Direction::Sent, QByteArray(90, char('a' + i % 26)));
        EXPECT_FALSE(w.flush());
        EXPECT_TRUE(w.failure().contains(QStringLiteral("No space left on device"))) << w.failure().toStdString();
        const QByteArray bytes = fileBytes(file);
        EXPECT_TRUE(bytes.endsWith('\n')) << "a record cut mid-line";
        const QList<QByteArray> lines = bytes.chopped(1).split('\n');
        EXPECT_GT(lines.size(), 2) << "the records that fitted are kept";
        EXPECT_LT(lines.size(), 100);
        for (const QByteArray& line : lines) {
            EXPECT_EQ(line.count('\t'), 2) << line.constData();
            EXPECT_TRUE(line.endsWith("kept") || line.endsWith(QByteArray(90, line.back()))) << line.constData();
        }
    }
    disk.releaseFiller();
    QFile::remove(disk.filePath(QStringLiteral("log-001.tsv")));
    {
        // A new file on a disk already full: nothing is left of it.
        ASSERT_TRUE(disk.leaveFree(0));
        LogWriter w(disk.path(), QStringLiteral("log"), 1 << 30, [] { return qint64(0); });
        w.add(kWhen, Direction::Received, "never kept");
        EXPECT_FALSE(w.flush());
        EXPECT_TRUE(w.failed());
        EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral(".filler")});
    }
}

} // namespace
