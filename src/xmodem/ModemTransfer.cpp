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
#include <QSaveFile>
#include <QTimer>

#include <chrono>

#include "services/Channel.h"
#include "config/inifile.h"

namespace {

constexpr int kProtocolKey = ini::ModemProtocolKey;

const char* protocolName(xmodem::Protocol p)
{
    switch (p) {
    case xmodem::Protocol::Xmodem: return "XMODEM";
    case xmodem::Protocol::Xmodem1k: return "XMODEM-1K";
    case xmodem::Protocol::Ymodem: return "YMODEM";
    }
    return "";
}

// Received files go to the data folder under a temporary name (QSaveFile) and get
// their own name only when complete; an existing file of that name is kept and the new
// one gets " (1)", " (2)" ... before its extension.
class FolderSink : public xmodem::Sink {
public:
    explicit FolderSink(QString folder) : folder_(std::move(folder)) {}

    bool begin(const std::string& name, std::uint64_t) override
    {
        QString base = QString::fromUtf8(name.c_str());
        if (base.isEmpty())
            base = QStringLiteral("xmodem-%1.bin").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
        QDir().mkpath(folder_);
        path_ = QDir(folder_).filePath(base);
        const QFileInfo info(path_);
        for (int i = 1; QFileInfo::exists(path_); ++i) {
            const QString suffix = info.completeSuffix();
            path_ = QDir(folder_).filePath(info.baseName() + QStringLiteral(" (%1)").arg(i)
                                           + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix));
        }
        file_.reset(new QSaveFile(path_));
        if (!file_->open(QIODevice::WriteOnly)) {
            error = file_->errorString();
            return false;
        }
        return true;
    }
    bool write(const std::uint8_t* data, std::size_t size) override
    {
        if (file_->write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size)) {
            error = file_->errorString();
            return false;
        }
        return true;
    }
    bool finish(bool ok) override
    {
        if (!file_)
            return false;
        if (!ok) {
            file_->cancelWriting();
            file_->commit();  // removes the temporary file
            file_.reset();
            return true;
        }
        const bool done = file_->commit();
        if (!done)
            error = file_->errorString();
        else {
            finished = path_;
            if (saved)
                saved(path_);
        }
        file_.reset();
        return done;
    }

    QString error;
    QString finished;                                // the last file kept
    std::function<void(const QString&)> saved;      // each file as it gets its name

private:
    QString folder_;
    QString path_;
    std::unique_ptr<QSaveFile> file_;
};

} // namespace

// The engine's side of the window's channel: writes go out through the channel (counted
// in "S:"), received chunks collect in the component's buffer; waits let the window run.
class ModemTransfer::Link : public isp::ByteLink {
public:
    explicit Link(ModemTransfer& owner) : owner_(owner), alive_(&owner)
    {
        wake_.setSingleShot(true);
        wake_.setTimerType(Qt::PreciseTimer);
    }

    isp::LinkStatus write(const std::uint8_t* data, std::size_t size) override
    {
        if (!alive_)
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
    std::size_t available() const override { return std::size_t(owner_.input_.size() - owner_.inputPos_); }
    std::uint8_t take() override
    {
        if (available() == 0)
            return 0;
        return std::uint8_t(owner_.input_.at(owner_.inputPos_++));
    }
    void discardInput() override
    {
        owner_.input_.clear();
        owner_.inputPos_ = 0;
    }
    isp::LinkStatus waitFor(std::size_t n, int timeoutMs) override
    {
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            if (!alive_)
                return isp::LinkStatus::Stopped;
            if (available() >= n)
                return isp::LinkStatus::Ok;
            if (owner_.host_.stopRequested())
                return isp::LinkStatus::Stopped;
            if (!owner_.channel_.ready())
                return isp::LinkStatus::Failed;
            if (timeoutMs >= 0) {
                const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - start).count();
                if (passed >= timeoutMs)
                    return isp::LinkStatus::TimedOut;
                wake_.start(int(timeoutMs - passed));
            } else {
                wake_.start(100);
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    void pause(int ms) override
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            wake_.start(int(ms - t.elapsed()));
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    bool stopRequested() override
    {
        // Keeps the window alive between blocks that follow each other without a wait.
        if (polls_.elapsed() >= 20 || !polls_.isValid()) {
            polls_.start();
            QCoreApplication::processEvents();
        }
        return !alive_ || owner_.host_.stopRequested();
    }
    isp::LinkStatus setSpeed(int) override { return isp::LinkStatus::Ok; }
    isp::LinkStatus setParity(isp::Parity) override { return isp::LinkStatus::Ok; }
    isp::LinkStatus setDtr(bool) override { return isp::LinkStatus::Ok; }
    isp::LinkStatus setRts(bool) override { return isp::LinkStatus::Ok; }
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

ModemTransfer::ModemTransfer(Channel& channel, Host host, QObject* parent)
    : QObject(parent), channel_(channel), host_(std::move(host))
{
    group_ = new QActionGroup(this);
    group_->setExclusive(true);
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
    rawItem->setChecked(true);
    receiveXmodemItem = new QAction(this);
    receiveXmodemItem->setObjectName(QStringLiteral("ModemReceiveX"));
    receiveYmodemItem = new QAction(this);
    receiveYmodemItem->setObjectName(QStringLiteral("ModemReceiveY"));
    connect(receiveXmodemItem, &QAction::triggered, this, [this] { receiveFile(xmodem::Protocol::Xmodem); });
    connect(receiveYmodemItem, &QAction::triggered, this, [this] { receiveFile(xmodem::Protocol::Ymodem); });
    retranslate();
}

QList<QAction*> ModemTransfer::menuItems() const
{
    return {rawItem, xmodemItem, xmodem1kItem, ymodemItem, receiveXmodemItem, receiveYmodemItem};
}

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
    running_ = true;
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
        static const char* const zh[] = {"超时", "校验错", "块号错", "对方要求重发", "乱码", "对方重发了上一块"};
        static const char* const enr[] = {"time-out", "bad check", "bad block number", "refused by the other end",
                                          "noise", "the other end sent the last block again"};
        const int r = int(reason);
        host_.print(en ? QStringLiteral("%1: block %2, retry %3 (%4)\r\n").arg(title).arg(block).arg(attempt).arg(QLatin1String(enr[r]))
                       : QStringLiteral("%1: 第%2块 第%3次重试(%4)\r\n").arg(title).arg(block).arg(attempt).arg(QString::fromUtf8(zh[r])));
    };

    {
        Link link(*this);
        result = body(link, observer);
    }
    const qint64 ms = std::max<qint64>(1, clock.elapsed());
    running_ = false;
    input_.clear();
    inputPos_ = 0;
    host_.progressShown(false);
    host_.controlsEnabled(true);
    host_.showLink();
    host_.setStopRequested(false);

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
    }
    return QString();
}

xmodem::Result ModemTransfer::sendFile(const QString& path)
{
    const bool en = english();
    const xmodem::Protocol protocol = choice_ == Ymodem     ? xmodem::Protocol::Ymodem
                                      : choice_ == Xmodem1k ? xmodem::Protocol::Xmodem1k
                                                            : xmodem::Protocol::Xmodem;
    const QString title = QLatin1String(protocolName(protocol));
    xmodem::Result result;
    if (running_) {
        result.outcome = xmodem::Outcome::Stopped;
        return result;
    }
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        host_.print(title + (en ? QStringLiteral(": cannot open the file %1\r\n") : QStringLiteral(": 无法打开文件 %1\r\n")).arg(path));
        result.outcome = xmodem::Outcome::DiskFull;
        return result;
    }
    const QByteArray bytes = file.readAll();
    xmodem::SourceFile source;
    source.name = QFileInfo(path).fileName().toStdString();
    source.data.assign(bytes.begin(), bytes.end());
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
    sink.saved = [this, en, title](const QString& path) {
        lastReceived_ = path;
        host_.print(title + (en ? QStringLiteral(": saved as %1\r\n") : QStringLiteral(": 已保存为 %1\r\n")).arg(path));
    };
    sinkError_.clear();
    result = run(title, [&](isp::ByteLink& link, xmodem::Observer& observer) {
        xmodem::Result r = xmodem::receive(link, protocol, sink, observer, options);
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
    const int value = entry.field[1].toInt(&ok);
    choose(ok && value >= Raw && value <= Ymodem ? Choice(value) : Raw);
    return true;
}
