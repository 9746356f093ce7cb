// "保存数据" and "接收数据到文件" on a real main window, with real files.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "FormFixture.h"
#include "TinyTmpfs.h"
#include "display/ReceiveSaving.h"
#include "display/RxMemo.h"
#include "display/savefiles.h"
#include "services/appfolders.h"

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

const QByteArray peerBytes("AB\x00\r\n\xff\xfe" "cd\n", 10);

class SaveCommands : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        createForm();
        dialogs.clear();
    }
    void receive(const QByteArray& bytes) { form->receive->displayCOMdata(bytes, int(bytes.size())); }
    // What lies in the folder besides the settings file's lock.
    QStringList dataFiles() const
    {
        QStringList files = QDir(folder.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        files.removeAll(QStringLiteral("tarvic51.ini.lock"));
        return files;
    }

    // Points the data folder below a regular file: no one, not even root, can write there.
    QString unwritableFolder()
    {
        QFile blocker(folder.filePath(QStringLiteral("not-a-folder")));
        EXPECT_TRUE(blocker.open(QIODevice::WriteOnly));
        const QString bad = blocker.fileName() + QStringLiteral("/data");
        setAppDataFolder(bad);
        return bad;
    }
    // Waits for the start of a second, so that a few quick actions share one time stamp.
    static void alignToSecond()
    {
        while (QTime::currentTime().msec() > 300)
            QThread::msleep(20);
    }
    // Paths named in the save message: raw-data file, window-text file.
    std::pair<QString, QString> savedPaths() const
    {
        const QStringList lines = dialogs.lastMessage().split(QStringLiteral("\r\n"));
        return lines.size() == 4 ? std::pair{lines[1], lines[3]} : std::pair{QString(), QString()};
    }
};

} // namespace

TEST_F(SaveCommands, SavesWindowTextAndRawBytesAndNamesThem)
{
    for (bool english : {true, false}) {
        form->language->setEnglish(english);
        dialogs.clear();
        form->saving->saveButton()->click();
        ASSERT_EQ(dialogs.messages().size(), 1);
        const QString msg = dialogs.lastMessage();
        const auto [raw, text] = savedPaths();
        if (english) {
            EXPECT_TRUE(msg.startsWith(QStringLiteral("The data has been saved in the current directory!,file name:\r\n")));
            EXPECT_TRUE(msg.contains(QStringLiteral("\r\nWindow contents has been saved to:\r\n")));
        } else {
            EXPECT_TRUE(msg.startsWith(QStringLiteral("收到的原始数据已保存在当前目录!,文件名:\r\n")));
            EXPECT_TRUE(msg.contains(QStringLiteral("\r\n接收窗口显示的内容保存在:\r\n")));
        }
        // Real paths in the data folder, one stamp for both.
        const QFileInfo rawInfo(raw), textInfo(text);
        EXPECT_EQ(rawInfo.absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
        EXPECT_EQ(textInfo.absolutePath(), rawInfo.absolutePath());
        ASSERT_TRUE(rawInfo.fileName().startsWith(QStringLiteral("SAVE")) && raw.endsWith(QStringLiteral(".DAT")));
        ASSERT_TRUE(textInfo.fileName().startsWith(QStringLiteral("SaveWindows")) && text.endsWith(QStringLiteral(".TXT")));
        EXPECT_EQ(rawInfo.fileName().mid(4).chopped(4), textInfo.fileName().mid(11).chopped(4));
        EXPECT_TRUE(rawInfo.exists());
        EXPECT_TRUE(textInfo.exists());
    }
}

TEST_F(SaveCommands, RawFileHoldsExactlyThePeersBytesAndTextFileTheWindowLines)
{
    form->receive->timeStampsBox->setChecked(true);
    form->receive->hexDisplayBox->setChecked(true);   // HEX display: neither HEX nor stamps reach the raw file
    receive(peerBytes.left(4));
    form->receive->hexDisplayBox->setChecked(false);
    receive(peerBytes.mid(4));
    form->winprint(QStringLiteral("\r\nline of the program\r\n"));

    form->saving->saveButton()->click();
    const auto [raw, text] = savedPaths();
    EXPECT_EQ(readAll(raw), peerBytes);

    const QByteArray saved = readAll(text);
    QString shown = form->receive->receiveBox->toPlainText();   // line breaks in the window are CR LF or LF
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList expected = shown.split(u'\n');
    if (expected.last().isEmpty())
        expected.removeLast();
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_TRUE(saved.endsWith("\r\n"));
    EXPECT_EQ(saved.count('\n'), saved.count("\r\n"));   // every line break is CR LF
    QStringList lines = form->receive->decodeBytes(saved).split(QStringLiteral("\r\n"));
    lines.removeLast();
    EXPECT_EQ(lines, expected);
    // Saving changes neither the window nor the history.
    EXPECT_EQ(form->rx.rxRawHistory, peerBytes);
}

TEST_F(SaveCommands, SavingTwiceInOneSecondReplacesTheSameTwoFiles)
{
    // Retried in the rare case the two clicks straddle a second.
    for (int attempt = 0; attempt < 3; ++attempt) {
        alignToSecond();
        receive("first");
        form->saving->saveButton()->click();
        const auto first = savedPaths();
        receive("second");
        form->saving->saveButton()->click();
        if (savedPaths() != first) {
            for (const QString& f : dataFiles())
                QFile::remove(folder.filePath(f));
            continue;
        }
        EXPECT_EQ(readAll(first.first), form->rx.rxRawHistory);
        EXPECT_TRUE(form->rx.rxRawHistory.endsWith("second"));
        const QStringList files = dataFiles().filter(QRegularExpression(QStringLiteral("^SAVE|^SaveWindows")));
        EXPECT_EQ(files.size(), 2) << files.join(u' ').toStdString();
        return;
    }
    FAIL() << "two clicks never fell into one second";
}

TEST_F(SaveCommands, AfterClearingTheWindowTheFilesAreEmpty)
{
    receive(peerBytes);
    form->receive->clearButton->click();   // "清除窗口"
    form->saving->saveButton()->click();
    const auto [raw, text] = savedPaths();
    EXPECT_TRUE(QFileInfo::exists(raw));
    EXPECT_EQ(readAll(raw), QByteArray());
    EXPECT_EQ(readAll(text), QByteArray());
}

TEST_F(SaveCommands, UnwritableFolderGivesTheMessagesAndNoFiles)
{
    const QString bad = unwritableFolder();
    receive(peerBytes);

    form->saving->saveButton()->click();   // the window-text file fails first: the system's reason, nothing else
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.lastMessage().startsWith(QStringLiteral("Cannot create file")));
    EXPECT_TRUE(dialogs.lastMessage().contains(QDir::toNativeSeparators(bad)));
    EXPECT_TRUE(dialogs.lastMessage().endsWith(QStringLiteral("Not a directory"))) << qPrintable(dialogs.lastMessage());

    for (bool english : {true, false}) {
        form->language->setEnglish(english);
        dialogs.clear();
        form->saving->receiveToFileBox()->setChecked(false);
        form->saving->receiveToFileBox()->setChecked(true);
        ASSERT_EQ(dialogs.messages().size(), 1);
        // The fixed line, then the real folder and the system's reason.
        EXPECT_EQ(dialogs.lastMessage(), (english
                      ? QStringLiteral("The directory is not to be written.Please try other.")
                      : QStringLiteral("当前目录不可写!请拷贝exe文件到且它目录试试."))
                      + QStringLiteral("\r\n") + QDir::toNativeSeparators(bad) + QStringLiteral("\r\nNot a directory"))
            << qPrintable(dialogs.lastMessage());
        EXPECT_TRUE(form->saving->receiveToFileBox()->isChecked());
    }
    // Chunks still arrive, are counted and shown; the failed appends stay silent.
    dialogs.clear();
    const qint32 before = form->rx.receivedByteCount;
    receive("more");
    EXPECT_EQ(form->rx.receivedByteCount, before + 4);
    EXPECT_TRUE(form->rx.rxRawHistory.endsWith("more"));
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_EQ(dataFiles(), QStringList{QStringLiteral("not-a-folder")});
}

TEST_F(SaveCommands, RawFileThatCannotBeCreatedGivesTheMessage)
{
    // A folder in the way of the raw-data file for each second the click may fall into.
    const QDateTime now = QDateTime::currentDateTime();
    for (int s = 0; s < 4; ++s)
        ASSERT_TRUE(QDir(folder.path()).mkdir(
            savefiles::rawDataName(savefiles::fileStamp(now.addSecs(s), QLocale::system()))));
    form->language->setEnglish(true);
    form->saving->saveButton()->click();
    ASSERT_EQ(dialogs.messages().size(), 1);
    const QStringList lines = dialogs.lastMessage().split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3) << qPrintable(dialogs.lastMessage());
    EXPECT_EQ(lines[0], QStringLiteral("The directory is not to be written.Please try other."));
    EXPECT_EQ(lines[1], QDir::toNativeSeparators(folder.path()));
    EXPECT_FALSE(lines[2].isEmpty());
}

TEST_F(SaveCommands, ReceiveFileIsNamedByChannelAndStamp)
{
    struct Case {
        int mode;
        const char* port;
        const char* prefix;
    } cases[] = {
        {ChannelTcpServer, "", "ReceivedTofile-TCPSERVER-"},
        {ChannelTcpClient, "", "ReceivedTofile-TCPCLIENT-"},
        {ChannelUdp, "", "ReceivedTofile-UDP-"},
        {ChannelSerial, "/dev/pts/7", "ReceivedTofile-pts_7-"},
    };
    form->language->setEnglish(true);
    for (const Case& c : cases) {
        form->ChannelMode = c.mode;
        if (*c.port)
            form->ComPort->setPort(QString::fromLatin1(c.port));
        dialogs.clear();
        form->saving->receiveToFileBox()->setChecked(true);
        const QFileInfo info(form->saving->receiveFilePath());
        EXPECT_TRUE(info.fileName().startsWith(QString::fromLatin1(c.prefix))) << info.fileName().toStdString();
        EXPECT_TRUE(info.fileName().endsWith(QStringLiteral(".DAT")));
        EXPECT_EQ(info.absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
        EXPECT_TRUE(info.exists());
        EXPECT_EQ(info.size(), 0);
        EXPECT_EQ(dialogs.lastMessage(),
                  QStringLiteral("The later received data will be saved to:\r\n") + form->saving->receiveFilePath());
        form->saving->receiveToFileBox()->setChecked(false);
    }
    form->language->setEnglish(false);
    dialogs.clear();
    form->saving->receiveToFileBox()->setChecked(true);
    EXPECT_EQ(dialogs.lastMessage(), QStringLiteral("之后接收到的数据都将存到：\r\n") + form->saving->receiveFilePath());
}

TEST_F(SaveCommands, ReceivedChunksGoToTheFileRawWhileTicked)
{
    receive("before");
    form->ChannelMode = ChannelUdp;
    form->saving->receiveToFileBox()->setChecked(true);
    const QString path = form->saving->receiveFilePath();
    form->receive->timeStampsBox->setChecked(true);
    form->receive->hexDisplayBox->setChecked(true);   // HEX display and stamps never reach the file
    receive(peerBytes.left(3));
    form->receive->hexDisplayBox->setChecked(false);
    receive(peerBytes.mid(3));
    EXPECT_EQ(readAll(path), peerBytes);

    // The file is closed between chunks: it can be removed and comes back with the next one.
    ASSERT_TRUE(QFile::remove(path));
    receive("x");
    EXPECT_EQ(readAll(path), QByteArray("x"));

    form->saving->receiveToFileBox()->setChecked(false);   // unticking: no message, no more appends
    dialogs.clear();
    receive("after");
    EXPECT_EQ(readAll(path), QByteArray("x"));
    EXPECT_EQ(form->saving->receiveFilePath(), path);
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

// A receive file on a disk that fills up: the first failed append stops receiving to
// file and says so once, with the file and the reason; the data still reaches the window.
TEST_F(SaveCommands, AFullDiskStopsReceivingToFileOnceAndTellsWhy)
{
    TinyTmpfs disk(64 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << "no tiny file system to fill here: " << disk.reason().toStdString();
    setAppDataFolder(disk.path());
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "Chinese");
        disk.releaseFiller();
        form->language->setEnglish(english);
        form->saving->receiveToFileBox()->setChecked(true);
        const QString path = form->saving->receiveFilePath();
        receive("kept");
        ASSERT_EQ(readAll(path), QByteArray("kept"));
        ASSERT_TRUE(disk.leaveFree(0));   // the file's own last page still has room
        dialogs.clear();

        const QByteArray chunk(8192, 'd');
        const qint32 before = form->rx.receivedByteCount;
        receive(chunk);
        receive("after");
        FormFixture::pump(50);
        EXPECT_FALSE(form->saving->receiveToFileBox()->isChecked());
        ASSERT_EQ(dialogs.messages().size(), 1);
        EXPECT_TRUE(dialogs.lastMessage().startsWith(
            english ? QStringLiteral("Writing the received data to the file failed")
                    : QStringLiteral("接收数据写入文件失败")));
        EXPECT_TRUE(dialogs.lastMessage().contains(path));
        EXPECT_TRUE(dialogs.lastMessage().contains(QStringLiteral("No space left on device")))
            << dialogs.lastMessage().toStdString();
        EXPECT_EQ(form->rx.receivedByteCount, before + chunk.size() + 5);
        EXPECT_TRUE(form->rx.rxRawHistory.endsWith(chunk + "after"));
        EXPECT_TRUE(readAll(path).startsWith("kept"));
        form->saving->receiveToFileBox()->setChecked(false);
        QFile::remove(path);   // the next round may get the same name within the second
    }
}
