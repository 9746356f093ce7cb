// Program start: check that sockets can be used, then run the dialog until it ends.
#pragma once

#include <QString>

#include <functional>

class CModfinderDlg;

// True when the process may create an IPv4 datagram socket.
bool SocketsUsable();

class CModfinderApp {
 public:
  CModfinderApp();

  // Runs the program; the result is the process exit code.
  int InitInstance();

  // Pieces a test can replace.
  std::function<bool()> socketsUsable;
  std::function<void(const QString&)> showStartupError;
  std::function<void(CModfinderDlg&)> runDialog;
};

extern const char* const kSocketsFailedText;
