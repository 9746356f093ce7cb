#pragma once
// The open channel as the window has it: its serial port or its network channels,
// whichever the port list has chosen.
#include <QObject>
#include <QList>
#include <QString>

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
    QString heldBy() const override { return holders_.isEmpty() ? QString() : holders_.first().words; }
    quint64 holds() const override { return holds_; }

    // An operation takes the channel (`on`) or gives it back: `id` tells the operations
    // apart, `words` name it for the user. Giving back what is not held does nothing.
    void hold(const QString& id, const QString& words, bool on);

signals:
    // What a write handed to the port or socket, after it went out (a stopped write: the
    // part that went).
    void bytesSent(const QByteArray& bytes);

private:
    TForm1& form_;
    struct Holder {
        QString id;
        QString words;
    };
    QList<Holder> holders_;
    quint64 holds_ = 0;
};
