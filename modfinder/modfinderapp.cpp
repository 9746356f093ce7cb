/*
 * Starts the program. InitInstance asks the replaceable socketsUsable hook whether a datagram
 * socket can be made. If it cannot, it shows the error text and returns 1. Otherwise it runs the
 * dialog through runDialog and returns 0.
 */
#include "modfinderapp.h"

#include "modfinderdlg.h"

#include <QMessageBox>

#include <sys/socket.h>
#include <unistd.h>

const char* const kSocketsFailedText = "Windows sockets initialization failed.";

// A probe only: one IPv4 UDP socket is opened and closed at once, and nothing is sent.
bool SocketsUsable() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// The defaults are the real socket check, a parentless warning box and a modal exec(); tests
// replace all three.
CModfinderApp::CModfinderApp()
    : socketsUsable(SocketsUsable),
      showStartupError([](const QString& text) {
        QMessageBox::warning(nullptr, QStringLiteral("modfinder"), text, QMessageBox::Ok);
      }),
      runDialog([](CModfinderDlg& dialog) { dialog.exec(); }) {}

int CModfinderApp::InitInstance() {
  if (!socketsUsable()) {
    showStartupError(QString::fromLatin1(kSocketsFailedText));
    return 1;
  }
  CModfinderDlg dialog;
  runDialog(dialog);
  return 0;
}
