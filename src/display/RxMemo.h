#pragma once
// The receive window: a read-mostly text view that takes large, fast appends.
//
// It keeps the text itself, exactly as appended (CR LF stays CR LF), and lays out
// only what is needed: rows are wrapped incrementally as text arrives, and only the
// visible rows are painted. Appends store their text at once, so toPlainText() always
// holds everything appended so far; wrapping, scrolling and repainting catch up at
// most once per frame. One paragraph of millions of characters stays as fast as many
// short lines.
//
// A line feed starts a new line; a carriage return takes no room; other control
// characters show as blanks.
#include <QAbstractScrollArea>
#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QTimer>
#include <functional>

#include "display/TextRows.h"
#include "display/ColourRun.h"

class QKeyEvent;

class RxMemo : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit RxMemo(QWidget* parent = nullptr);

    // Appends text at the very end, puts the caret there (an existing selection is
    // kept) and scrolls to the end.
    void appendText(QStringView text);
    // Replaces the whole text; caret and view at the start.
    void setPlainText(const QString& text);
    // Caret to the end (no selection) and the view to the end.
    void moveCaretToEnd();
    // setPlainText and moveCaretToEnd in one. When `text` is the end of what is shown
    // (a trim of a window that shows the history as it is), only the front is dropped.
    void keepEnd(const QString& text);
    QString toPlainText() const { return text_; }
    qsizetype textLength() const { return text_.size(); }
    bool contains(const QString& s) const { return text_.contains(s); }
    void clear();

    // Removes up to n characters from the end (terminal Backspace).
    void removeLast(int n);

    void selectAll();
    void copy();
    QString selectedText() const;
    bool hasSelection() const { return anchor_ != caret_; }
    qsizetype selectionStart() const { return std::min(anchor_, caret_); }
    qsizetype selectionEnd() const { return std::max(anchor_, caret_); }
    void setSelection(qsizetype anchor, qsizetype caret);
    qsizetype caretPosition() const { return caret_; }

    void setTextColor(const QColor& color);
    QColor textColor() const { return text_color_; }
    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const { return back_; }
    void setTextFont(const QFont& font);
    QFont textFont() const { return font_; }

    // Colour runs of a piece of text (offsets into it), for highlighting; empty: none.
    // The window asks only for the rows it paints, each with up to a few hundred
    // characters of its line around it, so a match split between two appends or two
    // wrapped rows is coloured whole. Runs are kept per row until its text changes.
    std::function<QList<ColourRun>(QStringView)> colourer;
    // The colourer's rules changed: forget the kept runs and paint again.
    void recolour();
    // Colour runs of a visual row, offsets into rowText(row).
    QList<ColourRun> rowColours(int row);

    // Selects [start, start + length) and scrolls it into view (the found text).
    void showMatch(qsizetype start, qsizetype length);

    // Every key press goes here first; return true to consume it. Keys not consumed
    // only move the caret, select or copy; typed text is never inserted by the widget.
    std::function<bool(QKeyEvent*)> keyHook;

    // Brings rows, scroll range and scroll position up to the text now (normally done
    // once per frame). Tests and the benchmark use it to look at the layout.
    void flushLayout();
    int rowCount() { flushLayout(); return rows_.count(); }
    QString rowText(int row);        // a visual row as shown, without line ends
    int firstVisibleRow() const;
    int visibleRowCount() const;
    bool layoutPending() const { return dirtyRow_ >= 0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

private:
    void markDirty(int row);
    void scheduleFrame();
    void updateScrollRange();
    qreal rowWidth() const;
    qreal xOf(int row, qsizetype pos);
    qsizetype hitTest(const QPoint& viewportPos);
    void moveCaret(qsizetype pos, bool keepAnchor);
    void ensureCaretVisible();
    void applyColors();
    void copyToSelectionClipboard();
    const QList<ColourRun>& coloursOf(int row);

    QString text_;
    TextRows rows_;
    AdvanceCache adv_;
    QFont font_;
    qreal lineHeight_ = 1, ascent_ = 0;
    qreal wrappedWidth_ = -1;     // width the rows were wrapped for
    int dirtyRow_ = -1;           // first row to re-wrap; -1: rows are up to date
    bool scrollToEnd_ = false;
    bool painting_ = false;
    bool selecting_ = false;
    qsizetype anchor_ = 0, caret_ = 0;
    QColor text_color_ = Qt::black, back_ = Qt::white;
    QTimer frame_;
    QElapsedTimer lastFrame_;
    qsizetype appendedSinceFrame_ = 0;
    // While appends come in frame after frame, the scroll bar is repainted at most every
    // kBarFrameMs (its paint costs as much as the rows'); it shows the latest state at once
    // when the flow stops.
    QTimer barFrame_;
    QElapsedTimer barPainted_;
    void paceScrollBar();
    struct RowColours {
        qsizetype from = 0, to = 0;   // the stretch of text the runs were found in
        qsizetype end = 0;            // the row's end then
        QList<ColourRun> runs;        // offsets from the row's start
    };
    QHash<qsizetype, RowColours> colours_;   // by the row's start
};
