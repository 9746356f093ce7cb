/*
 * Names the application, sets its version and window icon, then returns whatever
 * CModfinderApp::InitInstance returns as the exit code.
 */
#include "appicon.h"
#include "modfinderapp.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("modfinder"));
  QApplication::setApplicationVersion(QStringLiteral("1.1"));
  QApplication::setWindowIcon(ModfinderIcon());
  CModfinderApp program;
  return program.InitInstance();
}
