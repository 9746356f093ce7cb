// File send and preview in the real window: a pseudo-terminal peer, loopback sockets,
// real files in the test's folder.
#include <QDir>
#include <QFile>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "FormFixture.h"
#include "PtyPair.h"
#include "display/ByteRender.h"
#include "display/RxMemo.h"
#include "network/NetworkChannels.h"

namespace {

// Fills n bytes where byte i is i*7 + (i >> 8), cut to a char. i*7 alone repeats every 256 bytes,
// so adding the block index makes each 256-byte block differ, and a block sent twice or out of
// order shows in a comparison. For example byte 1 is 7 and byte 256 is 1793, which wraps to 1.
QByteArray pattern(int n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char(i * 7 + (i >> 8));
    return b;
}

const QString kSerialError = QStringLiteral(
    "Current Serial port Error!!!\r\n1.The USB is loose？\r\n2.The Baudrate is too high？\r\n"
    "3.The mainboard COM Should be Lower than 115200BPS..\r\nPlease test: 115200,8,1,None,None\r\n"
    "4.it is occupied by other programs?");

// A file nobody may write, root included (mode 0444 and, where the file system allows,
// the immutable flag), while the object lives.
class ReadOnlyFile {
public:
    // Keeps the encoded path because every call below is a POSIX call that takes a char path.
    // chmod alone does not stop root, so the immutable flag is also tried through the file-flags
    // ioctl. immutable_ records whether setting it worked; a file system without the flag leaves
    // it false.
    explicit ReadOnlyFile(const QString& path) : path_(QFile::encodeName(path))
    {
        ::chmod(path_.constData(), 0444);
        const int fd = ::open(path_.constData(), O_RDONLY);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            immutable_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0)
            ::close(fd);
    }
    // Undoes the constructor. It clears the immutable flag only if the constructor set it, then
    // restores mode 0644 so the file can be written again once the guard leaves scope.
    ~ReadOnlyFile()
    {
        const int fd = ::open(path_.constData(), O_RDONLY);
        int flags = 0;
        if (fd >= 0 && immutable_ && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0)
            ::close(fd);
        ::chmod(path_.constData(), 0644);
    }
    // True only when both the permission check and a real open for writing succeed. The test that
    // uses it skips itself in that case, since the file could not be protected here.
    bool writable() const { return ::access(path_.constData(), W_OK) == 0 && ::open(path_.constData(), O_WRONLY) >= 0; }

private:
    QByteArray path_;
    // Set only when the constructor's FS_IOC_SETFLAGS call succeeded; the destructor reads it to
    // decide whether there is a flag to clear.
    bool immutable_ = false;
};

// Fixture for the serial tests: the window talks to a pseudo-terminal whose far end pty reads, and
// files are written to the fixture's folder.
class FileSendTest : public PtyFormFixture {
protected:
    // English is set before each test so the messages and receive-window texts compared below are
    // English unless a case switches language.
    void SetUp() override
    {
        PtyFormFixture::SetUp();
        form->language->setEnglish(true);
    }

    // openOrClose toggles the port, so this must only be called while it is closed. The ASSERT
    // ends the test if the pseudo-terminal did not open.
    void openPort()
    {
        form->port->openOrClose();
        ASSERT_TRUE(form->ComPort->Connected());
    }

    // Writes bytes under name in the fixture's folder, replacing any earlier file of that name,
    // and returns the full path for pathEdit. A failed open is reported, but the path is still
    // returned.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder.path() + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // What the peer got up to a marker written after the send: "nothing more" is told
    // apart from "not arrived yet".
    QByteArray peerGot(int expected)
    {
        // A failed write may have closed the port; reopening it lets the marker still go out.
        if (!form->ComPort->Connected())
            form->port->openOrClose();
        // The marker goes out after the file, so by the time it arrives every byte of the send has
        // arrived before it.
        form->ComPort->WriteStr("~");
        // Asks for expected + 1 bytes, the marker included, and waits at most 5000 ms.
        QByteArray got = pty->readPeer(expected + 1, 5000);
        // A missing or misplaced marker means bytes were lost or extra ones came. '<no marker>' is
        // appended so the comparison fails and shows why.
        if (!got.endsWith('~'))
            return got + "<no marker>";
        got.chop(1);
        return got;
    }

    // Watches each full block arrive at the peer: the size that came since the last one.
    QList<int> arrivals;
    // Installs the hook the send calls after each full block. Reading up to 256 bytes there drains
    // the peer block by block, so arrivals gets one entry per full block and none for a final
    // short one.
    void watchBlocks()
    {
        form->fileSend->blockObserver = [this](quint64) { arrivals << int(pty->readPeer(256, 3000).size()); };
    }

    // A send counts as over when both the file Send button and the port button are enabled again
    // and stopRequested is set.
    bool endsIdle()
    {
        return form->fileSend->sendButton->isEnabled() && form->port->openButton->isEnabled() && form->stopRequested;
    }
};

} // namespace

// Case fields: size is the file size, delay points to the menu item that picks the pause, blocks
// lists the expected sizes at each arrival, and tail is what follows the last full block. For
// example 1000 is 3 × 256 + 232, 512 is two full blocks with nothing after, and 255 has no full
// block at all.
TEST_F(FileSendTest, BlocksOf256WithTheChosenPause)
{
    struct Case {
        int size;
        QAction* FileSend::*delay;
        QList<int> blocks;
        int tail;
    } cases[] = {
        {1000, &FileSend::pause10Item, {256, 256, 256}, 232},
        {512, &FileSend::pause1Item, {256, 256}, 0},
        {255, &FileSend::noPauseItem, {}, 255},
    };
    openPort();
    watchBlocks();
    qint32 counted = 0;
    for (const Case& c : cases) {
        arrivals.clear();
        const QByteArray data = pattern(c.size);
        form->fileSend->pathEdit->setText(writeFile(QStringLiteral("f%1.bin").arg(c.size), data));
        (form->fileSend->*c.delay)->trigger();
        // Panel 0 is overwritten here so the check below proves the send writes the link text back
        // when it ends.
        form->status->panels[0]->setText(QStringLiteral("elsewhere"));
        form->fileSend->sendFile();

        // Compared as std::vector: Qt 6.4's QList == hands memcmp a null pointer for two
        // empty lists, which the sanitizer build stops on.
        EXPECT_EQ(std::vector<int>(arrivals.begin(), arrivals.end()),
                  std::vector<int>(c.blocks.begin(), c.blocks.end())) << c.size;
        // The short tail never reaches the observer, so it is read here together with the marker;
        // for 512 it expects nothing.
        const QByteArray tail = peerGot(c.tail);
        EXPECT_EQ(tail, data.right(c.tail)) << c.size;
        // sentByteCount is not reset between cases, so the expected total grows 1000, 1512, 1767.
        counted += c.size;
        EXPECT_EQ(form->sentByteCount, counted);
        EXPECT_TRUE(form->receive->receiveBox->toPlainText().endsWith(QStringLiteral("Wait...\r\nSend ok！"))) << c.size;
        EXPECT_EQ(form->status->panels[0]->text(), statusLinkText);
        // After a finished send the bar is hidden but left at 100.
        EXPECT_FALSE(form->ProgressBar1->isVisible());
        EXPECT_EQ(form->ProgressBar1->value(), 100);
        EXPECT_TRUE(endsIdle());
    }
    // No case may raise a dialog.
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

TEST_F(FileSendTest, StatusPanelsAndProgressFollowEachBlock)
{
    openPort();
    // A nonzero start shows that the sent panel adds to the running total: after 256 bytes it
    // reads S:356.
    form->sentByteCount = 100;
    form->fileSend->pathEdit->setText(writeFile(QStringLiteral("f.bin"), pattern(768)));
    form->fileSend->noPauseItem->trigger();
    QStringList seen;
    // Each entry holds the block count, file panel, sent panel, bar value, and 1 when the bar is
    // visible and both buttons are disabled, that is, while the window is busy mid-send.
    form->fileSend->blockObserver = [&](quint64 count) {
        // The bar is redrawn at most once per frame: let a frame pass after each block.
        QThread::msleep(20);
        seen << QStringLiteral("%1|%2|%3|%4|%5")
                    .arg(count)
                    .arg(form->status->panels[0]->text(), form->status->panels[1]->text())
                    .arg(form->ProgressBar1->value())
                    .arg(form->ProgressBar1->isVisibleTo(form.get()) && !form->fileSend->sendButton->isEnabled()
                         && !form->port->openButton->isEnabled());
    };
    form->fileSend->sendFile();
    // 768 bytes with no pause are three full blocks, so there are exactly three entries and no
    // tail.
    EXPECT_EQ(seen, (QStringList{"256|File:256|S:356|1|1", "512|File:512|S:612|34|1", "768|File:768|S:868|67|1"}));
    // This observer reads nothing at the peer, so all 768 bytes are still waiting there.
    EXPECT_EQ(peerGot(768), pattern(768));
}

TEST_F(FileSendTest, EmptyFileSendsNothingAndSaysOk)
{
    openPort();
    // Set to 7 to show that an empty file adds nothing to the total.
    form->sentByteCount = 7;
    form->fileSend->pathEdit->setText(writeFile(QStringLiteral("empty"), {}));
    form->fileSend->sendFile();
    // The header still appears, with size 0 and a zero estimate, followed by the success line. The
    // size label is Chinese in both languages.
    EXPECT_EQ(form->receive->receiveBox->toPlainText(), QStringLiteral("文件大小: 0\r\nBaudRate 115200bps\r\nTime require: 0 S\r\nWait...\r\nSend ok！"));
    EXPECT_EQ(form->sentByteCount, 7);
    // peerGot(0) expects only the marker.
    EXPECT_EQ(peerGot(0), QByteArray());
    EXPECT_TRUE(endsIdle());
}

TEST_F(FileSendTest, StopSendsNothingMore)
{
    struct Case {
        bool english;
        bool duringPause;   // pressed while the window waits after a block
    } cases[] = {{true, false}, {false, false}, {true, true}};
    openPort();
    for (const Case& c : cases) {
        form->language->setEnglish(c.english);
        form->sentByteCount = 0;
        arrivals.clear();
        const QByteArray data = pattern(2000);
        form->fileSend->pathEdit->setText(writeFile(QStringLiteral("stop.bin"), data));
        // A 100 ms pause leaves a window after the second block, and the delayed click of the
        // duringPause case lands in it.
        form->fileSend->pause100Item->trigger();
        // Reads each block at the peer. At 512 bytes it presses Stop, either at once from inside
        // the hook or 30 ms later through a timer that fires during the pause.
        form->fileSend->blockObserver = [&](quint64 count) {
            arrivals << int(pty->readPeer(256, 3000).size());
            if (count != 512)
                return;
            if (c.duringPause)
                QTimer::singleShot(30, form->buttons.stopButton, &QPushButton::click);
            else
                form->buttons.stopButton->click();
        };
        form->fileSend->sendFile();
        // Two blocks and nothing more: the stop takes effect before the third block is written.
        EXPECT_EQ(arrivals, (QList<int>{256, 256}));
        EXPECT_EQ(peerGot(0), QByteArray()) << c.english << c.duringPause;
        // sentByteCount was reset to 0 for this case, so it counts only the two blocks written.
        EXPECT_EQ(form->sentByteCount, 512);
        // The abort line follows the current language and ends with CRLF, unlike the success line.
        EXPECT_TRUE(form->receive->receiveBox->toPlainText().endsWith(c.english ? QStringLiteral("Wait...\r\nUser abort！\r\n")
                                                                 : QStringLiteral("请稍候...\r\n用户中止！\r\n")));
        EXPECT_EQ(form->status->panels[0]->text(), statusLinkText);
        EXPECT_TRUE(endsIdle());
    }
}

TEST_F(FileSendTest, OneSendAtATimeAndClosingTheWindowEndsIt)
{
    openPort();
    const QByteArray data = pattern(2000);
    form->fileSend->pathEdit->setText(writeFile(QStringLiteral("once.bin"), data));
    form->fileSend->pause1Item->trigger();
    // Counts the nested click so the test knows it really happened.
    int nested = 0;
    form->fileSend->blockObserver = [&](quint64 count) {
        if (count == 256) {
            // The button came back on meanwhile (the repair after a failed Send does that).
            form->fileSend->sendButton->setEnabled(true);
            // Clicking Send while a send is running must not start a second one; the totals below
            // show only the first send's bytes.
            form->fileSend->sendButton->click();
            ++nested;
        }
        // Closing the window at 768 bytes ends the running send, which then reports an abort.
        if (count == 768)
            form->close();
    };
    form->fileSend->sendFile();
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(form->sentByteCount, 768);
    EXPECT_FALSE(form->ComPort->Connected());  // the window's close shut the port
    // Read directly, not through peerGot, which would reopen the port. Exactly the first three
    // blocks arrived, with no second copy from the nested click.
    EXPECT_EQ(pty->readPeer(2000, 500), data.left(768));
    EXPECT_TRUE(form->receive->receiveBox->toPlainText().endsWith(QStringLiteral("User abort！\r\n")));
}

TEST_F(FileSendTest, HeaderShowsSizeRateAndEstimate)
{
    openPort();
    // With a 1 ms pause, the estimate is whole seconds on the line plus one pause per full block.
    form->fileSend->pause1Item->trigger();
    form->fileSend->pathEdit->setText(writeFile(QStringLiteral("est.bin"), pattern(11520)));
    form->fileSend->sendFile();
    // 11520 bytes at ten bits each are exactly 115200 bits, 1 s at 115200 bps. Adding 45 blocks ×
    // 1 ms gives 1.045, printed as 1.04499995708466 because the value carries float precision.
    EXPECT_EQ(form->receive->receiveBox->toPlainText(),
              QStringLiteral("文件大小: 11520\r\nBaudRate 115200bps\r\nTime require: 1.04499995708466 S\r\nWait...\r\nSend ok！"));
    EXPECT_EQ(peerGot(11520), pattern(11520));

    form->language->setEnglish(false);
    // 300 bytes take under a whole second, which counts as 0, plus one full block × 50 ms, giving
    // 0.05. In Chinese the header adds a note on the inserted pause.
    form->fileSend->pause50Item->trigger();
    form->fileSend->pathEdit->setText(writeFile(QStringLiteral("est2.bin"), pattern(300)));
    form->fileSend->sendFile();
    EXPECT_EQ(form->receive->receiveBox->toPlainText(),
              QStringLiteral("文件大小: 300\r\n波特率 115200bps\r\n需要时间:大约 0.0500000007450581 秒"
                             "（每发送256字节已经被插入了50ms延时，在发送菜单里设置）\r\n请稍候...\r\n发送完毕！"));
}

TEST_F(FileSendTest, OpensTheClosedPortFirst)
{
    // The port starts closed here, so sendFile has to open it before sending.
    ASSERT_FALSE(form->ComPort->Connected());
    form->fileSend->pathEdit->setText(writeFile(QStringLiteral("auto.bin"), pattern(300)));
    form->fileSend->sendFile();
    EXPECT_TRUE(form->ComPort->Connected());
    EXPECT_EQ(peerGot(300), pattern(300));
}

TEST_F(FileSendTest, FilesThatCannotBeOpenedAreNamed)
{
    openPort();
    // A directory exists but cannot be read as a file, so it gets the same message as a missing
    // file.
    const QString dir = folder.path() + QStringLiteral("/adir");
    QDir().mkpath(dir);
    struct Case {
        QString path;
        bool english;
        QString message;
    } cases[] = {
        {folder.path() + QStringLiteral("/missing.bin"), true, "File does not exist or has been opened by another program!"},
        {folder.path() + QStringLiteral("/missing.bin"), false, "文件不存在或者已经被别的程序打开!"},
        {dir, true, "File does not exist or has been opened by another program!"},
        {QString(), true, "File does not exist or has been opened by another program!"},
    };
    for (const Case& c : cases) {
        dialogs.clear();
        form->language->setEnglish(c.english);
        // The receive window is filled first so the check shows a failed open writes no header.
        form->receive->receiveBox->setPlainText(QStringLiteral("kept"));
        form->fileSend->pathEdit->setText(c.path);
        form->fileSend->sendFile();
        EXPECT_EQ(dialogs.messages(), QStringList{c.message}) << c.path.toStdString();
        EXPECT_EQ(form->receive->receiveBox->toPlainText(), QStringLiteral("kept"));
    }
    // After all the failures, nothing reached the peer and the count stays 0.
    EXPECT_EQ(peerGot(0), QByteArray());
    EXPECT_EQ(form->sentByteCount, 0);
}

TEST_F(FileSendTest, AReadOnlyFileIsPreviewedAndSent)
{
    openPort();
    const QByteArray data = pattern(600);
    const QString path = writeFile(QStringLiteral("firmware.bin"), data);
    // Makes the file unwritable for the rest of the test and writable again at the end of the
    // scope.
    ReadOnlyFile guard(path);
    if (guard.writable())
        GTEST_SKIP() << "cannot make a file read-only for this user here";
    form->fileSend->pathEdit->setText(path);
    // With no answer queued for the file dialog, chooseFile keeps the typed path and previews it.
    form->fileSend->chooseFile();
    EXPECT_TRUE(form->receive->receiveBox->toPlainText().startsWith(QStringLiteral("FileSize:600bytes.")));
    form->fileSend->sendFile();
    EXPECT_TRUE(dialogs.messages().isEmpty());
    // No message, plus all 600 bytes at the peer, show the unwritable file was opened and read.
    EXPECT_EQ(peerGot(600), data);
}

TEST_F(FileSendTest, WriteErrorStopsEverythingAndShowsThePortMessage)
{
    openPort();
    // A 100000 ms interval keeps the timed send from firing during the test while its timer still
    // runs, so the checks below show the write error stops it.
    form->sendPanel->intervalEdit->setText(QStringLiteral("100000"));
    form->sendPanel->timedSendBox->setChecked(true);
    // 4096 bytes with no pause leave many blocks after the point of failure.
    form->fileSend->pathEdit->setText(writeFile(QStringLiteral("big.bin"), pattern(4096)));
    form->fileSend->noPauseItem->trigger();
    form->fileSend->blockObserver = [&](quint64 count) {
        if (count == 512)
            pty->kill();  // the adapter is pulled
    };
    form->fileSend->sendFile();
    // The error shows the port's fixed multi-line message exactly once.
    EXPECT_EQ(dialogs.messages(), QStringList{kSerialError});
    EXPECT_FALSE(form->sendPanel->timedSendBox->isChecked());
    EXPECT_FALSE(form->sendPanel->timedSendTimer->isActive());
    EXPECT_FALSE(form->ComPort->Connected());
    // After the error both Send buttons stay disabled and only the port button is enabled again;
    // the bar stays visible and no success line is written.
    EXPECT_FALSE(form->fileSend->sendButton->isEnabled());
    EXPECT_FALSE(form->sendPanel->sendButton->isEnabled());
    EXPECT_TRUE(form->port->openButton->isEnabled());
    EXPECT_TRUE(form->ProgressBar1->isVisibleTo(form.get()));
    EXPECT_TRUE(form->stopRequested);
    EXPECT_FALSE(form->receive->receiveBox->toPlainText().contains(QStringLiteral("Send ok")));
    // Only the two blocks written before the kill are counted.
    EXPECT_EQ(form->sentByteCount, 512);
}

TEST_F(FileSendTest, TenMegabytesArriveByteExact)
{
    openPort();
    // 10 MiB is 40960 blocks of 256 bytes.
    const int size = 10 * 1024 * 1024;
    const QByteArray data = pattern(size);
    form->fileSend->pathEdit->setText(writeFile(QStringLiteral("ten.bin"), data));
    form->fileSend->noPauseItem->trigger();

    // The peer reads on its own thread while the window sends.
    QByteArray got;
    // got is filled on the reader thread, so this thread must not touch it until join.
    const int fd = pty->peerFd();
    std::thread reader([&] {
        char buf[65536];
        while (got.size() < size) {
            // Polls up to 10 s for more data; a timeout or error ends the loop so join cannot hang
            // if the send stops early.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0)
                break;
            // EAGAIN and EINTR are retried; any other read error ends the loop.
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                got.append(buf, n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                break;
        }
    });
    int ticks = 0;
    // A 5 ms timer counts how often the window's event loop ran during the blocking sendFile call.
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(5);
    form->fileSend->sendFile();
    // join waits for the reader, which stops at size bytes or after 10 s without data.
    reader.join();
    EXPECT_EQ(got.size(), size);
    // EXPECT_TRUE on == reports a mismatch without printing both 10 MiB arrays.
    EXPECT_TRUE(got == data);
    EXPECT_TRUE(form->receive->receiveBox->toPlainText().endsWith(QStringLiteral("Send ok！")));
    EXPECT_GT(ticks, 0);  // the window's timers ran during the send
}

// ---- Network channels ----

class FileSendNetTest : public FormFixture {
protected:
    // Always writes net.bin in the fixture's folder, so each call replaces the previous file.
    QString writeFile(const QByteArray& bytes)
    {
        const QString path = folder.path() + QStringLiteral("/net.bin");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
};

TEST_F(FileSendNetTest, UdpSendsOneDatagramPerBlock)
{
    // The peer is bound before the window exists. Port 0 lets the system choose a free port, which
    // localPort reads back.
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
    createForm();
    form->network->netBindAddress = QHostAddress::LocalHost;
    form->port->udpItem->trigger();
    form->network->remoteIP->setText(QStringLiteral("127.0.0.1"));
    form->network->remotePort->setText(QString::number(peer.localPort()));
    // Local port 0 likewise leaves the window's own port to the system.
    form->network->localPort->setText(QStringLiteral("0"));
    form->network->Connect->click();
    ASSERT_TRUE(form->network->connected());

    // datagrams lists the expected datagram sizes and header the full receive-window text. 600 =
    // 256 + 256 + 88, so the short last block is a datagram of its own.
    struct Case {
        int size;
        bool english;
        QList<int> datagrams;
        QString header;
    } cases[] = {
        {512, true, {256, 256}, "文件大小: 512\r\nTime require: ???mS\r\nWait...\r\nSend ok！"},
        {600, false, {256, 256, 88},
         "文件大小: 600\r\n发送期间为了不会引起接收端溢出,每发送256字节已经被插入了10ms延时(在发送菜单里设置)!\r\n"
         "请稍候...\r\n发送完毕！"},
    };
    form->fileSend->pause10Item->trigger();
    for (const Case& c : cases) {
        form->language->setEnglish(c.english);
        const QByteArray data = pattern(c.size);
        form->fileSend->pathEdit->setText(writeFile(data));
        form->fileSend->sendFile();
        QList<int> sizes;
        QByteArray got;
        // Collects datagrams until at least size bytes came, keeping each datagram's size.
        waitFor([&] {
            while (peer.hasPendingDatagrams()) {
                const QByteArray d = peer.receiveDatagram().data();
                sizes << int(d.size());
                got += d;
            }
            return got.size() >= c.size;
        });
        // Gives any extra datagram 30 ms to arrive, so the next check catches a duplicate or
        // surplus send.
        pump(30);
        EXPECT_FALSE(peer.hasPendingDatagrams());
        EXPECT_EQ(sizes, c.datagrams);
        EXPECT_EQ(got, data);
        EXPECT_EQ(form->receive->receiveBox->toPlainText(), c.header);
    }
    // 512 + 600.
    EXPECT_EQ(form->sentByteCount, 1112);
}

TEST_F(FileSendNetTest, UnconnectedTcpClientSaysNoConnected)
{
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, 0));
    createForm();
    form->port->tcpClientItem->trigger();
    form->network->remoteIP->setText(QStringLiteral("127.0.0.1"));
    form->network->remotePort->setText(QString::number(peer.serverPort()));
    form->fileSend->pathEdit->setText(writeFile(pattern(100)));
    // The message is the same English text in both languages.
    for (bool english : {true, false}) {
        dialogs.clear();
        form->language->setEnglish(english);
        // "kept" shows that no header is written when the send is refused.
        form->receive->receiveBox->setPlainText(QStringLiteral("kept"));
        form->fileSend->sendFile();
        EXPECT_EQ(dialogs.messages(), QStringList{"No connected!"});
        EXPECT_EQ(form->receive->receiveBox->toPlainText(), QStringLiteral("kept"));
    }
    // After 30 ms no connection has reached the server: sendFile does not connect on its own.
    pump(30);
    EXPECT_FALSE(peer.hasPendingConnections());
    EXPECT_EQ(form->sentByteCount, 0);

    // Once connected the same file goes out.
    form->network->Connect->click();
    // Waits until the client reports connected and the server holds the connection, so side is not
    // null.
    ASSERT_TRUE(waitFor([&] { return form->network->connected() && peer.hasPendingConnections(); }));
    QTcpSocket* side = peer.nextPendingConnection();
    form->fileSend->sendFile();
    QByteArray got;
    // TCP may split the 100 bytes, so reads are appended until all have arrived.
    waitFor([&] {
        got += side->readAll();
        return got.size() >= 100;
    });
    EXPECT_EQ(got, pattern(100));
}

// ---- Preview ----

TEST_F(FileSendTest, PreviewShowsSizeAndTheFirst4000BytesInBothRenderings)
{
    // 5000 bytes exceed the 4000-byte preview, so only the head is shown.
    QByteArray data = pattern(5000);
    // The first bytes become NULs and a CRLF, so the test sees how each rendering treats them.
    data.replace(0, 8, QByteArray("ab\0c\r\nd\0", 8));
    const QString path = writeFile(QStringLiteral("preview.bin"), data);
    const QByteArray head = data.left(4000);
    // The expected text rendering: each NUL becomes the two characters backslash and zero, then
    // the bytes go through the window's decoder.
    const QString text = form->receive->decodeBytes(QByteArray(head).replace('\0', QByteArrayView("\\0")));

    // Queues this path as the file dialog's answer.
    dialogs.openAnswers << path;
    form->receive->hexDisplayBox->setChecked(false);
    form->fileSend->chooseFile();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].kind, "open");
    EXPECT_EQ(dialogs.shown[0].text, "*.* (*);;hex (*.hex);;hex,bin,txt (*.hex *.bin *.txt);;ini (*.ini)");
    EXPECT_EQ(form->fileSend->pathEdit->text(), path);
    // The cursor is left at the end of the chosen path.
    EXPECT_EQ(form->fileSend->pathEdit->cursorPosition(), path.size());
    EXPECT_TRUE(text.startsWith(QStringLiteral("ab\\0c\r\nd\\0")));
    EXPECT_EQ(form->receive->receiveBox->toPlainText(), QStringLiteral("FileSize:5000bytes. The first 4000 data is:\r\n\r\n") + text);
    // Both renderings of the head are stored, whichever one the hex box shows.
    EXPECT_EQ(form->rx.rxHexHistory, bytesToHexText(head));
    EXPECT_EQ(form->rx.rxTextHistory, text);

    // Cancel keeps the path and previews it again, now in HEX, in Chinese.
    form->language->setEnglish(false);
    form->receive->hexDisplayBox->setChecked(true);
    // No answer is queued now, so the dialog is cancelled.
    form->fileSend->chooseFile();
    EXPECT_EQ(form->fileSend->pathEdit->text(), path);
    EXPECT_EQ(form->receive->receiveBox->toPlainText(),
              QStringLiteral("文件大小:5000字节,下面是预览的前4000字节内容:\r\n\r\n") + bytesToHexText(head));

    // A small file shows whole; a missing one changes nothing.
    form->fileSend->pathEdit->setText(writeFile(QStringLiteral("small.txt"), "hi"));
    form->fileSend->chooseFile();
    EXPECT_EQ(form->receive->receiveBox->toPlainText(), QStringLiteral("文件大小:2字节,下面是预览的前2字节内容:\r\n\r\n68 69 "));
    form->fileSend->pathEdit->setText(folder.path() + QStringLiteral("/none"));
    form->fileSend->chooseFile();
    EXPECT_TRUE(form->receive->receiveBox->toPlainText().endsWith(QStringLiteral("68 69 ")));
    // Neither the cancel nor the missing file raises a message.
    EXPECT_TRUE(dialogs.messages().isEmpty());
}
