/*
 * Shows, hides and sizes the right-hand pane of the splitter; opening the pane gives the receive
 * window whatever width is left.
 */
#include "app/RightPanel.h"

#include <QFrame>
#include <QSplitter>

namespace {
constexpr int kDesignWidth = 418;
}

void RightPanel::open()
{
    panel->show();
    const int total = splitter->width();
    const int w = qMax(panel->width(), kDesignWidth);
    // For example, a 792-wide splitter and a 300-wide panel give sizes {374, 418}, while a
    // 400-wide splitter gives {100, 418} because the receive side keeps at least 100.
    splitter->setSizes({qMax(100, total - w), w});
}

bool RightPanel::toggle()
{
    if (panel->isVisible()) {
        panel->hide();
        return false;
    }
    open();
    return true;
}

bool RightPanel::isOpen() const { return panel->isVisible(); }
