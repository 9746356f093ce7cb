// File send: "打开文件" previews a file, "发送文件" sends it in blocks of 256 bytes.
#include "transmit/FileSend.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <stdexcept>

#include "display/ByteRender.h"
#include "display/ReceiveHistory.h"
#include "display/RxMemo.h"
#include "display/RxTextDecoder.h"
#include "services/Channel.h"
#include "services/Dialogs.h"
#include "services/globals.h"
#include "transmit/filesend.h"

namespace {

// Status bar and progress bar are redrawn at most this often during a send.
constexpr qint64 kFrameMs = 16;

// Opens `path` for reading. Only regular files: a device or a pipe typed into the path
// field would block the window on opening or never end.
bool openForReading(QFile& file, const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    file.setFileName(path);
    return file.open(QIODevice::ReadOnly);
}

// The pause items and the numbers the settings file stores for them.
struct PauseValue {
    QAction* FileSend::*item;
    const char* value;
};
const PauseValue kPauseValues[] = {
    {&FileSend::noPauseItem, "0"},   {&FileSend::pause1Item, "1"},     {&FileSend::pause10Item, "10"},
    {&FileSend::pause50Item, "50"}, {&FileSend::pause100Item, "100"},
};

} // namespace

// Each pause item is checkable and routes its trigger through selectPause, so the five behave as
// one choice without an action group; 1 ms is ticked until settings or the user pick another.
FileSend::FileSend(Channel& channel, ReceiveHistory& history, const RxTextDecoder& encoding, RxMemo* receiveWindow,
                   Host host, QObject* parent)
    : QObject(parent), channel_(channel), history_(history), encoding_(encoding), receiveWindow_(receiveWindow),
      host_(std::move(host))
{
    setObjectName(QStringLiteral("FileSend"));
    auto item = [this](const char* name, const QString& caption) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, a] { selectPause(a); });
        return a;
    };
    noPauseItem = item("sendfile_0", QStringLiteral("连续发送"));
    pause1Item = item("sendfile_1", QStringLiteral("每次发送256字节延时1ms"));
    pause10Item = item("sendfile_10", QStringLiteral("每次发送256字节延时10ms"));
    pause50Item = item("sendfile_50", QStringLiteral("每次发送256字节延时50ms"));
    pause100Item = item("sendfile_100", QStringLiteral("每次发送256字节延时100ms"));
    pause1Item->setChecked(true);
}

void FileSend::makeRowControls(QWidget* row)
{
    chooseButton = new QPushButton(QStringLiteral("打开文件"), row);
    chooseButton->setObjectName(QStringLiteral("Button3"));
    pathEdit = new QLineEdit(row);
    pathEdit->setObjectName(QStringLiteral("Edit2"));
    sendButton = new QPushButton(QStringLiteral("发送文件"), row);
    sendButton->setObjectName(QStringLiteral("Button4"));
    connect(chooseButton, &QPushButton::clicked, this, &FileSend::chooseFile);
    connect(sendButton, &QPushButton::clicked, this, &FileSend::sendFile);
}

QList<QAction*> FileSend::pauseItems() const
{
    return {noPauseItem, pause1Item, pause10Item, pause50Item, pause100Item};
}

QWidget* FileSend::dialogParent() const
{
    return sendButton->window();
}

void FileSend::chooseFile()
{
    const QString current = pathEdit->text();
    // The dialog opens in the folder of the path already in the field; an empty field leaves the
    // start folder to the dialog.
    const QString dir = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
    const QString chosen = dialogs().openFileName(dialogParent(), QString(), dir, Dialogs::openFileFilter());
    // A cancelled dialog keeps the old path, and the preview below still runs for it when it names
    // a readable file.
    if (!chosen.isEmpty()) {
        pathEdit->setText(chosen);
        // The caret goes to the end so a long path shows its file name rather than its start.
        pathEdit->setCursorPosition(int(chosen.size()));
    }

    QFile file;
    // A path that is not a regular file, or cannot be opened, leaves the receive window as it was,
    // without a message.
    if (!openForReading(file, pathEdit->text()))
        return;
    const qint64 size = file.size();
    const QByteArray head = file.read(qMin<qint64>(size, filesend::kPreviewBytes));
    file.close();

    // Both histories are replaced, so switching the receive display between text and HEX
    // afterwards still shows this preview.
    history_.rxHexHistory = bytesToHexText(head);
    history_.rxTextHistory = encoding_.decode(filesend::previewTextBytes(head));
    // The header gets the whole file size and the number of bytes actually read, which is smaller
    // for a file longer than the preview.
    receiveWindow_->setPlainText(filesend::previewHeader(host_.english(), quint64(size), head.size())
                                 + (host_.hexDisplay() ? history_.rxHexHistory.text() : history_.rxTextHistory));
}

quint32 FileSend::pauseMs() const
{
    // Tested from the longest pause down, so if several items were ticked the longest pause would
    // win; none ticked gives 0.
    if (pause100Item->isChecked())
        return 100;
    if (pause50Item->isChecked())
        return 50;
    if (pause10Item->isChecked())
        return 10;
    if (pause1Item->isChecked())
        return 1;
    return 0;
}

void FileSend::selectPause(QAction* item)
{
    // Clicking the ticked item flips it off first, then this loop ticks it again, so one item
    // stays ticked.
    for (QAction* a : pauseItems())
        a->setChecked(a == item);
}

void FileSend::sendFile()
{
    // A send already runs further down the stack (its button came back on meanwhile,
    // e.g. by the repair after a failed Send): one file at a time.
    if (sending_)
        return;
    const bool en = host_.english();
    // A serial port is opened on demand here; a network channel must already be connected.
    const bool network = channel_.kind() != ChannelSerial;
    if (!network && !channel_.ready())
        channel_.open();
    if (network && !channel_.ready()) {
        dialogs().messageBox(dialogParent(), QStringLiteral("No connected!"));
        return;
    }
    // The transfer protocol gets the path before the regular-file check; when it reports that it
    // handled the file, nothing below runs.
    if (protocolSend && protocolSend(pathEdit->text()))
        return;

    QFile file;
    if (!openForReading(file, pathEdit->text())) {
        dialogs().messageBox(dialogParent(), en ? QStringLiteral("File does not exist or has been opened by another program!")
                                                : QStringLiteral("文件不存在或者已经被别的程序打开!"));
        return;
    }
    const quint64 size = quint64(file.size());
    const quint32 pause = pauseMs();
    receiveWindow_->setPlainText(filesend::sendHeader(en, network, size, host_.baudRate(), pause));
    // The header is laid out and painted before the first block, so it is visible while the send
    // holds the window.
    receiveWindow_->flushLayout();
    receiveWindow_->viewport()->repaint();

    // sending_ is raised before any event processing, because processEvents in blockSent could
    // deliver another click on the send button.
    sending_ = true;
    // An earlier Stop would otherwise abort this send before its first block.
    host_.setStopRequested(false);
    host_.progress(0);
    host_.progressShown(true);
    sendButton->setEnabled(false);
    host_.openButtonEnabled(false);

    filesend::Steps steps;
    steps.write = [this](const QByteArray& block) {
        // Refused is retried every 10 ms until the channel takes the block or Stop is pressed; a
        // stop while refused returns without throwing, and only Failed throws to the catch below.
        Channel::Written written = channel_.write(block);
        // A peer that does not read: wait for it (the window stays usable, Stop works)
        // rather than piling the file up in memory.
        while (written.result == Channel::Written::Refused && !host_.stopRequested()) {
            host_.wait(10);
            written = channel_.write(block);
        }
        if (written.result == Channel::Written::Failed)
            throw std::runtime_error("write failed");
    };
    QElapsedTimer shown;
    shown.start();
    // lastFull is the file count after the last whole block: for a 1000-byte file and 256-byte
    // blocks it is 1000 - 232 = 768, so the counters are redrawn after the first block at 256,
    // after 768, and whenever 16 ms have passed.
    const quint64 lastFull = size - size % filesend::kBlockSize;
    // shown and lastFull are captured by reference; they outlive the call because sendBlocks runs
    // to its end inside this method.
    steps.blockSent = [&, this](quint64 fileCount, int progress) {
        // The counters change with every block, faster than a screen can show; they are
        // redrawn once per frame and after the last full block.
        if (fileCount == filesend::kBlockSize || fileCount == lastFull || shown.elapsed() >= kFrameMs) {
            shown.restart();
            host_.showCounts(fileCount);
            host_.progress(progress);
        }
        if (blockObserver)
            blockObserver(fileCount);
        // Keeps the window responsive during the send so Stop can be clicked; this is also why the
        // sending_ guard above is needed.
        QCoreApplication::processEvents();
    };
    steps.stopRequested = [this] { return host_.stopRequested(); };
    steps.pause = [this](quint32 ms) { host_.wait(ms); };

    try {
        // An aborted send lowers the Stop flag again before printing the abort line; a finished
        // one prints the success line.
        if (filesend::sendBlocks(file, size, pause, steps) == filesend::Outcome::Aborted) {
            host_.setStopRequested(false);
            host_.print(en ? QStringLiteral("User abort！\r\n") : QStringLiteral("用户中止！\r\n"));
        } else {
            host_.print(en ? QStringLiteral("Send ok！") : QStringLiteral("发送完毕！"));
        }
        host_.showLink();
        host_.progress(100);
        host_.progressShown(false);
        sendButton->setEnabled(true);
        host_.openButtonEnabled(true);
    } catch (const std::exception&) {
        // On a write failure only the steps after this block run: the file is closed and the
        // port's open button comes back.
        failed();
    }
    file.close();
    // The Stop flag is left raised after every send, whatever its outcome.
    host_.setStopRequested(true);
    host_.openButtonEnabled(true);
    sending_ = false;
}

void FileSend::failed()
{
    // The host is told of the failure before the message box waits for the user.
    host_.portFailed();
    dialogs().messageBox(dialogParent(),
        host_.english()
            ? QStringLiteral("Current Serial port Error!!!\r\n1.The USB is loose？\r\n2.The Baudrate is too high？\r\n"
                             "3.The mainboard COM Should be Lower than 115200BPS..\r\nPlease test: 115200,8,1,None,None\r\n"
                             "4.it is occupied by other programs?")
            : QStringLiteral("当前串口号无效!\r\n请检查后重新打开!如usb串口松了。\r\n或者被其他程序占用了."));
}

void FileSend::saveSettings(std::map<int, QString>& s) const
{
    // None ticked (possible only after an odd file) sends without pause: written as "0".
    s[1051] = QStringLiteral("0");
    for (const PauseValue& p : kPauseValues)
        if ((this->*p.item)->isChecked()) {
            s[1051] = QLatin1String(p.value);
            break;
        }
    s[1052] = pathEdit->text();
}

bool FileSend::applySetting(const ini::Entry& e)
{
    const QString& value = e.field[1];
    switch (e.key) {
    case 1051:
        for (const PauseValue& p : kPauseValues)
            (this->*p.item)->setChecked(value == QLatin1String(p.value));
        return true;
    case 1052:
        // The path is set as stored; whether it still exists is checked only when the file is
        // previewed or sent.
        pathEdit->setText(value);
        return true;
    default:
        return false;
    }
}
