/*
 * Turns port text typed into the network panel into port numbers, and builds the English or
 * Chinese messages shown when a port is refused or cannot be opened. parse is the strict reader of
 * local ports, and orDefault falls back to 8080 whenever parse finds no port. remotePort reads the
 * text separately: text that is no number means 8080, and a number outside 1..65535 is refused.
 * The message functions pick their language from `en`.
 */
#include "network/netport.h"

namespace netport {

std::optional<quint16> parse(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // Only digits pass, so "+5", "-1" or "8 0" are refused before toUInt sees them.
    for (QChar c : t)
        if (c < '0' || c > '9')
            return std::nullopt;
    bool ok = false;
    const uint v = t.toUInt(&ok);
    // ok is false when the digits overflow uint; "70000" reads fine but is above 65535.
    if (!ok || v > 65535)
        return std::nullopt;
    return quint16(v);
}

quint16 orDefault(const QString& text)
{
    return parse(text).value_or(quint16(8080));
}

std::optional<quint16> remotePort(const QString& text)
{
    bool isNumber = false;
    // Text that toLongLong cannot read, blank text included, becomes 8080; a readable number such
    // as "-5" or "0" goes on to the range test and is refused.
    const qlonglong v = text.trimmed().toLongLong(&isNumber);
    if (!isNumber)
        return quint16(8080);
    if (v < 1 || v > 65535)
        return std::nullopt;
    return quint16(v);
}

QString remoteOutOfRangeMessage(bool en, const QString& text)
{
    return en ? QStringLiteral("The remote port \"%1\" is not a number from 1 to 65535.").arg(text)
              : QStringLiteral("远程端口\"%1\"不是1到65535之间的数字。").arg(text);
}

QString notANumberMessage(bool en, const QString& text)
{
    return en ? QStringLiteral("The local port \"%1\" is not a number from 0 to 65535.").arg(text)
              : QStringLiteral("本地端口\"%1\"不是0到65535之间的数字。").arg(text);
}

QString cannotOpenMessage(bool en, bool tcp, quint16 port, QAbstractSocket::SocketError error)
{
    QString why;
    // Only address-in-use and access errors get their own reason; every other socket error shares
    // the generic one.
    switch (error) {
    case QAbstractSocket::AddressInUseError:
        why = en ? QStringLiteral("the port is already in use by another program")
                 : QStringLiteral("该端口已被其他程序占用");
        break;
    case QAbstractSocket::SocketAccessError:
        why = en ? QStringLiteral("permission denied (ports below 1024 need administrator rights)")
                 : QStringLiteral("没有权限(1024以下的端口需要管理员权限)");
        break;
    default:
        why = en ? QStringLiteral("the port cannot be opened") : QStringLiteral("该端口无法打开");
        break;
    }
    if (tcp)
        return en ? QStringLiteral("Cannot listen on TCP port %1: %2.").arg(port).arg(why)
                  : QStringLiteral("无法侦听TCP端口%1: %2。").arg(port).arg(why);
    return en ? QStringLiteral("Cannot open UDP local port %1: %2.").arg(port).arg(why)
              : QStringLiteral("无法打开UDP本地端口%1: %2。").arg(port).arg(why);
}

}  // namespace netport
