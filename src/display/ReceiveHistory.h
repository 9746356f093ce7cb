#pragma once
// Every byte received since the last clear, in the three forms the program keeps, and
// the count shown as "R:". One instance, shared by the features: the receive display
// fills it and trims it at the display limit; saving, the waveform window and the
// programmers read it.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstring>

#include "display/ByteRender.h"

// Drops the first `n` characters and moves the rest to the start of the same memory.
// QString::remove would only step past them, and the next resize that passes the end of
// the memory then takes a new block and faults in its pages again: for a history of
// megabytes that is a long wait at every trim.
inline void cutFront(QString& text, qsizetype n)
{
    const qsizetype keep = text.size() - n;
    char16_t* d = reinterpret_cast<char16_t*>(text.data());
    std::memmove(d, d + n, size_t(keep) * sizeof(char16_t));
    text.truncate(keep);
}

// The HEX text of received bytes ("41 42 "). While nobody looks at it (text display),
// the newest bytes of the raw history are only counted; they become text when the text
// is read. Assigning a text replaces everything, counted bytes included.
class HexHistory {
public:
    // `raw` is the history of the bytes themselves: the bytes counted are its newest.
    explicit HexHistory(const QByteArray& raw) : raw_(raw) {}
    HexHistory(const HexHistory&) = delete;
    HexHistory& operator=(const HexHistory&) = delete;

    HexHistory& operator=(const QString& text)
    {
        text_ = text;
        behind_ = 0;
        return *this;
    }
    void clear()
    {
        text_.clear();
        behind_ = 0;
    }
    // The newest `count` bytes of the raw history, made text now; returns that text,
    // valid until the history changes.
    QStringView appendNow(qsizetype count)
    {
        behind_ += count;
        const QString& all = text();
        return QStringView(all).last(std::min(3 * count, all.size()));
    }
    // The newest `count` bytes of the raw history; their text is made when it is read.
    void appendLater(qsizetype count) { behind_ += count; }
    // Keeps the text of the newest `bytes` bytes (three characters each).
    void keepLast(qsizetype bytes)
    {
        if (behind_ >= bytes) {
            text_.clear();
            behind_ = bytes;
            return;
        }
        const qsizetype excess = text_.size() + 3 * behind_ - 3 * bytes;
        if (excess > 0)
            cutFront(text_, excess);
    }
    const QString& text() const
    {
        if (behind_ > 0) {
            appendHexText(text_, newest(behind_));
            behind_ = 0;
        }
        return text_;
    }
    operator const QString&() const { return text(); }
    qsizetype size() const { return text_.size() + 3 * behind_; }
    bool isEmpty() const { return text_.isEmpty() && behind_ == 0; }
    friend bool operator==(const HexHistory& a, const QString& b) { return a.text() == b; }
    friend bool operator==(const QString& a, const HexHistory& b) { return a == b.text(); }

private:
    // The newest bytes of the raw history (fewer if it was cut back without telling).
    QByteArrayView newest(qsizetype count) const
    {
        return QByteArrayView(raw_).last(std::min(count, raw_.size()));
    }
    const QByteArray& raw_;
    mutable QString text_;
    mutable qsizetype behind_ = 0;  // bytes at the end of the raw history not yet text
};

struct ReceiveHistory {
    QByteArray rxRawHistory;       // the bytes, unchanged
    HexHistory rxHexHistory{rxRawHistory};  // their HEX text: two digits and a blank per byte
    QString rxTextHistory;         // their text form, decoded through the text encoding
    qint32 receivedByteCount = 0;  // received since the last clear; cut back by the trim
};
