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

#include "app/Dialogs.h"
#include "app/globals.h"
#include "serial/TComPort.h"

#include "config/form1_config_deps.h"
#include "display/form1_display_deps.h"
#include "display/form1_save_deps.h"
#include "i18n/form1_language_deps.h"
#include "multistring/form1_multistring_deps.h"
#include "network/form1_network_deps.h"
#include "serial/form1_port_deps.h"
#include "serial/form1_portlist_deps.h"
#include "transmit/form1_filesend_deps.h"
#include "transmit/form1_terminal_deps.h"
#include "transmit/form1_transmit_deps.h"
#include "update/form1_update_deps.h"
#include "waveform/form1_waveform_deps.h"

class AppFolders;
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

// A status bar panel of a set width. The last panel takes what is left up to the
// window's right edge; in a narrow window every panel may be cut.
class StatusPanel : public QLabel {
public:
    explicit StatusPanel(QWidget* parent = nullptr, bool last = false) : QLabel(parent), last_(last) {}
    void setPanelWidth(int width);
    int panelWidth() const { return width_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    bool last_;
    int width_ = 50;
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
    qint32 receivedByteCount = 0;
    bool netConnected = false;
    QString netStatusText, portStateText, ctsText, dsrText, rlsdText;
    bool configReloading = false;

    // ---- Components ----
    TComPort* ComPort = nullptr;
    TForm2* Form2 = nullptr;

    // ---- Controls (object names as in the design) ----
    RxMemo* Memo = nullptr;
    QSplitter* Splitter1 = nullptr;
    QFrame* Panel2 = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr, *TabSheet2 = nullptr, *TabSheet3 = nullptr;

    // Multi-string page header (rows are built by the multi-string code)
    QCheckBox* CheckBox6 = nullptr;
    QLabel *Label5 = nullptr, *Label11 = nullptr, *Label12 = nullptr, *Label24 = nullptr, *Label25 = nullptr;
    QPushButton *BitBtn2 = nullptr, *BitBtn3 = nullptr;
    QToolButton *SpeedButton3 = nullptr, *SpeedButton4 = nullptr;
    QScrollArea* ScrollBox1 = nullptr;
    QLineEdit* Edit35 = nullptr;

    QFrame* Panel5 = nullptr;
    QPushButton *Button1 = nullptr, *Button3 = nullptr, *Button4 = nullptr, *Button8 = nullptr,
                *BitBtn5 = nullptr, *saveconfig = nullptr, *Button5 = nullptr, *Button6 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QCheckBox *CheckBox7 = nullptr, *CheckBox18 = nullptr;

    QProgressBar* ProgressBar1 = nullptr;

    QFrame* Panel1 = nullptr;
    QLabel* Label23 = nullptr;
    QComboBox* ComComboBox1 = nullptr;
    QFrame* PanelCom = nullptr;
    ComLed* ComLed1 = nullptr;
    QToolButton* Image2 = nullptr;
    QPushButton *Button_Open = nullptr, *BitBtn4 = nullptr;
    QLabel* Label18 = nullptr;
    QComboBox* ComComboBox2 = nullptr;
    QLineEdit* CustomBaudInput = nullptr;
    QCheckBox *CheckBox1 = nullptr, *CheckBox2 = nullptr;
    QFrame* PanelNet = nullptr;
    QLabel *Label3 = nullptr, *Label13 = nullptr;
    QLineEdit *remoteIP = nullptr, *remotePort = nullptr, *localPort = nullptr;
    QComboBox* localIP = nullptr;
    QPushButton *Connect = nullptr, *disConnect = nullptr;
    QGroupBox* GroupBox1 = nullptr;  // hidden: data bits, stop bits, parity, flow lists
    QComboBox *ComComboBox3 = nullptr, *ComComboBox4 = nullptr, *ComComboBox5 = nullptr, *ComComboBox6 = nullptr;

    QFrame* Panel8 = nullptr;
    QCheckBox *CheckBox5 = nullptr, *CheckBox19 = nullptr, *timeoutCRLF = nullptr;
    QPushButton* Button42 = nullptr;
    QLabel *Label1 = nullptr, *Label9 = nullptr;
    QLineEdit* timeoutText = nullptr;

    QFrame* Panel9 = nullptr;
    QCheckBox *CheckBox4 = nullptr, *NewLine_CB = nullptr, *CheckBox3 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel *Label2 = nullptr, *Label21 = nullptr, *Label10 = nullptr, *Label14 = nullptr;
    QLineEdit *verify_Num_edit = nullptr, *Edit5 = nullptr;
    QComboBox *ComboBox1 = nullptr, *verifyBox = nullptr;
    QPushButton* BitBtn8 = nullptr;
    QPlainTextEdit* Edit_Data = nullptr;
    QPushButton* Button_Send = nullptr;

    QFrame* Panel4 = nullptr;
    QLabel* H[5] = {};  // H1 .. H5
    QStatusBar* StatusBar1 = nullptr;
    StatusPanel* StatusPanels[5] = {};  // panels 1 .. 5

    // Menus
    QMenu *N1 = nullptr, *N2 = nullptr, *N3 = nullptr, *N22 = nullptr, *N11 = nullptr,
          *MenuHelp = nullptr, *N29 = nullptr, *N4 = nullptr, *N24 = nullptr, *N7 = nullptr;
    QAction* N10 = nullptr;  // top-level "多条字符串"
    QAction *N36 = nullptr, *TCPClient1 = nullptr, *TCPServer1 = nullptr, *UDP1 = nullptr;
    QAction *N23 = nullptr, *Open_immediately = nullptr, *N13 = nullptr;
    QAction *SpeedButton2 = nullptr, *SpeedButton1 = nullptr, *N14 = nullptr;
    QAction *N200K = nullptr, *N500K = nullptr, *N1M = nullptr, *N2M = nullptr, *N5M = nullptr;
    QAction *term_enter_send = nullptr, *term_key_send = nullptr, *term_showtype = nullptr,
            *term_0Dadd0A = nullptr;
    QAction *sendfile_0 = nullptr, *sendfile_1 = nullptr, *sendfile_10 = nullptr,
            *sendfile_50 = nullptr, *sendfile_100 = nullptr;
    QAction* N16 = nullptr;
    QAction *BitBtn1 = nullptr, *STM32ISP1 = nullptr, *STC15ISP = nullptr, *N12 = nullptr, *N9 = nullptr;
    QAction *N17 = nullptr, *N34 = nullptr, *N35 = nullptr, *N20 = nullptr, *N18 = nullptr,
            *N33 = nullptr, *N19 = nullptr;
    // First item after which one item per serial port follows.
    QAction* portMenuSeparator = nullptr;

    // Timers
    QTimer *Refresh100msTimer = nullptr, *getNEWSTimer = nullptr, *cacelGetnewsTimer = nullptr,
           *SendStringTimer = nullptr, *Send_N_StringTimer = nullptr;

    // ---- Start-up, window commands ----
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
    void linkClick(int index);       // H1..H5
    void StatusBar1Click();
    void linkHover(int index);       // -1: over a panel, paints all five black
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

public:
#include "serial/form1_port.inc"
#include "serial/form1_portlist.inc"
#include "display/form1_display.inc"
#include "display/form1_save.inc"
#include "transmit/form1_transmit.inc"
#include "transmit/form1_terminal.inc"
#include "transmit/form1_filesend.inc"
#include "multistring/form1_multistring.inc"
#include "network/form1_network.inc"
#include "config/form1_config.inc"
#include "i18n/form1_language.inc"
#include "update/form1_update.inc"
#include "waveform/form1_waveform.inc"
};
