#pragma once
// Port numbers typed into the network panel, and the messages for ports that
// cannot be used.
#include <QAbstractSocket>
#include <QString>
#include <optional>

namespace netport {

// A whole decimal number from 0 to 65535 (blanks around it allowed); anything else
// is no port. 0 lets the system pick a free port.
std::optional<quint16> parse(const QString& text);

// The port for the client and the UDP endpoint: 8080 when the text is no port.
quint16 orDefault(const QString& text);

// The remote port of the client and the UDP endpoint: a whole number from 1 to 65535 is
// that port, and text that is no number at all means 8080, as it always has. A number
// outside that range ("70000", "-5", "0") is refused (no value): the link must not go to
// a port nobody typed.
std::optional<quint16> remotePort(const QString& text);

// "The local port "abc" is not a number from 0 to 65535."
QString notANumberMessage(bool en, const QString& text);
// "The remote port "70000" is not a number from 1 to 65535."
QString remoteOutOfRangeMessage(bool en, const QString& text);
// Why a local port could not be opened, for a message box: TCP listen or UDP bind.
QString cannotOpenMessage(bool en, bool tcp, quint16 port, QAbstractSocket::SocketError error);

}  // namespace netport
