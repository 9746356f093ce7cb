/*
 * Starts the program. Large blocks are kept mapped before anything is allocated; then the
 * application object and main window are created, termination signals are routed to a normal
 * close, the optional gap probe is started, and the event loop runs. The application class catches
 * any exception that escapes delivering an event, shows its text in a critical box and reports the
 * event as not handled.
 */
#include <QApplication>
#include <exception>

#include "services/Dialogs.h"
#include "app/TForm1.h"
#include "app/gapprobe.h"
#include "app/largeblocks.h"
#include "app/signalclose.h"
#include "waveform/TForm2.h"

namespace {

// Errors that escape an event handler are shown and the program goes on.
class TarvicApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            dialogs().messageBox(activeWindow(), QString::fromLocal8Bit(e.what()), QStringLiteral("tarvic"),
                                 Dialogs::OkOnly, Dialogs::Critical);
        } catch (...) {
            dialogs().messageBox(activeWindow(), QStringLiteral("Unexpected error"), QStringLiteral("tarvic"),
                                 Dialogs::OkOnly, Dialogs::Critical);
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    keepLargeBlocksMapped();
    TarvicApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("tarvic"));
    app.setOrganizationName(QStringLiteral("tarvic"));
    app.setDesktopFileName(QStringLiteral("tarvic"));
    TForm1 form;
    closeOnTerminationSignals(&form);
    startGapProbeIfAsked(&form);
    form.show();
    return app.exec();
}
