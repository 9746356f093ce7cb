#pragma once
// The main window. One class, as the program has always had it; its member
// definitions live in the folder of the feature they belong to, and each folder
// declares its own members in a form1_*.inc file included in the class body below.

#include <QAction>
#include <QByteArray>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <memory>

#include "app/ButtonRow.h"
#include "app/RightPanel.h"
#include "app/StatusLine.h"
#include "app/WindowMenus.h"
#include "services/Dialogs.h"
#include "services/globals.h"
#include "services/Language.h"
#include "display/ReceiveHistory.h"
#include "serial/PortPanel.h"
#include "serial/TComPort.h"

#include "config/SettingsFile.h"

class FileSend;
class ModemTransfer;
class MultiStringPage;
class NetworkChannels;
class NewsCheck;
class ProgrammerPages;
class ReceiveSaving;
class ReceiveSearch;
class ReceiveView;
class SendPanel;
class SessionLog;
class WindowChannel;
class WindowSettings;
class TForm2;
class PlotWindow;
class AutoReply;

class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // ---- Main-window state shared by every feature ----
    int ChannelMode = ChannelSerial;       // the chosen channel (ChannelKind), as the port list chose it
    bool stopRequested = false;
    qint32 sentByteCount = 0;
    // What was received: the three histories and "R:" (display/ReceiveHistory.h).
    ReceiveHistory rx;

    // ---- Components ----
    Language* language = nullptr;          // the interface language; the "English" box sets it
    SettingsFile* settings = nullptr;      // the settings file tarvic51.ini: read, save, "导入ini", which copy may write
    TComPort* ComPort = nullptr;           // the serial port
    PortPanel* port = nullptr;             // the port list and the serial panel (PanelCom), their menu items
                                           // "通讯端口", "更多串口设置" and "启动时立即打开串口", the port's settings
    TForm2* Form2 = nullptr;               // the waveform window, "数据波形(示波器)"
    PlotWindow* plot = nullptr;            // the data plot window, "数据曲线(文本数值)", fed every received chunk
    NewsCheck* news = nullptr;             // the version and news check, with the link row it fills
    ReceiveView* receive = nullptr;        // the receive window (Memo), "清除窗口", "HEX显示", the time stamps with
                                           // their time-out, the Display menu's font, background, limit and
                                           // encoding items; fills and trims rx
    ReceiveSaving* saving = nullptr;       // "保存数据" and "接收数据到文件" (Button42, CheckBox19)
    ReceiveSearch* search = nullptr;       // the receive window's find bar (Ctrl+F) and highlight rules, "高亮规则..."
    NetworkChannels* network = nullptr;    // TCP client, TCP server and UDP with their panel (PanelNet)
    FileSend* fileSend = nullptr;          // "打开文件", "发送文件" and the file-send pause
    SendPanel* sendPanel = nullptr;        // send box, send options, checksum, timed send, terminal typing
    // The open channel senders write to: ComPort or the chosen network channel.
    WindowChannel* channel = nullptr;
    MultiStringPage* multi = nullptr;      // the multi-string page in TabSheet1: 99 rows and loop send
    ProgrammerPages* programmer = nullptr; // the STM32/GD32 and STC/IAP15 pages (TabSheet2, TabSheet3) and their runs
    SessionLog* sessionLog = nullptr;      // the session log of both directions, its "会话日志" items in "小工具"
    ModemTransfer* modem = nullptr;        // XMODEM/YMODEM: the file send's protocol and the receive commands
    AutoReply* autoReply = nullptr;        // automatic replies to received data, "自动应答..." in "小工具"

    // ---- Controls (object names as in the design), by region; the comment gives the
    // design caption and what the control does ----

    // Receive area: the receive window (the receive view's) and, behind a splitter, the
    // right-hand panel with the multi-string and programmer pages.
    RightPanel right;

    // Button row under the receive window (Panel5): the window's own controls there,
    // "停止", "最前", "English", "保存参数", "扩展" and "━".
    ButtonRow buttons;

    QProgressBar* ProgressBar1 = nullptr;  // over the receive window's bottom: large chunks, file send

    // Control row (Panel1), port column: the port list over the serial panel (the port
    // panel's) or the network panel (the network channels').
    QFrame* Panel1 = nullptr;

    // Control row, receive options (Panel8): "HEX显示" (the receive view's), "保存数据" and
    // "接收数据到文件" (the saving component's), the time stamps and their time-out (the
    // receive view's).

    // Control row: the send options and checksum (Panel9), the send box and the Send
    // button belong to the send panel.

    // Status bar (the hidden link row above it belongs to the news check): five panels,
    // refreshed every 100 ms.
    StatusLine* status = nullptr;

    // The window's menus and items; the components' items are added in between.
    WindowMenus menus;

    // ---- Timers ----
    QTimer* Refresh100msTimer = nullptr;   // 100 ms: status bar, option colours, waveform, the receive view's refresh
    QTimer* getNEWSTimer = nullptr;        // once, 1 s after start: open the port, version check

    // ---- Start-up and window commands (app/) ----
    void FormCreate();
    void FormClose();
    void winprint(const QString& text);
    void getNEWSTimerTimer();
    void Button5Click();
    void N10Click();
    void Button6Click();
    void CheckBox7MouseUp();
    // The 100 ms refresh: the waveform every half second, the status bar, the option
    // colours, the receive view's refresh.
    void Rfreues100msTimer();
    int refreshTick = 0;                   // counter of the refresh timer, 0..9
    // Runs the save action of the "保存参数" button.
    void saveConfiguration();
    // "停止": stops a file send, a programmer run or a wait; a serial write waiting for
    // a held line ends at once, whoever started it.
    void Button8Click();
    // Stops the timed send and the loop send, as a failed write or a closed port does.
    void stopTimedAndLoopSend();
    // Waits `ms` milliseconds while the window keeps handling events (a nested event loop
    // woken by a timer, no busy wait). Handlers such as stop buttons, timers and received
    // data run meanwhile; callers that loop around it check stopRequested after each wait.
    // Returns the milliseconds that passed; returns early when the window goes away or
    // the application quits.
    quint32 delayMs(quint32 ms);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The window by region, top to bottom; then the menus.
    void buildLayout();
    void buildReceiveArea(QWidget* central);
    void buildButtonRow(QWidget* central);
    void buildControlRow(QWidget* central);
    QWidget* buildPortColumn();
    QWidget* buildOptionColumn();
    void buildLinkRow(QWidget* central);
    void buildMenus();
    // Sets every caption for the language, including those that depend on state
    // (open/close button, connect button, window caption).
    void showLanguage(bool english);
    bool closing_ = false;
    WindowSettings* windowSettings_ = nullptr;   // the window's own settings entries
};
