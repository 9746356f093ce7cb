#pragma once
// The open channel every sender writes to: the serial port or the chosen network
// channel. The window provides it; senders need nothing else of the port or sockets.
#include <QByteArray>
#include <QString>

class Channel {
public:
    virtual ~Channel() = default;

    // The chosen channel (ChannelKind).
    virtual int kind() const = 0;
    // True when bytes can go out now: the serial port is open, or the network channel
    // is connected.
    virtual bool ready() const = 0;
    // True while a serial write still waits for a held line.
    virtual bool busy() const = 0;
    // What holds the channel now (a file transfer, a programmer run, a file send), in
    // words for the user; empty when nothing does. Automatic traffic keeps off a held
    // channel. `holds` counts the holds begun so far, to tell one hold from the next.
    virtual QString heldBy() const { return {}; }
    virtual quint64 holds() const { return 0; }

    struct Written {
        enum Result {
            Whole,     // every byte handed over (count 0 for a datagram waiting for its host's lookup)
            Stopped,   // stopped while the line was held: count bytes went out
            Refused,   // a TCP peer that does not read: nothing taken, the user has been told
            Failed,    // the port or socket failed
        };
        Result result = Failed;
        qint64 count = 0;
    };
    // Writes bytes and counts what went out in "S:".
    virtual Written write(const QByteArray& bytes) = 0;

    // Opens the chosen serial port as its open button does (nothing for a network channel).
    virtual void open() = 0;
    // After a failed write: closes the serial port and opens it again with its line
    // signals. True when it is open again (always true for a network channel).
    virtual bool reopen() = 0;
};
