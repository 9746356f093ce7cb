// The settings file reader and its apply step on any file: the main window reads the
// text into its controls, then builds the file again from them. Applying what was
// written must give the same file once more, so a setting survives save and load.
// The window lives in a temporary program folder with silent dialogs and an empty
// port list, and may never open a serial device.
#include <QTemporaryDir>
#include <QTimer>

#include "FuzzSupport.h"
#include "services/Dialogs.h"
#include "app/TForm1.h"
#include "services/appfolders.h"
#include "config/inifile.h"
#include "serial/TComPort.h"
#include "serial/portlistsource.h"
#include "serial/ptyguard.h"

namespace {

class SilentDialogs : public Dialogs {
public:
    int messageBox(QWidget*, const QString&, const QString&, Buttons buttons, Icon) override
    {
        return buttons == OkOnly ? Ok : Cancel;
    }
    bool inputQuery(QWidget*, const QString&, const QString&, QString&) override { return false; }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override { return QString(); }
    bool chooseFont(QWidget*, QFont&, QColor&) override { return false; }
    bool chooseColor(QWidget*, QColor&) override { return false; }
};

class NoBrowser : public UrlOpener {
public:
    bool open(const QString&) override { return false; }
};

TForm1* form = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::startApplication(argc, argv);
    TComPort::setDeviceGuard(isPseudoTerminalOrNoDevice);
    static QTemporaryDir folder;
    setAppConfigFolder(folder.path());
    setAppDataFolder(folder.path());
    PortListSource::setFactory([] { return std::make_unique<FixedPortListSource>(); });
    static SilentDialogs dialogs;
    Dialogs::setInstance(&dialogs);
    static NoBrowser browser;
    UrlOpener::setInstance(&browser);
    form = new TForm1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    form->settings->applyText(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    form->getNEWSTimer->stop();   // no version check from a fuzzed address
    const QByteArray written = ini::write(form->settings->content());
    form->settings->applyText(written);
    form->getNEWSTimer->stop();
    FUZZ_CHECK(ini::write(form->settings->content()) == written);
    return 0;
}
