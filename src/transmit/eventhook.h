#pragma once
// Hands the events of one control to a function of the window, for the few control
// events Qt has no signal for (typed characters, leaving a field).
#include <QEvent>
#include <QObject>

#include <functional>

class EventHook : public QObject {
public:
    using Handler = std::function<bool(QEvent*)>;  // true: the event is consumed
    EventHook(QObject* watched, Handler handler)
        : QObject(watched), m_handler(std::move(handler))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override { return m_handler(event); }

private:
    Handler m_handler;
};
