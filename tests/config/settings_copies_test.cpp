// Settings as real processes meet them: two copies of the program on one settings
// folder, a copy killed without closing, a log-out while the disk is full.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include "FormFixture.h"
#include "TinyTmpfs.h"
#include "app/signalclose.h"
#include "config/settingslock.h"
#include "display/RxMemo.h"
#include "multistring/MultiStringPage.h"
#include "services/appfolders.h"

namespace {

// Environment variables that carry the shared settings folder, the copy's name and its hex send
// text from the parent test to each child process.
const char* const kFolderVar = "TARVIC_TEST_SETTINGS";
const char* const kCopyVar = "TARVIC_TEST_COPY";
const char* const kHexVar = "TARVIC_TEST_HEX";

// Returns the marker "<missing>" when the file cannot be opened, so a missing file never equals
// expected bytes and reads plainly in a failure message.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// One copy of the program: this test program again, running one of the child tests below.
class Copy {
public:
    // Runs this same test binary again with a filter naming one child test. The disabled-tests
    // flag is needed because the child tests carry the DISABLED_ prefix, which keeps them out of a
    // normal run. The offscreen platform lets the child create its window without a display.
    Copy(const QString& childTest, const QString& folder, const QString& name, const QString& hex = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(kFolderVar), folder);
        env.insert(QLatin1String(kCopyVar), name);
        env.insert(QLatin1String(kHexVar), hex);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=") + childTest, QStringLiteral("--gtest_also_run_disabled_tests")});
    }
    // Kills a copy that is still running and waits up to 5 s, so a failed assertion does not leave
    // a child behind holding the settings lock.
    ~Copy()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // Waits until the copy's window is up.
    bool up()
    {
        QElapsedTimer t;
        t.start();
        // Polls stdout in 200 ms steps for up to 60 s. It stops early if the child has already
        // ended, so a crash during start-up fails at once instead of after the full timeout.
        while (!out.contains("\nUP\n") && t.elapsed() < 60000) {
            process.waitForReadyRead(200);
            out += process.readAllStandardOutput();
            if (process.state() == QProcess::NotRunning)
                break;
        }
        return out.contains("\nUP\n");
    }
    // True only for a normal exit within 60 s; a killed or crashed child returns false. The exit
    // code is left for the caller to check. The last stdout and stderr are collected either way.
    bool finish()
    {
        const bool done = process.waitForFinished(60000);
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
        return done && process.exitStatus() == QProcess::NormalExit;
    }
    QString output() const { return QString::fromUtf8(out); }

    QProcess process;
    // out starts with a line break so the child's first line "UP" still matches "\nUP\n". "UP"
    // appearing inside a longer line does not match.
    QByteArray out{"\n"}, err;
};

// Creates an empty file. The child named in its suffix waits for close.<name> to appear and takes
// it as the order to close its window.
void touch(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
}

// The note a copy shows when it will not save because another copy holds the file; the tests count
// how often it appears.
const QString kHeldNote = QStringLiteral("本窗口修改的参数不会被保存");

} // namespace

TEST(SettingsCopies, TheFirstCopyHoldsTheFileAndASecondNeverWritesIt)
{
    QTemporaryDir shared;
    const QString ini = shared.filePath(QStringLiteral("tarvic51.ini"));
    const QString child = QStringLiteral("SettingsCopyChild.DISABLED_RunsUntilToldToClose");

    // The first copy must be up before the second starts, so that it is the one holding the lock.
    Copy first(child, shared.path(), QStringLiteral("first"), QStringLiteral("CA FE"));
    ASSERT_TRUE(first.up()) << first.output().toStdString();
    EXPECT_TRUE(QFile::exists(SettingsLock::lockPathOf(ini)));
    Copy second(child, shared.path(), QStringLiteral("second"), QStringLiteral("BE EF"));
    ASSERT_TRUE(second.up()) << second.output().toStdString();

    // The first closes first and saves; the second, closed last, must not undo that.
    touch(shared.filePath(QStringLiteral("close.first")));
    // The first copy ends while the second is still running, so the second's later close is what
    // could overwrite the file.
    ASSERT_TRUE(first.finish());
    EXPECT_EQ(first.process.exitCode(), 0) << first.output().toStdString();
    EXPECT_TRUE(fileBytes(ini).contains("\r\nN1054=,CA FE\r\n"));
    EXPECT_FALSE(QFile::exists(SettingsLock::lockPathOf(ini)));

    touch(shared.filePath(QStringLiteral("close.second")));
    ASSERT_TRUE(second.finish());
    EXPECT_EQ(second.process.exitCode(), 0) << second.output().toStdString();
    EXPECT_TRUE(fileBytes(ini).contains("\r\nN1054=,CA FE\r\n"));
    EXPECT_FALSE(fileBytes(ini).contains("BE EF"));

    // The second copy said so, once; the first had nothing to say.
    EXPECT_EQ(second.output().count(kHeldNote), 1) << second.output().toStdString();
    EXPECT_TRUE(second.output().contains(ini));
    EXPECT_EQ(first.output().count(kHeldNote), 0);
}

TEST(SettingsCopies, TheLockOfACopyThatDiedIsTakenOver)
{
    QTemporaryDir shared;
    const QString ini = shared.filePath(QStringLiteral("tarvic51.ini"));
    const QString child = QStringLiteral("SettingsCopyChild.DISABLED_RunsUntilToldToClose");
    {
        Copy killed(child, shared.path(), QStringLiteral("killed"), QStringLiteral("11 11"));
        ASSERT_TRUE(killed.up());
        killed.process.kill();   // no close, no clean-up: the lock file stays behind
        // After the kill, finish() returns false because the exit was not normal; it is called
        // only to reap the process.
        killed.finish();
    }
    // The dead copy's lock file is still there, so the next copy must take over a stale lock
    // rather than find none.
    ASSERT_TRUE(QFile::exists(SettingsLock::lockPathOf(ini)));

    Copy next(child, shared.path(), QStringLiteral("next"), QStringLiteral("22 22"));
    ASSERT_TRUE(next.up());
    touch(shared.filePath(QStringLiteral("close.next")));
    ASSERT_TRUE(next.finish());
    EXPECT_EQ(next.output().count(kHeldNote), 0) << next.output().toStdString();
    EXPECT_TRUE(fileBytes(ini).contains("\r\nN1054=,22 22\r\n"));
}

TEST(SettingsCopies, ALogOutWithAFullDiskEndsTheProgramAndKeepsTheOldFile)
{
    // Both signals a log-out can send must close the window through the same save path.
    for (const int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        QTemporaryDir unused;
        Copy copy(QStringLiteral("SettingsCopyChild.DISABLED_FullDiskUntilASignal"), unused.path(),
                  QStringLiteral("full"));
        ASSERT_TRUE(copy.up()) << copy.output().toStdString();
        // The child prints SKIP when it cannot mount a tiny file system; it still prints UP so
        // up() returns promptly.
        if (copy.output().contains("SKIP:"))
            GTEST_SKIP() << copy.output().toStdString();
        ::kill(pid_t(copy.process.processId()), sig);
        // The child must end on the signal itself and exit with code 0 even though the save
        // failed.
        ASSERT_TRUE(copy.finish()) << "the program did not end at the signal";
        EXPECT_EQ(copy.process.exitCode(), 0) << copy.output().toStdString();
        const QString err = QString::fromLocal8Bit(copy.err);
        // The failed save reports on stderr that the file could not be created, followed by the
        // system text for ENOSPC.
        EXPECT_TRUE(err.contains(QStringLiteral("配置文件无法建立"))) << err.toStdString();
        EXPECT_TRUE(err.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << err.toStdString();
        EXPECT_TRUE(copy.output().contains("OLD FILE WHOLE")) << copy.output().toStdString();
        EXPECT_TRUE(copy.output().contains("NO BOX")) << copy.output().toStdString();
    }
}

// ---- Run only as child processes of the tests above ----

class SettingsCopyChild : public FormFixture {
protected:
    // Points the configuration folder at the parent's folder before any form exists, so every copy
    // in one test shares one settings file and one lock.
    void SetUp() override
    {
        FormFixture::SetUp();
        setAppConfigFolder(qEnvironmentVariable(kFolderVar));
    }
    // Flushes after each line because stdout to a pipe is buffered; without the flush, up() could
    // time out waiting for "UP".
    static void say(const QByteArray& line)
    {
        std::fputs(line.constData(), stdout);
        std::fputs("\n", stdout);
        std::fflush(stdout);
    }
};

TEST_F(SettingsCopyChild, DISABLED_RunsUntilToldToClose)
{
    const QString folderPath = qEnvironmentVariable(kFolderVar);
    createForm();
    form->sendPanel->hexSendBox->setChecked(true);
    form->sendPanel->setSendBoxText(qEnvironmentVariable(kHexVar));
    form->buttons.saveButton->click();   // saves of a running copy, as a row edit would do
    say("UP");
    const QString closeFile = QDir(folderPath).filePath(QStringLiteral("close.") + qEnvironmentVariable(kCopyVar));
    // Waits up to 120 s, longer than the parent's 60 s, so the parent's timeout is the one that
    // fires first.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(closeFile); }, 120000));
    form->close();
    // Prints the receive box text, which is where the held-file note appears for the parent to
    // count.
    say(form->receive->receiveBox->toPlainText().toUtf8());
}

TEST_F(SettingsCopyChild, DISABLED_FullDiskUntilASignal)
{
    // A 64 KiB file system that can be filled completely, so the save made on close runs out of
    // space.
    TinyTmpfs disk(64 * 1024);
    if (!disk.ok()) {
        say("SKIP: no tiny file system here: " + disk.reason().toUtf8());
        say("UP");
        return;
    }
    setAppConfigFolder(disk.path());
    createForm();
    // Writes a good file first; its bytes are what must survive the failed save.
    form->settings->save();
    const QByteArray good = fileBytes(disk.filePath(QStringLiteral("tarvic51.ini")));
    ASSERT_GT(good.size(), 100);
    // Changes a row so the save made on close has different bytes to write.
    form->multi->rowData(2)->setText(QStringLiteral("changed after the last save"));
    ASSERT_TRUE(disk.leaveFree(0));
    // Lets SIGTERM and SIGHUP close the window, which triggers the save attempt on the full disk.
    closeOnTerminationSignals(form.get());
    form->show();
    say("UP");
    QApplication::exec();   // until the signal closes the window
    if (fileBytes(disk.filePath(QStringLiteral("tarvic51.ini"))) == good)
        say("OLD FILE WHOLE");
    if (dialogs.shown.isEmpty())
        say("NO BOX");
    // Frees the filler's space so the tiny file system can be cleaned up.
    disk.releaseFiller();
}
