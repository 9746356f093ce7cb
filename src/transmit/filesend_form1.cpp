// File send: "打开文件" previews a file, "发送文件" sends it in blocks of 256 bytes.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

#include "app/TForm1.h"
#include "network/NetworkChannels.h"
#include "display/ByteRender.h"
#include "display/RxMemo.h"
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

} // namespace

void TForm1::setupFileSend()
{
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(sendfile_0, &QAction::triggered, this, &TForm1::sendfile_0Click);
    connect(sendfile_1, &QAction::triggered, this, &TForm1::sendfile_1Click);
    connect(sendfile_10, &QAction::triggered, this, &TForm1::sendfile_10Click);
    connect(sendfile_50, &QAction::triggered, this, &TForm1::sendfile_50Click);
    connect(sendfile_100, &QAction::triggered, this, &TForm1::sendfile_100Click);
    if (!fileSendPauseMs() && !sendfile_0->isChecked())
        sendfile_1->setChecked(true);
}

void TForm1::Button3Click()
{
    const QString current = Edit2->text();
    const QString dir = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
    const QString chosen = dialogs().openFileName(this, QString(), dir, Dialogs::openFileFilter());
    if (!chosen.isEmpty()) {
        Edit2->setText(chosen);
        Edit2->setCursorPosition(int(chosen.size()));
    }

    QFile file;
    if (!openForReading(file, Edit2->text()))
        return;
    const qint64 size = file.size();
    const QByteArray head = file.read(qMin<qint64>(size, filesend::kPreviewBytes));
    file.close();

    rx.rxHexHistory = bytesToHexText(head);
    rx.rxTextHistory = decodeBytes(filesend::previewTextBytes(head));
    Memo->setPlainText(filesend::previewHeader(languageIsEnglish, quint64(size), head.size())
                       + (CheckBox5->isChecked() ? rx.rxHexHistory : rx.rxTextHistory));
}

quint32 TForm1::fileSendPauseMs() const
{
    if (sendfile_100->isChecked())
        return 100;
    if (sendfile_50->isChecked())
        return 50;
    if (sendfile_10->isChecked())
        return 10;
    if (sendfile_1->isChecked())
        return 1;
    return 0;
}

void TForm1::selectFileSendDelay(QAction* item)
{
    for (QAction* a : {sendfile_0, sendfile_1, sendfile_10, sendfile_50, sendfile_100})
        a->setChecked(a == item);
}

void TForm1::sendfile_0Click() { selectFileSendDelay(sendfile_0); }
void TForm1::sendfile_1Click() { selectFileSendDelay(sendfile_1); }
void TForm1::sendfile_10Click() { selectFileSendDelay(sendfile_10); }
void TForm1::sendfile_50Click() { selectFileSendDelay(sendfile_50); }
void TForm1::sendfile_100Click() { selectFileSendDelay(sendfile_100); }

void TForm1::Button4Click()
{
    // A send already runs further down the stack (its button came back on meanwhile,
    // e.g. by the repair after a failed Send): one file at a time.
    if (fileSending_)
        return;
    const bool en = languageIsEnglish;
    if (ChannelMode == ChannelSerial && !ComPort->Connected())
        Button_OpenClick();
    if (ChannelMode != ChannelSerial && !netConnected) {
        dialogs().messageBox(this, QStringLiteral("No connected!"));
        return;
    }

    QFile file;
    if (!openForReading(file, Edit2->text())) {
        dialogs().messageBox(this, en ? QStringLiteral("File does not exist or has been opened by another program!")
                                      : QStringLiteral("文件不存在或者已经被别的程序打开!"));
        return;
    }
    const quint64 size = quint64(file.size());
    const qint64 baud = ComComboBox2->currentIndex() == 0 ? ComPort->CustomBaudRate()
                                                          : TComPort::baudRateAt(ComPort->BaudRate());
    const quint32 pauseMs = fileSendPauseMs();
    Memo->setPlainText(filesend::sendHeader(en, ChannelMode != ChannelSerial, size, baud, pauseMs));
    Memo->flushLayout();
    Memo->viewport()->repaint();

    fileSending_ = true;
    stopRequested = false;
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    Button4->setEnabled(false);
    Button_Open->setEnabled(false);

    filesend::Steps steps;
    steps.write = [this](const QByteArray& block) {
        if (ChannelMode == ChannelSerial) {
            // Short only when stopped while the line was held: only that much counts.
            sentByteCount += qint32(ComPort->WriteStr(block));
            return;
        }
        qint64 written = network->write(block);
        // A peer that does not read: wait for it (the window stays usable, Stop works)
        // rather than piling the file up in memory.
        while (written == NetworkChannels::PeerNotReading && !stopRequested) {
            delayMs(10);
            written = network->write(block);
        }
        if (written == NetworkChannels::PeerNotReading)
            return;
        if (written < 0)
            throw std::runtime_error("network write failed");
        // A UDP datagram that waits for its host's lookup is counted once it goes.
        sentByteCount += qint32(written);
    };
    QElapsedTimer shown;
    shown.start();
    const quint64 lastFull = size - size % filesend::kBlockSize;
    steps.blockSent = [&, this](quint64 fileCount, int progress) {
        // The counters change with every block, faster than a screen can show; they are
        // redrawn once per frame and after the last full block.
        if (fileCount == filesend::kBlockSize || fileCount == lastFull || shown.elapsed() >= kFrameMs) {
            shown.restart();
            StatusPanels[1]->setText(QStringLiteral("S:") + QString::number(sentByteCount));
            StatusPanels[0]->setText(QStringLiteral("File:") + QString::number(fileCount));
            ProgressBar1->setValue(progress);
        }
        if (fileBlockObserver)
            fileBlockObserver(fileCount);
        QCoreApplication::processEvents();
    };
    steps.stopRequested = [this] { return stopRequested; };
    steps.pause = [this](quint32 ms) { delayMs(ms); };

    try {
        if (filesend::sendBlocks(file, size, pauseMs, steps) == filesend::Outcome::Aborted) {
            stopRequested = false;
            winprint(en ? QStringLiteral("User abort！\r\n") : QStringLiteral("用户中止！\r\n"));
        } else {
            winprint(en ? QStringLiteral("Send ok！") : QStringLiteral("发送完毕！"));
        }
        StatusPanels[0]->setText(statusLinkText);
        ProgressBar1->setValue(100);
        ProgressBar1->hide();
        Button4->setEnabled(true);
        Button_Open->setEnabled(true);
    } catch (const std::exception&) {
        fileSendFailed();
    }
    file.close();
    stopRequested = true;
    Button_Open->setEnabled(true);
    fileSending_ = false;
}

void TForm1::fileSendFailed()
{
    stopTimedAndLoopSend();
    stopRequested = true;
    abandonPort();
    dialogs().messageBox(this,
        languageIsEnglish
            ? QStringLiteral("Current Serial port Error!!!\r\n1.The USB is loose？\r\n2.The Baudrate is too high？\r\n"
                             "3.The mainboard COM Should be Lower than 115200BPS..\r\nPlease test: 115200,8,1,None,None\r\n"
                             "4.it is occupied by other programs?")
            : QStringLiteral("当前串口号无效!\r\n请检查后重新打开!如usb串口松了。\r\n或者被其他程序占用了."));
}
