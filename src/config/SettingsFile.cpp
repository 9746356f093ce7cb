// The configuration file: building it from the owners' entries, applying it to them,
// importing another one. The format itself is config/inifile.
#include "config/SettingsFile.h"

#include <QFileInfo>
#include <QWidget>
#include "services/appfolders.h"

#include <cstdio>

#include "config/wholefile.h"
#include "services/Dialogs.h"
#include "services/Language.h"

namespace {

const char* const kCannotWriteEn = "The directory is not to be written.The ini can not be saved!";
const char* const kCannotWriteZh = "无法保存ini文件!请拷贝exe文件到且它目录试试.";
const char* const kWriteFailedEn = "The ini file can't be created.please Check the folder is read-only?";
const char* const kWriteFailedZh = "配置文件无法建立.请检查tarvic.ini文件或者所在文件夹是否只读!";

} // namespace

SettingsFile::SettingsFile(QWidget* window, AppFolders& folders, const Language& language, Host host)
    : QObject(window), window_(window), folders_(folders), language_(language), host_(std::move(host))
{
}

QString SettingsFile::path() const
{
    return host_.folder() + QStringLiteral("/tarvic51.ini");
}

// ---- Writing ----

ini::Content SettingsFile::content()
{
    ini::Content c;
    c.rows = host_.rows();

    // Both remembered send-box texts are current in the file.
    host_.beforeSave();

    auto& s = c.settings;
    for (const SettingsOwner* owner : owners)
        owner->saveSettings(s);
    // A programmer run has set its own rate: the user's rate from before the run is saved.
    if (settingsBeforeRun)
        s[1081] = settingsBeforeRun->baudRate;
    return c;
}

// ---- Saving ----

bool SettingsFile::maySave()
{
    const QString path = this->path();
    if (lock_.holdFor(path) != SettingsLock::State::HeldElsewhere)
        return true;
    if (!lockNoted_) {
        lockNoted_ = true;
        host_.print(language_.english()
                     ? QStringLiteral("\r\nAnother running copy of tarvic holds the settings file %1: "
                                      "settings changed in this copy will not be saved.\r\n").arg(path)
                     : QStringLiteral("\r\n另一个运行中的tarvic正在使用参数文件%1, 本窗口修改的参数不会被保存.\r\n")
                           .arg(path));
    }
    return false;
}

void SettingsFile::save()
{
    if (applying_) {
        savePending_ = true;
        return;
    }
    if (!maySave())
        return;
    const QByteArray bytes = ini::write(content());
    const QString path = this->path();
    QString reason;
    const wholefile::WriteResult result = wholefile::replace(path, bytes, &reason);
    if (result == wholefile::WriteResult::Ok)
        return;
    const bool cannotCreate = result == wholefile::WriteResult::CannotCreate;
    const char* text = cannotCreate ? (language_.english() ? kCannotWriteEn : kCannotWriteZh)
                                    : (language_.english() ? kWriteFailedEn : kWriteFailedZh);
    // Name the real reason: the folder's own, else what the write ran into (a full
    // disk takes the new file and refuses its bytes). The next save chooses its folder afresh.
    QString why = whyCannotWriteIn(QFileInfo(path).absolutePath());
    if (why.isEmpty())
        why = reason;
    folders_.reconsider();
    const QString message = QString::fromUtf8(text) + QStringLiteral("\r\n") + path
                            + (why.isEmpty() ? QString() : QStringLiteral("\r\n") + why);
    if (closingOnSignal) {
        // Ended by a signal (log-out, kill): no box that nobody answers; the old file stays.
        std::fprintf(stderr, "tarvic: %s\n", qPrintable(QString(message).replace(QStringLiteral("\r\n"), QStringLiteral(": "))));
        return;
    }
    dialogs().messageBox(window_, message);
}

// ---- Reading ----

QString SettingsFile::readPath() const
{
    return host_.folder() == folders_.configFolder() ? folders_.configFileToRead() : path();
}

bool SettingsFile::read()
{
    QByteArray bytes;
    if (importedText_) {
        bytes = std::move(*importedText_);
        importedText_.reset();
        applyText(bytes);
        return true;
    }
    const QString path = readPath();
    switch (wholefile::read(path, bytes)) {
    case wholefile::ReadResult::CannotOpen:
        if (!reloading)
            firstUse = true;
        return false;
    case wholefile::ReadResult::ReadFailed:
        host_.unreadable();
        return true;
    case wholefile::ReadResult::Ok:
        break;
    }
    applyText(bytes);
    if (path != this->path()) {
        // The administrator's defaults next to a read-only program: said once, since the
        // first save gives the user a file of their own.
        host_.print(language_.english()
                     ? QStringLiteral("\r\nSettings were read from %1. The program folder cannot be written, "
                                      "so they are saved to %2.\r\n").arg(path, this->path())
                     : QStringLiteral("\r\n参数读自%1. 程序所在文件夹不可写, 参数将保存到%2.\r\n")
                           .arg(path, this->path()));
    }
    return true;
}

void SettingsFile::applyText(const QByteArray& bytes)
{
    const bool outer = !applying_;
    applying_ = true;
    {
        const ini::Text text(bytes);
        // Widths first: the rows are built with them.
        host_.beforeEntries(text);

        for (const ini::Entry& entry : text.entries()) {
            // A setting that cannot be applied is skipped; the next line is taken.
            try {
                applyEntry(entry);
            } catch (const std::exception&) {
            }
        }
    }
    if (!outer)
        return;
    applying_ = false;
    if (savePending_) {
        savePending_ = false;
        save();
    }
}

// An entry no owner takes is passed over.
void SettingsFile::applyEntry(const ini::Entry& e)
{
    for (SettingsOwner* owner : owners)
        if (owner->applySetting(e))
            return;
}

// ---- Import ----

void SettingsFile::import()
{
    const QString name = dialogs().openFileName(window_, QString(), host_.folder(), Dialogs::openFileFilter());
    QByteArray bytes;
    if (name.isEmpty() || wholefile::read(name, bytes) != wholefile::ReadResult::Ok) {
        dialogs().messageBox(window_, language_.english() ? QStringLiteral("File read error!")
                                                          : QStringLiteral("文件读取失败!"));
        return;
    }
    if (!maySave()) {
        // Another copy holds the file: the chosen settings apply here, unsaved.
        importedText_ = bytes;
        reloading = true;
        host_.reload();
        return;
    }
    if (wholefile::replace(path(), bytes) != wholefile::WriteResult::Ok) {
        dialogs().messageBox(window_, QString::fromUtf8(language_.english() ? kCannotWriteEn : kCannotWriteZh)
                                          + QStringLiteral("\r\n") + path());
        return;
    }
    reloading = true;
    host_.reload();
}
