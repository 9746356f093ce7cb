// The configuration file: building it from the window, applying it to the window,
// importing another one. The format itself is config/inifile.
#include "app/TForm1.h"
#include "network/NetworkChannels.h"
#include "multistring/MultiStringPage.h"

#include <QFileInfo>
#include "services/appfolders.h"

#include <QGuiApplication>
#include <QScreen>

#include <functional>
#include <cstdio>

#include "config/wholefile.h"
#include "transmit/SendPanel.h"

namespace {

const char* const kCannotWriteEn = "The directory is not to be written.The ini can not be saved!";
const char* const kCannotWriteZh = "无法保存ini文件!请拷贝exe文件到且它目录试试.";
const char* const kWriteFailedEn = "The ini file can't be created.please Check the folder is read-only?";
const char* const kWriteFailedZh = "配置文件无法建立.请检查tarvic.ini文件或者所在文件夹是否只读!";

// Calls back with a widget's width whenever it changes to a real one: a hidden panel in
// a splitter may be squeezed to nothing, which is no width to keep.
class WidthWatch : public QObject {
public:
    WidthWatch(QWidget* widget, std::function<void(int)> changed)
        : QObject(widget), widget_(widget), changed_(std::move(changed))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == widget_ && event->type() == QEvent::Resize && widget_->width() > 0)
            changed_(widget_->width());
        return false;
    }

private:
    QWidget* widget_;
    std::function<void(int)> changed_;
};

} // namespace

void TForm1::setupConfig()
{
    connect(multi->importButton, &QPushButton::clicked, this, &TForm1::BitBtn3Click);
    new WidthWatch(Panel2, [this](int width) { rightPanelWidth_ = width; });
}

int TForm1::rightPanelWidth() const
{
    return Panel2->width() > 0 ? Panel2->width() : rightPanelWidth_;
}

QString TForm1::configFilePath()
{
    return configFolder() + QStringLiteral("/tarvic51.ini");
}

// ---- Writing ----

ini::Content TForm1::configContent()
{
    ini::Content c;
    c.rows = multi->savedRows();

    // Both remembered send-box texts are current in the file.
    sendPanel->rememberSendBoxText();

    auto& s = c.settings;
    s[1068] = network->remoteIP->text();
    s[1069] = network->remotePort->text();
    s[1070] = network->localPort->text();
    const QRect g = geometry();
    s[1082] = QString::number(g.width());
    s[1083] = QString::number(g.height());
    s[1084] = QString::number(g.x());
    s[1085] = QString::number(g.y());
    s[1086] = QString::number(rightPanelWidth());
    s[1100] = buttons.englishBox->isChecked() ? QStringLiteral("English") : QStringLiteral("汉语");
    for (const SettingsOwner* owner : settingsOwners)
        owner->saveSettings(s);
    // A programmer run has set its own rate: the user's rate from before the run is saved.
    if (settingsBeforeRun)
        s[1081] = settingsBeforeRun->baudRate;
    return c;
}

bool TForm1::maySaveSettings()
{
    const QString path = configFilePath();
    if (settingsLock_.holdFor(path) != SettingsLock::State::HeldElsewhere)
        return true;
    if (!settingsLockNoted_) {
        settingsLockNoted_ = true;
        winprint(languageIsEnglish
                     ? QStringLiteral("\r\nAnother running copy of tarvic holds the settings file %1: "
                                      "settings changed in this copy will not be saved.\r\n").arg(path)
                     : QStringLiteral("\r\n另一个运行中的tarvic正在使用参数文件%1, 本窗口修改的参数不会被保存.\r\n")
                           .arg(path));
    }
    return false;
}

void TForm1::saveconfigClick()
{
    if (configApplying_) {
        configSavePending_ = true;
        return;
    }
    if (!maySaveSettings())
        return;
    const QByteArray bytes = ini::write(configContent());
    const QString path = configFilePath();
    QString reason;
    const wholefile::WriteResult result = wholefile::replace(path, bytes, &reason);
    if (result == wholefile::WriteResult::Ok)
        return;
    const bool cannotCreate = result == wholefile::WriteResult::CannotCreate;
    const char* text = cannotCreate ? (languageIsEnglish ? kCannotWriteEn : kCannotWriteZh)
                                    : (languageIsEnglish ? kWriteFailedEn : kWriteFailedZh);
    // Name the real reason: the folder's own, else what the write ran into (a full
    // disk takes the new file and refuses its bytes). The next save chooses its folder afresh.
    QString why = whyCannotWriteIn(QFileInfo(path).absolutePath());
    if (why.isEmpty())
        why = reason;
    folders().reconsider();
    const QString message = QString::fromUtf8(text) + QStringLiteral("\r\n") + path
                            + (why.isEmpty() ? QString() : QStringLiteral("\r\n") + why);
    if (closingOnSignal) {
        // Ended by a signal (log-out, kill): no box that nobody answers; the old file stays.
        std::fprintf(stderr, "tarvic: %s\n", qPrintable(QString(message).replace(QStringLiteral("\r\n"), QStringLiteral(": "))));
        return;
    }
    dialogs().messageBox(this, message);
}

// ---- Reading ----

QString TForm1::configReadPath()
{
    return configFolder() == folders().configFolder() ? folders().configFileToRead() : configFilePath();
}

bool TForm1::readConfigFile()
{
    QByteArray bytes;
    if (importedText_) {
        bytes = std::move(*importedText_);
        importedText_.reset();
        applyConfigText(bytes);
        return true;
    }
    const QString path = configReadPath();
    switch (wholefile::read(path, bytes)) {
    case wholefile::ReadResult::CannotOpen:
        return false;
    case wholefile::ReadResult::ReadFailed:
        if (!multi->hasRows())
            multi->buildRows(0, 0);
        return true;
    case wholefile::ReadResult::Ok:
        break;
    }
    applyConfigText(bytes);
    if (path != configFilePath()) {
        // The administrator's defaults next to a read-only program: said once, since the
        // first save gives the user a file of their own.
        winprint(languageIsEnglish
                     ? QStringLiteral("\r\nSettings were read from %1. The program folder cannot be written, "
                                      "so they are saved to %2.\r\n").arg(path, configFilePath())
                     : QStringLiteral("\r\n参数读自%1. 程序所在文件夹不可写, 参数将保存到%2.\r\n")
                           .arg(path, configFilePath()));
    }
    return true;
}

void TForm1::applyConfigText(const QByteArray& bytes)
{
    const bool outer = !configApplying_;
    configApplying_ = true;
    {
        const ini::Text text(bytes);
        // Widths first: the rows are built with them.
        if (const auto panel = text.valueAfter(u"N1086=,")) {
            Panel2->resize(ini::toInt(*panel, 515), Panel2->height());
            // A hidden panel hears of its new size only when shown.
            if (Panel2->width() > 0)
                rightPanelWidth_ = Panel2->width();
        }
        multi->buildRowsFor(text, Panel2->width());

        for (const ini::Entry& entry : text.entries()) {
            // A setting that cannot be applied is skipped; the next line is taken.
            try {
                applyConfigEntry(entry);
            } catch (const std::exception&) {
            }
        }
    }
    if (!outer)
        return;
    configApplying_ = false;
    if (configSavePending_) {
        configSavePending_ = false;
        saveconfigClick();
    }
}

void TForm1::applyConfigEntry(const ini::Entry& e)
{
    for (SettingsOwner* owner : settingsOwners)
        if (owner->applySetting(e))
            return;
    const int key = e.key;
    if (key >= 1051 && key <= 1100 && key != 1086) {
        applyConfigSetting(key, e.field[1], e.field[0]);
    }
}

void TForm1::applyConfigSetting(int key, const QString& value, const QString& first)
{
    switch (key) {
    case 1068:
        network->remoteIP->setText(value);
        break;
    case 1069:
        network->remotePort->setText(value);
        break;
    case 1070:
        network->localPort->setText(value);
        break;
    case 1082:
    case 1083:
    case 1084:
    case 1085:
        applyConfigBounds(key, value);
        break;
    case 1100:
        buttons.englishBox->setChecked(value == QLatin1String("English"));
        break;
    default:
        break;   // 1061..1063, 1080, 1081: the port panel's; 1077..1079, 1091..1099: never written, ignored
    }
}

void TForm1::applyConfigBounds(int key, const QString& value)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize area = screen ? screen->geometry().size() : QSize(1 << 20, 1 << 20);
    QRect g = geometry();
    switch (key) {
    case 1082: {
        int w = qMax(400, ini::toInt(value, 700));
        if (area.width() < w)
            w = 600;
        g.setWidth(w);
        break;
    }
    case 1083: {
        int h = qMax(300, ini::toInt(value, 600));
        if (area.height() < h)
            h = 400;
        g.setHeight(h);
        break;
    }
    case 1084: {
        int x = ini::toInt(value, 250);
        if (area.width() < x)
            x = 50;
        g.moveLeft(x);
        break;
    }
    case 1085: {
        int y = ini::toInt(value, 180);
        if (area.height() < y)
            y = 50;
        g.moveTop(y);
        break;
    }
    }
    setGeometry(g);
}

// ---- Import ----

void TForm1::BitBtn3Click()
{
    const QString name = dialogs().openFileName(this, QString(), configFolder(), Dialogs::openFileFilter());
    QByteArray bytes;
    if (name.isEmpty() || wholefile::read(name, bytes) != wholefile::ReadResult::Ok) {
        dialogs().messageBox(this, languageIsEnglish ? QStringLiteral("File read error!")
                                                     : QStringLiteral("文件读取失败!"));
        return;
    }
    if (!maySaveSettings()) {
        // Another copy holds the file: the chosen settings apply here, unsaved.
        importedText_ = bytes;
        configReloading = true;
        FormCreate();
        return;
    }
    if (wholefile::replace(configFilePath(), bytes) != wholefile::WriteResult::Ok) {
        dialogs().messageBox(this, QString::fromUtf8(languageIsEnglish ? kCannotWriteEn : kCannotWriteZh)
                                       + QStringLiteral("\r\n") + configFilePath());
        return;
    }
    configReloading = true;
    FormCreate();
}
