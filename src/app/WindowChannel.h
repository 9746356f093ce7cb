#pragma once
// The open channel as the window has it: its serial port or its network channels,
// whichever the port list has chosen.
#include <QObject>

#include "services/Channel.h"

class TForm1;

class WindowChannel : public QObject, public Channel {
    Q_OBJECT

public:
    explicit WindowChannel(TForm1& form) : QObject(nullptr), form_(form) {}

    int kind() const override;
    bool ready() const override;
    bool busy() const override;
    Written write(const QByteArray& bytes) override;
    void open() override;
    bool reopen() override;

signals:
    // What a write handed to the port or socket, after it went out (a stopped write: the
    // part that went).
    void bytesSent(const QByteArray& bytes);

private:
    TForm1& form_;
};
