#pragma once
// The open channel as the window has it: its serial port or its network channels,
// whichever the port list has chosen.
#include "services/Channel.h"

class TForm1;

class WindowChannel : public Channel {
public:
    explicit WindowChannel(TForm1& form) : form_(form) {}

    int kind() const override;
    bool ready() const override;
    bool busy() const override;
    Written write(const QByteArray& bytes) override;
    void open() override;
    bool reopen() override;

private:
    TForm1& form_;
};
