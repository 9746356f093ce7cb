/*
 * Turns SIGTERM, SIGHUP and SIGINT into a normal close of the main window. The handler only writes
 * one byte to one end of a socket pair. A socket notifier on the other end, on the window's
 * thread, reads the byte, marks the settings as closing on a signal, closes the window if it still
 * exists and quits the application. The pair is created once; a later call reuses it.
 */
#include "app/signalclose.h"

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include "app/TForm1.h"

namespace {

// The handler only writes a byte; the window's thread does the rest.
int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

void closeOnTerminationSignals(TForm1* window)
{
    if (g_signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, window);
    QPointer<TForm1> form(window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [form] {
        char byte;
        [[maybe_unused]] const auto n = ::read(g_signalPipe[0], &byte, 1);
        if (form) {
            form->settings->closingOnSignal = true;
            form->close();
        }
        QApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGTERM, SIGHUP, SIGINT})
        sigaction(number, &action, nullptr);
}
