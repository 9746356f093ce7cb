// Shows the main window (or the waveform window) as on a fresh start and saves a picture.
//   tarvic-screenshot main|wave out.png
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include "app/TForm1.h"
#include "services/appfolders.h"
#include "display/ReceiveView.h"
#include "waveform/TForm2.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("main");
    const QString out = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("screenshot.png");
    QTemporaryDir folder;   // a first start: no settings file
    setAppConfigFolder(folder.path());
    setAppDataFolder(folder.path());
    TForm1 form;
    form.show();
    QWidget* target = &form;
    if (what == QLatin1String("wave")) {
        // A sine-like pattern as a device would send it.
        QByteArray bytes;
        for (int i = 0; i < 1200; ++i)
            bytes.append(char(128 + int(100 * std::sin(i * 2 * M_PI / 125.0))));
        form.receive->displayCOMdata(bytes, bytes.size());
        form.Form2->toggleShown();
        target = form.Form2;
    }
    QTimer::singleShot(1500, [&] {
        target->grab().save(out);
        app.quit();
    });
    return app.exec();
}
