// The send box, the Send button and the one routine every sender ends in.
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QTime>

#include "app/TForm1.h"
#include "multistring/MultiStringPage.h"
#include "network/NetworkChannels.h"
#include "display/RxMemo.h"
#include "app/EventHook.h"
#include "transmit/terminal.h"

namespace {

// How a line of the send box ends, kept in its block's user state: a text loaded with
// lone LFs or CRs gives them back as they were; a line break typed in the box is CR LF.
enum LineEnd { EndCrLf = 0, EndLf = 1, EndCr = 2 };

// The character a key press types into the send box, in the terminal's codes (10
// CTRL+Enter, 1 CTRL+A, 13 Enter, ...); 0 for keys that type nothing there. Tab moves the
// focus, as in any dialog ("\\t" sends a TAB byte), and Escape belongs to the dialog too.
char16_t typedCharacter(const QKeyEvent* ke)
{
    const int key = ke->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Escape)
        return 0;
    const QString typed = terminal::typedText(ke);
    return typed.isEmpty() ? 0 : typed.at(0).unicode();
}

} // namespace

void TForm1::setupTransmit()
{
    verifyBox->addItems(checksum::kindNames());
    verifyBox->setCurrentIndex(0);
    ComboBox1->addItems({
        QStringLiteral("末尾 (无帧尾字节)"),
        QStringLiteral("第-1 (最后1个字节是帧尾,校验插在帧尾前面)"),
        QStringLiteral("第-2 (最后2个字节是帧尾,校验插在帧尾前面)"),
        QStringLiteral("第-3 (最后3个字节是帧尾,校验插在帧尾前面)"),
        QStringLiteral("第-4 (最后4个字节是帧尾,校验插在帧尾前面)"),
    });
    ComboBox1->setCurrentIndex(0);
    // Wide enough for the first word of every entry, which is all the closed box shows;
    // the opened list is widened to 250 at start-up.
    ComboBox1->setFixedWidth(54);
    setSendBoxText(textModeText);
    Edit_Data->setTabChangesFocus(true);

    connect(Button_Send, &QPushButton::clicked, this, &TForm1::Button_SendClick);
    connect(CheckBox4, &QCheckBox::toggled, this, &TForm1::CheckBox4Click);
    connect(BitBtn5, &QPushButton::clicked, this, &TForm1::BitBtn5Click);
    // Only a user's click saves: the loader sets the box too, and saving halfway
    // through loading would write a half-applied configuration.
    connect(NewLine_CB, &QCheckBox::clicked, this, &TForm1::NewLine_CBClick);
    connect(Button8, &QPushButton::clicked, this, &TForm1::Button8Click);
    // A user's choice of the tail; setting it from the configuration must not clamp the
    // start field against a send box that is not loaded yet.
    connect(ComboBox1, &QComboBox::activated, this, &TForm1::ComboBox1Change);
    connect(BitBtn8, &QPushButton::clicked, this, &TForm1::BitBtn8Click);
    connect(N35, &QAction::triggered, this, &TForm1::BitBtn8Click);

    EventHook::onKeyPress(Edit_Data, [this](QKeyEvent* e) {
        char16_t key = typedCharacter(e);
        if (key == 0)
            return false;
        Edit_DataKeyPress(key);
        return key == 0;
    });
    EventHook::install(verify_Num_edit, [this](QEvent* e) {
        if (e->type() == QEvent::FocusOut)
            verify_Num_editExit();
        return false;
    });
}

QString TForm1::sendBoxText() const
{
    QString text;
    const QTextDocument* doc = Edit_Data->document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        text += block.text();
        if (!block.next().isValid())
            break;
        switch (block.userState()) {
        case EndLf: text += QLatin1Char('\n'); break;
        case EndCr: text += QLatin1Char('\r'); break;
        default: text += QStringLiteral("\r\n"); break;
        }
    }
    return text;
}

void TForm1::setSendBoxText(const QString& text)
{
    QStringList lines;
    QList<int> ends;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines << text.mid(start, i - start);
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
            ends << EndCrLf;
            ++i;
        } else {
            ends << (c == QLatin1Char('\n') ? EndLf : EndCr);
        }
        start = i + 1;
    }
    lines << text.mid(start);
    Edit_Data->setPlainText(lines.join(QLatin1Char('\n')));
    QTextBlock block = Edit_Data->document()->begin();
    for (int end : ends) {
        if (!block.isValid())
            break;
        block.setUserState(end);
        block = block.next();
    }
}

void TForm1::Button_SendClick()
{
    SendRequest.text = sendBoxText();
    SendRequest.hex = CheckBox4->isChecked();
    SendData();
}

void TForm1::stopTimedAndLoopSend()
{
    multi->stopLoop();
    CheckBox3->setChecked(false);
    SendStringTimer->stop();
}

void TForm1::SendData()
{
    // Handlers may run while boxes are open or the port opens: work on a copy.
    const QString text = SendRequest.text;
    const bool hex = SendRequest.hex;

    if (text.isEmpty() && (hex || !NewLine_CB->isChecked()))
        return;

    if (ChannelMode == ChannelSerial && !ComPort->Connected()) {
        winprint(languageIsEnglish ? QStringLiteral("\r\nopen the port...\r\n")
                                   : QStringLiteral("\r\n正在打开串口...\r\n"));
        Button_OpenClick();
    }

    QByteArray out;
    if (hex) {
        if (!sendencode::isValidHexText(text)) {
            stopTimedAndLoopSend();
            stopRequested = true;
            dialogs().messageBox(this,
                languageIsEnglish
                    ? QStringLiteral("Input valid HEX data，Input(\"0-9\",\"A-F\",\"a-f\",\" \")!\r\nFor Example: FF 81 55 Aa")
                    : QStringLiteral("不是有效HEX字符组合，请输入(\"0-9\",\"A-F\",\"a-f\",\" \")!\r\n每两个字符之间空一个空格."));
            return;
        }
        out = sendencode::hexTextToBytes(text);
    } else {
        if (refuseUnencodable(text)) {
            // A timer or the loop would only bring the same box back.
            stopTimedAndLoopSend();
            stopRequested = true;
            return;
        }
        out = sendencode::textToBytes(text, [this](const QString& s) { return textToBytes(s); });
        if (NewLine_CB->isChecked())
            out.append("\r\n", 2);
    }

    const int kind = verifyBox->currentIndex();
    if (kind > checksum::None) {
        const int tail = qMax(0, ComboBox1->currentIndex());
        const QByteArray chk = calcVerify(out, kind, tail);
        if (!chk.isEmpty())
            out = checksum::insertBeforeTail(out, chk, tail);
        Edit5->setText(checksum::displayText(chk, kind));
    }

    if (ChannelMode != ChannelSerial && !netConnected)
        return;

    try {
        qint64 sent = out.size();
        if (ChannelMode == ChannelSerial) {
            const int written = ComPort->WriteStr(out);
            if (written < out.size()) {
                // Stopped while the line was held: only what went out counts.
                sentByteCount += qint32(written);
                return;
            }
        } else {
            sent = network->write(out);
            if (sent == NetworkChannels::PeerNotReading)
                return;   // nothing taken, nothing counted; the user has been told
            if (sent < 0)
                throw std::runtime_error("network write failed");
        }
        // A datagram waiting for its host's lookup is counted once it goes.
        sentByteCount += qint32(sent);
        if (sent > 0 && timeoutCRLF->isChecked())
            winprint(sendEchoLine(out));
    } catch (const std::exception&) {
        repairSerialAfterSendError();
    }
}

bool TForm1::refuseUnencodable(const QString& text)
{
    const qsizetype at = rxDecoder_.firstUnencodable(text);
    if (at < 0)
        return false;
    const qsizetype length = text.at(at).isHighSurrogate() ? 2 : 1;
    const QString character = text.mid(at, length);
    const QString encoding = rxDecoder_.name();
    dialogs().messageBox(this,
        languageIsEnglish
            ? QStringLiteral("The character \"%1\" cannot be expressed in the text encoding %2.\r\nNothing was sent.")
                  .arg(character, encoding)
            : QStringLiteral("字符“%1”无法用文字编码%2表示.\r\n没有发送任何数据.").arg(character, encoding));
    return true;
}

QString TForm1::sendEchoLine(const QByteArray& out)
{
    const QTime now = QTime::currentTime();
    const QString data = CheckBox5->isChecked() ? bytesToHexText(out)
                                                : bytesToDisplayText(out);
    return QString::asprintf("\r\n[%02d:%02d:%02d.%03d]", now.hour(), now.minute(), now.second(), now.msec())
           + (languageIsEnglish ? QStringLiteral("OUT→◇") : QStringLiteral("发→◇")) + data
           + QStringLiteral("□");
}

void TForm1::repairSerialAfterSendError()
{
    stopTimedAndLoopSend();
    stopRequested = true;
    if (ChannelMode == ChannelSerial) {
        const bool en = languageIsEnglish;
        winprint(en ? QStringLiteral("\r\nCOM is Error,auto repair...") : QStringLiteral("\r\n串口号故障!自动修复中..."));
        winprint(en ? QStringLiteral("\r\nClose the port...") : QStringLiteral("\r\n关闭串口..."));
        try {
            ComPort->Close();
        } catch (const std::exception&) {
        }
        winprint(en ? QStringLiteral("\r\nOpen the port...\r\n") : QStringLiteral("\r\n打开串口...\r\n"));
        try {
            ComPort->Open();
            driveLinesFromBoxes();
        } catch (const std::exception&) {
        }
        if (!ComPort->Connected()) {
            winprint(en ? QStringLiteral("\r\nUnable to open the serial port,Please check it!\r\n")
                        : QStringLiteral("\r\n无法打开串口,请检查!\r\n"));
            Button4->setEnabled(false);
            Button_Send->setEnabled(false);
            return;
        }
    }
    Button4->setEnabled(true);
    Button_Send->setEnabled(true);
}

void TForm1::Edit_DataKeyPress(char16_t& key)
{
    if (key == 10) {
        key = 0;
        Button_SendClick();
    } else if (key == 1) {
        key = 0;
        Edit_Data->selectAll();
    } else if (CheckBox4->isChecked()) {
        const bool allowed = (key >= u'0' && key <= u'9') || (key >= u'A' && key <= u'F')
                             || (key >= u'a' && key <= u'f') || key == u' ' || key == 13 || key == 8
                             || key == 3 || key == 22 || key == 24 || key == 26;
        if (allowed)
            return;
        key = 0;
        dialogs().messageBox(this,
            languageIsEnglish
                ? QStringLiteral("Input valid HEX data(\"0-9\",\"A-F\",\"a-f\",\" \")!\r\nFor Example: FF 81 55 Aa")
                : QStringLiteral("不是有效HEX字符组合(\"0-9\",\"A-F\",\"a-f\",\" \")!\r\n每两个字符之间空一个空格."));
    } else {
        return;
    }
    Edit_Data->setFocus();
}

void TForm1::CheckBox4Click()
{
    if (CheckBox4->isChecked()) {
        textModeText = sendBoxText();
        setSendBoxText(hexModeText);
        NewLine_CB->setEnabled(false);
    } else {
        hexModeText = sendBoxText();
        setSendBoxText(textModeText);
        NewLine_CB->setEnabled(true);
    }
}

void TForm1::BitBtn5Click()
{
    Edit_Data->clear();
}

void TForm1::NewLine_CBClick()
{
    saveconfigClick();
}

void TForm1::Button8Click()
{
    stopRequested = true;
    // A serial write waiting for a held line ends at once, whoever started it (a send,
    // a file send, a programmer).
    if (ComPort)
        ComPort->cancelWrite();
}
