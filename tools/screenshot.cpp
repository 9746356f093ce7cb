// Shows the main window (or the waveform window, or the data plot) as on a fresh start and
// saves a picture.
//   tarvic-screenshot main|wave|plot|highlight|autoreply out.png
// highlight: the receive window alone, with highlight rules over device-like lines.
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include "app/TForm1.h"
#include "autoreply/AutoReply.h"
#include "services/appfolders.h"
#include "display/ReceiveView.h"
#include "display/RxMemo.h"
#include "plot/PlotWindow.h"
#include "search/ReceiveSearch.h"

#include <QLineEdit>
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
    } else if (what == QLatin1String("highlight")) {
        form.receive->resetLook();
        form.receive->timeStampsBox->setChecked(false);
        form.receive->clearWindow();
        form.search->setRules({{QStringLiteral("error"), false, QColor(220, 0, 0)},
                               {QStringLiteral("\\bOK\\b"), true, QColor(0, 140, 0)},
                               {QStringLiteral("T=\\d+"), true, QColor(0, 0, 220)}});
        const QByteArray lines = "boot v1.4 ready\n"
                                 "T=0012 ADC=0417 OK\n"
                                 "T=0013 ADC=0419 OK\n"
                                 "T=0014 sensor read error 0x05\n"
                                 "T=0015 ADC=0421 OK\n"
                                 "T=0016 ERROR: retry\n"
                                 "T=0017 ADC=0420 OK\n";
        form.receive->displayCOMdata(lines, int(lines.size()));
        form.resize(560, 420);
        // The find bar open on the second "error".
        QTimer::singleShot(500, [&] {
            form.search->openFindBar();
            form.search->findBar->patternEdit->setText(QStringLiteral("error"));
            form.search->findNext();
            form.search->findNext();
        });
        target = form.receive->receiveBox;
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
    } else if (what == QLatin1String("autoreply")) {
        // The automatic replies' window with a few rules a device session would use.
        using namespace autoreply;
        Rule login;
        login.pattern = QStringLiteral("login:");
        login.response = QStringLiteral("root\\r\\n");
        login.delayMs = 100;
        Rule poll;
        poll.match = MatchKind::Hex;
        poll.pattern = QStringLiteral("01 03 00 00 00 01");
        poll.reply = ReplyKind::Hex;
        poll.response = QStringLiteral("01 03 02 00 2A");
        poll.checksumKind = 1;   // ModbusCRC16
        Rule status;
        status.match = MatchKind::Regex;
        status.pattern = QStringLiteral("ERR \\d+\\r\\n");
        status.response = QStringLiteral("RESET\\r\\n");
        status.delayMs = 500;
        status.on = false;
        form.autoReply->setRules({login, poll, status});
        form.autoReply->setRepliesOn(true);
        form.autoReply->resize(720, 220);
        form.autoReply->showWindow();
        target = form.autoReply;
    }
    QTimer::singleShot(1500, [&] {
        target->grab().save(out);
        app.quit();
    });
    return app.exec();
}
