/*
 * Turns session log files back into records: readRecords splits each file into lines and each line
 * into tab-separated time, direction and data, decoding the data from HEX or by undoing backslash
 * escapes; joined concatenates one direction's decoded bytes in file and line order.
 */
#pragma once
// Reading session log files back: the records, their bytes undone from text or HEX.
#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QStringList>

struct LogRecord {
    QDateTime time;       // invalid when the line's time did not parse
    QByteArray direction; // "RX" or "TX"
    QByteArray data;      // as written
    QByteArray bytes;     // undone
};

inline QByteArray unescapeText(const QByteArray& text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 't')
            out += '\t';
        else if (c == 'r')
            out += '\r';
        else if (c == 'n')
            out += '\n';
        else if (c == 'x') {
            // For \x1B the two characters "1B" read as 27, and i then skips both digits.
            out += char(text.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else
            out += c;
    }
    return out;
}

inline QList<LogRecord> readRecords(const QStringList& files, bool hex)
{
    QList<LogRecord> out;
    for (const QString& path : files) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray all = f.readAll();
        for (const QByteArray& line : all.split('\n')) {
            if (line.isEmpty())
                continue;
            const QList<QByteArray> fields = line.split('\t');
            LogRecord r;
            r.time = QDateTime::fromString(QString::fromLatin1(fields.value(0)), QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
            r.direction = fields.value(1);
            r.data = fields.value(2);
            r.bytes = hex ? QByteArray::fromHex(r.data) : unescapeText(r.data);
            // A line without exactly three fields gets a marker direction such as "<2 fields>", so
            // joined never counts it as RX or TX.
            if (fields.size() != 3)
                r.direction = "<" + QByteArray::number(fields.size()) + " fields>";
            out << r;
        }
    }
    return out;
}

// The bytes of every record of one direction, in order.
inline QByteArray joined(const QList<LogRecord>& records, const char* direction)
{
    QByteArray out;
    for (const LogRecord& r : records)
        if (r.direction == direction)
            out += r.bytes;
    return out;
}
