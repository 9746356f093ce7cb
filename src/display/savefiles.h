#pragma once
// File names and writes of the "保存数据" and "接收数据到文件" commands.
#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>

namespace savefiles {

// The locale's long time format without its time-zone part (file names carry local time).
QString longTimeFormat(const QLocale& locale);

// Date and time for a file name: the locale's short date, a blank and its long time,
// then ":" -> "-" and blanks, "/" and "\" -> "_". At exactly midnight the time is left out.
QString fileStamp(const QDateTime& when, const QLocale& locale);

// The channel part of a receive-file name: TCPCLIENT, TCPSERVER, UDP, or the serial
// port's name made safe for a file name ("/dev/ttyUSB0" -> "ttyUSB0", "/dev/pts/3" -> "pts_3").
QString channelTag(int channelMode, const QString& portName);

QString windowTextName(const QString& stamp);                       // SaveWindows<STAMP>.TXT
QString rawDataName(const QString& stamp);                          // SAVE<STAMP>.DAT
QString receiveFileName(const QString& tag, const QString& stamp);  // ReceivedTofile-<TAG>-<STAMP>.DAT

// The window's text as lines each ended by CR LF; an empty window gives an empty text.
QString linesWithCrLf(const QString& windowText);

// Creates or replaces `path` with `bytes`; never leaves a half-written file behind.
// On failure returns false and puts the system's reason into *error.
bool replaceFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Opens `path` for appending (created when missing), writes `bytes`, closes it.
// An empty `bytes` only tests that the file can be opened. On failure returns false
// and puts the system's reason into *error.
bool appendToFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);

} // namespace savefiles
