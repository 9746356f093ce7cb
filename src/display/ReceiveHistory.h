#pragma once
// Every byte received since the last clear, in the three forms the program keeps, and
// the count shown as "R:". One instance, shared by the features: the receive display
// fills it and trims it at the display limit; saving, the waveform window and the
// programmers read it.
#include <QByteArray>
#include <QString>

struct ReceiveHistory {
    QByteArray rxRawHistory;       // the bytes, unchanged
    QString rxHexHistory;          // their HEX text: two digits and a blank per byte
    QString rxTextHistory;         // their text form, decoded through the text encoding
    qint32 receivedByteCount = 0;  // received since the last clear; cut back by the trim
};
