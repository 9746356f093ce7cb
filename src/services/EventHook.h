#pragma once
// Runs a function as an event filter of one object: lets window code react to
// events of a control it does not subclass. Owned by the watched object.
#include <QKeyEvent>
#include <QObject>
#include <functional>

class EventHook : public QObject {
public:
    using Fn = std::function<bool(QEvent*)>;
    // Installs itself on `watched`; fn returns true to stop the event.
    static EventHook* install(QObject* watched, Fn fn)
    {
        auto* hook = new EventHook(watched, std::move(fn));
        watched->installEventFilter(hook);
        return hook;
    }
    // The same for key presses only; every other event goes on.
    static EventHook* onKeyPress(QObject* watched, std::function<bool(QKeyEvent*)> fn)
    {
        return install(watched, [fn = std::move(fn)](QEvent* e) {
            return e->type() == QEvent::KeyPress && fn(static_cast<QKeyEvent*>(e));
        });
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override { return fn_(event); }

private:
    EventHook(QObject* parent, Fn fn) : QObject(parent), fn_(std::move(fn)) {}
    Fn fn_;
};
