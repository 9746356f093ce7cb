// Loop send: the rows go out one per tick in the order of their order numbers.
#include "app/TForm1.h"
#include "transmit/SendPanel.h"

#include <QPalette>
#include <algorithm>
#include <array>
#include <limits>

#include "multistring/RowValues.h"

void TForm1::CheckBox6Click()
{
    if (CheckBox6->isChecked()) {
        // Loop send and timed send exclude each other.
        Edit35->setEnabled(false);
        sendPanel->setTimedSendAllowed(false);

        std::array<int, LoopOrder::Size> orders{};
        for (int i = 0; i < RowCount; ++i) {
            const QLineEdit* order = rowOrder(i);
            const qint64 v = order ? rowvalues::toInteger(order->text(), 0) : 0;
            orders[static_cast<size_t>(i)] = static_cast<int>(
                std::clamp<qint64>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
        }
        loopOrder.snapshot(orders);
        loopRestart = true;
        Send_N_StringTimer->start();
    } else {
        Edit35->setEnabled(true);
        sendPanel->setTimedSendAllowed(true);
        Send_N_StringTimer->stop();
    }
}

void TForm1::Send_N_StringTimerTimer()
{
    // A send can wait inside (reopening a port); a tick arriving meanwhile is dropped.
    if (loopTickBusy_)
        return;
    // Not ready: wait for the channel without moving on.
    if (ChannelMode == ChannelSerial) {
        // A write still waiting for the line (a file send, a held line) counts as busy.
        if (!ComPort || !ComPort->Connected() || ComPort->writing())
            return;
    } else if (!netConnected) {
        return;
    }
    if (loopRestart) {
        loopPos = 0;
        loopRestart = false;
    }
    const int index = loopOrder.scan(loopPos, [this](int row) {
        const QLineEdit* data = rowData(row);
        return data && !data->text().isEmpty();
    });
    if (index < 0) {
        CheckBox6->setChecked(false);   // nothing left to send: loop send switches itself off
        return;
    }
    loopPos = (index + 1) % LoopOrder::Size;
    const int row = loopOrder.entry(index).row;

    loopTickBusy_ = true;
    if (const QLineEdit* delay = rowTime(row)) {
        Edit35->setText(delay->text());
        // The row's delay until the next tick; setting the interval restarts the countdown.
        const qint64 ms = rowvalues::toInteger(delay->text(), rowvalues::DelayDefault);
        Send_N_StringTimer->setInterval(static_cast<int>(std::clamp<qint64>(ms, 1, std::numeric_limits<int>::max())));
    }
    const QCheckBox* hex = rowHex(row);
    const QLineEdit* data = rowData(row);
    if (CheckBox6->isChecked())
        sendPanel->send(data ? data->text() : QString(), hex && hex->isChecked());
    paintLoopCaption(row);
    loopTickBusy_ = false;
}

void TForm1::paintLoopCaption(int row)
{
    // Only the row painted last can be red, so only it needs its colour back.
    if (loopLastSentRow != row)
        if (QPushButton* previous = rowSend(loopLastSentRow))
            previous->setPalette(QPalette());
    if (QPushButton* button = rowSend(row)) {
        QPalette red = button->palette();
        red.setColor(QPalette::ButtonText, Qt::red);
        button->setPalette(red);
    }
    loopLastSentRow = row;
}
