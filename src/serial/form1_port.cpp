// Opening and closing the serial port, the DTR/RTS boxes and the input-line texts.
#include "app/TForm1.h"
#include "transmit/FileSend.h"
#include "transmit/SendPanel.h"
#include "serial/portlist.h"

#include <QFileInfo>

// Creates the port component, connects its events to the form's handlers and prepares the
// lost-port timer. Baud position 13 is the list position that kDefaultBaudPosition in
// form1_portlist.cpp names as 115200, and 9600 is kept as the custom rate for when position 0 is
// chosen.
void TForm1::setupSerialPort()
{
    ComPort = new TComPort(this);
    ComPort->setObjectName(QStringLiteral("ComPort"));
    // Design values: COM1 stands for "no port chosen yet" on this platform.
    ComPort->setBaudRate(13);
    ComPort->setCustomBaudRate(9600);
    ComPort->setDataBits(8);

    connect(ComPort, &TComPort::AfterOpen, this, &TForm1::ComPortOpen);
    connect(ComPort, &TComPort::AfterClose, this, &TForm1::ComPortClose);
    connect(ComPort, &TComPort::RxChar, this, &TForm1::ComPortRxChar);
    connect(ComPort, &TComPort::Ring, this, &TForm1::ComPortRing);
    connect(ComPort, &TComPort::CTSChange, this, &TForm1::ComPortCTSChange);
    connect(ComPort, &TComPort::DSRChange, this, &TForm1::ComPortDSRChange);
    connect(ComPort, &TComPort::RLSDChange, this, &TForm1::ComPortRLSDChange);
    connect(ComPort, &TComPort::Rx80Full, this, &TForm1::ComPortRx80Full);
    connect(ComPort, &TComPort::DeviceLost, this, &TForm1::ComPortDeviceLost);

    // While the port in use is lost, look once a second whether its device is back:
    // pseudo-terminals, and machines without udev, announce no arrival.
    lostPortTimer_ = new QTimer(this);
    lostPortTimer_->setObjectName(QStringLiteral("lostPortTimer"));
    lostPortTimer_->setInterval(1000);
    // serialDeviceArrived runs only when the path goes from absent to present. A device that stays
    // present causes one rebuild and reopen attempt, not one per second, because lostPortThere_
    // carries the previous tick's answer.
    connect(lostPortTimer_, &QTimer::timeout, this, [this] {
        const bool there = portDeviceExists(lostPort_);
        if (there && !lostPortThere_)
            serialDeviceArrived();
        lostPortThere_ = there;
    });

    connect(Button_Open, &QPushButton::clicked, this, &TForm1::Button_OpenClick);
    connect(CheckBox1, &QCheckBox::toggled, this, &TForm1::CheckBox1Click);
    connect(CheckBox2, &QCheckBox::toggled, this, &TForm1::CheckBox2Click);
}

void TForm1::showPortOpenError()
{
    dialogs().messageBox(this,
        languageIsEnglish
            ? QStringLiteral("Current Serial port Error!!!\r\n1.The USB is loose？\r\n2.The Baudrate is too high？\r\n"
                             "3.The mainboard COM Should be Lower than 115200BPS..\r\nPlease test: 115200,8,1,None,None\r\n"
                             "4.it is occupied by other programs?")
            : QStringLiteral("当前串口号无法打开!请检查后重新打开!\r\n1.usb串口松了？\r\n2.波特率设置太高？\r\n"
                             "3.主板串口不能大于115200BPS且停止位不能用1.5位.USB串口无此限制.\r\n"
                             "请试一下: 115200,8,1,None,None\r\n4.是否被其他程序占用了？"));
}

bool TForm1::portDeviceExists(const QString& port)
{
    // Only absolute paths can count as present, so an empty or bare name is never reported and
    // never triggers a reopen.
    return port.startsWith(QLatin1Char('/')) && QFileInfo::exists(port);
}

void TForm1::forgetLostPort()
{
    lostPort_.clear();
    // The timer stops together with the clearing, so it never polls an empty path.
    lostPortTimer_->stop();
}

void TForm1::ComPortDeviceLost()
{
    // A file send or a programmer finds the port closed at its next write and reports
    // it as a write failure.
    stopTimedAndLoopSend();
    // The name is taken while the component still holds it. lostPortThere_ starts from the present
    // state, so a path still visible at the loss must disappear before a return counts as an
    // arrival.
    lostPort_ = ComPort->Port();
    lostPortThere_ = portDeviceExists(lostPort_);
    lostPortTimer_->start();
    winprint(languageIsEnglish ? QStringLiteral("\r\nThe serial device has gone: ") + lostPort_ + QStringLiteral("\r\n")
                               : QStringLiteral("\r\n串口设备已断开: ") + lostPort_ + QStringLiteral("\r\n"));
}

bool TForm1::reopenLostPort()
{
    // The reopen is refused when nothing was lost, another channel or port has been chosen since,
    // the port is already open, or its path is not back yet. Any choice the user made in between
    // wins.
    if (lostPort_.isEmpty() || ChannelMode != ChannelSerial || ComPort->Connected() || ComPort->Port() != lostPort_
        || !portDeviceExists(lostPort_))
        return false;
    try {
        ComPort->Open();
        driveLinesFromBoxes();
    } catch (const std::exception&) {
        return false; // tried again when it is announced once more
    }
    // Open can return without an exception yet leave the port closed, for instance when driving
    // DTR closes it, so the state is checked again.
    if (!ComPort->Connected())
        return false;
    winprint(languageIsEnglish ? QStringLiteral("\r\nThe serial device is back and open again: ") + lostPort_ + QStringLiteral("\r\n")
                               : QStringLiteral("\r\n串口设备已恢复, 重新打开: ") + lostPort_ + QStringLiteral("\r\n"));
    forgetLostPort();
    fileSend->sendButton->setEnabled(true);
    sendPanel->setSendEnabled(true);
    return true;
}

void TForm1::Button_OpenClick()
{
    // Every click drops a pending automatic reopen, whether it opens or closes the port.
    forgetLostPort();   // the user decides now
    try {
        if (ComPort->Connected()) {
            stopRequested = true;
            ComPort->Close();
            fileSend->sendButton->setEnabled(false);
            sendPanel->setSendEnabled(false);
            CheckBox1->setEnabled(false);
            CheckBox2->setEnabled(false);
            stopTimedAndLoopSend();
            return;
        }
        const QString name = typedPortPath(ComComboBox1->currentText());
        // An entry that yields no path leaves the port and the controls untouched.
        if (name.isEmpty())
            return;
        ComPort->setPort(name);
        ComPort->Open();
        driveLinesFromBoxes();
        fileSend->sendButton->setEnabled(true);
        sendPanel->setSendEnabled(true);
        Panel1->setEnabled(true);
        CheckBox1->setEnabled(true);
        CheckBox2->setEnabled(true);
    } catch (const std::exception&) {
        // On failure the port is closed quietly and sending is disabled before the dialog. The
        // DTR/RTS boxes keep whatever state they had.
        stopTimedAndLoopSend();
        stopRequested = true;
        abandonPort();
        showPortOpenError();
    }
}

void TForm1::abandonPort()
{
    // Errors from Close are swallowed, because the port is being given up either way.
    try {
        ComPort->Close();
    } catch (const std::exception&) {
    }
    fileSend->sendButton->setEnabled(false);
    sendPanel->setSendEnabled(false);
}

void TForm1::lineBoxesFollowPort()
{
    const bool open = ComPort->Connected();
    CheckBox1->setEnabled(open);
    CheckBox2->setEnabled(open);
}

void TForm1::ComPortOpen()
{
    Button_Open->setText(languageIsEnglish ? QStringLiteral("CloseCom") : QStringLiteral("关闭串口"));
    ComLed1->setLit(true);
}

void TForm1::ComPortClose()
{
    Button_Open->setText(languageIsEnglish ? QStringLiteral("OpenCom") : QStringLiteral("打开串口"));
    ComLed1->setLit(false);
}

void TForm1::ComPortRxChar(int count)
{
    displayCOMdata(QByteArray(), count);
}

void TForm1::driveLinesFromBoxes()
{
    // Setting DTR can fail and close the port; RTS then stays as it is.
    if (ComPort->Connected())
        ComPort->SetDTR(CheckBox1->isChecked());
    // Connected() is asked again because SetDTR may have closed the port, and SetRTS must not run
    // on a closed one.
    if (ComPort->Connected())
        ComPort->SetRTS(CheckBox2->isChecked());
}

void TForm1::CheckBox1Click()
{
    // While the port is closed, a toggle only changes the box. driveLinesFromBoxes applies it at
    // the next open.
    if (ComPort->Connected())
        ComPort->SetDTR(CheckBox1->isChecked());
}

void TForm1::CheckBox2Click()
{
    if (ComPort->Connected())
        ComPort->SetRTS(CheckBox2->isChecked());
}

// The line texts are only stored here, and a ring changes nothing.
void TForm1::ComPortCTSChange(bool on) { ctsText = on ? QStringLiteral("CTS=1 ") : QStringLiteral("CTS=0 "); }
void TForm1::ComPortDSRChange(bool on) { dsrText = on ? QStringLiteral("DSR=1 ") : QStringLiteral("DSR=0 "); }
void TForm1::ComPortRLSDChange(bool on) { rlsdText = on ? QStringLiteral("RLSD=1 ") : QStringLiteral("RLSD=0 "); }
void TForm1::ComPortRing() {}
