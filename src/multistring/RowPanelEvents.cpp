/*
 * Filters events from the page's scroll box, its content widget, viewport, scroll bar and row
 * fields, and passes them to the page's handlers. Resizes and layout requests trigger layoutRows.
 * Wheel events become whole-line scrolls and are consumed. Row fields are recognised by their
 * "rowBlock" property, and their "Tag" property gives the row index.
 */
#include "multistring/RowPanelEvents.h"

#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include "multistring/MultiStringPage.h"

RowPanelEvents::RowPanelEvents(MultiStringPage* page) : QObject(page), page_(page) {}

namespace {

bool isSelectAll(const QKeyEvent* k)
{
    // A control character 1 in the event text, as CTRL+A produces, also counts as select-all.
    if (k->text() == QChar(1))
        return true;
    return k->key() == Qt::Key_A && (k->modifiers() & Qt::ControlModifier)
           && !(k->modifiers() & (Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier));
}

} // namespace

bool RowPanelEvents::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();

    if (watched == page_->scrollBox) {
        if (type == QEvent::Resize)
            page_->layoutRows();
        return false;
    }
    if (watched == page_->rowsContent) {
        // A header caption changed (language switch): its neighbours make room.
        if (type == QEvent::LayoutRequest)
            page_->layoutRows();
        return false;
    }
    if (watched == page_->scrollBox->viewport() || watched == page_->scrollBox->verticalScrollBar()) {
        if (type != QEvent::Wheel)
            return false;
        // One notch (120 units) scrolls one line; high-resolution wheels add up to a notch.
        wheelRemainder_ += static_cast<QWheelEvent*>(event)->angleDelta().y();
        // A high-resolution wheel sending 40 per event scrolls one line on the third event,
        // leaving 0; positive deltas scroll up.
        while (wheelRemainder_ >= 120) {
            wheelRemainder_ -= 120;
            page_->scrollLineUp();
        }
        while (wheelRemainder_ <= -120) {
            wheelRemainder_ += 120;
            page_->scrollLineDown();
        }
        return true;
    }

    // Widgets without the "rowBlock" property are not row fields and pass through untouched.
    const QVariant block = watched->property("rowBlock");
    if (!block.isValid())
        return false;
    const int row = watched->property("Tag").toInt();
    switch (block.toInt()) {
    case MultiStringPage::RowData:
        if (type == QEvent::KeyPress) {
            if (isSelectAll(static_cast<QKeyEvent*>(event)))
                return page_->dataKeyPressed(row, 1);
            return false;
        }
        if (type == QEvent::MouseButtonDblClick) {
            page_->editNote(row);
            // The double click is consumed, so the line edit never sees it and does not apply its
            // own handling.
            return true;
        }
        return false;
    case MultiStringPage::RowOrder:
        if (type == QEvent::KeyRelease)
            page_->orderKeyReleased(row);
        return false;
    case MultiStringPage::RowDelay:
        if (type == QEvent::KeyRelease)
            page_->delayKeyReleased(row);
        return false;
    default:
        return false;
    }
}
