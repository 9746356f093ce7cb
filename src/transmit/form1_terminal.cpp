// Timed send and typing into the receive window as into a terminal.
#include <QKeyEvent>

#include "app/EventHook.h"
#include "app/TForm1.h"
#include "network/NetworkChannels.h"
#include "display/RxMemo.h"

namespace {

const char* const kTerminalHelp =
    "终端仿真: 在接收窗口里直接打字, 就像在终端里一样.\r\n\r\n"
    "1.按键立即发送该键值: 每按一个键就立即发送这个键的值(回车发送0x0d).\r\n"
    "   选中“(按键即发送)本地回显”时, 按下的键同时显示在接收窗口里.\r\n"
    "2.回车后发送输入行(带回显): 输入的字符先显示在接收窗口里, 按回车后把整行(以0x0d结尾)发送出去,\r\n"
    "   退格键可以删除行内最后一个字符.\r\n"
    "3.发送回车0x0d后,自动加上换行符0x0a: 两种方式下, 回车都发送0x0d 0x0a.\r\n\r\n"
    "先打开串口或连接网络, 再点击接收窗口, 然后打字. 端口没有打开时按键被丢弃.\r\n"
    "终端发送的数据不加时间戳显示, 也不使用HEX发送、加回车换行和校验的设置.";

} // namespace

void TForm1::setupTerminal()
{
    connect(CheckBox3, &QCheckBox::toggled, this, &TForm1::CheckBox3Click);
    connect(SendStringTimer, &QTimer::timeout, this, &TForm1::SendStringTimerTimer);
    EventHook::onKeyPress(Edit1, [this](QKeyEvent* e) {
        // Tab and Backtab move the focus; keys that type nothing keep their editing role.
        if (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab)
            return false;
        const QString typed = terminal::typedText(e);
        if (typed.isEmpty())
            return false;
        bool swallow = false;
        for (QChar c : typed) {
            char16_t key = c.unicode();
            Edit1KeyPress(key);
            swallow = swallow || key == 0;
        }
        // A key made of several characters goes in whole or not at all.
        return swallow;
    });

    connect(term_enter_send, &QAction::triggered, this, &TForm1::term_enter_sendClick);
    connect(term_key_send, &QAction::triggered, this, &TForm1::term_key_sendClick);
    connect(term_showtype, &QAction::triggered, this, &TForm1::term_showtypeClick);
    connect(term_0Dadd0A, &QAction::triggered, this, &TForm1::term_0Dadd0AClick);
    connect(N16, &QAction::triggered, this, &TForm1::N16Click);

    Memo->keyHook = [this](QKeyEvent* e) {
        const QString typed = terminal::typedText(e);
        if (typed.isEmpty())
            return false;  // caret keys and the like: the window's own
        bool swallow = true;
        const QList<uint> chars = typed.toUcs4();
        for (uint u : chars) {
            char32_t key = u;
            MemoKeyPress(key);
            if (key == 0)
                continue;
            if (key == 3 || key == 22 || key == 24 || key == 10) {
                swallow = false;  // copy and the like: the window handles them
                continue;
            }
            showTypedKey(key);
        }
        return swallow;
    };
}

bool TForm1::channelReady() const
{
    return ChannelMode == ChannelSerial ? ComPort->Connected() : netConnected;
}

qint64 TForm1::writeToChannel(const QByteArray& bytes)
{
    if (ChannelMode == ChannelSerial) {
        try {
            // Short only when stopped while the line was held.
            return ComPort->WriteStr(bytes);
        } catch (const std::exception&) {
            return -1;
        }
    }
    return network->write(bytes);
}

// ---- Timed send ----

void TForm1::CheckBox3Click()
{
    Edit1->setEnabled(!CheckBox3->isChecked());
    if (CheckBox3->isChecked()) {
        const QString text = Edit1->text().trimmed();
        if (text.isEmpty()) {
            dialogs().messageBox(this, languageIsEnglish ? QStringLiteral("Set interVal!")
                                                         : QStringLiteral("请设置时钟间隔!"));
            CheckBox3->setChecked(false);
            SendStringTimer->stop();
            return;
        }
        bool ok = false;
        int interval = text.toInt(&ok);
        if (!ok)
            interval = 1;
        // A negative interval (pasted or from the settings file) cannot run a timer either.
        if (interval <= 0) {
            dialogs().messageBox(this, languageIsEnglish ? QStringLiteral("Please enter a number")
                                                         : QStringLiteral("请设置非0数据!"));
            CheckBox3->setChecked(false);
            SendStringTimer->stop();
            return;
        }
        SendStringTimer->setInterval(interval);
    }
    if (CheckBox3->isChecked())
        SendStringTimer->start();
    else
        SendStringTimer->stop();
}

void TForm1::SendStringTimerTimer()
{
    // A tick while a serial write still waits for the line is dropped: sends must not
    // pile up behind a held line.
    if (channelReady() && !(ChannelMode == ChannelSerial && ComPort->writing()))
        Button_SendClick();
}

void TForm1::Edit1KeyPress(char16_t& key)
{
    if (!((key >= u'0' && key <= u'9') || key == 8))
        key = 0;
    if (Edit1->text().isEmpty())
        Edit1->setText(QStringLiteral("1"));
}

// ---- Terminal ----

void TForm1::MemoKeyPress(char32_t& key)
{
    if (key == 1) {
        Memo->selectAll();
        key = 0;
        return;
    }
    if (key == 3 || key == 22 || key == 24 || key == 10)
        return;
    // A character the encoding cannot express is neither sent nor kept for the line.
    if (key >= 0x80 && refuseUnencodable(QString::fromUcs4(&key, 1))) {
        key = 0;
        return;
    }

    terminal::Options options;
    options.lineMode = term_enter_send->isChecked();
    options.keyMode = term_key_send->isChecked();
    options.showTyped = term_showtype->isChecked();
    options.addLf = term_0Dadd0A->isChecked();
    const terminal::Plan plan = termLine.press(key, options, channelReady());
    switch (plan.action) {
    case terminal::Plan::Show:
        return;
    case terminal::Plan::Discard:
        key = 0;
        return;
    case terminal::Plan::Send:
        break;
    }
    const QByteArray bytes = textToBytes(plan.data);
    // A refused write is passed over quietly: nothing counted, the line kept, the key shown.
    const qint64 sent = writeToChannel(bytes);
    if (sent < 0)
        return;
    sentByteCount += qint32(sent);
    termLine.sent();
    if (!plan.showAfterSend)
        key = 0;
}

void TForm1::showTypedKey(char32_t key)
{
    if (key == 13) {
        Memo->appendText(QStringLiteral("\r\n"));
    } else if (key == 8) {
        // A line break and a character outside the basic plane go back as a whole.
        const QString text = Memo->toPlainText();
        const bool pair = text.endsWith(QLatin1String("\r\n"))
                          || (text.size() >= 2 && text.back().isLowSurrogate() && text.at(text.size() - 2).isHighSurrogate());
        Memo->removeLast(pair ? 2 : 1);
    } else if (key == 9 || (key >= 0x20 && key != 0x7F)) {
        Memo->appendText(QString::fromUcs4(&key, 1));
    }
}

void TForm1::term_enter_sendClick()
{
    // The clicked item's mark has flipped already; the other item takes the opposite.
    term_key_send->setChecked(!term_enter_send->isChecked());
    saveconfigClick();
}

void TForm1::term_key_sendClick()
{
    term_enter_send->setChecked(!term_key_send->isChecked());
    saveconfigClick();
}

void TForm1::term_showtypeClick()
{
    saveconfigClick();
}

void TForm1::term_0Dadd0AClick()
{
    saveconfigClick();
}

void TForm1::N16Click()
{
    dialogs().messageBox(this, QString::fromUtf8(kTerminalHelp));
}
