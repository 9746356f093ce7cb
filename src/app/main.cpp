#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <exception>
#include <sys/socket.h>
#include <unistd.h>

#include "app/Dialogs.h"
#include "app/TForm1.h"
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

// A log-out or `kill` (SIGTERM, SIGHUP) and Ctrl+C in the starting terminal close the
// window the normal way, so the settings are saved as on any other close. The handler only
// writes a byte; the window's thread does the rest.
int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &byte, 1);
}

void closeOnTerminationSignals(QWidget* window)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
        char byte;
        [[maybe_unused]] const auto n = ::read(g_signalPipe[0], &byte, 1);
        window->close();
        QApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGTERM, SIGHUP, SIGINT})
        sigaction(number, &action, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    TarvicApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("tarvic"));
    app.setOrganizationName(QStringLiteral("tarvic"));
    app.setDesktopFileName(QStringLiteral("tarvic"));
    TForm1 form;
    closeOnTerminationSignals(&form);
    form.show();
    return app.exec();
}
