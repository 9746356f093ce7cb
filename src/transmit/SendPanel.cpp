// The send panel: send box, send options, checksum fields, timed send and terminal typing.
#include "transmit/SendPanel.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStylePainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTime>
#include <QTimer>

#include "display/RxMemo.h"
#include "display/RxTextDecoder.h"
#include "display/StatusColours.h"
#include "services/Channel.h"
#include "services/Dialogs.h"
#include "services/EventHook.h"
#include "services/globals.h"
#include "transmit/checksum.h"
#include "transmit/sendencode.h"
#include "services/named.h"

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
    // Only the first UTF-16 unit of what the key types is used, so a key producing several
    // characters is judged by its first.
    const QString typed = terminal::typedText(ke);
    return typed.isEmpty() ? 0 : typed.at(0).unicode();
}

const char* const kTerminalHelp =
    "终端仿真: 在接收窗口里直接打字, 就像在终端里一样.\r\n\r\n"
    "1.按键立即发送该键值: 每按一个键就立即发送这个键的值(回车发送0x0d).\r\n"
    "   选中“(按键即发送)本地回显”时, 按下的键同时显示在接收窗口里.\r\n"
    "2.回车后发送输入行(带回显): 输入的字符先显示在接收窗口里, 按回车后把整行(以0x0d结尾)发送出去,\r\n"
    "   退格键可以删除行内最后一个字符.\r\n"
    "3.发送回车0x0d后,自动加上换行符0x0a: 两种方式下, 回车都发送0x0d 0x0a.\r\n\r\n"
    "先打开串口或连接网络, 再点击接收窗口, 然后打字. 端口没有打开时按键被丢弃.\r\n"
    "终端发送的数据不加时间戳显示, 也不使用HEX发送、加回车换行和校验的设置.";

const char* const kChecksumHelp =
    "数据串加帧首尾校验\r\n\r\n"
    "发送的数据串可看作一帧: 帧头 + 数据 + 校验 + 帧尾.\r\n"
    "1. \"第 n 字节\": 从第 n 个字节(第一个字节填1)开始计算校验, 前面的字节是帧头, 不参与校验;\r\n"
    "2. \"至\"后面的选项: 最后 0 到 4 个字节是帧尾, 不参与校验, 校验值插在帧尾前面;\r\n"
    "   选\"末尾\"时校验值加在最后.\r\n"
    "3. 校验方式: ModbusCRC16 和 CCITT-CRC16 (低字节在前), CRC32 (最低字节在前),\r\n"
    "   0-ADD8 (连同校验值累加和为0), ADD8, XOR8, ADD16 (高字节在前); None 为不加校验.\r\n"
    "4. 发送后, 右边的框显示本次插入的校验值.\r\n"
    "HEX发送和字符串发送都可用, 发送区、多条字符串和循环发送都有效.\r\n"
    "勾选\"加回车换行\"时, 回车换行也参与校验, 除非帧尾选 -2.\r\n\r\n"
    "例 (HEX发送): AA 55 06 FF 00 30 88 99 AB EE\r\n"
    "帧头 AA 55, 帧尾 EE: 第 3 字节 至 第-1, 校验选 XOR8.\r\n"
    "参与校验: 06 FF 00 30 88 99 AB, 异或结果 73.\r\n"
    "实际发送: AA 55 06 FF 00 30 88 99 AB 73 EE, 校验框显示 73.";

// The trailing stretch keeps the widgets packed to the left of the row when the panel is wider
// than they need.
QBoxLayout* addRow(QBoxLayout* row, std::initializer_list<QWidget*> widgets)
{
    for (QWidget* w : widgets)
        row->addWidget(w);
    row->addStretch(1);
    return row;
}

QString yesNo(bool on)
{
    return on ? QStringLiteral("Y") : QStringLiteral("N");
}

bool isYes(const QString& value)
{
    // Only exactly "Y" is yes; "y", an empty field or any other text reads as no.
    return value == QLatin1String("Y");
}

} // namespace

// The frame and arrow are drawn from the full style option, then the label is drawn again with
// shownText() in place of the current item's whole caption.
void FirstWordComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    opt.currentText = shownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

SendPanel::SendPanel(Channel& channel, const RxTextDecoder& encoding, RxMemo* receiveWindow, Host host,
                     QObject* parent)
    : QObject(parent), channel_(channel), encoding_(encoding), receiveWindow_(receiveWindow), host_(std::move(host))
{
    setObjectName(QStringLiteral("SendPanel"));
    // The 1000 ms interval is only a start value; timedSendToggled sets the interval from the
    // field before each start.
    timedSendTimer = named(new QTimer(this), "SendStringTimer");
    timedSendTimer->setInterval(1000);

    auto item = [this](const char* name, const QString& caption) {
        auto* a = named(new QAction(caption, this), name);
        a->setCheckable(true);
        return a;
    };
    lineModeItem = item("term_enter_send", QStringLiteral("回车后发送输入行(带回显)"));
    keyModeItem = item("term_key_send", QStringLiteral("按键立即发送该键值"));
    // Key mode is ticked at start; the handlers in connectControls keep the two mode items
    // opposite when the user clicks one.
    keyModeItem->setChecked(true);
    showTypedItem = item("term_showtype", QStringLiteral("(按键即发送)本地回显"));
    crAddsLfItem = item("term_0Dadd0A", QStringLiteral("发送回车0x0d后,自动加上换行符0x0a"));
}

void SendPanel::connectControls()
{
    // Every control connected here must exist already, so makeClearButton and makeOptionsPanel
    // have to run before makeSendBox, which calls this method.
    connect(sendButton, &QPushButton::clicked, this, &SendPanel::sendBoxClicked);
    connect(hexSendBox, &QCheckBox::toggled, this, &SendPanel::hexSendToggled);
    connect(clearSendBoxButton, &QPushButton::clicked, this, &SendPanel::clearSendBox);
    // Only a user's click saves: the loader sets the box too, and saving halfway
    // through loading would write a half-applied configuration.
    connect(newLineBox, &QCheckBox::clicked, this, [this] { host_.save(); });
    // A user's choice of the tail; setting it from the configuration must not clamp the
    // start field against a send box that is not loaded yet.
    connect(checksumEndBox, &QComboBox::activated, this, &SendPanel::checksumEndChosen);
    connect(checksumHelpButton, &QPushButton::clicked, this, &SendPanel::showChecksumHelp);
    connect(timedSendBox, &QCheckBox::toggled, this, &SendPanel::timedSendToggled);
    connect(timedSendTimer, &QTimer::timeout, this, &SendPanel::timedSendTick);

    EventHook::onKeyPress(sendBox, [this](QKeyEvent* e) {
        // Returning true swallows the key: sendBoxKeyPress sets it to 0 for CTRL+Enter (send),
        // CTRL+A (select all) and a character refused in HEX mode; all other keys reach the
        // editor.
        char16_t key = typedCharacter(e);
        if (key == 0)
            return false;
        sendBoxKeyPress(key);
        return key == 0;
    });
    EventHook::install(checksumStartEdit, [this](QEvent* e) {
        // Leaving the start field corrects it and clamps it against the send box length; returning
        // false lets the field handle the focus change itself.
        if (e->type() == QEvent::FocusOut)
            checksumStartLeft();
        return false;
    });
    EventHook::onKeyPress(intervalEdit, [this](QKeyEvent* e) {
        // Tab and Backtab move the focus; keys that type nothing keep their editing role.
        if (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab)
            return false;
        const QString typed = terminal::typedText(e);
        if (typed.isEmpty())
            return false;
        // intervalKeyPress sets rejected characters to 0; one rejected character swallows the
        // whole key.
        bool swallow = false;
        for (QChar c : typed) {
            char16_t key = c.unicode();
            intervalKeyPress(key);
            swallow = swallow || key == 0;
        }
        // A key made of several characters goes in whole or not at all.
        return swallow;
    });

    // The clicked item's mark has flipped already; the other item takes the opposite.
    connect(lineModeItem, &QAction::triggered, this, [this] {
        // Unticking the ticked mode ticks the other one, so a click never leaves both modes off.
        keyModeItem->setChecked(!lineModeItem->isChecked());
        host_.save();
    });
    connect(keyModeItem, &QAction::triggered, this, [this] {
        lineModeItem->setChecked(!keyModeItem->isChecked());
        host_.save();
    });
    connect(showTypedItem, &QAction::triggered, this, [this] { host_.save(); });
    connect(crAddsLfItem, &QAction::triggered, this, [this] { host_.save(); });

    // typedText is split into code points, so a character outside the basic plane reaches the
    // terminal as one key rather than two surrogates.
    receiveWindow_->keyHook = [this](QKeyEvent* e) {
        const QString typed = terminal::typedText(e);
        if (typed.isEmpty())
            return false;  // caret keys and the like: the window's own
        // Keys are swallowed by default, so the read-only receive window does not also handle what
        // the terminal takes.
        bool swallow = true;
        const QList<uint> chars = typed.toUcs4();
        for (uint u : chars) {
            char32_t key = u;
            receiveWindowKeyPress(key);
            if (key == 0)
                continue;
            // 3, 22 and 24 are the control codes of CTRL+C, CTRL+V and CTRL+X; with 10 they are
            // left to the window and neither sent nor shown.
            if (key == 3 || key == 22 || key == 24 || key == 10) {
                swallow = false;  // copy and the like: the window handles them
                continue;
            }
            // Reached only for keys that receiveWindowKeyPress left non-zero, that is shown
            // without sending or sent with showAfterSend.
            showTypedKey(key);
        }
        return swallow;
    };
}

QPushButton* SendPanel::makeClearButton(QWidget* row)
{
    clearSendBoxButton = named(new QPushButton(QStringLiteral("清发送区"), row), "BitBtn5");
    return clearSendBoxButton;
}

QFrame* SendPanel::makeOptionsPanel(QWidget* column)
{
    optionsPanel = named(new QFrame(column), "Panel9");
    optionsPanel->setFrameShape(QFrame::StyledPanel);
    optionsPanel->setFrameShadow(QFrame::Raised);
    auto* g9 = new QGridLayout(optionsPanel);
    g9->setContentsMargins(2, 0, 2, 0);
    g9->setHorizontalSpacing(3);
    g9->setVerticalSpacing(1);
    hexSendBox = named(new QCheckBox(QStringLiteral("HEX发送"), optionsPanel), "CheckBox4");
    newLineBox = named(new QCheckBox(QStringLiteral("加回车换行"), optionsPanel), "NewLine_CB");
    timedSendBox = named(new QCheckBox(QStringLiteral("定时发送:"), optionsPanel), "CheckBox3");
    intervalEdit = named(new QLineEdit(QStringLiteral("1000"), optionsPanel), "Edit1");
    intervalEdit->setFixedWidth(52);
    intervalUnitLabel = named(new QLabel(QStringLiteral("ms/次"), optionsPanel), "Label2");
    checksumFromLabel = named(new QLabel(QStringLiteral("第"), optionsPanel), "Label21");
    checksumStartEdit = named(new QLineEdit(QStringLiteral("1"), optionsPanel), "verify_Num_edit");
    checksumStartEdit->setToolTip(QStringLiteral("从第一个字节开始填1"));
    checksumStartEdit->setFixedWidth(30);
    checksumToLabel = named(new QLabel(QStringLiteral("字节 至"), optionsPanel), "Label10");
    checksumEndBox = named(new FirstWordComboBox(optionsPanel), "ComboBox1");
    checksumKindLabel = named(new QLabel(QStringLiteral("加校验:"), optionsPanel), "Label14");
    checksumKindBox = named(new QComboBox(optionsPanel), "verifyBox");
    lastChecksumEdit = named(new QLineEdit(optionsPanel), "Edit5");
    lastChecksumEdit->setFixedWidth(80);
    checksumHelpButton = named(new QPushButton(QStringLiteral("?"), optionsPanel), "BitBtn8");
    checksumHelpButton->setFixedWidth(22);
    g9->addLayout(addRow(new QHBoxLayout, {hexSendBox, newLineBox, timedSendBox, intervalEdit, intervalUnitLabel}),
                  0, 0);
    g9->addLayout(addRow(new QHBoxLayout, {checksumFromLabel, checksumStartEdit, checksumToLabel, checksumEndBox,
                                           checksumKindLabel, checksumKindBox, lastChecksumEdit, checksumHelpButton}),
                  1, 0);

    checksumKindBox->addItems(checksum::kindNames());
    checksumKindBox->setCurrentIndex(0);
    // The item index is the tail length used by send: index 3 means the last 3 bytes are the tail
    // and the checksum goes before them.
    checksumEndBox->addItems({
        QStringLiteral("末尾 (无帧尾字节)"),
        QStringLiteral("第-1 (最后1个字节是帧尾,校验插在帧尾前面)"),
        QStringLiteral("第-2 (最后2个字节是帧尾,校验插在帧尾前面)"),
        QStringLiteral("第-3 (最后3个字节是帧尾,校验插在帧尾前面)"),
        QStringLiteral("第-4 (最后4个字节是帧尾,校验插在帧尾前面)"),
    });
    checksumEndBox->setCurrentIndex(0);
    // Wide enough for the first word of every entry, which is all the closed box shows;
    // the opened list is widened to 250 at start-up.
    checksumEndBox->setFixedWidth(54);
    return optionsPanel;
}

void SendPanel::makeSendBox(QWidget* row)
{
    sendBox = named(new QPlainTextEdit(row), "Edit_Data");
    sendBox->setMinimumWidth(60);
    sendBox->setToolTip(QStringLiteral("按“CTRL+回车”可发送"));
    sendBox->setTabChangesFocus(true);
    // The box starts with whatever textModeText holds; settings loaded later replace it.
    setSendBoxText(textModeText);
    sendButton = named(new QPushButton(QStringLiteral("发  送"), row), "Button_Send");
    sendButton->setDefault(true);
    sendButton->setFixedSize(60, 60);
    // Connecting last means the signals fire only once all controls exist.
    connectControls();
}

QList<QAction*> SendPanel::terminalItems() const
{
    return {lineModeItem, keyModeItem, showTypedItem, crAddsLfItem};
}

QWidget* SendPanel::dialogParent() const
{
    return sendBox->window();
}

// ---- The send box ----

QString SendPanel::sendBoxText() const
{
    // Each block but the last gets back the line end stamped on it by setSendBoxText; blocks with
    // no stamp, such as lines typed in the box, carry the default user state and so end in CR LF.
    QString text;
    const QTextDocument* doc = sendBox->document();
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

void SendPanel::setSendBoxText(const QString& text)
{
    // Splits on CR LF, lone LF and lone CR, remembering each end: "a\rb\r\nc\n" gives lines a, b,
    // c and an empty one, with ends EndCr, EndCrLf, EndLf.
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
    // Joining with LF gives one block per line, which the loop below stamps in order; a trailing
    // break leaves an empty last block, so "c\n" reads back as "c\n".
    sendBox->setPlainText(lines.join(QLatin1Char('\n')));
    QTextBlock block = sendBox->document()->begin();
    for (int end : ends) {
        // A guard only: the text has one more line than ends, so there is always a block for each
        // end.
        if (!block.isValid())
            break;
        block.setUserState(end);
        block = block.next();
    }
}

void SendPanel::rememberSendBoxText()
{
    // Stores the visible box into the slot of the mode now shown, so a save afterwards writes what
    // the user typed.
    if (hexSendBox->isChecked())
        hexModeText = sendBoxText();
    else
        textModeText = sendBoxText();
}

void SendPanel::sendBoxClicked()
{
    send(sendBoxText(), hexSendBox->isChecked());
}

void SendPanel::sendBoxKeyPress(char16_t& key)
{
    // Key 10 is CTRL+Enter: it sends the box and is zeroed so no line break is inserted.
    if (key == 10) {
        key = 0;
        sendBoxClicked();
    } else if (key == 1) {
        key = 0;
        sendBox->selectAll();
    } else if (hexSendBox->isChecked()) {
        // Besides hex digits and space, Enter (13), backspace (8), copy, paste, cut (3, 22, 24)
        // and 26 pass; pasted text is not checked here, send checks the whole box with
        // isValidHexText.
        const bool allowed = (key >= u'0' && key <= u'9') || (key >= u'A' && key <= u'F')
                             || (key >= u'a' && key <= u'f') || key == u' ' || key == 13 || key == 8
                             || key == 3 || key == 22 || key == 24 || key == 26;
        if (allowed)
            return;
        key = 0;
        dialogs().messageBox(dialogParent(),
            english() ? QStringLiteral("Input valid HEX data(\"0-9\",\"A-F\",\"a-f\",\" \")!\r\nFor Example: FF 81 55 Aa")
                      : QStringLiteral("不是有效HEX字符组合(\"0-9\",\"A-F\",\"a-f\",\" \")!\r\n每两个字符之间空一个空格."));
    } else {
        // In text mode every key goes to the editor and the focus is left alone.
        return;
    }
    // Returns the focus to the box after the HEX message box or the select-all.
    sendBox->setFocus();
}

void SendPanel::hexSendToggled()
{
    // Each mode keeps its own text: the box's content goes to the mode being left, and the other
    // mode's text comes back; the line-break option is greyed in HEX mode, where send does not use
    // it.
    if (hexSendBox->isChecked()) {
        textModeText = sendBoxText();
        setSendBoxText(hexModeText);
        newLineBox->setEnabled(false);
    } else {
        hexModeText = sendBoxText();
        setSendBoxText(textModeText);
        newLineBox->setEnabled(true);
    }
}

void SendPanel::clearSendBox()
{
    sendBox->clear();
}

void SendPanel::setTimedSendAllowed(bool allowed)
{
    if (allowed) {
        timedSendBox->setEnabled(true);
        return;
    }
    // Disallowing stops the timer and unticks and greys the checkbox and the interval field;
    // allowing again re-enables only the checkbox.
    timedSendTimer->stop();
    timedSendBox->setEnabled(false);
    timedSendBox->setChecked(false);
    intervalEdit->setEnabled(false);
}

void SendPanel::setSendEnabled(bool on)
{
    sendButton->setEnabled(on);
}

void SendPanel::resetDefaults()
{
    // The count checks keep index 0 from being set on a list that is still empty.
    if (checksumKindBox->count() > 0)
        checksumKindBox->setCurrentIndex(0);
    if (checksumEndBox->count() > 0)
        checksumEndBox->setCurrentIndex(0);
    setSendBoxText(textModeText);
}

void SendPanel::widenChecksumEndList()
{
    checksumEndBox->view()->setMinimumWidth(250);
}

void SendPanel::paintOptionColours(const QColor& on, const QColor& off)
{
    for (QCheckBox* box : {timedSendBox, hexSendBox})
        paintControl(box, box->isChecked() ? on : off, {QPalette::Window, QPalette::Button});
    // The line-break option is lit only when ticked and the last send was not HEX, since HEX sends
    // ignore it.
    paintControl(newLineBox, newLineBox->isChecked() && !lastHex_ ? on : off, {QPalette::Window, QPalette::Button});

    // Checksums count as on when an item is selected and its caption is not "None".
    const bool checksum = checksumKindBox->currentText() != QStringLiteral("None") && checksumKindBox->currentIndex() >= 0;
    for (QWidget* label : {static_cast<QWidget*>(checksumToLabel), static_cast<QWidget*>(checksumKindLabel),
                           static_cast<QWidget*>(checksumFromLabel)})
        paintControl(label, checksum ? on : off, {QPalette::Window});
    for (QWidget* input : {static_cast<QWidget*>(checksumEndBox), static_cast<QWidget*>(checksumKindBox),
                           static_cast<QWidget*>(checksumStartEdit), static_cast<QWidget*>(lastChecksumEdit)})
        paintControl(input, checksum ? on : QColor(Qt::white), {QPalette::Base, QPalette::Button});
}

// ---- Sending ----

void SendPanel::stopTimedAndLoopSend()
{
    host_.stopLoopSend();
    timedSendBox->setChecked(false);
    timedSendTimer->stop();
}

void SendPanel::send(const QString& text, bool hex)
{
    lastHex_ = hex;
    // An empty box sends nothing, except in text mode with the line-break option ticked, where CR
    // LF alone goes out.
    if (text.isEmpty() && (hex || !newLineBox->isChecked()))
        return;

    // Only a serial port is opened on demand; a network channel that is not connected is caught
    // after the checksum is computed.
    if (channel_.kind() == ChannelSerial && !channel_.ready()) {
        host_.print(english() ? QStringLiteral("\r\nopen the port...\r\n") : QStringLiteral("\r\n正在打开串口...\r\n"));
        channel_.open();
    }

    QByteArray out;
    if (hex) {
        if (!sendencode::isValidHexText(text)) {
            // An invalid HEX box stops timed and loop send, so the same message would not return
            // on every tick.
            stopTimedAndLoopSend();
            host_.requestStop();
            dialogs().messageBox(dialogParent(),
                english()
                    ? QStringLiteral("Input valid HEX data，Input(\"0-9\",\"A-F\",\"a-f\",\" \")!\r\nFor Example: FF 81 55 Aa")
                    : QStringLiteral("不是有效HEX字符组合，请输入(\"0-9\",\"A-F\",\"a-f\",\" \")!\r\n每两个字符之间空一个空格."));
            return;
        }
        out = sendencode::hexTextToBytes(text);
    } else {
        if (refuseUnencodable(text)) {
            // A timer or the loop would only bring the same box back.
            stopTimedAndLoopSend();
            host_.requestStop();
            return;
        }
        out = sendencode::textToBytes(text, [this](const QString& s) { return encoding_.encode(s); });
        // CR LF is added before the checksum, so it is covered unless the tail is 2 bytes, in
        // which case CR LF becomes the tail and the checksum goes in front of it.
        if (newLineBox->isChecked())
            out.append("\r\n", 2);
    }

    const int kind = checksumKindBox->currentIndex();
    if (kind > checksum::None) {
        // qMax turns the -1 of a box with no item into a tail of 0.
        const int tail = qMax(0, checksumEndBox->currentIndex());
        const QByteArray chk = checksumOf(out, kind, tail);
        // An empty checksum (range invalid) leaves the data as it is, yet the field to the right
        // is still updated.
        if (!chk.isEmpty())
            out = checksum::insertBeforeTail(out, chk, tail);
        lastChecksumEdit->setText(checksum::displayText(chk, kind));
    }

    // A disconnected network channel gets nothing, even though the checksum field was already
    // updated above.
    if (channel_.kind() != ChannelSerial && !channel_.ready())
        return;

    const Channel::Written written = channel_.write(out);
    switch (written.result) {
    case Channel::Written::Whole:
        // The echo line appears only when bytes went out and the time-stamp display is on.
        if (written.count > 0 && host_.timeStamps())
            host_.print(echoLine(out));
        break;
    case Channel::Written::Stopped:   // stopped while the line was held: only what went out counts
    case Channel::Written::Refused:   // nothing taken, nothing counted; the user has been told
        break;
    case Channel::Written::Failed:
        // Failed starts the repair, which for a serial port closes and reopens it.
        repairAfterWriteError();
        break;
    }
}

bool SendPanel::refuseUnencodable(const QString& text)
{
    // A negative index means every character can be encoded.
    const qsizetype at = encoding_.firstUnencodable(text);
    if (at < 0)
        return false;
    // A surrogate pair is taken whole, so the message names the actual character instead of half
    // of it.
    const qsizetype length = text.at(at).isHighSurrogate() ? 2 : 1;
    const QString character = text.mid(at, length);
    const QString name = encoding_.name();
    dialogs().messageBox(dialogParent(),
        english()
            ? QStringLiteral("The character \"%1\" cannot be expressed in the text encoding %2.\r\nNothing was sent.")
                  .arg(character, name)
            : QStringLiteral("字符“%1”无法用文字编码%2表示.\r\n没有发送任何数据.").arg(character, name));
    return true;
}

void SendPanel::echoSent(const QByteArray& bytes)
{
    // Same echo as after a send from the box, for bytes written elsewhere; empty writes print
    // nothing.
    if (!bytes.isEmpty() && host_.timeStamps())
        host_.print(echoLine(bytes));
}

QString SendPanel::echoLine(const QByteArray& out) const
{
    const QTime now = QTime::currentTime();
    const QString data = host_.shown(out);
    // Produces for example "\r\n[09:05:03.007]OUT→◇" followed by the data as the host shows it and
    // a closing "□".
    return QString::asprintf("\r\n[%02d:%02d:%02d.%03d]", now.hour(), now.minute(), now.second(), now.msec())
           + (english() ? QStringLiteral("OUT→◇") : QStringLiteral("发→◇")) + data + QStringLiteral("□");
}

void SendPanel::repairAfterWriteError()
{
    stopTimedAndLoopSend();
    host_.requestStop();
    if (channel_.kind() == ChannelSerial) {
        const bool en = english();
        host_.print(en ? QStringLiteral("\r\nCOM is Error,auto repair...") : QStringLiteral("\r\n串口号故障!自动修复中..."));
        host_.print(en ? QStringLiteral("\r\nClose the port...") : QStringLiteral("\r\n关闭串口..."));
        host_.print(en ? QStringLiteral("\r\nOpen the port...\r\n") : QStringLiteral("\r\n打开串口...\r\n"));
        // If reopening fails, the send button and the file send stay greyed; after a successful
        // reopen, or on a network channel, both are enabled again.
        if (!channel_.reopen()) {
            host_.print(en ? QStringLiteral("\r\nUnable to open the serial port,Please check it!\r\n")
                           : QStringLiteral("\r\n无法打开串口,请检查!\r\n"));
            host_.fileSendEnabled(false);
            sendButton->setEnabled(false);
            return;
        }
    }
    host_.fileSendEnabled(true);
    sendButton->setEnabled(true);
}

// ---- Checksum ----

QByteArray SendPanel::checksumOf(const QByteArray& data, int kind, int tail)
{
    // Kinds outside the known range give no checksum, and therefore no change to the data.
    if (kind <= checksum::None || kind >= checksum::KindCount)
        return {};
    const checksum::Range range = checksum::coveredRange(data.size(), checksumStartEdit->text(), tail);
    if (!range.valid) {
        // The flag keeps a second warning from opening while the first is still up, as a timer
        // tick during the modal box would call send again.
        if (!checksumWarningOpen_) {
            // Under timed or loop send the same warning would come back one interval
            // after every OK, and the switch that stops it could never be reached.
            if (timedSendBox->isChecked() || host_.loopSending())
                stopTimedAndLoopSend();
            checksumWarningOpen_ = true;
            dialogs().messageBox(dialogParent(), QStringLiteral("警告!\r\n需校验的数据长度小于等于0字节!\r\n"
                                                                "起始校验字节位置或末尾校验位置设置有误,\r\n本次校验结果无效!"));
            checksumWarningOpen_ = false;
        }
        return {};
    }
    // range.first is a zero-based byte offset and range.count the number of bytes covered, both
    // derived from the start field, the data length and the tail.
    return checksum::compute(data.mid(range.first, range.count), kind);
}

void SendPanel::checksumStartLeft()
{
    const QString text = checksumStartEdit->text();
    // Bytes are numbered from 1, so an empty field or 0 becomes the first byte.
    if (text.isEmpty() || text == QLatin1String("0"))
        checksumStartEdit->setText(QStringLiteral("1"));
    checksumEndChosen();
}

void SendPanel::checksumEndChosen()
{
    // Compared with the send box as it goes out (line breaks as kept, escapes unread),
    // counted in bytes of the text encoding: "中文ab" in GBK is six bytes long, not four.
    const qsizetype bytes = encoding_.encode(sendBoxText()).size();
    // A start past the end is pulled back to the last byte: with "abc" in the box, a start of 9
    // becomes 3.
    if (checksum::startNumber(checksumStartEdit->text()) > bytes)
        checksumStartEdit->setText(QString::number(bytes));
}

void SendPanel::showChecksumHelp()
{
    // Like the other help texts, the same Chinese text in both languages.
    dialogs().messageBox(dialogParent(), QString::fromUtf8(kChecksumHelp), QStringLiteral("帮助"), Dialogs::OkOnly,
                         Dialogs::Information);
}

// ---- Timed send ----

void SendPanel::timedSendToggled()
{
    // The interval is editable only while timed send is off.
    intervalEdit->setEnabled(!timedSendBox->isChecked());
    if (timedSendBox->isChecked()) {
        const QString text = intervalEdit->text().trimmed();
        if (text.isEmpty()) {
            dialogs().messageBox(dialogParent(), english() ? QStringLiteral("Set interVal!")
                                                           : QStringLiteral("请设置时钟间隔!"));
            // Unticking re-enters this method through toggled, which stops the timer and makes the
            // field editable again.
            timedSendBox->setChecked(false);
            timedSendTimer->stop();
            return;
        }
        bool ok = false;
        int interval = text.toInt(&ok);
        // Text that does not parse as a whole number, such as "1e3", becomes an interval of 1 ms.
        if (!ok)
            interval = 1;
        // A negative interval (pasted or from the settings file) cannot run a timer either.
        if (interval <= 0) {
            dialogs().messageBox(dialogParent(), english() ? QStringLiteral("Please enter a number")
                                                           : QStringLiteral("请设置非0数据!"));
            timedSendBox->setChecked(false);
            timedSendTimer->stop();
            return;
        }
        timedSendTimer->setInterval(interval);
    }
    if (timedSendBox->isChecked())
        timedSendTimer->start();
    else
        timedSendTimer->stop();
}

void SendPanel::timedSendTick()
{
    // A tick while a serial write still waits for the line is dropped: sends must not
    // pile up behind a held line.
    if (channel_.ready() && !(channel_.kind() == ChannelSerial && channel_.busy()))
        sendBoxClicked();
}

void SendPanel::intervalKeyPress(char16_t& key)
{
    // Only digits and backspace may be typed; everything else is zeroed and swallowed by the hook.
    if (!((key >= u'0' && key <= u'9') || key == 8))
        key = 0;
    // An empty field is refilled with "1" before the key is applied.
    if (intervalEdit->text().isEmpty())
        intervalEdit->setText(QStringLiteral("1"));
}

// ---- Terminal ----

void SendPanel::receiveWindowKeyPress(char32_t& key)
{
    // CTRL+A selects the receive window and is neither sent nor shown.
    if (key == 1) {
        receiveWindow_->selectAll();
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
    options.lineMode = lineModeItem->isChecked();
    options.keyMode = keyModeItem->isChecked();
    options.showTyped = showTypedItem->isChecked();
    options.addLf = crAddsLfItem->isChecked();
    // termLine decides from the key, the ticked modes and the channel's readiness whether the key
    // is only shown, discarded, or sends data now.
    const terminal::Plan plan = termLine.press(key, options, channel_.ready());
    switch (plan.action) {
    case terminal::Plan::Show:
        return;
    case terminal::Plan::Discard:
        key = 0;
        return;
    case terminal::Plan::Send:
        break;
    }
    // A refused write is passed over quietly: nothing counted, the line kept, the key shown.
    const Channel::Written written = channel_.write(encoding_.encode(plan.data));
    // Returning with the key unchanged shows it but does not call sent(), so termLine keeps the
    // line for the next try.
    if (written.result == Channel::Written::Failed || written.result == Channel::Written::Refused)
        return;
    termLine.sent();
    // Zeroing the key stops showTypedKey from echoing it.
    if (!plan.showAfterSend)
        key = 0;
}

void SendPanel::showTypedKey(char32_t key)
{
    // Enter is shown as CR LF, which is what a following backspace removes as one.
    if (key == 13) {
        receiveWindow_->appendText(QStringLiteral("\r\n"));
    } else if (key == 8) {
        // A line break and a character outside the basic plane go back as a whole.
        const QString text = receiveWindow_->toPlainText();
        // A trailing CR LF or surrogate pair is removed as a whole so backspace never leaves half
        // a line break or half a character.
        const bool pair = text.endsWith(QLatin1String("\r\n"))
                          || (text.size() >= 2 && text.back().isLowSurrogate() && text.at(text.size() - 2).isHighSurrogate());
        receiveWindow_->removeLast(pair ? 2 : 1);
    } else if (key == 9 || (key >= 0x20 && key != 0x7F)) {
        receiveWindow_->appendText(QString::fromUcs4(&key, 1));
    }
}

void SendPanel::showTerminalHelp()
{
    dialogs().messageBox(dialogParent(), QString::fromUtf8(kTerminalHelp));
}

// ---- Settings entries ----

void SendPanel::saveSettings(std::map<int, QString>& s) const
{
    // Both texts are escaped for the settings file; the one not shown keeps its own entry.
    s[1053] = ini::escape(textModeText);
    s[1054] = ini::escape(hexModeText);
    // H for HEX send, A for text; applySetting accepts these letters in either field.
    s[1055] = hexSendBox->isChecked() ? QStringLiteral("H") : QStringLiteral("A");
    s[1056] = intervalEdit->text();
    s[1057] = yesNo(newLineBox->isChecked());
    s[1060] = QString::number(checksumKindBox->currentIndex());
    s[1071] = yesNo(lineModeItem->isChecked());
    s[1072] = yesNo(keyModeItem->isChecked());
    s[1073] = yesNo(showTypedItem->isChecked());
    s[1074] = checksumStartEdit->text();
    s[1075] = QString::number(checksumEndBox->currentIndex());
    s[1076] = yesNo(crAddsLfItem->isChecked());
}

bool SendPanel::applySetting(const ini::Entry& e)
{
    const QString& value = e.field[1];
    const QString& first = e.field[0];
    switch (e.key) {
    case 1053:
        textModeText = ini::unescape(value);
        if (!hexSendBox->isChecked())
            setSendBoxText(textModeText);
        return true;
    case 1054:
        hexModeText = ini::unescape(value);
        if (hexSendBox->isChecked())
            setSendBoxText(hexModeText);
        return true;
    case 1055:
        // Ticking or unticking runs hexSendToggled, which swaps the texts; since 1053 and 1054
        // fill the box only when their mode is current, the box ends up with the current mode's
        // text.
        if (value == QLatin1String("H") || first == QLatin1String("H"))
            hexSendBox->setChecked(true);
        else if (value == QLatin1String("A") || first == QLatin1String("A"))
            hexSendBox->setChecked(false);
        return true;
    case 1056:
        intervalEdit->setText(value);
        return true;
    case 1057:
        newLineBox->setChecked(isYes(value));
        return true;
    case 1060:
    case 1075: {
        QComboBox* box = e.key == 1060 ? checksumKindBox : checksumEndBox;
        const int index = ini::toInt(value, 0);
        // An index that does not parse, or is out of range for the box, leaves the current choice.
        if (index >= 0 && index < box->count())
            box->setCurrentIndex(index);
        return true;
    }
    case 1071:
        lineModeItem->setChecked(isYes(value));
        return true;
    case 1072:
        keyModeItem->setChecked(isYes(value));
        return true;
    case 1073:
        showTypedItem->setChecked(isYes(value));
        return true;
    case 1074:
        // The start is taken as stored; it is clamped only when the field loses focus or a tail is
        // chosen.
        checksumStartEdit->setText(value);
        return true;
    case 1076:
        crAddsLfItem->setChecked(isYes(value));
        return true;
    default:
        return false;
    }
}
