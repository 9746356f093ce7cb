#pragma once
// Watches the multi-string page for what has no signal of its own: keys in the row
// fields, double clicks on the data fields, wheel notches, resizes of the scroll box and
// header captions that changed size.
#include <QObject>

class MultiStringPage;

class RowPanelEvents : public QObject {
public:
    explicit RowPanelEvents(MultiStringPage* page);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MultiStringPage* page_;
    int wheelRemainder_ = 0;   // part of a notch from high-resolution wheels
};
