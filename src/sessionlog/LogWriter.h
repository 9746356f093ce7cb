#pragma once
// The session log's records and files, without widgets or timers: every chunk received
// or sent becomes one line
//
//   2026-12-13T16:27:37.123<TAB>RX<TAB>data
//
// (local time with milliseconds, RX or TX, the bytes as escaped text or as HEX), kept in
// memory and appended to the file in one write when flush() is called, when the buffer
// has grown large or when its oldest record has waited a second (by the clock handed
// in). A file that would grow past the size limit is closed and the next one opened:
// <stem>-001.tsv, <stem>-002.tsv, ... A failed write (a full disk) stops the log for
// good; the writer keeps the file and the reason for the one message the user gets.
#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>

namespace sessionlog {

enum class Direction { Received, Sent };
enum class DataForm { Text, Hex };

// The bytes as one line of text: printable ASCII stays, a backslash is doubled, TAB, CR
// and LF become \t, \r and \n, other control bytes and DEL \xHH; bytes from 0x80 up stay
// as they are, so text in the channel's encoding reads as it was sent.
QByteArray escapeText(const QByteArray& bytes);
// The bytes as upper-case HEX pairs separated by spaces ("41 0D 0A").
QByteArray hexText(const QByteArray& bytes);
// One record with its line end.
QByteArray formatRecord(const QDateTime& when, Direction direction, const QByteArray& bytes, DataForm form);

class LogWriter {
public:
    using Clock = std::function<qint64()>;   // milliseconds of a monotonic clock

    static constexpr qint64 kBufferLimit = 64 * 1024;   // a buffer this large is written at once
    static constexpr qint64 kMaxDelayMs = 1000;         // a record waits at most this long (by add)

    // folder: where the files go; stem: their common name ("tarvic-log-20261213-162737");
    // rolloverBytes: the size no file grows past (a record larger than that gets a file
    // of its own).
    LogWriter(QString folder, QString stem, qint64 rolloverBytes, Clock clock);
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    void setForm(DataForm form) { form_ = form; }
    DataForm form() const { return form_; }
    void setRolloverBytes(qint64 bytes) { rolloverBytes_ = bytes > 0 ? bytes : 1; }

    // Adds one record (nothing for no bytes or after a failure). Writes the buffer when
    // it has reached kBufferLimit or its oldest record is kMaxDelayMs old. False once
    // the log has stopped.
    bool add(const QDateTime& when, Direction direction, const QByteArray& bytes);
    // Writes what is buffered. False when the write failed (now or before).
    bool flush();
    // Buffered bytes not yet written.
    qint64 pending() const { return buffer_.size(); }

    bool failed() const { return failed_; }
    QString failedFile() const { return failedFile_; }
    QString failure() const { return failure_; }

    // The file the next records go to (exists once something was written to it).
    QString currentFile() const;
    // Every file of the session so far, in order.
    QStringList files() const { return files_; }

private:
    QString partPath(int part) const;
    bool openPart(int part);
    bool writeOut(const QByteArray& bytes);
    bool fail(const QString& reason);

    QString folder_, stem_;
    qint64 rolloverBytes_;
    Clock clock_;
    DataForm form_ = DataForm::Text;
    QByteArray buffer_;
    qint64 oldestPendingMs_ = 0;
    QFile file_;
    int part_ = 0;            // number of the open file; 0 before the first
    qint64 fileSize_ = 0;     // bytes in the open file
    QStringList files_;
    bool failed_ = false;
    QString failedFile_, failure_;
};

} // namespace sessionlog
