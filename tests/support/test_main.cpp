// Test programs run GoogleTest inside a QApplication, offscreen unless told otherwise.
#include <QApplication>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "serial/TComPort.h"
#include "serial/ptyguard.h"

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Writing to a pty whose peer is gone must give an error, not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    // Tests talk to pseudo-terminals only; a real serial device is refused unopened.
    TComPort::setDeviceGuard(isPseudoTerminalOrNoDevice);
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("tarvic-tests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
