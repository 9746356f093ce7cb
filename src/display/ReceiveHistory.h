#pragma once
// Every byte received since the last clear, in the three forms the program keeps, and
// the count shown as "R:". One instance, shared by the features: the receive display
// fills it and trims it at the display limit; saving, the waveform window and the
// programmers read it.
#include <QByteArray>
#include <QString>

#include "display/ByteRender.h"

// The HEX text of received bytes ("41 42 "). While nobody looks at it (text display),
// bytes are only collected; they become text when the text is read. Assigning a text
// replaces everything, collected bytes included.
class HexHistory {
public:
    HexHistory& operator=(const QString& text)
    {
        text_ = text;
        behind_.clear();
        return *this;
    }
    void clear()
    {
        text_.clear();
        behind_.clear();
    }
    // `hex` is bytesToHexText(bytes), already made by the caller.
    void append(const QByteArray& bytes, const QString& hex)
    {
        if (behind_.isEmpty())
            text_ += hex;
        else
            behind_ += bytes;
    }
    // The text is made later, when it is read.
    void appendLater(const QByteArray& bytes) { behind_ += bytes; }
    // Keeps the text of the newest `bytes` bytes (three characters each).
    void keepLast(qsizetype bytes)
    {
        if (behind_.size() >= bytes) {
            text_.clear();
            behind_ = behind_.right(bytes);
            return;
        }
        const qsizetype excess = text_.size() + 3 * behind_.size() - 3 * bytes;
        if (excess > 0)
            text_.remove(0, excess);
    }
    const QString& text() const
    {
        if (!behind_.isEmpty()) {
            text_ += bytesToHexText(behind_);
            behind_.clear();
        }
        return text_;
    }
    operator const QString&() const { return text(); }
    qsizetype size() const { return text_.size() + 3 * behind_.size(); }
    bool isEmpty() const { return text_.isEmpty() && behind_.isEmpty(); }
    friend bool operator==(const HexHistory& a, const QString& b) { return a.text() == b; }
    friend bool operator==(const QString& a, const HexHistory& b) { return a == b.text(); }

private:
    mutable QString text_;
    mutable QByteArray behind_;
};

struct ReceiveHistory {
    QByteArray rxRawHistory;       // the bytes, unchanged
    HexHistory rxHexHistory;       // their HEX text: two digits and a blank per byte
    QString rxTextHistory;         // their text form, decoded through the text encoding
    qint32 receivedByteCount = 0;  // received since the last clear; cut back by the trim
};
