#pragma once
// The receive window: a read-mostly text view that takes large, fast appends.
// Use only this interface; its inner workings may change.
#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>

class QKeyEvent;
class QPlainTextEdit;

class RxMemo : public QWidget {
    Q_OBJECT

public:
    explicit RxMemo(QWidget* parent = nullptr);

    // Appends text at the very end (where the caret goes) and scrolls there.
    void appendText(const QString& text);
    void setPlainText(const QString& text);
    QString toPlainText() const;
    qsizetype textLength() const;
    void clear();

    // Removes up to n characters from the end (terminal Backspace).
    void removeLast(int n);

    void selectAll();
    void copy();
    QString selectedText() const;

    void setTextColor(const QColor& color);
    QColor textColor() const;
    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const;
    void setTextFont(const QFont& font);
    QFont textFont() const;

    // Every key press goes here first; return true to consume it. Keys not consumed
    // only move the caret or select; typed text is never inserted by the widget itself.
    std::function<bool(QKeyEvent*)> keyHook;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPlainTextEdit* edit_;
    QColor text_ = Qt::black, back_ = Qt::white;
    void applyColors();
};
