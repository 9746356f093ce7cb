// The window's serial port or network channel behind the channel every sender uses.
#include "app/WindowChannel.h"

#include <algorithm>

#include "app/TForm1.h"
#include "network/NetworkChannels.h"

int WindowChannel::kind() const
{
    return form_.ChannelMode;
}

bool WindowChannel::ready() const
{
    // Serial mode asks the port whether it is connected; every other mode asks the network
    // channels.
    return form_.ChannelMode == ChannelSerial ? form_.ComPort->Connected() : form_.network->connected();
}

bool WindowChannel::busy() const
{
    // Only a serial write in progress counts as busy; in network mode this is always false.
    return form_.ChannelMode == ChannelSerial && form_.ComPort->writing();
}

Channel::Written WindowChannel::write(const QByteArray& bytes)
{
    Written w;
    if (form_.ChannelMode == ChannelSerial) {
        try {
            // Short only when stopped while the line was held.
            w.count = form_.ComPort->WriteStr(bytes);
        } catch (const std::exception&) {
            w.result = Written::Failed;
            return w;
        }
        // For example, 10 bytes of which the port took 4 give Stopped with count 4, so the counter
        // grows by 4 and bytesSent carries the first 4 bytes.
        w.result = w.count < bytes.size() ? Written::Stopped : Written::Whole;
    } else {
        const qint64 sent = form_.network->write(bytes);
        // Refused and failed writes return here, before the byte counter and bytesSent, so neither
        // sees them.
        if (sent == NetworkChannels::PeerNotReading) {
            w.result = Written::Refused;
            return w;
        }
        if (sent < 0) {
            w.result = Written::Failed;
            return w;
        }
        // A datagram waiting for its host's lookup is counted once it goes.
        w.result = Written::Whole;
        w.count = sent;
    }
    form_.sentByteCount += qint32(w.count);
    if (w.count > 0)
        emit bytesSent(w.count < bytes.size() ? bytes.left(w.count) : bytes);
    return w;
}

void WindowChannel::open()
{
    // Acts only in serial mode, through the port panel's open-or-close toggle.
    if (form_.ChannelMode == ChannelSerial)
        form_.port->openOrClose();
}

bool WindowChannel::reopen()
{
    // Network channels are left alone and reported as reopened.
    if (form_.ChannelMode != ChannelSerial)
        return true;
    // Close and open are tried separately so that a failing close still lets the open run; errors
    // are swallowed and the result is read back from Connected().
    try {
        form_.ComPort->Close();
    } catch (const std::exception&) {
    }
    try {
        form_.ComPort->Open();
        form_.port->driveLinesFromBoxes();
    } catch (const std::exception&) {
    }
    return form_.ComPort->Connected();
}

void WindowChannel::hold(const QString& id, const QString& words, bool on)
{
    // holds_ counts only changes from free to held: a second holder or a repeated id leaves it
    // unchanged, and heldBy() names the earliest holder still present.
    const auto it = std::find_if(holders_.begin(), holders_.end(), [&](const Holder& h) { return h.id == id; });
    if (!on) {
        if (it != holders_.end())
            holders_.erase(it);
        return;
    }
    if (it != holders_.end())
        return;
    if (holders_.isEmpty())
        ++holds_;
    holders_.append({id, words});
}
