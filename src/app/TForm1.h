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

#include "services/Dialogs.h"
#include "services/globals.h"
#include "display/ReceiveHistory.h"
#include "serial/TComPort.h"

#include "config/form1_config_deps.h"
#include "display/form1_display_deps.h"
#include "i18n/form1_language_deps.h"
#include "multistring/form1_multistring_deps.h"
#include "serial/form1_port_deps.h"
#include "serial/form1_portlist_deps.h"
#include "transmit/form1_filesend_deps.h"
#include "transmit/form1_terminal_deps.h"
#include "transmit/form1_transmit_deps.h"

class AppFolders;
class NetworkChannels;
class NewsCheck;
class ProgrammerPages;
class ReceiveSaving;
class RxMemo;
class TForm2;

// The lamp that is lit exactly while the serial port is open.
class ComLed : public QLabel {
public:
    explicit ComLed(QWidget* parent = nullptr);
    void setLit(bool lit);
    bool isLit() const { return lit_; }

private:
    bool lit_ = false;
};

// A status bar panel of a set width that widens to show its whole text. The flexible
// panel (the port or channel state) keeps its set width at most and is the one that
// gives up room while the window is narrower than all panels; the last panel takes
// what is left up to the window's right edge. Only a window narrower than the fixed
// panels cuts them.
class StatusPanel : public QLabel {
public:
    enum class Role { Fixed, Flexible };
    explicit StatusPanel(QWidget* parent = nullptr, Role role = Role::Fixed) : QLabel(parent), role_(role) {}
    void setPanelWidth(int width);
    int panelWidth() const { return width_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    Role role_;
    int width_ = 50;
};

// A closed list too narrow for its entries that shows each entry's first word (the
// value; the rest explains it in the opened list).
class FirstWordComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    QString shownText() const { return currentText().section(QLatin1Char(' '), 0, 0); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The program folder when it is writable, else the user's config folder; decided
    // once, and again after a failed save (folders().reconsider()).
    // Tests may point it elsewhere before anything is read or written.
    static QString configFolder();
    static void setConfigFolderOverride(const QString& folder);
    // The folder saved data files go to: program folder, else ~/Documents/tarvic.
    static QString dataFolder();
    static void setDataFolderOverride(const QString& folder);
    static AppFolders& folders();

    // ---- Main-window state shared by every feature ----
    int ChannelMode = ChannelSerial;
    bool languageIsEnglish = false;
    bool stopRequested = false;
    struct {
        QString text;   // the string as typed
        bool hex = false;
    } SendRequest;
    qint32 sentByteCount = 0;
    // What was received: the three histories and "R:" (display/ReceiveHistory.h).
    ReceiveHistory rx;
    bool netConnected = false;
    QString netStatusText, portStateText, ctsText, dsrText, rlsdText;
    bool configReloading = false;

    // ---- Components ----
    TComPort* ComPort = nullptr;           // the serial port
    TForm2* Form2 = nullptr;               // the waveform window, "数据波形(示波器)"
    NewsCheck* news = nullptr;             // the version and news check, with the link row it fills
    ReceiveSaving* saving = nullptr;       // "保存数据" and "接收数据到文件" (Button42, CheckBox19)
    NetworkChannels* network = nullptr;    // TCP client, TCP server and UDP with their panel (PanelNet)
    ProgrammerPages* programmer = nullptr; // the STM32/GD32 and STC/IAP15 pages (TabSheet2, TabSheet3) and their runs

    // ---- Controls (object names as in the design), by region; the comment gives the
    // design caption and what the control does ----

    // Receive area: the receive window and, behind a splitter, the right-hand panel.
    RxMemo* Memo = nullptr;                // receive window; typing into it is the terminal
    QSplitter* Splitter1 = nullptr;        // between the receive window and the right-hand panel
    QFrame* Panel2 = nullptr;              // right-hand panel, shown by "扩展"
    QTabWidget* PageControl1 = nullptr;    // its pages:
    QWidget* TabSheet1 = nullptr;          // "多条字符串发送": the 99 prepared strings
    QWidget* TabSheet2 = nullptr;          // "stm32/GD32 ISP": STM32/GD32 programmer
    QWidget* TabSheet3 = nullptr;          // "STC/IAP15 ISP": STC15/IAP15 programmer

    // Multi-string page header (the rows are built by the multi-string code).
    QCheckBox* CheckBox6 = nullptr;        // "循环发送": loop send over the rows
    QLabel* Label5 = nullptr;              // "←拖动加宽": drag the splitter to widen
    QLabel* Label24 = nullptr;             // "字符串(双击注释)": string column; double-click a row for its comment
    QLabel* Label25 = nullptr;             // "点击发送": send-button column
    QLabel* Label11 = nullptr;             // "顺序 延时": loop order and delay columns
    QLabel* Label12 = nullptr;             // "ms": unit of the delay column
    QPushButton* BitBtn3 = nullptr;        // "导入ini": import another settings file
    QPushButton* BitBtn2 = nullptr;        // "多条帮助": help on the multi-string page
    QToolButton* SpeedButton3 = nullptr;   // "+": widen the rows' send buttons
    QToolButton* SpeedButton4 = nullptr;   // "-": narrow the rows' send buttons
    QScrollArea* ScrollBox1 = nullptr;     // the scrolled rows
    QLineEdit* Edit35 = nullptr;           // hidden: loop-send interval in ms (saved)

    // Button row under the receive window (Panel5).
    QFrame* Panel5 = nullptr;
    QPushButton* Button1 = nullptr;        // "清除窗口": clear the receive window and counters
    QPushButton* Button3 = nullptr;        // "打开文件": choose a file to send
    QLineEdit* Edit2 = nullptr;            // path of the file to send
    QPushButton* Button4 = nullptr;        // "发送文件": send that file
    QPushButton* Button8 = nullptr;        // "停止": stop a file send, a programmer run, a wait
    QPushButton* BitBtn5 = nullptr;        // "清发送区": clear the send box
    QCheckBox* CheckBox7 = nullptr;        // "最前": keep the window on top
    QCheckBox* CheckBox18 = nullptr;       // "English": interface language
    QPushButton* saveconfig = nullptr;     // "保存参数": save the settings file
    QPushButton* Button5 = nullptr;        // "扩展": show or hide the right-hand panel
    QPushButton* Button6 = nullptr;        // "━": hide or show the control row

    QProgressBar* ProgressBar1 = nullptr;  // over the receive window's bottom: large chunks, file send

    // Control row (Panel1), port column: the port list over the serial or the network panel.
    QFrame* Panel1 = nullptr;
    QLabel* Label23 = nullptr;             // "端口号": click to rebuild the port list
    QComboBox* ComComboBox1 = nullptr;     // port list: serial ports, TCPClient, TCPServer, UDP
    QFrame* PanelCom = nullptr;            // serial panel
    ComLed* ComLed1 = nullptr;             // lamp, lit while the port is open
    QToolButton* Image2 = nullptr;         // "⟳" (刷新): rebuild the port list
    QPushButton* Button_Open = nullptr;    // "打开串口": open or close the port
    QPushButton* BitBtn4 = nullptr;        // "更多串口设置": the port settings dialog
    QLabel* Label18 = nullptr;             // "波特率:"
    QComboBox* ComComboBox2 = nullptr;     // baud rate list, "Custom" first
    QLineEdit* CustomBaudInput = nullptr;  // over the list: a custom baud rate (输入自定义波特率)
    QCheckBox* CheckBox1 = nullptr;        // "DTR": drive the DTR line
    QCheckBox* CheckBox2 = nullptr;        // "RTS": drive the RTS line
    QGroupBox* GroupBox1 = nullptr;        // hidden: the lists the settings dialog shows
    QComboBox* ComComboBox3 = nullptr;     // data bits
    QComboBox* ComComboBox4 = nullptr;     // stop bits
    QComboBox* ComComboBox5 = nullptr;     // parity
    QComboBox* ComComboBox6 = nullptr;     // flow control

    // Control row, receive options (Panel8).
    QFrame* Panel8 = nullptr;
    QCheckBox* CheckBox5 = nullptr;        // "HEX显示": show received bytes as HEX
    // (then "保存数据" and "接收数据到文件", which belong to the saving component)
    QCheckBox* timeoutCRLF = nullptr;      // "加时间戳和分包显示,": time stamps, packets split by the time-out
    QLabel* Label1 = nullptr;              // "超时时间:"
    QLineEdit* timeoutText = nullptr;      // packet time-out in ms
    QLabel* Label9 = nullptr;              // "ms"

    // Control row, send options and checksum (Panel9).
    QFrame* Panel9 = nullptr;
    QCheckBox* CheckBox4 = nullptr;        // "HEX发送": the send box holds HEX
    QCheckBox* NewLine_CB = nullptr;       // "加回车换行": add CR LF to text sent
    QCheckBox* CheckBox3 = nullptr;        // "定时发送:": timed send
    QLineEdit* Edit1 = nullptr;            // timed-send interval in ms
    QLabel* Label2 = nullptr;              // "ms/次"
    QLabel* Label21 = nullptr;             // "第"
    QLineEdit* verify_Num_edit = nullptr;  // checksum start byte, from 1 (从第一个字节开始填1)
    QLabel* Label10 = nullptr;             // "字节 至"
    QComboBox* ComboBox1 = nullptr;        // checksum end: "末尾" or before the frame tail
    QLabel* Label14 = nullptr;             // "加校验:"
    QComboBox* verifyBox = nullptr;        // checksum kind: None, ModbusCRC16, ... ADD16
    QLineEdit* Edit5 = nullptr;            // the last checksum sent
    QPushButton* BitBtn8 = nullptr;        // "?": help on checksums

    // Control row, send box.
    QPlainTextEdit* Edit_Data = nullptr;   // send box (按“CTRL+回车”可发送)
    QPushButton* Button_Send = nullptr;    // "发  送": send the box

    // Status bar (the hidden link row above it belongs to the news check).
    QStatusBar* StatusBar1 = nullptr;      // click panel 1 for the web address
    StatusPanel* StatusPanels[5] = {};     // 1 web address, 2 "S:", 3 "R:", 4 port or channel state, 5 line states

    // ---- Menus, by menu ----
    QMenu* N1 = nullptr;                   // "通讯端口": channels and ports
    QAction* N36 = nullptr;                //   "刷新串口列表": rebuild the port list
    QAction* TCPClient1 = nullptr;         //   "TCPClient"
    QAction* TCPServer1 = nullptr;         //   "TCPServer"
    QAction* UDP1 = nullptr;               //   "UDP"
    QAction* portMenuSeparator = nullptr;  //   one item per serial port follows it
    QMenu* N2 = nullptr;                   // "串口设置": port settings
    QAction* N23 = nullptr;                //   "更多串口设置": the settings dialog
    QAction* Open_immediately = nullptr;   //   "启动时立即打开串口": open the port at start-up
    QAction* N13 = nullptr;                //   " 帮助": help on the port settings
    QMenu* N3 = nullptr;                   // "显示": display
    QAction* SpeedButton2 = nullptr;       //   "字体/大小/...": receive window font
    QAction* SpeedButton1 = nullptr;       //   "背景颜色": receive window background
    QMenu* N29 = nullptr;                  //   "显示缓冲上限": display limit, one of
    QAction* N200K = nullptr;              //     "200K"
    QAction* N500K = nullptr;              //     "500K"
    QAction* N1M = nullptr;                //     "1M"
    QAction* N2M = nullptr;                //     "2M"
    QAction* N5M = nullptr;                //     "5M"
    QAction* N14 = nullptr;                //   "帮助": help on the display
    QMenu* N22 = nullptr;                  // "发送": sending
    QMenu* N4 = nullptr;                   //   "终端仿真设置": terminal typing
    QAction* term_enter_send = nullptr;    //     "回车后发送输入行(带回显)": line mode
    QAction* term_key_send = nullptr;      //     "按键立即发送该键值": key mode
    QAction* term_showtype = nullptr;      //     "(按键即发送)本地回显": key mode shows the key
    QAction* term_0Dadd0A = nullptr;       //     "发送回车0x0d后,自动加上换行符0x0a": CR goes out as CR LF
    QMenu* N24 = nullptr;                  //   "发送文件设置": file-send pause, one of
    QAction* sendfile_0 = nullptr;         //     "连续发送": no pause
    QAction* sendfile_1 = nullptr;         //     "每次发送256字节延时1ms"
    QAction* sendfile_10 = nullptr;        //     "每次发送256字节延时10ms"
    QAction* sendfile_50 = nullptr;        //     "每次发送256字节延时50ms"
    QAction* sendfile_100 = nullptr;       //     "每次发送256字节延时100ms"
    QAction* N16 = nullptr;                //   "帮助": help on terminal sending
    QAction* N10 = nullptr;                // "多条字符串": show or hide the right-hand panel
    QMenu* N11 = nullptr;                  // "小工具": tools
    QAction* BitBtn1 = nullptr;            //   "数据波形(示波器)": the waveform window
    QAction* STM32ISP1 = nullptr;          //   "STM/GD32 ISP 烧写器": STM32/GD32 programmer page
    QAction* STC15ISP = nullptr;           //   "STC/IAP15 ISP烧写器": STC15/IAP15 programmer page
    QAction* N12 = nullptr;                //   "转换计算器": calculator (disabled)
    QMenu* N7 = nullptr;                   //   "LUA脚本": scripts (disabled)
    QAction* N9 = nullptr;                 //     "尚未支持": not supported yet
    QMenu* MenuHelp = nullptr;             // "帮助": help
    QAction* N17 = nullptr;                //   "全部使用帮助": all help
    QAction* N34 = nullptr;                //   "└自定义多条数据串帮助": help on the multi-string page
    QAction* N35 = nullptr;                //   "└数据串加帧首尾校验帮助": help on checksums
    QAction* N20 = nullptr;                //   "问答": questions and answers
    QAction* N18 = nullptr;                //   "更新历史": version history
    QAction* N33 = nullptr;                //   "回报作者": supporting the author
    QAction* N19 = nullptr;                //   "关于": about

    // ---- Timers ----
    QTimer* Refresh100msTimer = nullptr;   // 100 ms: status bar, colours, waveform
    QTimer* getNEWSTimer = nullptr;        // once, 1 s after start: open the port, version check
    QTimer* SendStringTimer = nullptr;     // timed send
    QTimer* Send_N_StringTimer = nullptr;  // loop send

    // ---- Start-up and window commands (app/) ----
    void FormCreate();
    void FormClose();
    void winprint(const QString& text);
    void getNEWSTimerTimer();
    void Button5Click();
    void N10Click();
    void Splitter1Moved();
    void Button6Click();
    void CheckBox7MouseUp();
    void SpeedButton2Click();
    void SpeedButton1Click();
    void Open_immediatelyClick();
    void StatusBar1Click();
    // Runs the save action of the "保存参数" button.
    void saveConfiguration();
    // True when the first-use path ran (no configuration file found).
    bool firstUse = false;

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
    void buildStatusBar();
    void buildMenus();
    bool closing_ = false;

    // ---- Each feature's members, from the folder of the feature. Every file has one
    // shape: "public:", what other code uses, then "private:" and its own working parts.
#include "serial/form1_port.inc"
#include "serial/form1_portlist.inc"
#include "display/form1_display.inc"
#include "transmit/form1_transmit.inc"
#include "transmit/form1_terminal.inc"
#include "transmit/form1_filesend.inc"
#include "multistring/form1_multistring.inc"
#include "config/form1_config.inc"
#include "i18n/form1_language.inc"
};
