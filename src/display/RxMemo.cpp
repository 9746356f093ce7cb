#include "display/RxMemo.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

RxMemo::RxMemo(QWidget* parent) : QWidget(parent), edit_(new QPlainTextEdit(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit_);
    edit_->setReadOnly(false);
    edit_->setUndoRedoEnabled(false);
    edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit_->installEventFilter(this);
    setFocusProxy(edit_);
    applyColors();
}

void RxMemo::appendText(const QString& text)
{
    if (text.isEmpty())
        return;
    QTextCursor c(edit_->document());
    c.movePosition(QTextCursor::End);
    c.insertText(text);
    edit_->verticalScrollBar()->setValue(edit_->verticalScrollBar()->maximum());
}

void RxMemo::setPlainText(const QString& text) { edit_->setPlainText(text); }
QString RxMemo::toPlainText() const { return edit_->toPlainText(); }
qsizetype RxMemo::textLength() const { return edit_->document()->characterCount() - 1; }
void RxMemo::clear() { edit_->clear(); }

void RxMemo::removeLast(int n)
{
    QTextCursor c(edit_->document());
    c.movePosition(QTextCursor::End);
    c.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, n);
    c.removeSelectedText();
}

void RxMemo::selectAll() { edit_->selectAll(); }
void RxMemo::copy() { edit_->copy(); }
QString RxMemo::selectedText() const { return edit_->textCursor().selectedText(); }

void RxMemo::setTextColor(const QColor& color) { text_ = color; applyColors(); }
QColor RxMemo::textColor() const { return text_; }
void RxMemo::setBackgroundColor(const QColor& color) { back_ = color; applyColors(); }
QColor RxMemo::backgroundColor() const { return back_; }
void RxMemo::setTextFont(const QFont& font) { edit_->setFont(font); }
QFont RxMemo::textFont() const { return edit_->font(); }

void RxMemo::applyColors()
{
    QPalette p = edit_->palette();
    p.setColor(QPalette::Text, text_);
    p.setColor(QPalette::Base, back_);
    edit_->setPalette(p);
}

bool RxMemo::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edit_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (keyHook && keyHook(key))
            return true;
        // Only navigation, selection and copy reach the text widget.
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll))
            return false;
        if (!key->text().isEmpty() && key->text().at(0).isPrint())
            return true;
        if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete
            || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter
            || key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Cut))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}
