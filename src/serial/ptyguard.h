#pragma once
// True unless `path` is a character device other than a pseudo-terminal: what test
// and benchmark programs admit to TComPort::Open(), so that they can never reach a
// real serial device of the machine. Paths that are no device fail as usual later.
#include <QString>

bool isPseudoTerminalOrNoDevice(const QString& path);
