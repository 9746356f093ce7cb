/*
 * Turns tty device records into the text entries of the port list, and keeps that list ordered and
 * marked. serialPortEntries keeps the records isSerialPort accepts, drops repeated nodes, adds a
 * vendor and model description built by pickName, and sorts the result. buildPortList joins those
 * entries with the registered ports and the port in use, sorts again, and finds the current entry.
 * Sorting compares a group (USB first), then the base-name stem, then the trailing number, then
 * the whole text. portNameOf gives the path an entry names and is used by pathOf, findPortEntry
 * and typedPortPath.
 */
#include "serial/portlist.h"

#include <QFileInfo>

#include <algorithm>

#include "services/globals.h"

namespace {

// A missing key gives an empty string, because QMap::value returns a default-constructed value, so
// callers only need to test isEmpty.
QString property(const SerialDeviceRecord& d, const char* key)
{
    return d.properties.value(QLatin1String(key)).trimmed();
}

// The database name first, then the device's own string (escaped form, then the
// form with underscores for blanks).
QString pickName(const SerialDeviceRecord& d, const char* database, const char* encoded, const char* plain)
{
    QString name = property(d, database);
    if (name.isEmpty())
        name = decodeUdevString(property(d, encoded));
    if (name.isEmpty())
        name = property(d, plain).replace(QLatin1Char('_'), QLatin1Char(' '));
    // simplified collapses runs of whitespace into single blanks, so "Foo   Bar " becomes "Foo
    // Bar".
    return name.simplified();
}

// The path an entry stands for; entries that are not paths compare as they are.
QString pathOf(const QString& entry)
{
    const QString name = portNameOf(entry);
    return name.isEmpty() ? entry : name;
}

// Within a group, entries compare by stem first, so ttyS* and ttyUSB* are never interleaved by
// their numbers.
struct SortKey {
    QString stem;     // base name without its trailing number
    qint64 number;    // the trailing number, -1 without one
};

// Adapters first (0), then on-board UARTs and everything else (1).
int portGroup(const QString& path, const QSet<QString>& usbPorts)
{
    if (usbPorts.contains(path))
        return 0;
    // The base-name checks put adapters first even when usbPorts is empty, for example when no
    // udev records were read.
    const QString base = QFileInfo(path).fileName();
    if (base.startsWith(QLatin1String("ttyUSB")) || base.startsWith(QLatin1String("ttyACM")))
        return 0;
    if (path.startsWith(QLatin1String("/dev/serial/by-id/usb-")))
        return 0;
    return 1;
}

SortKey sortKey(const QString& entry)
{
    const QString base = QFileInfo(pathOf(entry)).fileName();
    qsizetype digits = base.size();
    // Only ASCII digits end the stem, because toLongLong would not parse other Unicode digits;
    // "ttyUSB10" gives the stem "ttyUSB" and the number 10, and "pts/3" gives the stem "" and the
    // number 3.
    while (digits > 0 && base[digits - 1].isDigit() && base[digits - 1].unicode() < 128)
        --digits;
    SortKey key{base.left(digits), -1};
    // Cap the length so a silly name cannot overflow; order among such names is by text.
    const QString tail = base.mid(digits).right(15);
    if (!tail.isEmpty())
        key.number = tail.toLongLong();
    return key;
}

} // namespace

bool isSerialPort(const SerialDeviceRecord& device)
{
    // uartType -1 passes, so ports without a "type" attribute (ttyUSB, ttyACM) count, while 0 (a
    // legacy slot with no UART) does not; an empty driver rules out virtual terminals.
    return !device.devNode.isEmpty() && !device.driver.isEmpty() && device.uartType != 0;
}

QString portDescription(const SerialDeviceRecord& device)
{
    const QString vendor = pickName(device, "ID_VENDOR_FROM_DATABASE", "ID_VENDOR_ENC", "ID_VENDOR");
    const QString model = pickName(device, "ID_MODEL_FROM_DATABASE", "ID_MODEL_ENC", "ID_MODEL");
    if (vendor.isEmpty())
        return model;
    if (model.isEmpty())
        return vendor;
    // Some devices repeat the maker in the product string.
    if (model.startsWith(vendor, Qt::CaseInsensitive))
        return model;
    return vendor + QLatin1Char(' ') + model;
}

QStringList serialPortEntries(const QList<SerialDeviceRecord>& devices)
{
    QStringList entries;
    // The first record for a node wins; later records with the same devNode add no entry.
    QStringList seen;
    for (const SerialDeviceRecord& d : devices) {
        if (!isSerialPort(d) || seen.contains(d.devNode))
            continue;
        seen << d.devNode;
        const QString description = portDescription(d);
        // Example entry: "/dev/ttyUSB0 Acme USB Serial", or just "/dev/ttyUSB0" when no name is
        // known.
        entries << (description.isEmpty() ? d.devNode : d.devNode + QLatin1Char(' ') + description);
    }
    sortPortEntries(entries, usbAttachedPorts(devices));
    return entries;
}

QString decodeUdevString(const QString& encoded)
{
    const QByteArray in = encoded.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        // i + 3 < size guarantees both hex digits exist; "\x20" becomes a space, while "\xZZ"
        // fails to parse and its backslash is copied as is. Decoding works on bytes and only the
        // end result is read as UTF-8, so multibyte characters escaped byte by byte come back
        // whole.
        if (in[i] == '\\' && i + 3 < in.size() && in[i + 1] == 'x') {
            bool ok = false;
            const int byte = in.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out.append(char(byte));
                i += 3;
                continue;
            }
        }
        out.append(in[i]);
    }
    return QString::fromUtf8(out).simplified();
}

bool isUsbAttached(const SerialDeviceRecord& device)
{
    // The DEVPATH test catches USB devices whose ID_BUS property is absent.
    return property(device, "ID_BUS") == QLatin1String("usb")
           || property(device, "DEVPATH").contains(QLatin1String("/usb"));
}

QSet<QString> usbAttachedPorts(const QList<SerialDeviceRecord>& devices)
{
    QSet<QString> ports;
    for (const SerialDeviceRecord& d : devices)
        if (!d.devNode.isEmpty() && isUsbAttached(d))
            ports.insert(d.devNode);
    return ports;
}

bool portEntryLess(const QString& a, const QString& b, const QSet<QString>& usbPorts)
{
    if (const int ga = portGroup(pathOf(a), usbPorts), gb = portGroup(pathOf(b), usbPorts); ga != gb)
        return ga < gb;
    const SortKey ka = sortKey(a), kb = sortKey(b);
    if (const int c = ka.stem.compare(kb.stem); c != 0)
        return c < 0;
    if (ka.number != kb.number)
        return ka.number < kb.number;
    // The full-text tie-break makes the order total, for example between the same path with and
    // without a description.
    return a < b;
}

void sortPortEntries(QStringList& entries, const QSet<QString>& usbPorts)
{
    // usbPorts is captured by reference, which is enough because the sort finishes before this
    // call returns.
    std::stable_sort(entries.begin(), entries.end(),
                     [&usbPorts](const QString& a, const QString& b) { return portEntryLess(a, b, usbPorts); });
}

int findPortEntry(const QStringList& entries, const QString& port)
{
    if (port.isEmpty())
        return -1;
    // The search runs from the end, so the last matching index is the one returned.
    for (qsizetype i = entries.size() - 1; i >= 0; --i)
        if (portNameOf(entries[i]) == port)
            return int(i);
    return -1;
}

PortListBuild buildPortList(const QStringList& found, const QStringList& registered,
                            const QString& currentPort, bool currentExists, const QString& missingNote,
                            const QSet<QString>& usbPorts)
{
    PortListBuild list;
    list.entries = found;
    // listed reads list.entries as it grows, so a name repeated in registered is appended only
    // once.
    auto listed = [&list](const QString& port) { return findPortEntry(list.entries, port) >= 0; };
    // Whole names are compared: /dev/ttyS1 is not covered by /dev/ttyS10.
    for (const QString& name : registered)
        if (!name.isEmpty() && !listed(name))
            list.entries << name;
    // The port in use is never dropped: replacing it by another entry would hand the
    // next open (and the next save) a device the user did not choose.
    const QString current = portNameOf(currentPort);
    // Example: currentPort "/dev/pts/3" is in no entry, currentExists is false and the note is
    // "(missing)", so "/dev/pts/3 (missing)" is appended.
    if (!current.isEmpty() && !listed(current))
        list.entries << (currentExists || missingNote.isEmpty() ? current
                                                                 : current + QLatin1Char(' ') + missingNote);
    sortPortEntries(list.entries, usbPorts);
    // The index is taken after sorting, since sorting moves entries; an empty current gives -1.
    list.current = findPortEntry(list.entries, current);
    return list;
}

QString missingPortNote(bool english)
{
    return english ? QStringLiteral("(missing)") : QStringLiteral("(不存在)");
}

QString markPortEntry(const QString& entry, bool missing, bool english)
{
    QString bare = entry;
    // Marks of both languages are removed, so switching the language never stacks two marks;
    // "/dev/ttyUSB0 (missing)" with missing false becomes "/dev/ttyUSB0".
    for (const bool language : {false, true}) {
        const QString mark = QLatin1Char(' ') + missingPortNote(language);
        if (bare.endsWith(mark))
            bare.chop(mark.size());
    }
    return missing ? bare + QLatin1Char(' ') + missingPortNote(english) : bare;
}

int portDropDownWidth(const QStringList& items)
{
    qsizetype longest = 0;
    for (const QString& s : items)
        longest = std::max(longest, s.size());
    // Example: a longest item of 20 characters gives 130 pixels.
    return int(double(longest) * 6.5);
}

QString typedPortPath(const QString& text)
{
    const QString name = portNameOf(text);
    if (!name.isEmpty())
        return name;
    // Only the first word counts: "ttyUSB0 foo" gives "/dev/ttyUSB0", and "udp" gives an empty
    // path because network names are matched without regard to case.
    const QString word = text.trimmed().section(QLatin1Char(' '), 0, 0);
    for (const char* network : {"TCPClient", "TCPServer", "UDP"})
        if (word.compare(QLatin1String(network), Qt::CaseInsensitive) == 0)
            return QString();
    return word.isEmpty() ? QString() : QStringLiteral("/dev/") + word;
}
