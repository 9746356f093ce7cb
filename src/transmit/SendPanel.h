#pragma once
// The send panel: the send box with its Send button, the send options (HEX, CR LF,
// timed send), the checksum fields, and typing into the receive window as a terminal.
// Every typed send ends in send(), which encodes the text, adds CR LF and the
// checksum, and writes it to the open channel. The component keeps its own settings
// entries; what it needs of the window comes through its Host.
#include <QComboBox>
#include <QObject>
#include <QString>

#include <functional>
#include <map>

#include "config/settingsowner.h"
#include "transmit/terminal.h"

class Channel;
class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QWidget;
class RxMemo;
class RxTextDecoder;

// A closed list too narrow for its entries that shows each entry's first word (the
// value; the rest explains it in the opened list).
class FirstWordComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    QString shownText() const { return currentText().section(QLatin1Char(' '), 0, 0); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

class SendPanel : public QObject, public SettingsOwner {
    Q_OBJECT

public:
    struct Host {
        std::function<bool()> english;                 // interface language of the moment
        std::function<void(const QString&)> print;     // a line into the receive window
        std::function<QString(const QByteArray&)> shown;  // bytes as the receive window shows them (HEX or text)
        std::function<bool()> timeStamps;              // time stamps are on: sent bytes are echoed
        std::function<bool()> loopSending;             // the multi-string loop send runs
        std::function<void()> stopLoopSend;            // ends the loop send
        std::function<void()> requestStop;             // stops whatever waits or loops (the Stop button's flag)
        std::function<void()> save;                    // saves the settings file
        std::function<void(bool)> fileSendEnabled;     // "发送文件" usable or not, after a failed write
    };

    // receiveWindow: where terminal typing happens. The controls are made by the three
    // make functions below, in the order the window lays out its regions (which is the
    // order the focus moves through them); the panel works once all three have run.
    SendPanel(Channel& channel, const RxTextDecoder& encoding, RxMemo* receiveWindow, Host host,
              QObject* parent = nullptr);
    // "清发送区" in the row of buttons under the receive window.
    QPushButton* makeClearButton(QWidget* row);
    // The send options and checksum fields (Panel9).
    QFrame* makeOptionsPanel(QWidget* column);
    // The send box and the Send button, in the control row; the window lays them out.
    void makeSendBox(QWidget* row);

    // ---- Sending ----
    // Sends text as the send box would: HEX or text with escapes, CR LF, checksum. Every
    // sender ends here (Send button, CTRL+Enter, timed send, a prepared row, loop send).
    void send(const QString& text, bool hex);
    // Sends the send box.
    void sendBoxClicked();
    // The last text and kind send() was given (the option colours show CR LF for text only).
    bool lastSentHex() const { return lastHex_; }
    // True, after a message naming the first such character and the encoding, when `text`
    // holds a character the text encoding cannot express: such text is not sent at all.
    bool refuseUnencodable(const QString& text);

    // The send box's text with every line break as it was typed (CR LF) or loaded (CR LF,
    // or a lone LF or CR), byte for byte what is sent and saved.
    QString sendBoxText() const;
    void setSendBoxText(const QString& text);
    // Key filter of the send box. `key` is the typed character (10 CTRL+Enter, 1 CTRL+A,
    // 13 Enter, 8 Backspace, 3/22/24/26 CTRL+C/V/X/Z); it becomes 0 when swallowed.
    void sendBoxKeyPress(char16_t& key);
    void clearSendBox();
    // Both remembered send-box texts current (the one of the shown mode from the box).
    void rememberSendBoxText();

    // With time stamps on, shows bytes another sender wrote to the channel as a sent line,
    // as send() shows its own.
    void echoSent(const QByteArray& bytes);

    // Stops the timed send (and through the host the loop send), as a failed write does.
    void stopTimedAndLoopSend();
    // Loop send and timed send exclude each other: while the loop runs the timed send is
    // off and cannot be switched on.
    void setTimedSendAllowed(bool allowed);
    // Enables or disables the Send button (with the port's or channel's state).
    void setSendEnabled(bool on);
    // Start-up defaults of the send area: no checksum, checksum to the end, the text
    // box with the remembered text.
    void resetDefaults();
    // Widens the checksum-end box's opened list for its long entries.
    void widenChecksumEndList();
    // Paints the options that are on in the option colour.
    void paintOptionColours(const QColor& on, const QColor& off);

    // ---- Checksum ----
    // Checksum of `data` for `kind` (1..7) in front of a tail of `tail` bytes, over the
    // bytes from the start field on. Empty for kind 0, or with a warning box when the
    // covered range is empty.
    QByteArray checksumOf(const QByteArray& data, int kind, int tail);
    // Tidies the start field when it is left: empty or 0 is 1, and past the send box's
    // length is the length.
    void checksumStartLeft();
    void checksumEndChosen();
    void showChecksumHelp();

    // ---- Timed send ----
    void timedSendToggled();
    void timedSendTick();
    // Key filter of the interval field: digits and Backspace only. It becomes 0 when swallowed.
    void intervalKeyPress(char16_t& key);

    // ---- Terminal typing in the receive window ----
    // One typed character (Enter 13, Backspace 8, CTRL+A 1, ...). It becomes 0 when it
    // is not to appear in the window.
    void receiveWindowKeyPress(char32_t& key);
    void showTerminalHelp();
    // The menu items of terminal typing, in menu order.
    QList<QAction*> terminalItems() const;

    // ---- Settings entries ----
    void saveSettings(std::map<int, QString>& settings) const override;
    bool applySetting(const ini::Entry& entry) override;

    // ---- Controls; each keeps its design name as objectName() ----
    QFrame* optionsPanel = nullptr;            // Panel9: send options and checksum
    QCheckBox* hexSendBox = nullptr;           // CheckBox4, "HEX发送": the send box holds HEX
    QCheckBox* newLineBox = nullptr;           // NewLine_CB, "加回车换行": add CR LF to text sent
    QCheckBox* timedSendBox = nullptr;         // CheckBox3, "定时发送:": timed send
    QLineEdit* intervalEdit = nullptr;         // Edit1: timed-send interval in ms
    QLabel* intervalUnitLabel = nullptr;       // Label2, "ms/次"
    QLabel* checksumFromLabel = nullptr;       // Label21, "第"
    QLineEdit* checksumStartEdit = nullptr;    // verify_Num_edit: checksum start byte, from 1 (从第一个字节开始填1)
    QLabel* checksumToLabel = nullptr;         // Label10, "字节 至"
    FirstWordComboBox* checksumEndBox = nullptr;  // ComboBox1: checksum end, "末尾" or before the frame tail
    QLabel* checksumKindLabel = nullptr;       // Label14, "加校验:"
    QComboBox* checksumKindBox = nullptr;      // verifyBox: checksum kind, None, ModbusCRC16, ... ADD16
    QLineEdit* lastChecksumEdit = nullptr;     // Edit5: the last checksum sent
    QPushButton* checksumHelpButton = nullptr; // BitBtn8, "?": help on checksums
    QPlainTextEdit* sendBox = nullptr;         // Edit_Data: the send box (按“CTRL+回车”可发送)
    QPushButton* sendButton = nullptr;         // Button_Send, "发  送": send the box
    QPushButton* clearSendBoxButton = nullptr; // BitBtn5, "清发送区": clear the send box
    QTimer* timedSendTimer = nullptr;          // SendStringTimer: timed send
    QAction* lineModeItem = nullptr;           // term_enter_send, "回车后发送输入行(带回显)": line mode
    QAction* keyModeItem = nullptr;            // term_key_send, "按键立即发送该键值": key mode
    QAction* showTypedItem = nullptr;          // term_showtype, "(按键即发送)本地回显": key mode shows the key
    QAction* crAddsLfItem = nullptr;           // term_0Dadd0A, "发送回车0x0d后,自动加上换行符0x0a": CR goes out as CR LF

    // The line typed so far in the receive window.
    terminal::TypedLine termLine;

private:
    void connectControls();
    void hexSendToggled();
    void repairAfterWriteError();
    QString echoLine(const QByteArray& out) const;
    void showTypedKey(char32_t key);
    QWidget* dialogParent() const;
    bool english() const { return host_.english(); }

    Channel& channel_;
    const RxTextDecoder& encoding_;
    RxMemo* receiveWindow_;
    Host host_;
    bool lastHex_ = false;
    // Set while the checksum warning is shown: a send that runs meanwhile (a timer tick
    // inside the box) goes out without checksum and without a second box, so boxes of
    // a fast loop send cannot pile up.
    bool checksumWarningOpen_ = false;
};
