#include "multistring/RowPanelEvents.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include "app/TForm1.h"

RowPanelEvents::RowPanelEvents(TForm1* form) : QObject(form), form_(form) {}

namespace {

bool isSelectAll(const QKeyEvent* k)
{
    if (k->text() == QChar(1))
        return true;
    return k->key() == Qt::Key_A && (k->modifiers() & Qt::ControlModifier)
           && !(k->modifiers() & (Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier));
}

} // namespace

bool RowPanelEvents::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();

    if (watched == form_->ScrollBox1) {
        if (type == QEvent::Resize)
            form_->layoutRows();
        return false;
    }
    if (watched == form_->rowsContent) {
        // A header caption changed (language switch): its neighbours make room.
        if (type == QEvent::LayoutRequest)
            form_->layoutRows();
        return false;
    }
    if (watched == form_->ScrollBox1->viewport() || watched == form_->ScrollBox1->verticalScrollBar()) {
        if (type != QEvent::Wheel)
            return false;
        // One notch (120 units) scrolls one line; high-resolution wheels add up to a notch.
        wheelRemainder_ += static_cast<QWheelEvent*>(event)->angleDelta().y();
        while (wheelRemainder_ >= 120) {
            wheelRemainder_ -= 120;
            form_->ScrollBox1MouseWheelUp();
        }
        while (wheelRemainder_ <= -120) {
            wheelRemainder_ += 120;
            form_->ScrollBox1MouseWheelDown();
        }
        return true;
    }

    const QVariant block = watched->property("rowBlock");
    if (!block.isValid())
        return false;
    const int row = watched->property("Tag").toInt();
    switch (block.toInt()) {
    case TForm1::RowData:
        if (type == QEvent::KeyPress) {
            if (isSelectAll(static_cast<QKeyEvent*>(event)))
                return form_->NEditKeyPress(row, 1);
            return false;
        }
        if (type == QEvent::MouseButtonDblClick) {
            form_->NdataOnDblclick(row);
            return true;
        }
        return false;
    case TForm1::RowOrder:
        if (type == QEvent::KeyRelease)
            form_->NorderKeyUp(row);
        return false;
    case TForm1::RowTime:
        if (type == QEvent::KeyRelease)
            form_->NtimeKeyUp(row);
        return false;
    default:
        return false;
    }
}
