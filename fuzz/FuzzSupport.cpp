#include "FuzzSupport.h"

#include <QApplication>

#include <csignal>

namespace fuzz {

void startApplication(int* argc, char*** argv)
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's own chatter (fonts, platform) would drown libFuzzer's report.
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.warning=false;*.info=false");
    std::signal(SIGPIPE, SIG_IGN);
    new QApplication(*argc, *argv);
}

} // namespace fuzz
