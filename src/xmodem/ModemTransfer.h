#pragma once
// XMODEM / XMODEM-1K / YMODEM transfers over the window's open channel. The protocol
// for "发送文件" is chosen in the file-send menu ("原始数据" keeps the plain send); the
// same menu receives a file into the data folder. A transfer runs while the window goes
// on: its waits process events, bytes arrive through received() (the receive view's
// chunks), Stop sends the cancel sequence. Progress, bytes and rate go to the status bar
// and the progress bar, every retry and the end into the receive window.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <map>

#include "config/settingsowner.h"
#include "xmodem/Modem.h"

class Channel;
class QAction;
class QActionGroup;

class ModemTransfer : public QObject, public SettingsOwner {
    Q_OBJECT

public:
    struct Host {
        std::function<bool()> english;                     // interface language of the moment
        std::function<void(const QString&)> print;         // a line into the receive window
        std::function<bool()> stopRequested;               // the Stop button's flag
        std::function<void(bool)> setStopRequested;
        std::function<void(bool)> controlsEnabled;         // open and file-send buttons, off during a transfer
        std::function<void(quint64 fileBytes)> showCounts; // the status bar: the file's bytes so far
        std::function<void()> showLink;                    // the status bar's first panel back to the link
        std::function<void(int)> progress;                 // the progress bar's value, 0..100
        std::function<void(bool)> progressShown;           // shows or hides the progress bar
        std::function<QString()> dataFolder;               // where received files go
    };

    // What "发送文件" does: the plain send, or one of the protocols.
    enum Choice { Raw = 0, Xmodem = 1, Xmodem1k = 2, Ymodem = 3 };

    ModemTransfer(Channel& channel, Host host, QObject* parent = nullptr);

    // The file-send menu's items, in menu order: the four choices, then the two
    // receive commands.
    QList<QAction*> menuItems() const;
    Choice choice() const { return choice_; }
    void choose(Choice choice);
    // True when "发送文件" goes through a protocol rather than the plain send.
    bool takesFileSend() const { return choice_ != Raw; }
    bool running() const { return running_; }

    // Sends the file at path with the chosen protocol (XMODEM when Raw is chosen).
    xmodem::Result sendFile(const QString& path);
    // Receives into the data folder: a file named by the sender (YMODEM) or a
    // "xmodem-<date>-<time>.bin" (XMODEM); the file gets its name only when complete.
    xmodem::Result receiveFile(xmodem::Protocol protocol);
    // Path of the last file received whole.
    QString lastReceived() const { return lastReceived_; }

    // Every received chunk (connected to the receive view's chunkReceived).
    void received(const QByteArray& chunk);
    // A running transfer is ended now: the cancel sequence goes out at once (the port
    // may close next) and the transfer stops. Done by itself when the parent window
    // gets its close event.
    void cancelRunning();

    // Time limits of the protocol (tests shorten them).
    xmodem::Options options;

    void retranslate();
    void saveSettings(std::map<int, QString>& settings) const override;
    bool applySetting(const ini::Entry& entry) override;

    // ---- Menu items (object names as given) ----
    QAction* rawItem = nullptr;             // ModemRaw, "发送文件协议: 原始数据": plain send (default)
    QAction* xmodemItem = nullptr;          // ModemXmodem, "发送文件协议: XMODEM"
    QAction* xmodem1kItem = nullptr;        // ModemXmodem1k, "发送文件协议: XMODEM-1K"
    QAction* ymodemItem = nullptr;          // ModemYmodem, "发送文件协议: YMODEM"
    QAction* receiveXmodemItem = nullptr;   // ModemReceiveX, "XMODEM接收文件到数据文件夹"
    QAction* receiveYmodemItem = nullptr;   // ModemReceiveY, "YMODEM接收文件到数据文件夹"

private:
    class Link;
    friend class Link;
    xmodem::Result run(const QString& title, const std::function<xmodem::Result(isp::ByteLink&, xmodem::Observer&)>& body);
    QString outcomeText(const xmodem::Result& result, const QString& detail) const;
    bool english() const { return host_.english && host_.english(); }
    static QString shownName(const std::string& name);
    bool eventFilter(QObject* watched, QEvent* event) override;

    Channel& channel_;
    Host host_;
    Choice choice_ = Raw;
    QActionGroup* group_ = nullptr;
    bool running_ = false;
    bool cancelSent_ = false;  // cancelRunning() has sent the cancel sequence
    QByteArray input_;
    qsizetype inputPos_ = 0;
    QString lastReceived_;
    QString sinkError_;
};
