// File names and file writes of the save commands, without a window.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "display/savefiles.h"

namespace {

// Returns "<missing>" for a file that cannot be opened, so an absent file never equals expected
// content.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

// Stamps are the locale's short date and long time joined by "_". "/" and blanks become "_", ":"
// becomes "-", and dots stay. So zh_CN turns "2017/5/27" and "03:38:20" into "2017_5_27_03-38-20".
TEST(FileStamp, FollowsTheLocaleWithSafeCharacters)
{
    const QDateTime t(QDate(2017, 5, 27), QTime(3, 38, 20));
    struct Case {
        const char* locale;
        QDateTime when;
        const char* stamp;
    } cases[] = {
        {"zh_CN", t, "2017_5_27_03-38-20"},              // "yyyy/M/d" + "HH:mm:ss", zone dropped
        {"en_US", t, "5_27_17_3-38-20_AM"},              // blanks of "h:mm:ss AP" become "_"
        {"de_DE", t, "27.05.17_03-38-20"},               // dots stay
        {"C", t, "27_May_2017_03-38-20"},
        {"zh_CN", QDateTime(QDate(2017, 5, 27), QTime(0, 0)), "2017_5_27"},  // midnight: no time
        {"zh_CN", QDateTime(QDate(2017, 5, 27), QTime(0, 0, 0, 1)), "2017_5_27_00-00-00"},
    };
    // The cases show that exactly midnight drops the time part, while one millisecond later keeps
    // it as "00-00-00".
    for (const Case& c : cases)
        EXPECT_EQ(savefiles::fileStamp(c.when, QLocale(QString::fromLatin1(c.locale))).toStdString(), c.stamp)
            << c.locale;
}

// The locale's long time format comes back without its zone part. A stamp for the current time in
// the system locale never contains "/".
TEST(FileStamp, LongTimeFormatLosesOnlyTheZone)
{
    EXPECT_EQ(savefiles::longTimeFormat(QLocale(QStringLiteral("en_US"))), QStringLiteral("h:mm:ss AP"));
    EXPECT_EQ(savefiles::longTimeFormat(QLocale(QStringLiteral("fa_IR"))), QStringLiteral("H:mm:ss"));
    EXPECT_FALSE(savefiles::fileStamp(QDateTime::currentDateTime(), QLocale::system()).contains(u'/'));
}

// Modes 1, 2 and 3 give fixed tags whatever the port. Mode 0 takes the port path without "/dev/"
// or a leading separator, and turns each "/" or "\\" into "_".
TEST(FileNames, ChannelTagAndNames)
{
    EXPECT_EQ(savefiles::channelTag(1, QStringLiteral("/dev/ttyS0")), QStringLiteral("TCPCLIENT"));
    EXPECT_EQ(savefiles::channelTag(2, QString()), QStringLiteral("TCPSERVER"));
    EXPECT_EQ(savefiles::channelTag(3, QString()), QStringLiteral("UDP"));
    EXPECT_EQ(savefiles::channelTag(0, QStringLiteral("/dev/ttyUSB0")), QStringLiteral("ttyUSB0"));
    EXPECT_EQ(savefiles::channelTag(0, QStringLiteral("/dev/pts/3")), QStringLiteral("pts_3"));
    EXPECT_EQ(savefiles::channelTag(0, QStringLiteral("/tmp/v\\port")), QStringLiteral("tmp_v_port"));
    EXPECT_EQ(savefiles::channelTag(0, QStringLiteral("COM3")), QStringLiteral("COM3"));

    // The stamp is used as given, between each name's prefix and suffix.
    const QString stamp = QStringLiteral("2017-5-27_3-38-20");
    EXPECT_EQ(savefiles::windowTextName(stamp), QStringLiteral("SaveWindows2017-5-27_3-38-20.TXT"));
    EXPECT_EQ(savefiles::rawDataName(stamp), QStringLiteral("SAVE2017-5-27_3-38-20.DAT"));
    EXPECT_EQ(savefiles::receiveFileName(QStringLiteral("COM3"), stamp),
              QStringLiteral("ReceivedTofile-COM3-2017-5-27_3-38-20.DAT"));
}

// Each line ends in CRLF: a final newline adds no empty line, "\r\n" is not doubled, and "\n\n"
// gives two empty lines.
TEST(WindowText, EveryLineEndsInCrLf)
{
    const std::pair<QString, QString> cases[] = {
        {QString(), QString()},
        {QStringLiteral("a"), QStringLiteral("a\r\n")},
        {QStringLiteral("a\nb"), QStringLiteral("a\r\nb\r\n")},
        {QStringLiteral("a\n"), QStringLiteral("a\r\n")},
        {QStringLiteral("a\r\nb"), QStringLiteral("a\r\nb\r\n")},
        {QStringLiteral("\n\n"), QStringLiteral("\r\n\r\n")},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(savefiles::linesWithCrLf(in), out) << in.toStdString();
}

TEST(FileWrites, ReplaceAndAppendAreByteExact)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.DAT"));
    // NUL, CR LF, 0xff and 0x1a, to show that no byte is translated.
    const QByteArray binary("\x00\r\n\xff\x1a", 5);
    ASSERT_TRUE(savefiles::replaceFile(path, binary + binary));
    ASSERT_TRUE(savefiles::replaceFile(path, binary));   // replaced, not appended
    EXPECT_EQ(readAll(path), binary);
    ASSERT_TRUE(savefiles::replaceFile(path, QByteArray()));
    EXPECT_EQ(readAll(path), QByteArray());

    const QString rx = dir.filePath(QStringLiteral("rx.DAT"));
    ASSERT_TRUE(savefiles::appendToFile(rx, QByteArray()));   // the writability test creates it
    EXPECT_TRUE(QFile::exists(rx));
    ASSERT_TRUE(savefiles::appendToFile(rx, binary));
    ASSERT_TRUE(savefiles::appendToFile(rx, "ab"));
    EXPECT_EQ(readAll(rx), binary + "ab");
    // Only x.DAT and rx.DAT remain.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);   // no temporary files left
}

TEST(FileWrites, FailuresAreReportedEvenForRoot)
{
    // A folder below a regular file cannot exist, whoever runs the test.
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    // Closed before its path is used as a folder below.
    blocker.close();
    // Two levels below a regular file.
    const QString bad = dir.filePath(QStringLiteral("file/sub/x.DAT"));
    QString error;
    EXPECT_FALSE(savefiles::replaceFile(bad, "abc", &error));
    EXPECT_FALSE(error.isEmpty());
    // Even an empty append fails, since it must create the file.
    EXPECT_FALSE(savefiles::appendToFile(bad, QByteArray()));
    EXPECT_FALSE(savefiles::appendToFile(bad, "abc"));

    // A folder standing where the file should be.
    const QString folderInTheWay = dir.filePath(QStringLiteral("SAVE.DAT"));
    // A folder named like the file, so neither write can open it as a file.
    ASSERT_TRUE(QDir().mkpath(folderInTheWay));
    EXPECT_FALSE(savefiles::replaceFile(folderInTheWay, "abc", &error));
    EXPECT_FALSE(savefiles::appendToFile(folderInTheWay, "abc"));
}
