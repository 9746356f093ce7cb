#include "display/savefiles.h"

#include "config/wholefile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <QFile>

namespace savefiles {

QString longTimeFormat(const QLocale& locale)
{
    // Qt's long time formats end in the zone ("HH:mm:ss t"); drop every unquoted
    // run of 't' and whatever brackets or blanks it leaves.
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        out += c;
    }
    out.remove(QStringLiteral("()"));
    return out.simplified();
}

QString fileStamp(const QDateTime& when, const QLocale& locale)
{
    QString stamp = locale.toString(when.date(), locale.dateFormat(QLocale::ShortFormat));
    if (when.time() != QTime(0, 0))
        stamp += u' ' + locale.toString(when.time(), longTimeFormat(locale));
    stamp.replace(u':', u'-');
    for (QChar c : {QChar(u' '), QChar(u'/'), QChar(u'\\')})
        stamp.replace(c, u'_');
    return stamp;
}

QString channelTag(int channelMode, const QString& portName)
{
    switch (channelMode) {
    case 1: return QStringLiteral("TCPCLIENT");
    case 2: return QStringLiteral("TCPSERVER");
    case 3: return QStringLiteral("UDP");
    default: break;
    }
    QString tag = portName;
    if (tag.startsWith(QLatin1String("/dev/")))
        tag.remove(0, 5);
    while (tag.startsWith(u'/'))
        tag.remove(0, 1);
    tag.replace(u'/', u'_');
    tag.replace(u'\\', u'_');
    return tag;
}

QString windowTextName(const QString& stamp) { return QStringLiteral("SaveWindows") + stamp + QStringLiteral(".TXT"); }

QString rawDataName(const QString& stamp) { return QStringLiteral("SAVE") + stamp + QStringLiteral(".DAT"); }

QString receiveFileName(const QString& tag, const QString& stamp)
{
    return QStringLiteral("ReceivedTofile-") + tag + u'-' + stamp + QStringLiteral(".DAT");
}

QString linesWithCrLf(const QString& windowText)
{
    if (windowText.isEmpty())
        return QString();
    QString text = windowText;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (!text.endsWith(u'\n'))
        text += u'\n';
    text.replace(u'\n', QStringLiteral("\r\n"));
    return text;
}

bool replaceFile(const QString& path, const QByteArray& bytes, QString* error)
{
    // The same careful replacement as the settings file: on a full disk the old file
    // stays, and the failure is reported instead of an empty or cut file.
    QString reason;
    if (wholefile::replace(path, bytes, &reason) == wholefile::WriteResult::Ok)
        return true;
    if (error)
        *error = reason;
    return false;
}

bool appendToFile(const QString& path, const QByteArray& bytes, QString* error)
{
    auto fail = [error](int err) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(err));
        return false;
    };
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(errno);
    // Every byte is checked: a full disk often takes the first ones and refuses the rest.
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : ENOSPC;
            ::close(fd);
            return fail(err);
        }
        data += n;
        left -= n;
    }
    if (::close(fd) != 0)
        return fail(errno);
    return true;
}

} // namespace savefiles
