/*
 * Formats records as tab-separated lines and appends them to numbered part files. add buffers the
 * formatted lines and calls flush when the buffer grows large or old. flush opens part 1 lazily
 * and splits the buffer only at record boundaries, so no part grows past the limit unless a single
 * record exceeds it. It hands each slice to writeOut. Any open or write error goes through fail,
 * which stops the writer for good and empties the buffer.
 */
#include "sessionlog/LogWriter.h"

#include <QDir>

namespace sessionlog {

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

} // namespace

QByteArray escapeText(const QByteArray& bytes)
{
    QByteArray out;
    // The reservation guesses one escape per eight bytes; data that is all control bytes can grow
    // to four times its size.
    out.reserve(bytes.size() + bytes.size() / 8 + 4);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        default:
            // Example: byte 0x1B becomes the four characters \x1B; bytes from 0x80 up fall to the
            // else branch unchanged.
            if (c < 0x20 || c == 0x7f) {
                out += "\\x";
                out += kHexDigits[c >> 4];
                out += kHexDigits[c & 15];
            } else {
                out += ch;
            }
        }
    }
    return out;
}

QByteArray hexText(const QByteArray& bytes)
{
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        // A blank goes before every pair but the first, so two bytes make five characters, "41
        // 0D".
        if (!out.isEmpty())
            out += ' ';
        out += kHexDigits[c >> 4];
        out += kHexDigits[c & 15];
    }
    return out;
}

QByteArray formatRecord(const QDateTime& when, Direction direction, const QByteArray& bytes, DataForm form)
{
    // toLatin1 loses nothing here, since the pattern yields only digits, dashes, T, colons and a
    // dot.
    QByteArray line = when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toLatin1();
    line += direction == Direction::Received ? "\tRX\t" : "\tTX\t";
    line += form == DataForm::Hex ? hexText(bytes) : escapeText(bytes);
    line += '\n';
    return line;
}

// A limit of zero or less becomes 1 byte, which gives each record a part of its own.
LogWriter::LogWriter(QString folder, QString stem, qint64 rolloverBytes, Clock clock)
    : folder_(std::move(folder)), stem_(std::move(stem)), rolloverBytes_(rolloverBytes > 0 ? rolloverBytes : 1),
      clock_(std::move(clock))
{
}

LogWriter::~LogWriter()
{
    flush();
}

QString LogWriter::partPath(int part) const
{
    // The number is padded to at least three digits: part 7 is "-007.tsv", part 1234 is
    // "-1234.tsv".
    return QDir(folder_).filePath(stem_ + QStringLiteral("-%1.tsv").arg(part, 3, 10, QLatin1Char('0')));
}

QString LogWriter::currentFile() const
{
    // Before the first flush this names part 1, the part flush opens first.
    return partPath(part_ > 0 ? part_ : 1);
}

bool LogWriter::add(const QDateTime& when, Direction direction, const QByteArray& bytes)
{
    if (failed_)
        return false;
    if (bytes.isEmpty())
        return true;
    const qint64 now = clock_();
    // The age counts from the record that started an empty buffer, not from the latest one.
    if (buffer_.isEmpty())
        oldestPendingMs_ = now;
    buffer_ += formatRecord(when, direction, bytes, form_);
    // Example: with a small buffer, records added at 0 and 1000 ms are both written by the second
    // add.
    if (buffer_.size() >= kBufferLimit || now - oldestPendingMs_ >= kMaxDelayMs)
        return flush();
    return true;
}

bool LogWriter::fail(const QString& reason)
{
    failed_ = true;
    failedFile_ = QDir::toNativeSeparators(file_.fileName());
    failure_ = reason;
    buffer_.clear();
    // Checked before close, because the size is read from the open file; only a part that received
    // nothing is deleted and dropped from files_.
    const bool empty = file_.isOpen() && fileSize_ == 0 && file_.size() == 0;
    file_.close();
    if (empty) {
        file_.remove();
        files_.removeAll(file_.fileName());
    }
    return false;
}

bool LogWriter::openPart(int part)
{
    file_.close();
    part_ = part;
    file_.setFileName(partPath(part));
    files_ << file_.fileName();
    // Unbuffered, so a full disk shows up in write(), where writeOut can cut the file back to
    // whole records.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return fail(file_.errorString());
    // An existing part keeps its content; the size counts from its end.
    fileSize_ = file_.size();
    return true;
}

bool LogWriter::writeOut(const QByteArray& bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        // A short write is followed by one that fails with the reason (a full disk).
        const qint64 n = file_.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) {
            // A record is in the file whole or not at all: the part of one that fitted
            // is taken back, and a file left empty goes too.
            const QString reason = file_.errorString();
            // Example: pending "AB\nCD\nEF" (8 bytes) with 4 written before the failure: the last
            // newline before offset 4 is at 2, so whole is 3 and the stray "C" is cut off again.
            const qint64 whole = done > 0 ? bytes.lastIndexOf('\n', done - 1) + 1 : 0;
            file_.resize(fileSize_ + whole);
            fileSize_ += whole;
            return fail(reason);
        }
        done += n;
    }
    fileSize_ += done;
    return true;
}

bool LogWriter::flush()
{
    if (failed_)
        return false;
    if (buffer_.isEmpty())
        return true;
    // The first part opens only when there is something to write, so a session without data leaves
    // no file.
    if (part_ == 0 && !openPart(1))
        return false;
    // Whole records only: what does not fit the open file starts the next one.
    qsizetype from = 0;   // start of the records not yet written
    qsizetype at = 0;     // end of the records that fit the open file
    while (at < buffer_.size()) {
        qsizetype end = buffer_.indexOf('\n', at);
        end = end < 0 ? buffer_.size() : end + 1;
        const qint64 wouldBe = fileSize_ + (end - from);
        // Rolls over only when the file or the records ahead of this one already hold something,
        // so an oversized record starts a fresh part alone. Example: limit 100, file at 90, next
        // record 20 bytes: the empty slice is written, part 2 opens, and the record starts it.
        if (wouldBe > rolloverBytes_ && fileSize_ + (at - from) > 0) {
            if (!writeOut(buffer_.mid(from, at - from)) || !openPart(part_ + 1))
                return false;
            from = at;
        }
        at = end;
    }
    // On failure, fail has already emptied the buffer; on success it is cleared below.
    if (!writeOut(buffer_.mid(from)))
        return false;
    buffer_.clear();
    return true;
}

} // namespace sessionlog
