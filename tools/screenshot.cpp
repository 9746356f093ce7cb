// Shows the main window (or the waveform window, or the data plot) as on a fresh start and
// saves a picture.
//   tarvic-screenshot main|wave|plot out.png
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include "app/TForm1.h"
#include "services/appfolders.h"
#include "display/ReceiveView.h"
#include "plot/PlotWindow.h"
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
    } else if (what == QLatin1String("plot")) {
        // Three labelled channels as a sensor board prints them, received in one go.
        form.plot->resize(640, 360);
        form.plot->toggleShown();
        form.plot->setTimeAxis(false);
        form.plot->spanBox->setValue(600);
        QByteArray lines;
        for (int i = 0; i < 600; ++i)
            lines += QStringLiteral("temp:%1 hum:%2 level:%3\r\n")
                         .arg(21 + 3 * std::sin(i / 40.0), 0, 'f', 2)
                         .arg(45 + 10 * std::cos(i / 90.0), 0, 'f', 1)
                         .arg((i / 50) % 2 ? 30 : 10)
                         .toUtf8();
        form.receive->displayCOMdata(lines, int(lines.size()));
        target = form.plot;
    }
    QTimer::singleShot(1500, [&] {
        target->grab().save(out);
        app.quit();
    });
    return app.exec();
}
