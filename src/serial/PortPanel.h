#pragma once
// The port panel: the port list with its menu "通讯端口", where the user chooses a serial
// port or one of the network channels, and the serial panel under it (the lamp, open and
// close, the baud list with custom rates, the settings dialog, DTR and RTS). It drives
// the serial port it is handed, watches for serial devices coming and going, marks a
// chosen port whose device is not there, and keeps the port's state texts the status
// bar shows and the port's entries of the settings file. What it needs of the window
// comes through its Host: the language, the chosen channel, the receive window, the send
// buttons, stopping what runs, and the network side of a channel change.
#include <QLabel>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "config/settingsowner.h"
#include "serial/portlistsource.h"
#include "serial/udevmonitor.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QTimer;
class QToolButton;
class QWidget;
class TComPort;

// The lamp that is lit exactly while the serial port is open.
class ComLed : public QLabel {
public:
    explicit ComLed(QWidget* parent = nullptr);
    void setLit(bool lit);
    bool isLit() const { return lit_; }

private:
    bool lit_ = false;
};

class PortPanel : public QObject, public SettingsOwner {
    Q_OBJECT

public:
    // What the panel needs of the window it serves.
    struct Host {
        std::function<bool()> english;                        // interface language of the moment
        std::function<int()> channelMode;                     // the chosen channel (ChannelKind)
        std::function<void(int)> setChannelMode;              // the list (or the settings file) chose a channel
        std::function<void(const QString&)> print;            // a line into the receive window
        std::function<void(bool)> sendButtons;                // "发送文件" and "发  送" usable, or not
        std::function<void()> stopRepeats;                    // timed send and loop send stop
        std::function<void()> stopRun;                        // a file send, a programmer run or a wait stops
        std::function<bool()> portHeld;                       // a programmer run holds the port
        std::function<void()> leaveNetwork;                   // the network channel stops, its panel hides
        std::function<void(const QString&, bool)> networkChosen; // a network entry was chosen: its panel, started at once when asked
    };

    // column: the port column the controls start in (the window places them); comPort:
    // the serial port the panel drives. The port list starts with the registered ports.
    PortPanel(QWidget* column, TComPort* comPort, Host host);

    // Builds the menu "通讯端口" (N1) at the end of the menu bar.
    void buildPortMenu(QMenuBar* bar);
    // Adds "更多串口设置" (N23) and "启动时立即打开串口" (Open_immediately) to the menu
    // "串口设置", which the window keeps.
    void addSettingsItems(QMenu* menu);

    // ---- What the user does ----
    // "打开串口"/"关闭串口": opens the port the list names, or closes the open one.
    void openOrClose();
    // "端口号", "⟳" and "刷新串口列表": rebuilds the port list and the port menu.
    void rebuildPortList();
    // Applies the port list's text: a serial port or one of the network channels.
    void applyPortList();
    // Applies the baud list; position 0 asks for a custom rate.
    void applyBaudList();
    // "更多串口设置": the port's settings dialog.
    void showSettingsDialog();
    // A port item of the menu "通讯端口" was chosen.
    void choosePortItem(QAction* item);

    // ---- What the window asks at start-up ----
    // The port follows the list's chosen entry (before the settings are read).
    void portFollowsList();
    // "启动时立即打开串口": at the first tick, the chosen port opens when its device is there.
    void openAtStartUp();

    // ---- The port for other features ----
    // Shows the message of a port that cannot be opened, in the current language.
    void showPortOpenError();
    // Gives the serial port up after an error: closes it (errors ignored) and disables
    // the two send buttons until it is opened again.
    void abandonPort();
    // After every open, by the user or by program code: DTR and RTS follow their boxes.
    void driveLinesFromBoxes();
    // The DTR and RTS boxes are usable while the port is open, as after "打开串口"/"关闭串口".
    void lineBoxesFollowPort();
    // A serial device has been plugged in: rebuild the list, reopen an open port.
    void serialDeviceArrived();
    // The lost port's device is back: opens it again with the same settings. True when it did.
    bool reopenLostPort();
    // The chosen port's entry carries the missing mark exactly while its device is not
    // there (the refresh tick looks; a pty or a symlink coming back announces nothing).
    void markChosenPortMissing(bool missing);
    // A port name that is a device path of something there now.
    static bool portDeviceExists(const QString& port);
    // The rate the baud list stands for, in bits per second: the custom rate or the list's.
    int chosenBaudRate() const;
    // That rate as the settings file stores it.
    QString baudRateSetting() const;

    // ---- The status bar ----
    // The refresh tick: the state word (portStateText) and the missing mark follow the
    // device; returns the port's line: name, state, rate and the line settings.
    QString refreshState();
    // The input lines as the last open and changes reported them ("CTS=0 DSR=0 RLSD=0 ").
    QString lineStates() const { return ctsText + dsrText + rlsdText; }
    QString portStateText;                 // " 已打开  ", " 已关闭  " or " 不存在  " (English alike)
    QString ctsText, dsrText, rlsdText;    // "CTS=1 " ... as the port reported them

    // ---- Language ----
    // The captions set here rather than by the caption table follow the language.
    void setEnglish(bool english);

    // ---- The settings file: DTR, RTS, open at start-up, the port or channel, the baud rate ----
    void saveSettings(std::map<int, QString>& settings) const override;
    bool applySetting(const ini::Entry& entry) override;

    // Where the port list comes from (the system's devices; tests hand in records).
    std::unique_ptr<PortListSource> portListSource;
    SerialDeviceMonitor* portMonitor = nullptr;

    // ---- Controls; each keeps its design name as objectName() ----
    QLabel* portLabel = nullptr;           // Label23, "端口号": click to rebuild the port list
    QComboBox* portList = nullptr;         // ComComboBox1: serial ports, TCPClient, TCPServer, UDP
    QFrame* serialPanel = nullptr;         // PanelCom: the serial panel, in place of the network panel
    ComLed* lamp = nullptr;                // ComLed1: lit while the port is open
    QToolButton* refreshButton = nullptr;  // Image2, "⟳" (刷新): rebuild the port list
    QPushButton* openButton = nullptr;     // Button_Open, "打开串口": open or close the port
    QPushButton* settingsButton = nullptr; // BitBtn4, "更多串口设置": the port settings dialog
    QLabel* baudLabel = nullptr;           // Label18, "波特率:"
    QComboBox* baudList = nullptr;         // ComComboBox2: baud rates, "Custom" first
    QLineEdit* customBaudInput = nullptr;  // CustomBaudInput, over the list: a custom rate (输入自定义波特率)
    QCheckBox* dtrBox = nullptr;           // CheckBox1, "DTR": drive the DTR line
    QCheckBox* rtsBox = nullptr;           // CheckBox2, "RTS": drive the RTS line
    QGroupBox* moreSettings = nullptr;     // GroupBox1, hidden: the lists the settings dialog shows
    QComboBox* dataBitsList = nullptr;     // ComComboBox3: data bits
    QComboBox* stopBitsList = nullptr;     // ComComboBox4: stop bits
    QComboBox* parityList = nullptr;       // ComComboBox5: parity
    QComboBox* flowList = nullptr;         // ComComboBox6: flow control

    // ---- Menu items ----
    QMenu* portMenu = nullptr;             // N1, "通讯端口": channels and ports
    QAction* refreshItem = nullptr;        //   N36, "刷新串口列表": rebuild the port list
    QAction* tcpClientItem = nullptr;      //   TCPClient1, "TCPClient"
    QAction* tcpServerItem = nullptr;      //   TCPServer1, "TCPServer"
    QAction* udpItem = nullptr;            //   UDP1, "UDP"
    QAction* portMenuSeparator = nullptr;  //   one item per serial port follows it
    QAction* settingsItem = nullptr;       // N23, "更多串口设置" (menu "串口设置"): the settings dialog
    QAction* openAtStartItem = nullptr;    // Open_immediately, "启动时立即打开串口": open the port at start-up

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls(QWidget* column);
    void connectPort();
    QWidget* dialogParent() const;

    // The port's events.
    void portOpened();
    void portClosed();
    void portDeviceLost();
    void forgetLostPort();

    // Ticks the chosen network entry of the menu and applies its name in the port list.
    void chooseNetworkEntry(QAction* item, const QString& text);
    // Puts text into the port list, selecting the equal entry when there is one.
    void setPortListText(const QString& text);
    // The rate the user asked for is refused: back to 115200.
    void fallBackTo115200();
    // The settings file's port or channel (1080) and baud rate (1081).
    void applyChannelSetting(const QString& value);
    void applyBaudRateSetting(const QString& value);

    TComPort* comPort_;
    Host host_;
    // The user has typed in the port list since the last change was applied.
    bool portTextEdited_ = false;
    // A rebuild applies its selection: applyPortList opens nothing then.
    bool rebuildingPortList_ = false;
    QString lostPort_;              // the port whose device went away while open
    bool lostPortThere_ = false;    // its path existed at the last look
    QTimer* lostPortTimer_ = nullptr;
};
