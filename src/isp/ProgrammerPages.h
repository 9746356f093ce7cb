#pragma once
// The programmer pages of the right-hand panel: the STM32/GD32 page and the STC/IAP15
// page, with the run frame both share. The component builds the pages' controls into
// the two tab pages the window gives it, keeps the runs' timing options, the run state
// and the figures of the last run, the help texts in both languages and the verify
// setting. A run takes over the serial port and reads what the receive path puts into
// the receive history; everything else it needs of the window (the port panel's lists,
// the time stamps, the send controls, the progress bar, the status figures, the common
// stop) comes through its Host.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <map>

#include "config/settingsowner.h"
#include "isp/ByteLink.h"
#include "isp/HexImage.h"
#include "isp/IspTarget.h"
#include "isp/Run.h"
#include "isp/StcEngine.h"
#include "isp/Stm32Engine.h"

class QCheckBox;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;
class QWidget;
class ReceiveHistory;
class RxMemo;
class TComPort;

class ProgrammerPages : public QObject, public SettingsOwner {
    Q_OBJECT

public:
    // The window's controls a run switches off while it holds the port.
    enum class Control { SendFile, Send, OpenPort };   // "发送文件", "发  送", "打开串口"

    // What the pages and their runs need of the window they sit in.
    struct Host {
        // Services below the window.
        TComPort* port = nullptr;                      // the serial port a run takes over
        ReceiveHistory* history = nullptr;             // filled by the receive path; a run reads rxRawHistory
        RxMemo* receiveWindow = nullptr;               // the receive window (the run's lines, STC's row of "y")

        std::function<bool()> english;                 // interface language of the moment
        std::function<bool()> serialChosen;            // the serial port is the chosen channel
        std::function<bool()> closing;                 // the window is being closed
        std::function<bool()> stopRequested;           // the common stop flag ("停止", a new channel)
        std::function<void(bool)> setStopRequested;
        std::function<void()> stop;                    // "停止" (Button8): the pages' stop buttons do the same
        std::function<void(quint32)> delay;            // a wait of so many ms that lets the window run
        std::function<void(const QString&)> print;     // a text appended to the receive window
        std::function<QString()> hexFile;              // the file named beside "打开文件" (Edit2)

        // The port panel.
        std::function<void()> openPort;                // "打开串口" as if clicked
        std::function<int()> baudIndex;                // the baud-rate list's entry (0: custom rate)
        std::function<void(int)> showBaudIndex;
        std::function<void(int)> showParityIndex;      // the parity list the settings dialog shows
        std::function<void()> linesFollowPort;         // the DTR and RTS boxes usable while the port is open
        std::function<void()> untickLines;             // the DTR and RTS boxes unticked
        std::function<void()> refreshStatus;           // the status bar's port state

        // Receive and send options, counters and progress.
        std::function<bool()> timeStamps;              // "加时间戳和分包显示"
        std::function<void(bool)> setTimeStamps;
        std::function<bool()> hexDisplay;              // "HEX显示"
        std::function<void()> stopSending;             // timed send and loop send end
        std::function<void(Control, bool)> enable;
        std::function<void(int)> setProgress;          // the progress bar over the receive window, 0..100
        std::function<void(bool)> showProgress;
        std::function<void(quint32)> countSent;        // bytes written, added to "S:"
        std::function<void(quint32)> showFigures;      // "S:" and "File:" with a block's offset

        // Settings and the right-hand panel.
        std::function<void()> holdSettings;            // saves from now on keep the user's rate and time stamps
        std::function<void()> releaseSettings;         // saves write the window's state again
        std::function<void()> saveSettings;            // the settings file is written (the verify box was clicked)
        std::function<void(QWidget*)> showPage;        // the right-hand panel shows this page

        // Bytes a run took from the port itself, through the receive path as if read there
        // (empty: a run lets the receive path read every answer).
        std::function<void(const QByteArray&)> showReceived;
    };

    // stm32Page, stcPage: the tab pages the controls are built into (the window keeps them
    // in its page control).
    ProgrammerPages(QWidget* stm32Page, QWidget* stcPage, Host host);
    ~ProgrammerPages() override;

    // The help texts follow the language; the captions come from the window's table.
    void setEnglish(bool en);

    // The menu commands "STM/GD32 ISP 烧写器" and "STC/IAP15 ISP烧写器": the panel with the page.
    void showStm32Page();
    void showStcPage();

    // The start buttons: one download with the page's speed.
    void startStm32();
    void startStc();

    // ---- STM32/GD32 page (TabSheet2) ----
    QPushButton* stm32StartButton = nullptr;      // isp255_stm32, "开始下载STM/GD32": start the download
    QPushButton* stm32StopButton = nullptr;       // BitBtn7, "停止": stop the run
    QRadioButton* stm32Speed115200 = nullptr;     // writelow, "烧64K字节约10秒,稍慢(普通串口)": plain serial ports
    QRadioButton* stm32Speed460800 = nullptr;     // writemiddle, "烧64K字节约5秒,快速(CH340等USB串口)": USB adapters
    QCheckBox* stm32VerifyBox = nullptr;          // stm32verify, "写入后校验": read every block back after writing
    QPlainTextEdit* stm32Help = nullptr;          // Memo_stm32help: the page's help and wiring notes

    // ---- STC/IAP15 page (TabSheet3) ----
    QPushButton* stcStartButton = nullptr;        // isp_stc, "开始下载STC/IAP15（外部晶振)": start the download
    QPushButton* stcStopButton = nullptr;         // BitBtn6, "停止": stop the run
    QRadioButton* stcSpeed115200 = nullptr;       // stcslower, "115200bps,烧64K字节约15秒,稍慢(普通串口)"
    QRadioButton* stcSpeed230400 = nullptr;       // stcfaster, "230400bps,烧64K字节约11秒,稍快(CH340等USB串口)"
    QRadioButton* stcSpeed460800 = nullptr;       // stcfastest, "460800bps,烧64K字节约8.8秒,快速(CH340等USB串口)"
    QPlainTextEdit* stcHelp = nullptr;            // Memo_stchelp: the page's help and wiring notes

    // The STM32 run's timing; tests shorten the synchronisation limit. The verify flag and
    // the line rate are taken from the page at each start.
    isp::Stm32Options stm32Options;
    // The STC run's timing (tests and the benchmark may change it); the speed byte is
    // taken from the radio buttons at each start.
    isp::StcOptions stcOptions;

    // Bytes of the receive history's rxRawHistory a run has consumed. The receive display
    // moves it when it cuts the history under a run.
    quint32 readCursor = 0;
    bool runActive() const { return runActive_; }

    // Figures of the last run that reached its engine (benchmark, tests).
    struct RunFigures {
        isp::Outcome outcome = isp::Outcome::NotHex;
        quint32 paddedSize = 0;
        quint32 usedMs = 0;        // endTick - startTick, as the finish line shows it
        quint32 blocks = 0;        // blocks acknowledged
    };
    RunFigures lastRun;

    // The verify box's entry in the settings file.
    void saveSettings(std::map<int, QString>& settings) const override;
    bool applySetting(const ini::Entry& entry) override;

    // A target's engine: runs the protocol from the first synchronisation on.
    using EngineRun = std::function<isp::Outcome(isp::ByteLink&, const isp::HexImage&, isp::RunEvents&)>;
    // Shows a note of the engine that the frame does not handle itself.
    using NoteView = std::function<void(const isp::Note&)>;

signals:
    // What a run wrote to the port, after it went out (a stopped write: the part that went).
    void bytesWritten(const QByteArray& bytes);

private:
    void buildStm32Page(QWidget* page);
    void buildStcPage(QWidget* page);

    // One download: checks, port preparation, HEX file, reset pulse, the engine, the
    // outcome's lines and the restoration of the window and the port. Refused (with a
    // line) while another run is active.
    isp::Outcome runProgrammer(const IspTargetProfile& target, QPushButton* startButton, int speedIndex,
                               const EngineRun& engine, const NoteView& showNote);
    isp::Outcome runProgrammerSteps(const IspTargetProfile& target, QPushButton* startButton, int speedIndex,
                                    const EngineRun& engine, const NoteView& showNote);
    void showStm32Note(const isp::Note& note);
    // rowMark: where the row of "y" ends in the receive window.
    void showStcNote(const isp::Note& note, qsizetype& rowMark);
    bool english() const { return host_.english(); }
    // The window the pages sit in: message boxes' parent, its repaints held among the blocks.
    QWidget* window() const;

    Host host_;
    QWidget* stm32Page_;
    QWidget* stcPage_;
    bool runActive_ = false;
};
