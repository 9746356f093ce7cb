// Saving received data: the "保存数据" button and the "接收数据到文件" box.
#include "app/TForm1.h"
#include "display/RxMemo.h"
#include "display/savefiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "app/appfolders.h"

namespace {

QString dataPath(const QString& name)
{
    return QDir::toNativeSeparators(QDir(TForm1::dataFolder()).filePath(name));
}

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

void TForm1::setupSave()
{
    connect(Button42, &QPushButton::clicked, this, [this] { Button42Click(); });
    connect(CheckBox19, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            CheckBox19Click();
    });
}

void TForm1::Button42Click()
{
    const QString stamp = stampNow();
    const QString textPath = dataPath(savefiles::windowTextName(stamp));
    const QString rawPath = dataPath(savefiles::rawDataName(stamp));

    QString error;
    if (!savefiles::replaceFile(textPath, textToBytes(savefiles::linesWithCrLf(Memo->toPlainText())), &error)) {
        // The folder's own reason where there is one: a save file's error text can name
        // its temporary file rather than what is wrong.
        const QString why = whyCannotWriteIn(QFileInfo(textPath).absolutePath());
        TForm1::folders().reconsider();
        dialogs().messageBox(this, QStringLiteral("Cannot create file \"%1\". %2").arg(textPath, why.isEmpty() ? error : why),
                             QCoreApplication::applicationName(), Dialogs::OkOnly, Dialogs::Critical);
        return;
    }
    if (!savefiles::replaceFile(rawPath, rx.rxRawHistory, &error)) {
        TForm1::folders().reconsider();
        dialogs().showMessage(this, notWritableText(languageIsEnglish, rawPath, error));
        return;
    }
    dialogs().showMessage(this, languageIsEnglish
        ? QStringLiteral("The data has been saved in the current directory!,file name:\r\n") + rawPath
              + QStringLiteral("\r\nWindow contents has been saved to:\r\n") + textPath
        : QStringLiteral("收到的原始数据已保存在当前目录!,文件名:\r\n") + rawPath
              + QStringLiteral("\r\n接收窗口显示的内容保存在:\r\n") + textPath);
}

void TForm1::CheckBox19Click()
{
    const QString tag = savefiles::channelTag(ChannelMode, ComPort ? ComPort->Port() : QString());
    receiveFilePath = dataPath(savefiles::receiveFileName(tag, stampNow()));
    receiveFileWorks_ = savefiles::appendToFile(receiveFilePath, QByteArray());
    if (!receiveFileWorks_) {
        TForm1::folders().reconsider();
        dialogs().showMessage(this, notWritableText(languageIsEnglish, receiveFilePath));
        return;
    }
    dialogs().showMessage(this, languageIsEnglish
        ? QStringLiteral("The later received data will be saved to:\r\n") + receiveFilePath
        : QStringLiteral("之后接收到的数据都将存到：\r\n") + receiveFilePath);
}

void TForm1::appendToReceiveFile(const QByteArray& chunk)
{
    if (!CheckBox19->isChecked() || receiveFilePath.isEmpty() || chunk.isEmpty())
        return;
    QString reason;
    if (savefiles::appendToFile(receiveFilePath, chunk, &reason)) {
        receiveFileWorks_ = true;
        return;
    }
    // A folder the user was told at once is not writable is tried again with every
    // chunk. A file that did take data and now fails (a full disk) would lose bytes
    // unseen: receiving to file stops, and the user hears why, once.
    if (!receiveFileWorks_)
        return;
    receiveFileWorks_ = false;
    CheckBox19->setChecked(false);
    const QString text = languageIsEnglish
        ? QStringLiteral("Writing the received data to the file failed; receiving to file has stopped.\r\n")
              + receiveFilePath + QStringLiteral("\r\n") + reason
        : QStringLiteral("接收数据写入文件失败, 已停止接收数据到文件.\r\n") + receiveFilePath
              + QStringLiteral("\r\n") + reason;
    // Shown after this chunk has been handled: a box opened here would let later chunks
    // reach the window before this one.
    QMetaObject::invokeMethod(this, [this, text] { dialogs().messageBox(this, text); }, Qt::QueuedConnection);
}
