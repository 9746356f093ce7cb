#pragma once
// The session log: while "记录收发日志" is ticked, every chunk the channel receives and
// every chunk written to it (the send box, the senders, the file send, the programmers)
// is added to a log file in the data folder, one time-stamped line each (see
// LogWriter.h for the line and the file names). Records are buffered and written at
// least once a second, off the receive path; a file that reaches the chosen size is
// followed by a numbered next one. A failed write stops the log with one message naming
// the file and the reason. The component owns its menu items, its settings entries
// (on, text or HEX, file size) and their captions in both languages.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

#include "config/settingsowner.h"
#include "sessionlog/LogWriter.h"

class Language;
class QAction;
class QActionGroup;
class QMenu;
class QWidget;

class SessionLog : public QObject, public SettingsOwner {
    Q_OBJECT

public:
    struct Host {
        std::function<QString()> dataFolder;   // the folder log files go to
        std::function<QWidget*()> dialogParent;
    };

    // The file sizes offered, in megabytes.
    static const QList<int>& sizeChoices();

    SessionLog(QObject* parent, Language& language, Host host);
    ~SessionLog() override;

    // Adds the "会话日志" submenu with the component's items at the end of `menu`.
    void addMenuItems(QMenu* menu);

    QMenu* logMenu = nullptr;                 // SessionLogMenu "会话日志": the session log
    QAction* onItem = nullptr;                //   SessionLogOn "记录收发日志": log both directions to a file
    QAction* textItem = nullptr;              //   SessionLogText "日志数据为文本": data as escaped text
    QAction* hexItem = nullptr;               //   SessionLogHex "日志数据为HEX": data as HEX
    QMenu* sizeMenu = nullptr;                //   SessionLogSize "日志文件大小": a new file after so many MB
    QList<QAction*> sizeItems;                //     SessionLogSize1 ... "1 MB", "10 MB", ...

    bool logging() const { return writer_ != nullptr; }
    // Megabytes after which a new file starts.
    int fileMegabytes() const { return megabytes_; }
    // The same limit in bytes; tests set small ones (the menu shows none of its items then).
    void setFileBytes(qint64 bytes);

    // The hooks: a chunk received, a chunk that went out.
    void received(const QByteArray& bytes);
    void sent(const QByteArray& bytes);
    // Writes what is buffered now (the timer does it within a second).
    void flush();

    // The session's files so far (none before the first record was written).
    QStringList files() const;
    // The file the next records go to; empty while the log is off.
    QString currentFile() const;

    void saveSettings(std::map<int, QString>& settings) const override;
    bool applySetting(const ini::Entry& entry) override;

private:
    void start(bool tellUser);
    void stop();
    void add(sessionlog::Direction direction, const QByteArray& bytes);
    void reportFailure();
    void showCaptions(bool english);
    void chooseMegabytes(int megabytes);

    Language& language_;
    Host host_;
    QActionGroup* formGroup_ = nullptr;
    QActionGroup* sizeGroup_ = nullptr;
    std::unique_ptr<sessionlog::LogWriter> writer_;
    QTimer flushTimer_;
    int megabytes_ = 10;
    qint64 fileBytes_ = 10 * 1024 * 1024;
    bool applying_ = false;   // a setting is being applied: no message at start
};
