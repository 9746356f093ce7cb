/*
 * Puts a LogWriter behind a menu with an on item, a text/HEX pair and a group of file sizes.
 * Checking the on item starts a writer in the host's data folder after a trial write there.
 * received and sent hand each chunk to the writer, and a single-shot timer flushes whatever add
 * left buffered. Every write failure goes to reportFailure, which drops the writer, unchecks the
 * on item and queues one message. The state round-trips through saveSettings and applySetting, and
 * the captions follow the Language.
 */
#include "sessionlog/SessionLog.h"

#include <QActionGroup>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMenu>

#include <chrono>

#include "services/Dialogs.h"
#include "services/Language.h"
#include "services/appfolders.h"
#include "services/named.h"

using sessionlog::Direction;
using sessionlog::DataForm;
using sessionlog::LogWriter;

namespace {

// A page: what the first records take on the disk.
constexpr qint64 kProbeBytes = 4096;

// steady_clock, so a change of the wall clock neither shortens nor stretches the one-second wait.
qint64 monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

// Sizes are in megabytes; item i is named SessionLogSize followed by i+1, so 100 MB is
// SessionLogSize3.
const QList<int>& SessionLog::sizeChoices()
{
    static const QList<int> sizes{1, 10, 100, 1000};
    return sizes;
}

SessionLog::SessionLog(QObject* parent, Language& language, Host host)
    : QObject(parent), language_(language), host_(std::move(host))
{
    onItem = new QAction(this);
    onItem->setObjectName(QStringLiteral("SessionLogOn"));
    onItem->setCheckable(true);
    formGroup_ = new QActionGroup(this);
    // The action group is exclusive by default, so checking one form unchecks the other.
    textItem = new QAction(formGroup_);
    textItem->setObjectName(QStringLiteral("SessionLogText"));
    textItem->setCheckable(true);
    textItem->setChecked(true);
    hexItem = new QAction(formGroup_);
    hexItem->setObjectName(QStringLiteral("SessionLogHex"));
    hexItem->setCheckable(true);
    sizeGroup_ = new QActionGroup(this);
    for (int i = 0; i < sizeChoices().size(); ++i) {
        auto* item = new QAction(QStringLiteral("%1 MB").arg(sizeChoices()[i]), sizeGroup_);
        item->setObjectName(QStringLiteral("SessionLogSize%1").arg(i + 1));
        item->setCheckable(true);
        // Only the item equal to megabytes_ starts checked.
        item->setChecked(sizeChoices()[i] == megabytes_);
        sizeItems << item;
        const int mb = sizeChoices()[i];
        connect(item, &QAction::triggered, this, [this, mb] { chooseMegabytes(mb); });
    }

    connect(onItem, &QAction::toggled, this, [this](bool on) {
        // applying_ is set while a saved setting is applied, so restoring "on" skips the
        // confirmation box; failures are still reported.
        if (on && !writer_)
            start(!applying_);
        else if (!on && writer_)
            stop();
    });
    // The form applies to records added from now on; buffered lines keep the form they were
    // formatted in.
    connect(hexItem, &QAction::toggled, this, [this](bool hex) {
        if (writer_)
            writer_->setForm(hex ? DataForm::Hex : DataForm::Text);
    });

    // Single shot, started by add while data waits, so buffered records reach the file within a
    // second even when no further chunk arrives.
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(int(LogWriter::kMaxDelayMs));
    connect(&flushTimer_, &QTimer::timeout, this, &SessionLog::flush);
    connect(&language_, &Language::changed, this, &SessionLog::showCaptions);
    showCaptions(language_.english());
}

SessionLog::~SessionLog()
{
    // What is buffered still goes to the file; a failure now has nobody left to tell.
    if (writer_)
        writer_->flush();
}

// The actions already exist from the constructor; this places them in menus. Captions are shown
// again because the menu titles were skipped while the menus were null.
void SessionLog::addMenuItems(QMenu* menu)
{
    menu->addSeparator();
    logMenu = menu->addMenu(QString());
    logMenu->setObjectName(QStringLiteral("SessionLogMenu"));
    logMenu->menuAction()->setObjectName(QStringLiteral("SessionLogMenu"));
    logMenu->addAction(onItem);
    logMenu->addSeparator();
    logMenu->addAction(textItem);
    logMenu->addAction(hexItem);
    sizeMenu = logMenu->addMenu(QString());
    sizeMenu->setObjectName(QStringLiteral("SessionLogSize"));
    sizeMenu->menuAction()->setObjectName(QStringLiteral("SessionLogSize"));
    sizeMenu->addActions(sizeItems);
    showCaptions(language_.english());
}

void SessionLog::showCaptions(bool english)
{
    onItem->setText(english ? QStringLiteral("Log sent and received data to a file") : QStringLiteral("记录收发日志"));
    textItem->setText(english ? QStringLiteral("Data as text") : QStringLiteral("日志数据为文本"));
    hexItem->setText(english ? QStringLiteral("Data as HEX") : QStringLiteral("日志数据为HEX"));
    if (logMenu)
        logMenu->setTitle(english ? QStringLiteral("Session log") : QStringLiteral("会话日志"));
    if (sizeMenu)
        sizeMenu->setTitle(english ? QStringLiteral("New file after") : QStringLiteral("日志文件大小"));
}

void SessionLog::chooseMegabytes(int megabytes)
{
    megabytes_ = megabytes;
    // Example: 10 gives 10485760 bytes. A value from the settings that matches no choice checks no
    // item but is still used.
    setFileBytes(qint64(megabytes) * 1024 * 1024);
    for (int i = 0; i < sizeItems.size(); ++i)
        sizeItems[i]->setChecked(sizeChoices()[i] == megabytes);
}

void SessionLog::setFileBytes(qint64 bytes)
{
    fileBytes_ = bytes;
    // A running writer uses the new limit from its next flush on.
    if (writer_)
        writer_->setRolloverBytes(bytes);
}

void SessionLog::start(bool tellUser)
{
    const QString folder = host_.dataFolder();
    const bool english = language_.english();
    QString stem = QStringLiteral("tarvic-log-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // Two sessions in one second get files of their own.
    const QString first = stem;
    // If part 001 of the stem already exists, "_2", "_3" and so on are appended until that file
    // name is free.
    for (int n = 2; QFile::exists(QDir(folder).filePath(stem + QStringLiteral("-001.tsv"))); ++n)
        stem = first + QStringLiteral("_%1").arg(n);
    const QString firstFile = QDir::toNativeSeparators(QDir(folder).filePath(stem + QStringLiteral("-001.tsv")));

    // Tried before the user is told it logs: a full disk takes no record either.
    const QString why = whyCannotWriteIn(folder, kProbeBytes);
    if (!why.isEmpty()) {
        const QString text = (english ? QStringLiteral("The session log cannot be written; it is off.\r\n")
                                      : QStringLiteral("会话日志无法写入, 已关闭.\r\n"))
                             + firstFile + QStringLiteral("\r\n") + why;
        // The blocker keeps the uncheck from rerunning the toggle handler; the message is queued
        // so the box opens after this handler returns.
        const QSignalBlocker quiet(onItem);
        onItem->setChecked(false);
        QMetaObject::invokeMethod(this, [this, text] { dialogs().messageBox(host_.dialogParent(), text); },
                                  Qt::QueuedConnection);
        return;
    }
    // The writer creates no file until its first flush.
    writer_ = std::make_unique<LogWriter>(folder, stem, fileBytes_, monotonicMs);
    writer_->setForm(hexItem->isChecked() ? DataForm::Hex : DataForm::Text);
    if (tellUser)
        dialogs().showMessage(host_.dialogParent(),
                              (english ? QStringLiteral("Sent and received data will be logged to:\r\n")
                                       : QStringLiteral("收发数据将记录到:\r\n"))
                                  + firstFile);
}

void SessionLog::stop()
{
    flushTimer_.stop();
    // A failed final flush is reported like any other failure; reportFailure also drops the
    // writer.
    if (writer_ && !writer_->flush()) {
        reportFailure();
        return;
    }
    writer_.reset();
}

void SessionLog::received(const QByteArray& bytes)
{
    add(Direction::Received, bytes);
}

void SessionLog::sent(const QByteArray& bytes)
{
    add(Direction::Sent, bytes);
}

void SessionLog::add(Direction direction, const QByteArray& bytes)
{
    // While the log is off, chunks are ignored at once.
    if (!writer_ || bytes.isEmpty())
        return;
    if (!writer_->add(QDateTime::currentDateTime(), direction, bytes)) {
        reportFailure();
        return;
    }
    // The timer is not restarted while it runs, so records added at 0 and 700 ms both go out at
    // 1000 ms.
    if (writer_->pending() > 0 && !flushTimer_.isActive())
        flushTimer_.start();
}

void SessionLog::flush()
{
    if (writer_ && !writer_->flush())
        reportFailure();
}

void SessionLog::reportFailure()
{
    // The writer has stopped for good: the log goes off, and the user hears once which
    // file failed and why.
    const bool english = language_.english();
    // Built first, because failedFile and failure are read from the writer that is reset below.
    const QString text = (english ? QStringLiteral("Writing the session log failed; the session log has stopped.\r\n")
                                  : QStringLiteral("会话日志写入失败, 已停止记录会话日志.\r\n"))
                         + writer_->failedFile() + QStringLiteral("\r\n") + writer_->failure();
    flushTimer_.stop();
    writer_.reset();
    {
        // Without the blocker, the toggled handler would run for this uncheck.
        const QSignalBlocker quiet(onItem);
        onItem->setChecked(false);
    }
    // Shown once the chunk that failed has been handled: a box opened inside the receive
    // path would let later chunks reach the window before this one.
    QMetaObject::invokeMethod(this, [this, text] { dialogs().messageBox(host_.dialogParent(), text); },
                              Qt::QueuedConnection);
}

QStringList SessionLog::files() const
{
    return writer_ ? writer_->files() : QStringList();
}

QString SessionLog::currentFile() const
{
    return writer_ ? writer_->currentFile() : QString();
}

void SessionLog::saveSettings(std::map<int, QString>& settings) const
{
    // Stored as Y/N, HEX/TEXT and the size in megabytes, the forms that applySetting reads.
    settings[ini::SessionLogOnKey] = onItem->isChecked() ? QStringLiteral("Y") : QStringLiteral("N");
    settings[ini::SessionLogFormKey] = hexItem->isChecked() ? QStringLiteral("HEX") : QStringLiteral("TEXT");
    settings[ini::SessionLogSizeKey] = QString::number(megabytes_);
}

bool SessionLog::applySetting(const ini::Entry& entry)
{
    switch (entry.key) {
    case ini::SessionLogOnKey: {
        applying_ = true;
        // Checking "on" here starts the log through the toggled handler, without the confirmation
        // box.
        onItem->setChecked(entry.field[1] == QLatin1String("Y"));
        applying_ = false;
        return true;
    }
    case ini::SessionLogFormKey:
        (entry.field[1] == QLatin1String("HEX") ? hexItem : textItem)->setChecked(true);
        return true;
    case ini::SessionLogSizeKey: {
        const int mb = ini::toInt(entry.field[1], 0);
        // Zero, negative values, values over one million and text that does not parse (read as 0)
        // are ignored, keeping the current size.
        if (mb > 0 && mb <= 1000000)
            chooseMegabytes(mb);
        return true;
    }
    default:
        // Other keys are not handled here and return false.
        return false;
    }
}
