// The session log component without the main window: its menu items and captions, its
// settings entries, a session's file, the flush within a second, a full disk.
#include <QCoreApplication>
#include <QDir>
#include <QMenu>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "PtyPair.h"
#include "LogRecords.h"
#include "RecordingDialogs.h"
#include "TinyTmpfs.h"
#include "config/inifile.h"
#include "services/Language.h"
#include "sessionlog/SessionLog.h"

namespace {

// Polls pred, running the event loop in 10 ms slices through PtyPair::pump until it holds or
// timeoutMs passes, then asks pred once more, so a condition that comes true during the last slice
// still counts.
bool waitFor(const std::function<bool()>& pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < timeoutMs)
        PtyPair::pump(10);
    return pred();
}

// The Host callbacks read folder and &window each time they are called, so a test may change
// folder after SetUp and the log uses the new folder when it is next switched on. The log is
// declared last and so is destroyed first, before the window, menu and language it was given.
class SessionLogAlone : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString folder;
    RecordingDialogs dialogs;
    Language language;
    QWidget window;
    QMenu tools;
    std::unique_ptr<SessionLog> log;

    void SetUp() override
    {
        folder = dir.path();
        log = std::make_unique<SessionLog>(nullptr, language, SessionLog::Host{
                                                                  [this] { return folder; },
                                                                  [this] { return &window; },
                                                              });
        log->addMenuItems(&tools);
    }
    // Puts the value in field[1] of an entry with the given key; every applySetting call in these
    // tests goes through this layout.
    static ini::Entry entry(int key, const QString& value)
    {
        ini::Entry e;
        e.key = key;
        e.field[1] = value;
        return e;
    }
    // Returns the whole key-to-value map that saveSettings fills, so the equality checks below
    // also fail if any unexpected key is written.
    std::map<int, QString> saved() const
    {
        std::map<int, QString> s;
        log->saveSettings(s);
        return s;
    }
};

// Checks the defaults (off, text form, the second size item, 10 MB, ticked) and that captions
// follow setEnglish at once, with no menu rebuilt.
TEST_F(SessionLogAlone, MenuItemsAndCaptionsInBothLanguages)
{
    ASSERT_EQ(tools.actions().size(), 2);   // a separator, then the submenu
    EXPECT_EQ(tools.actions().at(1), log->logMenu->menuAction());
    EXPECT_EQ(log->logMenu->title(), QStringLiteral("会话日志"));
    EXPECT_EQ(log->onItem->text(), QStringLiteral("记录收发日志"));
    EXPECT_TRUE(log->onItem->isCheckable());
    EXPECT_FALSE(log->onItem->isChecked());
    EXPECT_TRUE(log->textItem->isChecked());
    EXPECT_FALSE(log->hexItem->isChecked());
    // The four size items are indexed in order; index 1 is 10 MB and, as the settings test shows,
    // index 2 is 100 MB.
    ASSERT_EQ(log->sizeItems.size(), 4);
    EXPECT_EQ(log->sizeItems[1]->text(), QStringLiteral("10 MB"));
    EXPECT_TRUE(log->sizeItems[1]->isChecked());
    language.setEnglish(true);
    EXPECT_EQ(log->logMenu->title(), QStringLiteral("Session log"));
    EXPECT_EQ(log->onItem->text(), QStringLiteral("Log sent and received data to a file"));
    EXPECT_EQ(log->hexItem->text(), QStringLiteral("Data as HEX"));
    EXPECT_EQ(log->sizeMenu->title(), QStringLiteral("New file after"));
    language.setEnglish(false);
    EXPECT_EQ(log->sizeMenu->title(), QStringLiteral("日志文件大小"));
    EXPECT_EQ(log->textItem->text(), QStringLiteral("日志数据为文本"));
}

TEST_F(SessionLogAlone, SettingsEntriesGoOutAndComeBack)
{
    EXPECT_EQ(saved(), (std::map<int, QString>{{ini::SessionLogOnKey, QStringLiteral("N")},
                                               {ini::SessionLogFormKey, QStringLiteral("TEXT")},
                                               {ini::SessionLogSizeKey, QStringLiteral("10")}}));
    // applySetting answers true for each of the log's three keys and false for a key that is not
    // its own, such as Stm32VerifyKey.
    EXPECT_TRUE(log->applySetting(entry(ini::SessionLogOnKey, QStringLiteral("Y"))));
    EXPECT_TRUE(log->applySetting(entry(ini::SessionLogFormKey, QStringLiteral("HEX"))));
    EXPECT_TRUE(log->applySetting(entry(ini::SessionLogSizeKey, QStringLiteral("100"))));
    EXPECT_FALSE(log->applySetting(entry(ini::Stm32VerifyKey, QStringLiteral("Y"))));
    // A log switched on by the settings file starts quietly.
    EXPECT_TRUE(log->logging());
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_TRUE(log->hexItem->isChecked());
    EXPECT_TRUE(log->sizeItems[2]->isChecked());
    EXPECT_FALSE(log->sizeItems[1]->isChecked());
    EXPECT_EQ(saved(), (std::map<int, QString>{{ini::SessionLogOnKey, QStringLiteral("Y")},
                                               {ini::SessionLogFormKey, QStringLiteral("HEX")},
                                               {ini::SessionLogSizeKey, QStringLiteral("100")}}));
    // A size no item offers is kept; nonsense leaves the size as it was.
    EXPECT_TRUE(log->applySetting(entry(ini::SessionLogSizeKey, QStringLiteral("3"))));
    // "3" matches no item, so the size becomes 3 while all four items are unticked. "x" is still
    // accepted as the log's key, but the size stays 3.
    EXPECT_EQ(log->fileMegabytes(), 3);
    for (QAction* item : log->sizeItems)
        EXPECT_FALSE(item->isChecked());
    EXPECT_TRUE(log->applySetting(entry(ini::SessionLogSizeKey, QStringLiteral("x"))));
    EXPECT_EQ(log->fileMegabytes(), 3);
    EXPECT_TRUE(log->applySetting(entry(ini::SessionLogOnKey, QStringLiteral("N"))));
    EXPECT_FALSE(log->logging());
}

// Switched on from the menu: the user is told where the file goes; records reach it
// within a second without anyone calling flush; each switch-on is a session of its own.
TEST_F(SessionLogAlone, ASessionWritesItsOwnFileWithinASecond)
{
    // Data that arrives while the log is off is dropped, which is why the first session's file
    // later holds exactly two records.
    log->received("ignored while off");
    log->onItem->trigger();
    ASSERT_TRUE(log->logging());
    const QString file = log->currentFile();
    // Session files are named in the host folder with the prefix "tarvic-log-"; "-001" marks the
    // first file of the session.
    EXPECT_TRUE(file.startsWith(QDir(folder).filePath(QStringLiteral("tarvic-log-"))));
    EXPECT_TRUE(file.endsWith(QStringLiteral("-001.tsv")));
    // Switching on from the menu shows exactly one message, unlike switching on through the
    // settings, which shows none.
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_EQ(dialogs.lastMessage(), QStringLiteral("收发数据将记录到:\r\n") + QDir::toNativeSeparators(file));

    log->sent("ping\r\n");
    log->received("pong");
    // Records wait in memory at first; the file appears, holding both records, only after the
    // timed write. No flush() is called before it.
    EXPECT_FALSE(QFile::exists(file));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(file) && readRecords({file}, false).size() == 2; }, 3000));
    const QList<LogRecord> records = readRecords({file}, false);
    EXPECT_EQ(records[0].direction, "TX");
    // In text form, CR LF is written escaped as \r\n in the data column, while bytes gives back
    // the raw bytes, as "pong" shows.
    EXPECT_EQ(records[0].data, "ping\\r\\n");
    EXPECT_EQ(records[1].direction, "RX");
    EXPECT_EQ(records[1].bytes, "pong");
    EXPECT_TRUE(records[0].time.isValid());
    EXPECT_LE(records[0].time, records[1].time);
    EXPECT_LE(qAbs(records[1].time.msecsTo(QDateTime::currentDateTime())), 10000);

    // HEX from now on; switching off writes what waits.
    log->hexItem->trigger();
    log->received("\x01\x02");
    // Switching off writes the pending HEX record at once, so it can be read back straight away as
    // "01 02".
    log->onItem->trigger();
    EXPECT_FALSE(log->logging());
    EXPECT_TRUE(readRecords({file}, true).last().data == "01 02");

    log->onItem->trigger();
    ASSERT_TRUE(log->logging());
    EXPECT_NE(log->currentFile(), file);
    log->sent("second");
    log->flush();
    // files() lists only the current session's files: the TX bytes come to "second" alone, without
    // the first session's "ping\r\n".
    EXPECT_EQ(joined(readRecords(log->files(), true), "TX"), QByteArray("second"));
}

TEST_F(SessionLogAlone, AFolderThatCannotBeWrittenLeavesTheLogOffWithOneMessage)
{
    // The new folder does not exist, and the Host callback passes it to the log when the item is
    // triggered. processEvents lets any deferred message arrive before the messages are counted.
    folder = dir.filePath(QStringLiteral("missing"));
    language.setEnglish(true);
    log->onItem->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(log->logging());
    EXPECT_FALSE(log->onItem->isChecked());
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.lastMessage().startsWith(QStringLiteral("The session log cannot be written; it is off.\r\n")));
    EXPECT_TRUE(dialogs.lastMessage().contains(QDir::toNativeSeparators(folder)));
    EXPECT_TRUE(dialogs.lastMessage().contains(QStringLiteral("No such file or directory")));
}

// A disk that fills up: the log stops, the item is unticked and the user hears once,
// in the language of the moment, which file failed and why.
TEST_F(SessionLogAlone, AFullDiskStopsTheLogWithExactlyOneMessage)
{
    // A 64 KiB file system, or the test is skipped. The same log runs two rounds, Chinese and then
    // English. releaseFiller at the start of each round gives the second round room, and the
    // failure message uses the language set at that moment.
    TinyTmpfs disk(64 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << "no tiny file system to fill here: " << disk.reason().toStdString();
    folder = disk.path();
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "Chinese");
        disk.releaseFiller();
        language.setEnglish(english);
        log->onItem->trigger();
        ASSERT_TRUE(log->logging());
        log->received("kept");
        log->flush();
        const QString file = log->currentFile();
        ASSERT_TRUE(QFile::exists(file));
        // The first record has already been written, so the disk is filled only after the file
        // exists. Clearing the dialogs drops the switch-on message, so the single message counted
        // is the failure.
        ASSERT_TRUE(disk.leaveFree(0));
        dialogs.clear();

        // Five 8192-byte records, 40960 bytes, each flushed, are more than a full disk takes. The
        // later sent() and 50 ms pump show that further data and events raise no second message.
        for (int i = 0; i < 5; ++i) {
            log->received(QByteArray(8192, 'd'));
            log->flush();
        }
        log->sent("after");
        PtyPair::pump(50);
        EXPECT_FALSE(log->logging());
        EXPECT_FALSE(log->onItem->isChecked());
        ASSERT_EQ(dialogs.messages().size(), 1);
        EXPECT_TRUE(dialogs.lastMessage().startsWith(
            english ? QStringLiteral("Writing the session log failed; the session log has stopped.\r\n")
                    : QStringLiteral("会话日志写入失败, 已停止记录会话日志.\r\n")));
        EXPECT_TRUE(dialogs.lastMessage().contains(QDir::toNativeSeparators(file)));
        EXPECT_TRUE(dialogs.lastMessage().contains(QStringLiteral("No space left on device")))
            << dialogs.lastMessage().toStdString();
        // A write failure also makes the saved on/off entry "N".
        EXPECT_EQ(saved()[ini::SessionLogOnKey], QStringLiteral("N"));
        disk.releaseFiller();
        QFile::remove(file);
    }
}

// Switched on while the disk is full: the one message says it cannot log (with the
// system's reason), never first that it logs, and no file is left behind.
TEST_F(SessionLogAlone, SwitchedOnWhileTheDiskIsFullSaysSoAndLeavesNothing)
{
    // The disk is full before switch-on. Each of two attempts must give one "cannot be written"
    // message, never first the "will be logged" one, and must leave only .filler in the folder.
    // Hidden is needed to list the dot-file.
    TinyTmpfs disk(64 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << "no tiny file system to fill here: " << disk.reason().toStdString();
    folder = disk.path();
    language.setEnglish(true);
    ASSERT_TRUE(disk.leaveFree(0));
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        dialogs.clear();
        log->onItem->trigger();
        log->received("nowhere to go");
        log->flush();
        PtyPair::pump(50);
        EXPECT_FALSE(log->logging());
        EXPECT_FALSE(log->onItem->isChecked());
        ASSERT_EQ(dialogs.messages().size(), 1) << dialogs.messages().join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(dialogs.lastMessage().startsWith(QStringLiteral("The session log cannot be written; it is off.\r\n")))
            << dialogs.lastMessage().toStdString();
        EXPECT_TRUE(dialogs.lastMessage().contains(QStringLiteral("No space left on device")));
        EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral(".filler")});
    }
    // Room again: it logs.
    disk.releaseFiller();
    dialogs.clear();
    log->onItem->trigger();
    EXPECT_TRUE(log->logging());
    EXPECT_TRUE(dialogs.lastMessage().startsWith(QStringLiteral("Sent and received data will be logged to:")));
}

} // namespace
