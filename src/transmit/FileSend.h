#pragma once
// File send: "打开文件" chooses a file and previews its start in the receive window,
// "发送文件" sends it to the open channel in blocks of 256 bytes with the pause chosen
// in the file-send menu. The component keeps the path and the pause in the settings.
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <map>

#include "config/settingsowner.h"

class Channel;
class QAction;
class QLineEdit;
class QPushButton;
class QWidget;
class ReceiveHistory;
class RxMemo;
class RxTextDecoder;

class FileSend : public QObject, public SettingsOwner {
    Q_OBJECT

public:
    struct Host {
        std::function<bool()> english;                     // interface language of the moment
        std::function<void(const QString&)> print;         // a line into the receive window
        std::function<bool()> hexDisplay;                  // received bytes are shown as HEX
        std::function<qint64()> baudRate;                  // the serial port's rate, for the header
        std::function<bool()> stopRequested;               // the Stop button's flag
        std::function<void(bool)> setStopRequested;
        std::function<void(quint32)> wait;                 // waits while the window goes on
        std::function<void(bool)> openButtonEnabled;       // the port's open button, off while a file goes
        std::function<void(quint64 fileCount)> showCounts; // "S:" and the file's bytes in the status bar
        std::function<void()> showLink;                    // the status bar's first panel back to the link
        std::function<void()> portFailed;                  // a write failed: repeating sends stop, the port is let go
        std::function<void(int)> progress;                 // the progress bar's value, 0..100
        std::function<void(bool)> progressShown;           // shows or hides the progress bar
    };

    FileSend(Channel& channel, ReceiveHistory& history, const RxTextDecoder& encoding, RxMemo* receiveWindow,
             Host host, QObject* parent = nullptr);

    // "打开文件", its path and "发送文件", in the row of buttons under the receive window
    // (laid out by the window in this order).
    void makeRowControls(QWidget* row);
    // The items of the file-send menu, in menu order.
    QList<QAction*> pauseItems() const;

    // "打开文件": choose a file and preview its start.
    void chooseFile();
    // "发送文件": send the file named in the path field in blocks of 256 bytes.
    void sendFile();
    // Pause after every 256-byte block, from the ticked item (0 when none is).
    quint32 pauseMs() const;
    bool sending() const { return sending_; }
    // Called after every block of a file send with the bytes of the file sent so far,
    // before the pause; tests look at the peer there.
    std::function<void(quint64 fileCount)> blockObserver;
    // Set by the window when a transfer protocol may take "发送文件" over: called with
    // the path once the channel is ready; true when it did (the plain send is skipped).
    std::function<bool(const QString& path)> protocolSend;

    void saveSettings(std::map<int, QString>& settings) const override;
    bool applySetting(const ini::Entry& entry) override;

    // ---- Controls; each keeps its design name as objectName() ----
    QPushButton* chooseButton = nullptr;   // Button3, "打开文件": choose a file to send
    QLineEdit* pathEdit = nullptr;         // Edit2: path of the file to send
    QPushButton* sendButton = nullptr;     // Button4, "发送文件": send that file
    QAction* noPauseItem = nullptr;        // sendfile_0, "连续发送": no pause
    QAction* pause1Item = nullptr;         // sendfile_1, "每次发送256字节延时1ms"
    QAction* pause10Item = nullptr;        // sendfile_10, "每次发送256字节延时10ms"
    QAction* pause50Item = nullptr;        // sendfile_50, "每次发送256字节延时50ms"
    QAction* pause100Item = nullptr;       // sendfile_100, "每次发送256字节延时100ms"

private:
    void selectPause(QAction* item);
    void failed();
    QWidget* dialogParent() const;

    Channel& channel_;
    ReceiveHistory& history_;
    const RxTextDecoder& encoding_;
    RxMemo* receiveWindow_;
    Host host_;
    bool sending_ = false;
};
