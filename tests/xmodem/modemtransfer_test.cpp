// ModemTransfer without the main window (over a channel that is a pty, lrzsz or a
// scripted sender on the peer), and through the window: "发送文件" with YMODEM chosen in
// the file-send menu, the receive command, the settings entry, the window closed (or
// SIGTERM) during a transfer.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "FormFixture.h"
#include "LrzszPeer.h"
#include "PtyPair.h"
#include "TinyTmpfs.h"
#include "services/Channel.h"
#include "services/appfolders.h"
#include "xmodem/FdLink.h"
#include "xmodem/ModemTransfer.h"
#include "app/TForm1.h"
#include "app/signalclose.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The sender's side played by hand on the pty's peer, in a thread of its own while the
// window's side runs: waits for the receiver's first 'C', sends `first`, then (with
// blocks) one data block per ACK; collects everything the receiver sends until it has
// been quiet for quietMs.
class ScriptedSender {
public:
    ScriptedSender(int fd, Bytes first, std::vector<Bytes> blocks = {}, int quietMs = 1500)
        : thread_([this, fd, first = std::move(first), blocks = std::move(blocks), quietMs] {
              run(fd, first, blocks, quietMs);
          })
    {
    }
    // Joining in the destructor means a test that leaves early, for example through a failed
    // ASSERT, never destroys a joinable std::thread, which would call std::terminate.
    ~ScriptedSender() { join(); }
    // Calling join more than once is harmless: the joinable check lets a test join by hand and the
    // destructor join again.
    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }
    // This is not atomic and run appends to it, so it is read only after join.
    Bytes received;                  // all the receiver sent (after join)
    std::size_t receivedAtFirst = 0; // how much of it came before `first` went out
    // This is atomic because closeDuringReceive polls it from the main thread's timer while run is
    // still counting.
    std::atomic<int> acks{0};

private:
    // The phases follow one another. It waits for a 'C', writes first, then writes one block each
    // time the ACK count rises, and finally drains until the line is quiet.
    void run(int fd, const Bytes& first, const std::vector<Bytes>& blocks, int quietMs)
    {
        // It waits up to ms for input and returns false on timeout, poll error, end of file or
        // read error. Every byte read is kept, and each 0x06 byte is counted in acks wherever it
        // appears.
        auto readSome = [&](int ms) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, ms) <= 0)
                return false;
            std::uint8_t buf[256];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                return false;
            for (ssize_t i = 0; i < n; ++i) {
                received.push_back(buf[i]);
                if (buf[i] == 0x06)
                    ++acks;
            }
            return true;
        };
        // It loops until the whole buffer is out. When write returns 0 or an error, such as EAGAIN
        // on a non-blocking descriptor, it sleeps 2 ms and tries again, with no deadline.
        auto writeAll = [&](const Bytes& b) {
            std::size_t done = 0;
            while (done < b.size()) {
                const ssize_t n = ::write(fd, b.data() + done, b.size() - done);
                if (n > 0)
                    done += std::size_t(n);
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        };
        // One 10-second deadline covers the wait for 'C' and every ACK wait together; it is not
        // reset for each block.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // A 'C' anywhere in what was read so far ends the wait. If the deadline passes without
        // one, first is still written.
        while (std::find(received.begin(), received.end(), 'C') == received.end()
               && std::chrono::steady_clock::now() < end)
            readSome(100);
        // This records the boundary so a test can look only at the receiver's replies to first, as
        // the bad-name test does when it counts ACK bytes.
        receivedAtFirst = received.size();
        writeAll(first);
        for (const Bytes& block : blocks) {
            // The current count is a snapshot, and the loop below waits for it to rise past this
            // value.
            const int before = acks;
            // The wait also ends when a 0x18 byte has arrived or the shared deadline has passed.
            while (acks == before && std::find(received.begin(), received.end(), 0x18) == received.end()
                   && std::chrono::steady_clock::now() < end)
                readSome(100);
            // With no new ACK, the remaining blocks are never sent. So once the receiver cancels,
            // the sender stops feeding it.
            if (acks == before)
                break;
            writeAll(block);
        }
        // Draining until quietMs passes with nothing arriving makes sure bytes the receiver writes
        // after its last ACK, such as a cancel sequence, end up in received.
        while (readSome(quietMs)) {
        }
    }
    // This is declared after received, receivedAtFirst and acks, so those members exist before the
    // thread started in the constructor touches them.
    std::thread thread_;
};

// The data holds the name, a NUL, then the size in decimal, padded with zeros to 128 bytes if that
// still leaves a trailing zero, else to 1024. For example, "closing.bin" gives 11+1+5 = 17 bytes,
// and 18 ≤ 128 gives 128. A 300-character name gives 302, so it gets 1024.
Bytes ymodemBlock0(const std::string& name, std::size_t size)
{
    std::string text = name;
    text.push_back('\0');
    text += std::to_string(size);
    Bytes data(text.begin(), text.end());
    data.resize(data.size() + 1 <= 128 ? 128 : 1024, 0);
    return xmodem::frameBlock(0, data.data(), data.size(), data.size(), true);
}

// This is true only when the whole cancel sequence appears contiguously somewhere in b.
bool holdsCancel(const Bytes& b)
{
    const Bytes seq = xmodem::cancelSequence();
    return std::search(b.begin(), b.end(), seq.begin(), seq.end()) != b.end();
}

// A fixed seed makes every run use the same bytes. Each byte is the low 8 bits of one mt19937
// draw, and n = 0 yields an empty array.
QByteArray randomData(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    QByteArray b(n, '\0');
    for (auto& c : b)
        c = char(gen());
    return b;
}

// The "<missing>" marker makes a comparison with an expected empty file fail when the file does
// not exist, instead of matching an empty QByteArray.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// ASSERT_TRUE inside a void helper returns only from the helper. The calling test keeps running,
// though the failure is recorded.
void putFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// The channel as the window gives it, here the pty's device side; received chunks go to
// the component as the receive view's chunkReceived would bring them.
class PtyChannel : public Channel {
public:
    // modem_ refers to the fixture's pointer, so the channel can be built before the ModemTransfer
    // exists. Chunks read while that pointer is still null are dropped. The notifier fires only
    // from the event loop and hands each read chunk, up to 4096 bytes, to received.
    PtyChannel(const PtyPair& pty, ModemTransfer*& modem) : modem_(modem)
    {
        fd_ = xmodem::FdLink::openRaw(QFile::encodeName(pty.devicePath()).toStdString());
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
            char buf[4096];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0 && modem_)
                modem_->received(QByteArray(buf, int(n)));
        });
    }
    ~PtyChannel() override { ::close(fd_); }
    int kind() const override { return 0; }
    bool ready() const override { return fd_ >= 0; }
    bool busy() const override { return false; }
    // It writes until every byte is out. On EAGAIN it waits up to 50 ms for POLLOUT and retries.
    // Any other error, or a zero return, reports Failed with no count. Success reports Whole with
    // the full count.
    Written write(const QByteArray& bytes) override
    {
        Written w;
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0) {
                done += n;
            } else if (n < 0 && errno == EAGAIN) {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 50);
            } else {
                w.result = Written::Failed;
                return w;
            }
        }
        w.result = Written::Whole;
        w.count = done;
        sent += done;
        return w;
    }
    void open() override {}
    bool reopen() override { return true; }
    // This is the running total of bytes written, including protocol framing, so after a send it
    // exceeds the file size.
    qint64 sent = 0;

private:
    ModemTransfer*& modem_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

class ModemTransferAlone : public ::testing::Test {
protected:
    // The object order matters: the pty first, then the channel (while modemPtr is still null),
    // then the ModemTransfer, whose Host callbacks record what it reports into the fixture fields
    // the tests inspect.
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("sb")).isEmpty())
            GTEST_SKIP() << "lrzsz is not installed (scripts/setup.sh installs it)";
        pty = std::make_unique<PtyPair>();
        channel = std::make_unique<PtyChannel>(*pty, modemPtr);
        modem = std::make_unique<ModemTransfer>(
            *channel, ModemTransfer::Host{
                          [this] { return english; },
                          [this](const QString& line) { lines += line; },
                          [this] { return stop; },
                          [this](bool on) { stop = on; },
                          [this](bool on) { controlsOn = on; },
                          [this](quint64 bytes) {
                              // When stopAtBytes is non-zero and the reported count reaches it,
                              // stop is set, and the stop-query callback returns it on the next
                              // check.
                              shownBytes = bytes;
                              if (stopAtBytes && bytes >= stopAtBytes)
                                  stop = true;  // the user presses Stop half-way
                          },
                          [] {},
                          [this](int v) { progress = std::max(progress, v); },
                          [](bool) {},
                          [this] { return dataFolder; },
                      });
        // The pointer is set only after construction; until then the channel drops incoming
        // chunks.
        modemPtr = modem.get();
        // Short timeouts keep the failure cases fast. The no-answer case lowers startTimeoutMs
        // further, to 300.
        modem->options.charTimeoutMs = 300;
        modem->options.startIntervalMs = 1000;
        modem->options.ackTimeoutMs = 2000;
        modem->options.startTimeoutMs = 5000;
        // The folder is read through a callback on each use, so the disk-full tests can point it
        // at a tmpfs after SetUp.
        dataFolder = data.path();
    }

    std::unique_ptr<PtyPair> pty;
    ModemTransfer* modemPtr = nullptr;
    std::unique_ptr<PtyChannel> channel;
    std::unique_ptr<ModemTransfer> modem;
    // data is the folder receives land in; peerDir is the lrzsz peer's working folder.
    QTemporaryDir data, peerDir;
    QString dataFolder;
    QString lines;
    // english is returned by the language callback. Tests that match English messages set it
    // first; with the default false the messages are the Chinese ones the send test checks.
    bool english = false, stop = false, controlsOn = true;
    quint64 shownBytes = 0;
    quint64 stopAtBytes = 0;
    // Only the largest reported value is kept, so a later smaller report cannot hide that 99 was
    // reached.
    int progress = 0;
};

TEST_F(ModemTransferAlone, SendsWithTheChosenProtocol)
{
    // 70001 = 68×1024 + 369, so the file ends in a partial block.
    const QByteArray content = randomData(70001, 1);
    putFile(data.filePath("fw.bin"), content);
    modem->choose(ModemTransfer::Ymodem);
    EXPECT_TRUE(modem->takesFileSend());
    modem->options.ackTimeoutMs = 10000;  // a late rb on a loaded machine is no retry here
    // rb must be running before sendFile, which returns only when the transfer has ended.
    LrzszPeer rb(*pty, peerDir.path(), {"rb", "-t", "10"});
    const auto result = modem->sendFile(data.filePath("fw.bin"));
    EXPECT_EQ(result.outcome, xmodem::Outcome::Done);
    EXPECT_EQ(rb.wait(5000), 0);
    EXPECT_EQ(fileBytes(peerDir.filePath("fw.bin")), content);
    EXPECT_TRUE(lines.contains(QStringLiteral("YMODEM: fw.bin, 70001字节"))) << lines.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("完成"))) << lines.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("字节/秒")));
    // Whether rb asks for a block again depends on the machine's load: that no retry is
    // counted on a clean line is the engine tests' business.
    EXPECT_EQ(shownBytes, 70001u);
    EXPECT_GE(progress, 99);
    EXPECT_TRUE(controlsOn);
    // Framing bytes are counted too, so the total exceeds the 70001-byte payload.
    EXPECT_GT(channel->sent, 70001);
}

TEST_F(ModemTransferAlone, ReceivesIntoTheDataFolderUnderItsNameOnlyWhenWhole)
{
    const QByteArray one = randomData(12345, 2), two = randomData(0, 3);
    putFile(peerDir.filePath("a.bin"), one);
    putFile(peerDir.filePath("empty.bin"), two);
    // An older a.bin already exists. The incoming one must not overwrite it and is stored as "a
    // (1).bin" instead.
    putFile(data.filePath("a.bin"), "older file of the same name");
    LrzszPeer sb(*pty, peerDir.path(), {"sb", "-k", "-t", "10", "a.bin", "empty.bin"});
    const auto result = modem->receiveFile(xmodem::Protocol::Ymodem);
    EXPECT_EQ(result.outcome, xmodem::Outcome::Done) << lines.toStdString();
    EXPECT_EQ(sb.wait(5000), 0);
    EXPECT_EQ(result.files, 2);
    EXPECT_EQ(fileBytes(data.filePath("a.bin")), QByteArray("older file of the same name"));
    EXPECT_EQ(fileBytes(data.filePath("a (1).bin")), one);
    EXPECT_EQ(fileBytes(data.filePath("empty.bin")), two);
    // Exactly three entries, hidden ones included, shows that no partial or temporary file
    // remains.
    EXPECT_EQ(QDir(data.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
    EXPECT_EQ(modem->lastReceived(), data.filePath("empty.bin"));
}

TEST_F(ModemTransferAlone, EveryFailureHasItsMessageAndLeavesNoFile)
{
    // Nobody answers.
    modem->options.startTimeoutMs = 300;
    modem->choose(ModemTransfer::Xmodem);
    putFile(peerDir.filePath("x.bin"), randomData(100, 4));
    EXPECT_EQ(modem->sendFile(peerDir.filePath("x.bin")).outcome, xmodem::Outcome::NoAnswer);
    EXPECT_TRUE(lines.contains(QStringLiteral("对方无应答"))) << lines.toStdString();
    lines.clear();
    // Pumping and draining clear the leftover cancel bytes from the peer side, so the following sb
    // does not read them.
    PtyPair::pump(300);
    pty->drainPeer();  // the cancel sequence that ended the wait

    // The user stops a receive half-way: the cancel sequence ends the sender.
    putFile(peerDir.filePath("big.bin"), randomData(300000, 5));
    {
        LrzszPeer sb(*pty, peerDir.path(), {"sb", "-t", "10", "big.bin"});
        // Stopping at 20000 of 300000 bytes makes the stop happen mid-file.
        stopAtBytes = 20000;
        english = true;
        const auto result = modem->receiveFile(xmodem::Protocol::Ymodem);
        EXPECT_EQ(result.outcome, xmodem::Outcome::Stopped);
        EXPECT_TRUE(lines.contains(QStringLiteral("stopped; the cancel sequence was sent"))) << lines.toStdString();
        const int status = sb.wait(5000);
        EXPECT_NE(status, -1);
        EXPECT_NE(status, 0);
        EXPECT_FALSE(stop);  // the flag is handed back
    }
    // The half-received file must be gone as well.
    EXPECT_TRUE(QDir(data.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(ModemTransferAlone, DiskFullCancelsAndKeepsNothing)
{
    TinyTmpfs fs(128 * 1024);
    if (!fs.ok())
        GTEST_SKIP() << fs.reason().toStdString();
    // With only 16 KiB free, the 100000-byte file cannot fit.
    ASSERT_TRUE(fs.leaveFree(16 * 1024));
    dataFolder = fs.path();
    putFile(peerDir.filePath("big.bin"), randomData(100000, 6));
    LrzszPeer sb(*pty, peerDir.path(), {"sb", "-k", "-t", "10", "big.bin"});
    const auto result = modem->receiveFile(xmodem::Protocol::Ymodem);
    EXPECT_EQ(result.outcome, xmodem::Outcome::DiskFull);
    EXPECT_TRUE(lines.contains(QStringLiteral("磁盘已满"))) << lines.toStdString();
    EXPECT_NE(sb.wait(5000), 0);
    // Only files with "big" in their name are ruled out; other files on the tmpfs, such as its
    // filler, are allowed.
    for (const QString& name : QDir(fs.path()).entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(name.contains(QStringLiteral("big"))) << name.toStdString();
}

// A disk a little short of the file: the shortfall is found before the last block or
// the EOT is acknowledged, the sender hears the cancel (sb and sx end with an error), no
// file is kept and the message gives the system's reason.
TEST_F(ModemTransferAlone, NearlyFullDiskIsFoundBeforeTheEndIsAcknowledged)
{
    struct Case {
        const char* what;
        xmodem::Protocol protocol;
        std::vector<std::string> sender;
        qint64 shortBy;
    };
    const std::vector<Case> cases = {
        {"ymodem 4 KB short", xmodem::Protocol::Ymodem, {"sb", "-k", "-t", "10", "big.bin"}, 4096},
        {"ymodem 16 KB short", xmodem::Protocol::Ymodem, {"sb", "-k", "-t", "10", "big.bin"}, 16384},
        {"ymodem 200 KB short", xmodem::Protocol::Ymodem, {"sb", "-k", "-t", "10", "big.bin"}, 200 * 1024},
        {"xmodem 4 KB short", xmodem::Protocol::Xmodem, {"sx", "-k", "-t", "10", "big.bin"}, 4096},
        {"xmodem 16 KB short", xmodem::Protocol::Xmodem, {"sx", "-k", "-t", "10", "big.bin"}, 16384},
    };
    // 400 KiB is 409600 bytes. The 4 KB case leaves 405504 free, so only the last 4096 bytes fail
    // to fit; the 200 KB case fails about halfway.
    const qint64 size = 400 * 1024;
    putFile(peerDir.filePath("big.bin"), randomData(int(size), 16));
    english = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh 1 MiB tmpfs, and lines is cleared, so nothing carries over from
        // the case before.
        TinyTmpfs fs(1024 * 1024);
        if (!fs.ok())
            GTEST_SKIP() << fs.reason().toStdString();
        ASSERT_TRUE(fs.leaveFree(size - c.shortBy));
        dataFolder = fs.path();
        lines.clear();
        LrzszPeer sender(*pty, peerDir.path(), c.sender);
        const auto result = modem->receiveFile(c.protocol);
        EXPECT_EQ(result.outcome, xmodem::Outcome::DiskFull) << lines.toStdString();
        EXPECT_FALSE(lines.contains(QStringLiteral("done"))) << lines.toStdString();
        // The message must end with the system's text for ENOSPC, in local encoding.
        EXPECT_TRUE(lines.contains(QStringLiteral("nothing kept. ") + QString::fromLocal8Bit(std::strerror(ENOSPC))))
            << lines.toStdString();
        const int status = sender.wait(8000);
        EXPECT_NE(status, -1);
        EXPECT_NE(status, 0) << "the sender took the file as delivered";
        // Only the tmpfs's own ".filler" may remain.
        EXPECT_EQ(QDir(fs.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral(".filler")});
        // Leftover cancel bytes are removed before the next sender starts on the same pty.
        PtyPair::pump(200);
        pty->drainPeer();
    }
}

// Block 0's name is checked before anything is acknowledged: the sender gets the cancel
// sequence and no ACK, and the message says what is wrong with the name.
TEST_F(ModemTransferAlone, ANameThatCannotBeAFileIsRefusedAtBlockZero)
{
    struct Case {
        std::string name;
        const char* says;
    };
    using namespace std::string_literals;
    const std::vector<Case> cases = {
        {"..", "the file name \"..\" is not allowed"},
        {".", "the file name \".\" is not allowed"},
        {"sub/", "the file name \"sub/\" names no file"},
        {"a\x01" "b.bin", "the file name \"a\\x01b.bin\" holds a control byte"},
        {std::string(300, 'n'), "the data folder cannot hold a file named \"nnnnn"},
    };
    english = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        lines.clear();
        // The scripted peer sends block 0, announcing 5 bytes, and no data blocks.
        ScriptedSender peer(pty->peerFd(), ymodemBlock0(c.name, 5));
        const auto result = modem->receiveFile(xmodem::Protocol::Ymodem);
        peer.join();
        EXPECT_EQ(result.outcome, xmodem::Outcome::BadName);
        EXPECT_TRUE(lines.contains(QString::fromUtf8(c.says))) << lines.toStdString();
        EXPECT_TRUE(lines.contains(QStringLiteral("transfer cancelled, nothing kept"))) << lines.toStdString();
        // Only the bytes after block 0 went out are checked, which excludes the receiver's initial
        // 'C' bytes.
        const Bytes after(peer.received.begin() + std::ptrdiff_t(peer.receivedAtFirst), peer.received.end());
        EXPECT_TRUE(holdsCancel(after));
        EXPECT_EQ(std::count(after.begin(), after.end(), 0x06), 0) << "block 0 was acknowledged";
        EXPECT_TRUE(QDir(data.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
    // lines is cleared on each pass, so this checks the last case, the 300-character name, which
    // is why that case must stay last.
    EXPECT_TRUE(lines.contains(QStringLiteral("File name too long"))) << lines.toStdString();
}

TEST_F(ModemTransferAlone, ProtocolChoiceIsKey1170)
{
    std::map<int, QString> saved;
    modem->saveSettings(saved);
    // The default choice saves "0", and with it takesFileSend is false.
    EXPECT_EQ(saved.at(1170), QStringLiteral("0"));
    EXPECT_FALSE(modem->takesFileSend());
    ini::Entry e;
    e.key = 1170;
    e.field[1] = QStringLiteral("2");
    EXPECT_TRUE(modem->applySetting(e));
    EXPECT_TRUE(modem->xmodem1kItem->isChecked());
    EXPECT_EQ(modem->choice(), ModemTransfer::Xmodem1k);
    // An unknown value falls back to the raw send item.
    e.field[1] = QStringLiteral("9");  // unknown: the plain send
    modem->applySetting(e);
    EXPECT_TRUE(modem->rawItem->isChecked());
    modem->ymodemItem->trigger();
    saved.clear();
    modem->saveSettings(saved);
    // The Ymodem item, chosen through its menu action, saves as "3".
    EXPECT_EQ(saved.at(1170), QStringLiteral("3"));
    e.key = 1171;
    // Any other key is not taken, so applySetting returns false.
    EXPECT_FALSE(modem->applySetting(e));
}

// Through the window: the menu choice, "发送文件", the receive command.
class ModemWindow : public PtyFormFixture {};

TEST_F(ModemWindow, SendFileButtonUsesYmodemAndReceiveCommandSaves)
{
    if (QStandardPaths::findExecutable(QStringLiteral("rb")).isEmpty())
        GTEST_SKIP() << "lrzsz is not installed";
    QTemporaryDir peerDir;
    const QByteArray content = randomData(5000, 7);
    putFile(folder.filePath("image.bin"), content);
    // The menu action is found by object name, and triggering it is the same as the user choosing
    // YMODEM.
    QAction* ymodem = form->findChild<QAction*>(QStringLiteral("ModemYmodem"));
    ASSERT_NE(ymodem, nullptr);
    ymodem->trigger();
    form->modem->options.ackTimeoutMs = 2000;
    form->modem->options.startIntervalMs = 1000;
    form->fileSend->pathEdit->setText(folder.filePath("image.bin"));
    {
        LrzszPeer rb(*pty, peerDir.path(), {"rb", "-t", "10"});
        // click() runs the send before returning, so rb has finished or timed out by the time wait
        // is called.
        form->fileSend->sendButton->click();
        EXPECT_EQ(rb.wait(5000), 0);
    }
    EXPECT_EQ(fileBytes(peerDir.filePath("image.bin")), content);
    // The send button must be enabled again after the transfer.
    EXPECT_TRUE(form->fileSend->sendButton->isEnabled());

    // And back: the receive command saves into the data folder.
    putFile(peerDir.filePath("back.bin"), content.left(3333));
    {
        LrzszPeer sb(*pty, peerDir.path(), {"sb", "-t", "10", "back.bin"});
        form->findChild<QAction*>(QStringLiteral("ModemReceiveY"))->trigger();
        EXPECT_EQ(sb.wait(5000), 0);
    }
    // The receive command saves under appDataFolder() using the name from block 0.
    EXPECT_EQ(fileBytes(QDir(appDataFolder()).filePath("back.bin")), content.left(3333));
}

// The window closed, or the program told to end (SIGTERM), during a receive: the cancel
// sequence reaches the sender before the port closes.
void closeDuringReceive(TForm1& form, PtyPair& pty, const std::function<void()>& close)
{
    // Only 10 blocks of 1024 bytes are sent, 10 KiB of the announced 51200, so the file is still
    // incomplete when the close happens.
    const QByteArray content = randomData(50 * 1024, 9);
    std::vector<Bytes> blocks;
    for (int n = 1; n <= 10; ++n)
        blocks.push_back(xmodem::frameBlock(std::uint8_t(n), reinterpret_cast<const std::uint8_t*>(content.constData())
                                                                 + (n - 1) * 1024, 1024, 1024, true));
    form.modem->options.startIntervalMs = 500;
    ScriptedSender peer(pty.peerFd(), ymodemBlock0("closing.bin", std::size_t(content.size())), blocks, 800);
    QTimer closer;
    closer.setInterval(10);
    // The timer fires only while the receive started by trigger keeps the event loop running. It
    // checks every 10 ms whether three ACK bytes have come back, which means the receive is
    // mid-file.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (peer.acks >= 3) {
            closer.stop();
            close();
        }
    });
    closer.start();
    form.findChild<QAction*>(QStringLiteral("ModemReceiveY"))->trigger();
    // join returns after the receiver has stayed quiet for 800 ms, so any cancel sequence sent
    // during the close is captured.
    peer.join();
    EXPECT_GE(peer.acks, 3);
    EXPECT_TRUE(holdsCancel(peer.received));
    EXPECT_FALSE(form.modem->running());
    // The incomplete file must not be kept.
    EXPECT_FALSE(QFile::exists(QDir(appDataFolder()).filePath(QStringLiteral("closing.bin"))));
}

TEST_F(ModemWindow, ClosingTheWindowCancelsATransfer)
{
    closeDuringReceive(*form, *pty, [this] { form->close(); });
}

TEST_F(ModemWindow, SigtermCancelsATransfer)
{
    // The termination handler is installed before the receive, so raising SIGTERM from the timer
    // closes the window.
    closeOnTerminationSignals(form.get());
    closeDuringReceive(*form, *pty, [] { ::raise(SIGTERM); });
}

} // namespace
