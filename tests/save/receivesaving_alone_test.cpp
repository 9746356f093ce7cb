// The saving component alone: a bare panel, no main window, files in a temporary folder.
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

#include "RecordingDialogs.h"
#include "display/ReceiveHistory.h"
#include "display/ReceiveSaving.h"

namespace {

// Reads a whole file, or returns the marker "<missing>" when it cannot be opened, so a file that
// is absent never compares equal to any expected content, not even an empty one.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Each test gets a fresh temporary folder, panel, dialog recorder and history. The Host callbacks
// read the fixture's fields at each call, so a test changes the language, window text or data
// folder just by assigning the field before it acts.
class ReceiveSavingAlone : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Members are built in declaration order, so dir already exists when its path is taken here.
    QString dataFolder = dir.path();
    QWidget panel;
    RecordingDialogs dialogs;
    ReceiveHistory history;
    QString windowText;
    bool english = true;
    // Counts the calls of the Host's last callback.
    int writeFailures = 0;
    // Declared last, so it is destroyed first, before the history it was given and the panel it
    // was built on.
    std::unique_ptr<ReceiveSaving> saving;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The callbacks give, in order: the language, the window text, the encoding of that text,
        // the channel tag seen in receive file names, the data folder, and the report of a write
        // failure.
        saving.reset(new ReceiveSaving(&panel, history, ReceiveSaving::Host{
                                                            [this] { return english; },
                                                            [this] { return windowText; },
                                                            // Marks the text as encoded, to see that it was.
                                                            [](const QString& t) { return "<" + t.toUtf8() + ">"; },
                                                            [] { return QStringLiteral("TAG"); },
                                                            [this] { return dataFolder; },
                                                            [this] { ++writeFailures; },
                                                        }));
    }
    // Lists folders as well as files, so a folder made by a failed write would show up too.
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot); }
    // A data folder below a regular file: no one, not even root, can write there.
    QString unwritableFolder()
    {
        // Creating anything below a regular file fails with "Not a directory", whatever the
        // permissions. The blocker closes when it goes out of scope, but the file stays.
        QFile blocker(dir.filePath(QStringLiteral("not-a-folder")));
        EXPECT_TRUE(blocker.open(QIODevice::WriteOnly));
        return blocker.fileName() + QStringLiteral("/data");
    }
    // Unticks first, so that the box really changes and its handler runs, even if an earlier
    // failed tick left it checked.
    void tick()
    {
        saving->receiveToFileBox()->setChecked(false);
        saving->receiveToFileBox()->setChecked(true);
    }
};

} // namespace

TEST_F(ReceiveSavingAlone, TheControlsKeepTheirNamesAndCaptionsInThePanel)
{
    EXPECT_EQ(panel.findChild<QPushButton*>(QStringLiteral("Button42")), saving->saveButton());
    EXPECT_EQ(panel.findChild<QCheckBox*>(QStringLiteral("CheckBox19")), saving->receiveToFileBox());
    EXPECT_EQ(saving->saveButton()->text(), QStringLiteral("保存数据"));
    EXPECT_EQ(saving->receiveToFileBox()->text(), QStringLiteral("接收数据到文件"));
    EXPECT_FALSE(saving->receiveToFileBox()->isChecked());
    EXPECT_TRUE(saving->receiveFilePath().isEmpty());
}

TEST_F(ReceiveSavingAlone, SaveWritesTheEncodedWindowLinesAndTheRawHistoryAndNamesBothFiles)
{
    // The length 7 is given because the literal starts with a NUL byte, which would otherwise end
    // it.
    history.rxRawHistory = QByteArray("\x00\xff\r\nraw", 7);
    windowText = QStringLiteral("one\ntwo");
    struct Case {
        bool english;
        const char* first;
        const char* second;
    } cases[] = {
        {true, "The data has been saved in the current directory!,file name:", "Window contents has been saved to:"},
        {false, "收到的原始数据已保存在当前目录!,文件名:", "接收窗口显示的内容保存在:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.english);
        english = c.english;
        dialogs.clear();
        saving->saveButton()->click();
        ASSERT_EQ(dialogs.messages().size(), 1);
        // The message is four CRLF-separated lines: caption, raw-data path, caption, window-text
        // path.
        const QStringList lines = dialogs.lastMessage().split(QStringLiteral("\r\n"));
        ASSERT_EQ(lines.size(), 4) << qPrintable(dialogs.lastMessage());
        EXPECT_EQ(lines[0], QString::fromUtf8(c.first));
        EXPECT_EQ(lines[2], QString::fromUtf8(c.second));
        EXPECT_EQ(QFileInfo(lines[1]).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
        EXPECT_TRUE(QFileInfo(lines[1]).fileName().startsWith(QStringLiteral("SAVE")));
        EXPECT_TRUE(QFileInfo(lines[3]).fileName().startsWith(QStringLiteral("SaveWindows")));
        EXPECT_EQ(readAll(lines[1]), history.rxRawHistory);
        // "one\ntwo" becomes "one\r\ntwo\r\n" before the encoding callback wraps it in angle
        // brackets, so the line endings are converted first and encoded second.
        EXPECT_EQ(readAll(lines[3]), QByteArray("<one\r\ntwo\r\n>"));
    }
    EXPECT_EQ(writeFailures, 0);
    EXPECT_TRUE(saving->receiveFilePath().isEmpty());   // saving names no receive file
}

TEST_F(ReceiveSavingAlone, ReceiveToFileTakesTheRawChunksOnlyWhileTicked)
{
    saving->received("before");   // not ticked: nothing is written
    EXPECT_TRUE(files().isEmpty());

    saving->receiveToFileBox()->setChecked(true);
    const QString path = saving->receiveFilePath();
    const QFileInfo info(path);
    EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("ReceivedTofile-TAG-")));
    EXPECT_TRUE(info.fileName().endsWith(QStringLiteral(".DAT")));
    EXPECT_EQ(info.absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
    EXPECT_EQ(readAll(path), QByteArray());   // created empty at ticking
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("The later received data will be saved to:\r\n") + path});

    // The chunk holds a NUL byte, so its length of 2 is given explicitly.
    saving->received(QByteArray("a\x00", 2));
    // An empty chunk adds nothing.
    saving->received(QByteArray());
    saving->received("\r\nb");
    // Five bytes: "a\0" followed by "\r\nb".
    EXPECT_EQ(readAll(path), QByteArray("a\x00\r\nb", 5));

    dialogs.clear();
    saving->receiveToFileBox()->setChecked(false);
    saving->received("after");
    EXPECT_EQ(readAll(path), QByteArray("a\x00\r\nb", 5));
    EXPECT_EQ(saving->receiveFilePath(), path);   // kept after unticking
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_EQ(writeFailures, 0);
}

// Both commands on a folder that cannot be written: each tells the user which folder
// and why, and asks for the folders to be chosen again; nothing is written anywhere.
TEST_F(ReceiveSavingAlone, AnUnwritableFolderIsNamedWithTheSystemsReason)
{
    // Takes effect at once, because the Host's folder callback reads this field at every call.
    dataFolder = unwritableFolder();
    // Messages show the folder with native separators.
    const QString shownFolder = QDir::toNativeSeparators(dataFolder);

    saving->saveButton()->click();
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.lastMessage().startsWith(QStringLiteral("Cannot create file \"") + shownFolder));
    EXPECT_TRUE(dialogs.lastMessage().endsWith(QStringLiteral("Not a directory"))) << qPrintable(dialogs.lastMessage());
    // The caption of this message is the application name.
    EXPECT_EQ(dialogs.shown.last().caption, QCoreApplication::applicationName());
    // One failed save counts one failure.
    EXPECT_EQ(writeFailures, 1);

    struct Case {
        bool english;
        const char* first;
    } cases[] = {
        {true, "The directory is not to be written.Please try other."},
        {false, "当前目录不可写!请拷贝exe文件到且它目录试试."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.english);
        english = c.english;
        dialogs.clear();
        tick();
        // The fixed line, then the folder, then the system's reason.
        EXPECT_EQ(dialogs.messages(), QStringList{QString::fromUtf8(c.first) + QStringLiteral("\r\n") + shownFolder
                                                  + QStringLiteral("\r\nNot a directory")});
        EXPECT_TRUE(saving->receiveToFileBox()->isChecked());   // the user unticks it
    }
    // One from the save and one from each of the two ticks.
    EXPECT_EQ(writeFailures, 3);

    // Chunks keep being tried, silently: the user has been told already.
    dialogs.clear();
    saving->received("more");
    // Lets any queued message come up before checking that none did.
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_TRUE(saving->receiveToFileBox()->isChecked());
    // Only the blocker file exists; nothing was created below it.
    EXPECT_EQ(files(), QStringList{QStringLiteral("not-a-folder")});
}

// A receive file that took data and then cannot be written (here its folder is gone)
// stops receiving to file and says so once, after the chunk at hand has been handled.
TEST_F(ReceiveSavingAlone, AFileThatStopsTakingDataUnticksTheBoxAndTellsWhyOnce)
{
    // A second temporary folder, which each round removes while the receive file is in use.
    QTemporaryDir gone;
    dataFolder = gone.path();
    for (const bool inEnglish : {true, false}) {
        SCOPED_TRACE(inEnglish);
        english = inEnglish;
        // Brings back the folder that the previous round removed.
        ASSERT_TRUE(QDir().mkpath(gone.path()));
        tick();
        const QString path = saving->receiveFilePath();
        saving->received("kept");
        ASSERT_EQ(readAll(path), QByteArray("kept"));
        dialogs.clear();

        ASSERT_TRUE(QDir(gone.path()).removeRecursively());
        saving->received("lost");
        EXPECT_FALSE(saving->receiveToFileBox()->isChecked());
        EXPECT_TRUE(dialogs.shown.isEmpty());   // not while the chunk is handled
        saving->received("later");                // unticked: not tried
        // Delivers the message that was held back while the chunk was handled.
        QCoreApplication::processEvents();
        ASSERT_EQ(dialogs.messages().size(), 1);
        const QStringList lines = dialogs.lastMessage().split(QStringLiteral("\r\n"));
        // Three lines: the fixed text, the receive file's path and the system's reason.
        ASSERT_EQ(lines.size(), 3) << qPrintable(dialogs.lastMessage());
        EXPECT_EQ(lines[0], inEnglish
                                ? QStringLiteral("Writing the received data to the file failed; receiving to file has stopped.")
                                : QStringLiteral("接收数据写入文件失败, 已停止接收数据到文件."));
        EXPECT_EQ(lines[1], path);
        EXPECT_EQ(lines[2], QStringLiteral("No such file or directory"));
        EXPECT_FALSE(QFileInfo::exists(path));
    }
    // This failure path never calls the Host's failure callback, unlike the unwritable-folder
    // cases.
    EXPECT_EQ(writeFailures, 0);
}
