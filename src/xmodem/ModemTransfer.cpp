/*
 * Connects the modem engine to the window: a menu of send-protocol choices and two receive
 * actions, a Link that turns the window's Channel and its incoming chunks into the engine's
 * ByteLink, and a FolderSink that writes received files into the data folder. sendFile and
 * receiveFile both go through run, which resets the shared input buffer and flags, disables the
 * controls and builds an Observer that prints to the host. It then runs the engine over a Link
 * whose waits spin the Qt event loop, and afterwards restores the window and prints a summary.
 * Incoming bytes reach the engine only while running_ is set: received appends them to input_, and
 * Link::take reads them from inputPos_. Closing the parent window goes through eventFilter to
 * cancelRunning, which sends the cancel sequence once and makes the Link refuse any further writes
 * and waits.
 */
#include "xmodem/ModemTransfer.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "services/Channel.h"
#include "config/inifile.h"

namespace {

// The settings key under which saveSettings stores the send choice and applySetting recognises it.
constexpr int kProtocolKey = ini::ModemProtocolKey;

// The title used in messages; the empty string is reached only for a value outside the three
// enumerators.
const char* protocolName(xmodem::Protocol p)
{
    switch (p) {
    case xmodem::Protocol::Xmodem: return "XMODEM";
    case xmodem::Protocol::Xmodem1k: return "XMODEM-1K";
    case xmodem::Protocol::Ymodem: return "YMODEM";
    }
    return "";
}

// Received files go to the data folder under a temporary name and get their own name
// only when complete; an existing file of that name is kept and the new one gets " (1)",
// " (2)" ... before its extension. Written with the system's calls, every write, the
// sync and the close checked, so a full disk is found (with the system's reason) before
// the sender hears that the file arrived.
class FolderSink : public xmodem::Sink {
public:
    explicit FolderSink(QString folder) : folder_(std::move(folder)) {}
    ~FolderSink() override { drop(); }

    // Probes the folder by creating a real file with O_EXCL at a free path and removing it at
    // once, so no existing file is opened or touched.
    std::string refuseName(const std::string& name) override
    {
        // The folder's own answer: a name it cannot hold fails to be created.
        QDir().mkpath(folder_);
        const QByteArray path = QFile::encodeName(freePath(QString::fromUtf8(name.c_str())));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(path.constData());
            return {};
        }
        // errno is saved before strerror or any later call can change it.
        const int e = errno;
        // Only what is wrong with the name; a full or read-only folder fails at begin.
        if (e == ENAMETOOLONG || e == EILSEQ || e == EINVAL)
            return std::strerror(e);
        return {};
    }
    bool begin(const std::string& name, std::uint64_t) override
    {
        // A file from an earlier begin without finish is dropped here, so at most one temporary
        // file is open at a time.
        drop();
        QString base = QString::fromUtf8(name.c_str());
        // XMODEM carries no name, so the file gets a name built from the current local time.
        if (base.isEmpty())
            base = QStringLiteral("xmodem-%1.bin").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
        QDir().mkpath(folder_);
        // The final name is picked now, but finish picks another one if a file takes it in the
        // meantime.
        path_ = freePath(base);
        // The temporary file lives in the same folder so that the link or rename in finish stays
        // on one file system; the leading dot keeps it out of plain listings.
        QByteArray temp = QFile::encodeName(QDir(folder_).filePath(QStringLiteral(".tarvic-receive-XXXXXX")));
        // mkostemp replaces the X's inside temp's buffer, so temp holds the real name afterwards;
        // temp_ is set only on success, so drop never unlinks the template.
        fd_ = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd_ < 0)
            return fail(errno);
        temp_ = temp;
        // The permissions any new file gets (mkstemp gives the owner's only).
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd_, 0666 & ~mask);
        return true;
    }
    bool write(const std::uint8_t* data, std::size_t size) override
    {
        // Short writes are continued from where they stopped, and a write interrupted by a signal
        // is tried again.
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            // A write that reports zero bytes is treated as ENOSPC, so the loop cannot spin
            // without progress.
            if (n <= 0)
                return fail(n < 0 ? errno : ENOSPC);
            data += n;
            size -= std::size_t(n);
        }
        return true;
    }
    // Returns false when no file is open, either because begin failed or because an earlier write
    // failure already dropped it.
    bool finish(bool ok) override
    {
        if (fd_ < 0)
            return false;
        // Dropping a broken transfer's file counts as success.
        if (!ok) {
            drop();
            return true;
        }
        // Blocks a file system has only promised show their error at the sync.
        if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS)
            return fail(errno);
        // fd_ is cleared before close so that fail, through drop, does not close the descriptor a
        // second time.
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            return fail(errno);
        // Its own name, never over a file that took that name meanwhile.
        for (int tries = 0;; ++tries) {
            const QByteArray target = QFile::encodeName(path_);
            if (::link(temp_.constData(), target.constData()) == 0) {
                ::unlink(temp_.constData());
                break;
            }
            if (errno == EEXIST && tries < 100) {
                // Picks the next free name from the current file name; if "notes.txt" is taken,
                // this gives "notes (1).txt". After 100 collisions the loop ends in fail(EEXIST).
                path_ = freePath(QFileInfo(path_).fileName());
                continue;
            }
            // A file system without hard links.
            if (errno != EEXIST && ::rename(temp_.constData(), target.constData()) == 0)
                break;
            // fail removes the temporary file through drop, so nothing of the file stays.
            return fail(errno);
        }
        // The temporary path is no longer ours once the file has its name, so it is cleared to
        // keep drop from unlinking it.
        temp_.clear();
        finished = path_;
        if (saved)
            saved(path_);
        return true;
    }

    // The system's text for the last failure; receiveFile copies it out so that the summary can
    // show it.
    QString error;
    QString finished;                                // the last file kept
    std::function<void(const QString&)> saved;      // each file as it gets its name

private:
    // folder/base, or the first "base (n).ext" not there yet.
    QString freePath(const QString& base) const
    {
        // completeSuffix and baseName split at the first dot: "a.tar.gz" becomes "a (1).tar.gz",
        // and the number counts up from 1 on the original name.
        QString path = QDir(folder_).filePath(base);
        const QFileInfo info(path);
        for (int i = 1; QFileInfo::exists(path); ++i) {
            const QString suffix = info.completeSuffix();
            path = QDir(folder_).filePath(info.baseName() + QStringLiteral(" (%1)").arg(i)
                                          + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix));
        }
        return path;
    }
    // Records the reason and drops the file, returning false so callers can write "return
    // fail(errno)".
    bool fail(int e)
    {
        error = QString::fromLocal8Bit(std::strerror(e));
        drop();
        return false;
    }
    // Nothing of a broken file stays.
    void drop()
    {
        // Used by begin, fail, finish(false) and the destructor.
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        if (!temp_.isEmpty())
            ::unlink(temp_.constData());
        temp_.clear();
    }

    QString folder_;
    QString path_;
    QByteArray temp_;
    int fd_ = -1;
};

} // namespace

// The engine's side of the window's channel: writes go out through the channel (counted
// in "S:"), received chunks collect in the component's buffer; waits let the window run.
class ModemTransfer::Link : public isp::ByteLink {
public:
    // alive_ becomes null if the owner is destroyed while a wait is spinning the event loop, and
    // every wait and write checks it before going on.
    explicit Link(ModemTransfer& owner) : owner_(owner), alive_(&owner)
    {
        // wake_ is connected to nothing; its timer event only makes
        // processEvents(WaitForMoreEvents) return by the deadline.
        wake_.setSingleShot(true);
        wake_.setTimerType(Qt::PreciseTimer);
    }

    isp::LinkStatus write(const std::uint8_t* data, std::size_t size) override
    {
        // After the cancel sequence of a closing window nothing more goes out.
        if (!alive_ || owner_.cancelSent_)
            return isp::LinkStatus::Stopped;
        if (!owner_.channel_.ready())
            return isp::LinkStatus::Failed;
        const Channel::Written w = owner_.channel_.write(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
        if (w.result == Channel::Written::Whole)
            return isp::LinkStatus::Ok;
        if (w.result == Channel::Written::Stopped)
            return isp::LinkStatus::Stopped;
        return isp::LinkStatus::Failed;
    }
    // The bytes appended by received that the engine has not taken yet.
    std::size_t available() const override { return std::size_t(owner_.input_.size() - owner_.inputPos_); }
    std::uint8_t take() override
    {
        // Returns 0 when empty, so callers wait with waitFor before taking.
        if (available() == 0)
            return 0;
        return std::uint8_t(owner_.input_.at(owner_.inputPos_++));
    }
    void discardInput() override
    {
        // Clears both the consumed and the unread bytes.
        owner_.input_.clear();
        owner_.inputPos_ = 0;
    }
    // Spins the event loop so that received can append chunks while waiting. Data already buffered
    // is returned before a pending stop request is looked at, but never once the cancel sequence
    // has gone out.
    isp::LinkStatus waitFor(std::size_t n, int timeoutMs) override
    {
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            if (!alive_ || owner_.cancelSent_)
                return isp::LinkStatus::Stopped;
            if (available() >= n)
                return isp::LinkStatus::Ok;
            if (owner_.host_.stopRequested())
                return isp::LinkStatus::Stopped;
            if (!owner_.channel_.ready())
                return isp::LinkStatus::Failed;
            // A negative time limit waits without end, waking every 100 ms to check for a stop or
            // a failed channel.
            if (timeoutMs >= 0) {
                const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - start).count();
                // With timeoutMs 1000 and 400 ms passed, the timer is set for the remaining 600
                // ms.
                if (passed >= timeoutMs)
                    return isp::LinkStatus::TimedOut;
                wake_.start(int(timeoutMs - passed));
            } else {
                wake_.start(100);
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    // Spins the loop for ms milliseconds so that chunks keep arriving; zero or less returns at
    // once.
    void pause(int ms) override
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            wake_.start(int(ms - t.elapsed()));
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    // Runs pending events at most every 20 ms; the timer is invalid on the first call, so that
    // call always processes events.
    bool stopRequested() override
    {
        // Keeps the window alive between blocks that follow each other without a wait.
        if (polls_.elapsed() >= 20 || !polls_.isValid()) {
            polls_.start();
            QCoreApplication::processEvents();
        }
        return !alive_ || owner_.host_.stopRequested();
    }
    // The line settings are no-ops here: the channel keeps its own speed, parity and control
    // lines.
    isp::LinkStatus setSpeed(int) override { return isp::LinkStatus::Ok; }
    isp::LinkStatus setParity(isp::Parity) override { return isp::LinkStatus::Ok; }
    isp::LinkStatus setDtr(bool) override { return isp::LinkStatus::Ok; }
    isp::LinkStatus setRts(bool) override { return isp::LinkStatus::Ok; }
    // Steady-clock milliseconds truncated to 32 bits, so the value wraps around; only differences
    // are meaningful.
    std::uint32_t nowMs() const override
    {
        return std::uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch()).count());
    }

private:
    ModemTransfer& owner_;
    QPointer<QObject> alive_;
    QTimer wake_;
    QElapsedTimer polls_;
};

// Builds the actions once; retranslate sets their texts at the end.
ModemTransfer::ModemTransfer(Channel& channel, Host host, QObject* parent)
    : QObject(parent), channel_(channel), host_(std::move(host))
{
    group_ = new QActionGroup(this);
    group_->setExclusive(true);
    // Each send choice is a checkable action in an exclusive group, so exactly one stays checked.
    auto choiceItem = [this](const char* name, Choice c) {
        QAction* a = new QAction(this);
        a->setObjectName(QLatin1String(name));
        a->setCheckable(true);
        group_->addAction(a);
        connect(a, &QAction::triggered, this, [this, c] { choose(c); });
        return a;
    };
    rawItem = choiceItem("ModemRaw", Raw);
    xmodemItem = choiceItem("ModemXmodem", Xmodem);
    xmodem1kItem = choiceItem("ModemXmodem1k", Xmodem1k);
    ymodemItem = choiceItem("ModemYmodem", Ymodem);
    // Raw bytes is the default until a setting or a click chooses otherwise.
    rawItem->setChecked(true);
    receiveXmodemItem = new QAction(this);
    receiveXmodemItem->setObjectName(QStringLiteral("ModemReceiveX"));
    receiveYmodemItem = new QAction(this);
    receiveYmodemItem->setObjectName(QStringLiteral("ModemReceiveY"));
    connect(receiveXmodemItem, &QAction::triggered, this, [this] { receiveFile(xmodem::Protocol::Xmodem); });
    connect(receiveYmodemItem, &QAction::triggered, this, [this] { receiveFile(xmodem::Protocol::Ymodem); });
    // The window closing (by the user, a log-out or SIGTERM) ends a transfer with the
    // cancel sequence while the port is still open.
    if (parent && parent->isWidgetType())
        parent->installEventFilter(this);
    retranslate();
}

// The close event is passed on, not consumed, so the window still closes after the cancel goes
// out.
bool ModemTransfer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Close)
        cancelRunning();
    return QObject::eventFilter(watched, event);
}

// Acts once per run. The cancel sequence is written straight to the channel, and cancelSent_ then
// makes the Link report Stopped to the engine.
void ModemTransfer::cancelRunning()
{
    if (!running_ || cancelSent_)
        return;
    host_.setStopRequested(true);
    if (channel_.ready()) {
        const auto seq = xmodem::cancelSequence();
        channel_.write(QByteArray(reinterpret_cast<const char*>(seq.data()), qsizetype(seq.size())));
    }
    cancelSent_ = true;
}

QList<QAction*> ModemTransfer::menuItems() const
{
    return {rawItem, xmodemItem, xmodem1kItem, ymodemItem, receiveXmodemItem, receiveYmodemItem};
}

// items is indexed by the Choice value, so Raw to Ymodem must be 0 to 3 in this order, matching
// the range check in applySetting.
void ModemTransfer::choose(Choice choice)
{
    choice_ = choice;
    QAction* items[] = {rawItem, xmodemItem, xmodem1kItem, ymodemItem};
    items[int(choice)]->setChecked(true);
}

void ModemTransfer::retranslate()
{
    const bool en = english();
    const QString prefix = en ? QStringLiteral("File send protocol: ") : QStringLiteral("发送文件协议: ");
    rawItem->setText(prefix + (en ? QStringLiteral("raw bytes") : QStringLiteral("原始数据")));
    xmodemItem->setText(prefix + QStringLiteral("XMODEM"));
    xmodem1kItem->setText(prefix + QStringLiteral("XMODEM-1K"));
    ymodemItem->setText(prefix + QStringLiteral("YMODEM"));
    receiveXmodemItem->setText(en ? QStringLiteral("Receive a file with XMODEM into the data folder")
                                  : QStringLiteral("XMODEM接收文件到数据文件夹"));
    receiveYmodemItem->setText(en ? QStringLiteral("Receive files with YMODEM into the data folder")
                                  : QStringLiteral("YMODEM接收文件到数据文件夹"));
}

// Chunks outside a transfer are ignored. Once more than 64 KiB have been taken and they make up
// over half the buffer, the taken part is cut off: 100000 bytes with 70000 taken leave 30000 with
// the position at 0.
void ModemTransfer::received(const QByteArray& chunk)
{
    if (!running_)
        return;
    if (inputPos_ > 65536 && inputPos_ * 2 > input_.size()) {
        input_.remove(0, inputPos_);
        inputPos_ = 0;
    }
    input_ += chunk;
}

xmodem::Result ModemTransfer::run(const QString& title,
                                  const std::function<xmodem::Result(isp::ByteLink&, xmodem::Observer&)>& body)
{
    const bool en = english();
    xmodem::Result result;
    // A closed serial port is opened first, as the plain file send does.
    if (!channel_.ready())
        channel_.open();
    // The shared state is reset before the engine starts, so bytes left over from an earlier run
    // are never read.
    running_ = true;
    cancelSent_ = false;
    input_.clear();
    inputPos_ = 0;
    host_.setStopRequested(false);
    host_.controlsEnabled(false);
    host_.progress(0);
    host_.progressShown(true);

    QElapsedTimer clock;
    clock.start();
    QElapsedTimer shown;
    shown.start();
    int lastPercent = -1;
    xmodem::Observer observer;
    observer.fileStarted = [&](const std::string& name, std::uint64_t size) {
        QString line = title;
        if (!name.empty())
            line += QStringLiteral(": ") + QString::fromUtf8(name.c_str());
        if (size)
            line += en ? QStringLiteral(", %1 bytes").arg(size) : QStringLiteral(", %1字节").arg(size);
        host_.print(line + QStringLiteral("\r\n"));
    };
    // The display is updated only when the percentage changes or 100 ms have passed; with an
    // unknown total the percentage stays 0, so updates come at most every 100 ms.
    observer.progress = [&](std::uint64_t done, std::uint64_t total) {
        const int percent = total ? int(done * 100 / total) : 0;
        if (percent == lastPercent && shown.elapsed() < 100)
            return;
        lastPercent = percent;
        shown.restart();
        host_.progress(percent);
        host_.showCounts(done);
    };
    observer.retry = [&](xmodem::RetryReason reason, std::uint32_t block, int attempt) {
        // Both tables follow RetryReason's order, Timeout through Duplicate, and are indexed by
        // its value.
        static const char* const zh[] = {"超时", "校验错", "块号错", "对方要求重发", "乱码", "对方重发了上一块"};
        static const char* const enr[] = {"time-out", "bad check", "bad block number", "refused by the other end",
                                          "noise", "the other end sent the last block again"};
        const int r = int(reason);
        host_.print(en ? QStringLiteral("%1: block %2, retry %3 (%4)\r\n").arg(title).arg(block).arg(attempt).arg(QLatin1String(enr[r]))
                       : QStringLiteral("%1: 第%2块 第%3次重试(%4)\r\n").arg(title).arg(block).arg(attempt).arg(QString::fromUtf8(zh[r])));
    };

    {
        // The Link exists only while the engine runs, and its wake timer goes with it.
        Link link(*this);
        result = body(link, observer);
    }
    // At least 1 ms, so the rate never divides by zero; 2048 bytes in 500 ms give 4096 bytes/s.
    const qint64 ms = std::max<qint64>(1, clock.elapsed());
    running_ = false;
    cancelSent_ = false;
    input_.clear();
    inputPos_ = 0;
    host_.progressShown(false);
    host_.controlsEnabled(true);
    host_.showLink();
    host_.setStopRequested(false);

    // sinkError_ is filled only by receiveFile; sendFile clears it first.
    QString line = title + QStringLiteral(": ") + outcomeText(result, sinkError_);
    if (result.outcome == xmodem::Outcome::Done) {
        const qint64 rate = qint64(result.bytes) * 1000 / ms;
        line += en ? QStringLiteral(" %1 bytes in %2 ms, %3 bytes/s").arg(result.bytes).arg(ms).arg(rate)
                   : QStringLiteral(" %1字节, 用时%2ms, %3字节/秒").arg(result.bytes).arg(ms).arg(rate);
    }
    if (result.retries)
        line += en ? QStringLiteral(", %1 retries").arg(result.retries) : QStringLiteral(", 重试%1次").arg(result.retries);
    host_.print(line + QStringLiteral("\r\n"));
    return result;
}

// A received file name as the message shows it: control bytes as \xHH, a long one cut.
QString ModemTransfer::shownName(const std::string& name)
{
    // Only the first 60 bytes are shown, and a byte such as 0x0A appears as "\x0a".
    QByteArray out;
    for (std::size_t i = 0; i < name.size() && i < 60; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F)
            out += QByteArray("\\x") + QByteArray::number(c, 16).rightJustified(2, '0');
        else
            out += char(c);
    }
    if (name.size() > 60)
        out += "...";
    return QString::fromUtf8(out);
}

QString ModemTransfer::outcomeText(const xmodem::Result& result, const QString& detail) const
{
    const bool en = english();
    switch (result.outcome) {
    case xmodem::Outcome::Done:
        return en ? QStringLiteral("done.") : QStringLiteral("完成.");
    case xmodem::Outcome::NoAnswer:
        return en ? QStringLiteral("no answer from the other end; transfer given up.")
                  : QStringLiteral("对方无应答, 传输放弃.");
    case xmodem::Outcome::TooManyErrors:
        return en ? QStringLiteral("too many errors; transfer cancelled.") : QStringLiteral("错误太多, 传输已取消.");
    case xmodem::Outcome::CancelledByPeer:
        return en ? QStringLiteral("cancelled by the other end.") : QStringLiteral("对方取消了传输.");
    case xmodem::Outcome::Stopped:
        return en ? QStringLiteral("stopped; the cancel sequence was sent.") : QStringLiteral("已停止, 已发送取消序列.");
    case xmodem::Outcome::LinkFailed:
        return en ? QStringLiteral("the port failed or is not open; transfer ended.")
                  : QStringLiteral("端口出错或未打开, 传输结束.");
    case xmodem::Outcome::DiskFull:
        return (en ? QStringLiteral("cannot write the file (disk full?); transfer cancelled, nothing kept. ")
                   : QStringLiteral("无法写入文件(磁盘已满?), 传输已取消, 未保留文件. "))
               + detail;
    case xmodem::Outcome::BadName: {
        const QString name = shownName(result.name);
        QString why;
        switch (result.nameProblem) {
        case xmodem::NameProblem::NoEnd:
            why = en ? QStringLiteral("the file name in block 0 has no end (no NUL)")
                     : QStringLiteral("第0块中的文件名没有结尾(无NUL)");
            break;
        case xmodem::NameProblem::NoFile:
            why = en ? QStringLiteral("the file name \"%1\" names no file (empty, or a folder)").arg(name)
                     : QStringLiteral("文件名\"%1\"不是文件(空, 或是文件夹)").arg(name);
            break;
        case xmodem::NameProblem::Dots:
            why = en ? QStringLiteral("the file name \"%1\" is not allowed").arg(name)
                     : QStringLiteral("文件名\"%1\"不允许").arg(name);
            break;
        case xmodem::NameProblem::ControlByte:
            why = en ? QStringLiteral("the file name \"%1\" holds a control byte").arg(name)
                     : QStringLiteral("文件名\"%1\"含有控制字符").arg(name);
            break;
        case xmodem::NameProblem::Folder:
        // None is shown like Folder, with nameReason as the reason.
        case xmodem::NameProblem::None:
            why = (en ? QStringLiteral("the data folder cannot hold a file named \"%1\" (%2 bytes): ")
                      : QStringLiteral("数据文件夹无法保存名为\"%1\"的文件(%2字节): "))
                      .arg(name)
                      .arg(result.name.size())
                  + QString::fromLocal8Bit(result.nameReason.c_str());
            break;
        }
        return why + (en ? QStringLiteral("; transfer cancelled, nothing kept.") : QStringLiteral("; 传输已取消, 未保留文件."));
    }
    }
    return QString();
}

xmodem::Result ModemTransfer::sendFile(const QString& path)
{
    const bool en = english();
    // Raw bytes sends as plain XMODEM here.
    const xmodem::Protocol protocol = choice_ == Ymodem     ? xmodem::Protocol::Ymodem
                                      : choice_ == Xmodem1k ? xmodem::Protocol::Xmodem1k
                                                            : xmodem::Protocol::Xmodem;
    const QString title = QLatin1String(protocolName(protocol));
    xmodem::Result result;
    // A second transfer during a running one returns Stopped and sends nothing.
    if (running_) {
        result.outcome = xmodem::Outcome::Stopped;
        return result;
    }
    QFile file(path);
    // A file that cannot be opened is reported to the caller with the DiskFull outcome.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        host_.print(title + (en ? QStringLiteral(": cannot open the file %1\r\n") : QStringLiteral(": 无法打开文件 %1\r\n")).arg(path));
        result.outcome = xmodem::Outcome::DiskFull;
        return result;
    }
    // The whole file is read into memory before the transfer starts.
    const QByteArray bytes = file.readAll();
    xmodem::SourceFile source;
    source.name = QFileInfo(path).fileName().toStdString();
    source.data.assign(bytes.begin(), bytes.end());
    // The modification time is truncated to 32 bits for the YMODEM header.
    source.mtime = std::uint32_t(QFileInfo(path).lastModified().toSecsSinceEpoch());
    host_.print(title + (en ? QStringLiteral(": waiting for the receiver...\r\n") : QStringLiteral(": 等待接收方...\r\n")));
    sinkError_.clear();
    return run(title, [&](isp::ByteLink& link, xmodem::Observer& observer) {
        return xmodem::send(link, protocol, {source}, observer, options);
    });
}

xmodem::Result ModemTransfer::receiveFile(xmodem::Protocol protocol)
{
    const bool en = english();
    const QString title = QLatin1String(protocol == xmodem::Protocol::Ymodem ? "YMODEM" : "XMODEM");
    xmodem::Result result;
    if (running_) {
        result.outcome = xmodem::Outcome::Stopped;
        return result;
    }
    const QString folder = host_.dataFolder();
    host_.print(title + (en ? QStringLiteral(": receiving into %1...\r\n") : QStringLiteral(": 接收到 %1...\r\n")).arg(folder));
    FolderSink sink(folder);
    // Called once for each file kept, after it gets its final name.
    sink.saved = [this, en, title](const QString& path) {
        lastReceived_ = path;
        host_.print(title + (en ? QStringLiteral(": saved as %1\r\n") : QStringLiteral(": 已保存为 %1\r\n")).arg(path));
    };
    sinkError_.clear();
    result = run(title, [&](isp::ByteLink& link, xmodem::Observer& observer) {
        xmodem::Result r = xmodem::receive(link, protocol, sink, observer, options);
        // Copied inside the body, because run builds its summary from sinkError_ as soon as the
        // body returns.
        sinkError_ = sink.error;
        return r;
    });
    return result;
}

void ModemTransfer::saveSettings(std::map<int, QString>& settings) const
{
    settings[kProtocolKey] = QString::number(int(choice_));
}

bool ModemTransfer::applySetting(const ini::Entry& entry)
{
    if (entry.key != kProtocolKey)
        return false;
    bool ok = false;
    // field[1] holds the stored number; anything that is not 0 to 3 falls back to Raw, and the
    // entry still counts as handled.
    const int value = entry.field[1].toInt(&ok);
    choose(ok && value >= Raw && value <= Ymodem ? Choice(value) : Raw);
    return true;
}
