#include "display/ReceiveSaving.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>

#include "services/Dialogs.h"
#include "services/appfolders.h"
#include "display/ReceiveHistory.h"
#include "display/savefiles.h"

namespace {

QString stampNow()
{
    return savefiles::fileStamp(QDateTime::currentDateTime(), QLocale::system());
}

// The fixed first line, then the folder and the system's reason, so that the user
// knows which folder failed and why.
QString notWritableText(bool english, const QString& path, const QString& fileError = QString())
{
    const QString folder = QFileInfo(path).absolutePath();
    QString why = whyCannotWriteIn(folder);
    if (why.isEmpty())
        why = !fileError.isEmpty() ? fileError
              : english            ? QStringLiteral("the file cannot be written")
                                   : QStringLiteral("文件无法写入");
    return (english ? QStringLiteral("The directory is not to be written.Please try other.")
                    : QStringLiteral("当前目录不可写!请拷贝exe文件到且它目录试试."))
           + QStringLiteral("\r\n") + QDir::toNativeSeparators(folder) + QStringLiteral("\r\n") + why;
}

} // namespace

ReceiveSaving::ReceiveSaving(QWidget* controlsParent, const ReceiveHistory& history, Host host)
    : QObject(controlsParent), history_(history), host_(std::move(host))
{
    saveButton_ = new QPushButton(QStringLiteral("保存数据"), controlsParent);
    saveButton_->setObjectName(QStringLiteral("Button42"));
    saveButton_->setFixedHeight(20);
    receiveBox_ = new QCheckBox(QStringLiteral("接收数据到文件"), controlsParent);
    receiveBox_->setObjectName(QStringLiteral("CheckBox19"));

    connect(saveButton_, &QPushButton::clicked, this, [this] { save(); });
    connect(receiveBox_, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            startReceivingToFile();
    });
}

QString ReceiveSaving::dataPath(const QString& name) const
{
    return QDir::toNativeSeparators(QDir(host_.dataFolder()).filePath(name));
}

QWidget* ReceiveSaving::dialogParent() const
{
    return saveButton_->window();
}

void ReceiveSaving::save()
{
    const QString stamp = stampNow();
    const QString textPath = dataPath(savefiles::windowTextName(stamp));
    const QString rawPath = dataPath(savefiles::rawDataName(stamp));

    QString error;
    if (!savefiles::replaceFile(textPath, host_.encode(savefiles::linesWithCrLf(host_.windowText())), &error)) {
        // The folder's own reason where there is one: a save file's error text can name
        // its temporary file rather than what is wrong.
        const QString why = whyCannotWriteIn(QFileInfo(textPath).absolutePath());
        host_.writeFailed();
        dialogs().messageBox(dialogParent(),
                             QStringLiteral("Cannot create file \"%1\". %2").arg(textPath, why.isEmpty() ? error : why),
                             QCoreApplication::applicationName(), Dialogs::OkOnly, Dialogs::Critical);
        return;
    }
    if (!savefiles::replaceFile(rawPath, history_.rxRawHistory, &error)) {
        host_.writeFailed();
        dialogs().showMessage(dialogParent(), notWritableText(host_.english(), rawPath, error));
        return;
    }
    dialogs().showMessage(dialogParent(), host_.english()
        ? QStringLiteral("The data has been saved in the current directory!,file name:\r\n") + rawPath
              + QStringLiteral("\r\nWindow contents has been saved to:\r\n") + textPath
        : QStringLiteral("收到的原始数据已保存在当前目录!,文件名:\r\n") + rawPath
              + QStringLiteral("\r\n接收窗口显示的内容保存在:\r\n") + textPath);
}

void ReceiveSaving::startReceivingToFile()
{
    receiveFilePath_ = dataPath(savefiles::receiveFileName(host_.channelTag(), stampNow()));
    receiveFileWorks_ = savefiles::appendToFile(receiveFilePath_, QByteArray());
    if (!receiveFileWorks_) {
        host_.writeFailed();
        dialogs().showMessage(dialogParent(), notWritableText(host_.english(), receiveFilePath_));
        return;
    }
    dialogs().showMessage(dialogParent(), host_.english()
        ? QStringLiteral("The later received data will be saved to:\r\n") + receiveFilePath_
        : QStringLiteral("之后接收到的数据都将存到：\r\n") + receiveFilePath_);
}

void ReceiveSaving::received(const QByteArray& chunk)
{
    if (!receiveBox_->isChecked() || receiveFilePath_.isEmpty() || chunk.isEmpty())
        return;
    QString reason;
    if (savefiles::appendToFile(receiveFilePath_, chunk, &reason)) {
        receiveFileWorks_ = true;
        return;
    }
    // A folder the user was told at once is not writable is tried again with every
    // chunk. A file that did take data and now fails (a full disk) would lose bytes
    // unseen: receiving to file stops, and the user hears why, once.
    if (!receiveFileWorks_)
        return;
    receiveFileWorks_ = false;
    receiveBox_->setChecked(false);
    const QString text = host_.english()
        ? QStringLiteral("Writing the received data to the file failed; receiving to file has stopped.\r\n")
              + receiveFilePath_ + QStringLiteral("\r\n") + reason
        : QStringLiteral("接收数据写入文件失败, 已停止接收数据到文件.\r\n") + receiveFilePath_
              + QStringLiteral("\r\n") + reason;
    // Shown after this chunk has been handled: a box opened here would let later chunks
    // reach the window before this one.
    QMetaObject::invokeMethod(this, [this, text] { dialogs().messageBox(dialogParent(), text); },
                              Qt::QueuedConnection);
}
