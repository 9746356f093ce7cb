// Loop send: the rows go out one per tick in the order of their order numbers.
#include "multistring/MultiStringPage.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <array>
#include <limits>

#include "multistring/RowValues.h"

bool MultiStringPage::loopSending() const
{
    return loopSendBox->isChecked();
}

void MultiStringPage::stopLoop()
{
    loopSendBox->setChecked(false);
    loopTimer->stop();
}

void MultiStringPage::loopSendToggled()
{
    if (loopSendBox->isChecked()) {
        // Loop send and timed send exclude each other.
        loopIntervalEdit->setEnabled(false);
        host_.loopSwitched(true);

        std::array<int, LoopOrder::Size> orders{};
        for (int i = 0; i < RowCount; ++i) {
            const QLineEdit* order = rowOrder(i);
            const qint64 v = order ? rowvalues::toInteger(order->text(), 0) : 0;
            orders[static_cast<size_t>(i)] = static_cast<int>(
                std::clamp<qint64>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
        }
        loopOrder.snapshot(orders);
        loopRestart = true;
        loopTimer->start();
    } else {
        loopIntervalEdit->setEnabled(true);
        host_.loopSwitched(false);
        loopTimer->stop();
    }
}

void MultiStringPage::loopTick()
{
    // A send can wait inside (reopening a port); a tick arriving meanwhile is dropped.
    if (loopTickBusy_)
        return;
    // Not ready: wait for the channel without moving on.
    if (!host_.channelReady())
        return;
    if (loopRestart) {
        loopPos = 0;
        loopRestart = false;
    }
    const int index = loopOrder.scan(loopPos, [this](int row) {
        const QLineEdit* data = rowData(row);
        return data && !data->text().isEmpty();
    });
    if (index < 0) {
        loopSendBox->setChecked(false);   // nothing left to send: loop send switches itself off
        return;
    }
    loopPos = (index + 1) % LoopOrder::Size;
    const int row = loopOrder.entry(index).row;

    loopTickBusy_ = true;
    if (const QLineEdit* delay = rowDelay(row)) {
        loopIntervalEdit->setText(delay->text());
        // The row's delay until the next tick; setting the interval restarts the countdown.
        const qint64 ms = rowvalues::toInteger(delay->text(), rowvalues::DelayDefault);
        loopTimer->setInterval(static_cast<int>(std::clamp<qint64>(ms, 1, std::numeric_limits<int>::max())));
    }
    const QCheckBox* hex = rowHex(row);
    const QLineEdit* data = rowData(row);
    if (loopSendBox->isChecked())
        host_.send(data ? data->text() : QString(), hex && hex->isChecked());
    paintLoopCaption(row);
    loopTickBusy_ = false;
}

void MultiStringPage::paintLoopCaption(int row)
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
