#pragma once
// Sending a file in throttled blocks: the block loop, the time estimate and the texts
// shown before the send and in the preview.
#include <QByteArray>
#include <QString>
#include <functional>

class QIODevice;

namespace filesend {

constexpr int kBlockSize = 256;
// The preview shows this many bytes at most.
constexpr int kPreviewBytes = 4000;

// Seconds the send will take: whole seconds on the line (10 bits a byte) plus one
// pause per full block. Single precision, as the figure has always been shown. A rate
// of 0 or less leaves the line time out.
float estimateSeconds(quint64 size, qint64 baud, quint32 pauseMs);
// The estimate as shown: the float widened to double, up to 15 significant digits,
// trailing zeros dropped ("1.04499995708466", "0", "2").
QString estimateText(float seconds);

// The text the receive window shows before the blocks go out. `network`: the channel
// has no baud rate, so the header names the pause instead of a time.
QString sendHeader(bool english, bool network, quint64 size, qint64 baud, quint32 pauseMs);
// The first line of the preview, followed by a blank line.
QString previewHeader(bool english, quint64 size, qint64 shown);
// The preview's text form of bytes: unchanged except that a zero byte shows as "\0".
QByteArray previewTextBytes(const QByteArray& bytes);

// What the block loop needs from the window.
struct Steps {
    // Writes one block; throws std::exception when the channel refuses it.
    std::function<void(const QByteArray&)> write;
    // After a full block: `fileCount` bytes of the file are out, `progress` 1..100.
    // Lets the window handle its events (the stop button among them).
    std::function<void(quint64 fileCount, int progress)> blockSent;
    std::function<bool()> stopRequested;
    // Pause after a full block, while the window keeps handling events.
    std::function<void(quint32 ms)> pause;
};

enum class Outcome { Done, Aborted };

// Sends `size` bytes read from `file` in blocks of 256, pausing `pauseMs` after each
// full block (none for 0); the last, shorter block goes out without a pause after
// it. A stop request seen after a block or a pause ends the loop before anything else
// is written. A read that comes short throws std::runtime_error.
Outcome sendBlocks(QIODevice& file, quint64 size, quint32 pauseMs, const Steps& steps);

} // namespace filesend
