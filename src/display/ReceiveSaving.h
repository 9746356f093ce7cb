#pragma once
// Saving received data: the "保存数据" button writes the receive window's text and the
// raw received bytes to two new time-stamped files; the "接收数据到文件" box, while
// ticked, appends every received chunk to a receive file named by the channel and the
// time of ticking. The component owns both controls, the receive file's name and
// whether it has taken data; what it reads of the window comes through its Host.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class QCheckBox;
class QPushButton;
class QWidget;
struct ReceiveHistory;

class ReceiveSaving : public QObject {
    Q_OBJECT

public:
    // What saving needs of the window it serves.
    struct Host {
        std::function<bool()> english;                        // interface language of the moment
        std::function<QString()> windowText;                  // the receive window's text
        std::function<QByteArray(const QString&)> encode;     // text to bytes, in the text encoding
        std::function<QString()> channelTag;                  // the channel's part of a receive-file name
        std::function<QString()> dataFolder;                  // the folder files are saved to
        std::function<void()> writeFailed;                    // a file could not be written there
    };

    // controlsParent: the panel the two controls start in (the window places them);
    // history: the bytes the raw-data file gets.
    ReceiveSaving(QWidget* controlsParent, const ReceiveHistory& history, Host host);

    QPushButton* saveButton() const { return saveButton_; }         // "Button42", "保存数据"
    QCheckBox* receiveToFileBox() const { return receiveBox_; }     // "CheckBox19", "接收数据到文件"

    // "保存数据": the window's text and the raw received bytes, each to a new time-stamped file.
    void save();
    // "接收数据到文件" ticked: names the receive file and tests that it can be written.
    void startReceivingToFile();
    // Called by the receive path for every chunk: while "接收数据到文件" is ticked the bytes
    // are appended to the receive file (opened and closed each time). The first failure
    // after the file took data unticks the box and tells the user why.
    void received(const QByteArray& chunk);

    // Full path of the receive file; empty until the box is first ticked, kept after unticking.
    QString receiveFilePath() const { return receiveFilePath_; }

private:
    QString dataPath(const QString& name) const;
    QWidget* dialogParent() const;

    const ReceiveHistory& history_;
    Host host_;
    QPushButton* saveButton_ = nullptr;
    QCheckBox* receiveBox_ = nullptr;
    QString receiveFilePath_;
    // The receive file has taken data (or passed the test at ticking) since it was named.
    bool receiveFileWorks_ = false;
};
