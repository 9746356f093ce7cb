/*
 * Shows one QString as wrapped rows in a read-only scroll area: rows come from a TextRows object
 * and character widths from an AdvanceCache. appendText, removeLast and keepEnd change text_ at
 * once, record in dirtyRow_ the first row to wrap again, and start a single-shot frame timer. When
 * the timer fires, flushLayout wraps the rows again, resets the scroll range, jumps to the end if
 * asked, and the viewport repaints. Painting, hit tests, key moves and the public row queries call
 * flushLayout first, so their rows match text_. The selection is the pair anchor_/caret_ of
 * character offsets. Highlight runs are cached per row start in colours_, which every change
 * except an append clears.
 */
#include "display/RxMemo.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QtMath>
#include <algorithm>

namespace {
// Pixels left of each row's text; rowWidth subtracts it twice, so rows are wrapped for the
// viewport width minus both sides.
constexpr qreal kMargin = 3;
constexpr int kFrameMs = 20;  // appends are laid out and painted at most this often
constexpr int kFlowFrameMs = 40;  // ... and this often while they keep coming
constexpr int kFloodFrameMs = 60;  // ... and this often in a flood
// Example: with frames less than 120 ms apart, 300,000 characters appended since the last frame
// plan the next one 60 ms away, and 10,000 plan it 40 ms away.
constexpr qsizetype kFloodChars = 256 * 1024;  // appended since the last frame when the next is planned: a flood
// Least time between scroll bar repaints while frames keep coming; see paceScrollBar.
constexpr int kBarFrameMs = 100;
// Characters of a row's line on either side of it that highlight rules see.
constexpr qsizetype kColourContext = 256;
}

RxMemo::RxMemo(QWidget* parent) : QAbstractScrollArea(parent)
{
    // A bar that came and went would change the viewport width, and flushLayout wraps every row
    // again when the width changes.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    // paintEvent fills the whole viewport with back_ itself, so Qt need not clear it first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    frame_.setSingleShot(true);
    frame_.setInterval(kFrameMs);
    connect(&frame_, &QTimer::timeout, this, [this] {
        // Restarted so scheduleFrame can tell whether the next append comes soon after this frame.
        lastFrame_.start();
        // The flood count is per frame: only text appended after this point counts toward
        // kFloodChars.
        appendedSinceFrame_ = 0;
        // Runs before flushLayout so that the bar's updates can be switched off before its range
        // and value change.
        paceScrollBar();
        flushLayout();
        viewport()->update();
    });
    barFrame_.setSingleShot(true);
    connect(&barFrame_, &QTimer::timeout, this, [this] {
        barPainted_.start();
        // Turning updates back on makes Qt repaint the bar with its latest range and value.
        verticalScrollBar()->setUpdatesEnabled(true);  // repaints it
    });
    // The scroll value counts rows (firstVisibleRow returns it), so one step is one row.
    verticalScrollBar()->setSingleStep(1);
    // Sets lineHeight_ and ascent_, which start at placeholder values and feed every layout and
    // paint.
    setTextFont(font());
}

// ---- Text ----

void RxMemo::appendText(QStringView text)
{
    if (text.isEmpty())
        return;
    // With a selection, anchor_ and caret_ stay where they are; without one the caret follows the
    // new end.
    const bool selection = hasSelection();
    text_.append(text);
    appendedSinceFrame_ += text.size();
    if (!selection)
        anchor_ = caret_ = text_.size();
    // The new text may continue the last row's line, so wrapping resumes at the last existing row.
    // On empty rows the -1 becomes 0 in markDirty.
    markDirty(rows_.count() - 1);
    scrollToEnd_ = true;
    // While the frame timer runs, this does nothing, so many appends share one layout.
    scheduleFrame();
}

void RxMemo::setPlainText(const QString& text)
{
    // Keeps the memory of the old text: refills after a trim are followed by more text.
    text_.resize(0);
    text_.append(text);
    colours_.clear();
    rows_.reset();
    dirtyRow_ = 0;
    anchor_ = caret_ = 0;
    scrollToEnd_ = false;
    // Unlike an append, the new text is wrapped at once, so rows and range are ready when the call
    // returns.
    flushLayout();
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

void RxMemo::keepEnd(const QString& text)
{
    // Example: 1000 characters shown, 800 given: drop is 200, and if the shown text from offset
    // 200 equals the given text, only the front is cut.
    const qsizetype drop = text_.size() - text.size();
    colours_.clear();
    if (drop <= 0 || QStringView(text_).mid(drop) != QStringView(text)) {
        // All new: wrapped at the next frame (a flood may replace it again before).
        text_.resize(0);
        text_.append(text);
        // Counted like an append so that a refill during a flood keeps the flood's frame pace.
        appendedSinceFrame_ += text.size();
        rows_.reset();
        dirtyRow_ = 0;
    } else if (dirtyRow_ >= 0 && rows_.start(std::min(dirtyRow_, rows_.count() - 1)) <= drop) {
        // Every row wrapped so far goes: the rest is wrapped at the next frame.
        text_.remove(0, drop);
        rows_.reset();
        dirtyRow_ = 0;
    } else {
        // Rows are brought up to date before the cut, which is why dirtyRow_ can be -1 afterwards.
        flushLayout();
        text_.remove(0, drop);
        rows_.dropFront(drop);
        dirtyRow_ = -1;
        updateScrollRange();
    }
    // Its scheduleFrame wraps whatever the branches above left to the next frame.
    moveCaretToEnd();
}

void RxMemo::moveCaretToEnd()
{
    anchor_ = caret_ = text_.size();
    scrollToEnd_ = true;
    scheduleFrame();
}

void RxMemo::clear()
{
    // Unlike setPlainText's resize(0), this lets go of the old text's memory.
    text_ = QString();
    colours_.clear();
    rows_.reset();
    dirtyRow_ = -1;
    anchor_ = caret_ = 0;
    scrollToEnd_ = false;
    updateScrollRange();
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

void RxMemo::removeLast(int n)
{
    // Example: text "abc" and n = 5 give n = 3 and an empty text; n = 0 or less returns with
    // nothing changed.
    n = int(std::min<qsizetype>(n, text_.size()));
    if (n <= 0)
        return;
    const qsizetype length = text_.size() - n;
    text_.truncate(length);
    colours_.clear();
    // The anchor keeps its place unless it lay in the removed tail; the caret goes to the new end.
    anchor_ = std::min(anchor_, length);
    caret_ = length;
    if (!hasSelection())
        anchor_ = caret_;
    // The row before may have broken only because of the removed text.
    markDirty(std::max(0, rows_.rowOf(length) - 1));
    scrollToEnd_ = true;
    scheduleFrame();
}

// ---- Selection ----

void RxMemo::selectAll() { setSelection(0, text_.size()); }

// Both ends are clamped to the text; the view does not scroll.
void RxMemo::setSelection(qsizetype anchor, qsizetype caret)
{
    anchor_ = std::clamp<qsizetype>(anchor, 0, text_.size());
    caret_ = std::clamp<qsizetype>(caret, 0, text_.size());
    viewport()->update();
}

QString RxMemo::selectedText() const { return text_.mid(selectionStart(), selectionEnd() - selectionStart()); }

void RxMemo::copy()
{
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

void RxMemo::copyToSelectionClipboard()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Only on platforms with a selection clipboard; elsewhere nothing is copied.
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

// ---- Looks ----

void RxMemo::setTextColor(const QColor& color)
{
    text_color_ = color;
    applyColors();
}

void RxMemo::setBackgroundColor(const QColor& color)
{
    back_ = color;
    applyColors();
}

// Painting uses text_color_ and back_ directly; the palette's Text and Base colours are set for
// the style, and the selection colours still come from the palette.
void RxMemo::applyColors()
{
    QPalette p = palette();
    p.setColor(QPalette::Text, text_color_);
    p.setColor(QPalette::Base, back_);
    setPalette(p);
    viewport()->update();
}

void RxMemo::setTextFont(const QFont& font)
{
    font_ = font;
    adv_.setFont(font);
    const QFontMetricsF metrics(adv_.font());
    // Rounded up to whole pixels and at least 1, so rows sit on whole-pixel y values and
    // visibleRowCount never divides by zero.
    lineHeight_ = std::max<qreal>(1, qCeil(metrics.lineSpacing()));
    ascent_ = metrics.ascent();
    // No width equals -1, so flushLayout's first branch wraps every row at the next frame.
    wrappedWidth_ = -1;  // every row has to be wrapped again
    scheduleFrame();
    viewport()->update();
}

// ---- Layout ----

qreal RxMemo::rowWidth() const { return std::max<qreal>(1, viewport()->width() - 2 * kMargin); }
int RxMemo::firstVisibleRow() const { return verticalScrollBar()->value(); }
// Only whole rows count, and at least one: a 100-pixel viewport with 16-pixel rows shows 6.
int RxMemo::visibleRowCount() const { return std::max(1, int(viewport()->height() / lineHeight_)); }

// Keeps the lowest row asked for; -1 means none. Example: with row 5 pending, marking 3 gives 3
// and marking 8 keeps 5.
void RxMemo::markDirty(int row)
{
    row = std::max(0, row);
    dirtyRow_ = dirtyRow_ < 0 ? row : std::min(dirtyRow_, row);
}

// If the bar was last let through 100 ms ago or more, or never, it repaints now and the time is
// noted. Otherwise its updates are switched off and barFrame_ turns them on for the rest: let
// through 30 ms ago means held for 70 ms.
void RxMemo::paceScrollBar()
{
    QScrollBar* bar = verticalScrollBar();
    if (barFrame_.isActive())
        return;  // held; the timer shows it
    if (!barPainted_.isValid() || barPainted_.elapsed() >= kBarFrameMs) {
        barPainted_.start();
        return;
    }
    bar->setUpdatesEnabled(false);
    barFrame_.start(int(kBarFrameMs - barPainted_.elapsed()));
}

void RxMemo::scheduleFrame()
{
    if (frame_.isActive())
        return;
    // Text that keeps arriving right after a frame is a flow: fewer frames leave the
    // time to the data (the rows fly by too fast to read at either rate).
    const bool flowing = lastFrame_.isValid() && lastFrame_.elapsed() < 2 * kFloodFrameMs;
    // Example: with the last frame 50 ms ago, the next comes in 40 ms, or in 60 ms after 256K
    // characters; with the last frame 500 ms ago, it comes in 20 ms.
    frame_.start(!flowing ? kFrameMs : appendedSinceFrame_ >= kFloodChars ? kFloodFrameMs : kFlowFrameMs);
}

void RxMemo::flushLayout()
{
    const qreal width = rowWidth();
    if (width != wrappedWidth_) {
        // Keep the first shown character in view unless the view follows the end.
        QScrollBar* bar = verticalScrollBar();
        const bool atEnd = bar->value() >= bar->maximum();
        // Read before the rows are wrapped again, while the bar's value still means a row of the
        // old layout; the min guards a value past the last row.
        const qsizetype topChar = rows_.start(std::min(bar->value(), rows_.count() - 1));
        wrappedWidth_ = width;
        rows_.wrapFrom(0, text_, width, adv_);
        // A full wrap covers any pending dirty row.
        dirtyRow_ = -1;
        updateScrollRange();
        bar->setValue(atEnd ? bar->maximum() : rows_.rowOf(topChar));
    }
    if (dirtyRow_ >= 0) {
        // Clamped so that a mark past the last row resumes at the final row.
        rows_.wrapFrom(std::min(dirtyRow_, rows_.count() - 1), text_, width, adv_);
        dirtyRow_ = -1;
        updateScrollRange();
    }
    // Last, so that maximum() already reflects the range updateScrollRange just set.
    if (scrollToEnd_) {
        scrollToEnd_ = false;
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    }
}

void RxMemo::updateScrollRange()
{
    const int visible = visibleRowCount();
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(visible);
    // The last row can sit at the bottom but no lower: 100 rows with 6 visible give 0..94, and
    // fewer rows than visible give 0..0.
    bar->setRange(0, std::max(0, rows_.count() - visible));
}

QString RxMemo::rowText(int row)
{
    flushLayout();
    if (row < 0 || row >= rows_.count())
        return QString();
    const qsizetype s = rows_.start(row);
    return text_.mid(s, rows_.end(row, text_) - s);
}

// Sums advances from the row's start up to pos, stopping at the text's end. It does not flush the
// layout, so callers must have rows current.
qreal RxMemo::xOf(int row, qsizetype pos)
{
    const QChar* s = text_.constData();
    const qsizetype n = text_.size();
    qreal x = kMargin;
    for (qsizetype i = rows_.start(row); i < pos && i < n; ++i)
        x += adv_.advance(s, i, n);
    return x;
}

qsizetype RxMemo::hitTest(const QPoint& p)
{
    flushLayout();
    // Rows come from the y position and are clamped, so points above or below the viewport land on
    // the first or last row.
    const int row = std::clamp(firstVisibleRow() + int(std::floor(p.y() / lineHeight_)), 0, rows_.count() - 1);
    const QChar* s = text_.constData();
    const qsizetype n = text_.size();
    const qsizetype end = rows_.end(row, text_);
    qreal x = kMargin;
    qsizetype i = rows_.start(row);
    for (; i < end; ++i) {
        const qreal a = adv_.advance(s, i, n);
        // A click on a character's right half puts the caret after it: for a character spanning x
        // 3..11, x = 6 gives before it and x = 8 after.
        if (p.x() < x + a / 2)
            break;
        x += a;
    }
    // Stepping back to the high half keeps the caret out of the middle of a surrogate pair.
    if (i < n && s[i].isLowSurrogate() && i > 0)
        --i;
    return i;
}

// ---- Highlighting ----

void RxMemo::recolour()
{
    colours_.clear();
    viewport()->update();
}

QList<ColourRun> RxMemo::rowColours(int row)
{
    // coloursOf takes a valid row of current rows, hence the flush and the bounds check.
    flushLayout();
    if (row < 0 || row >= rows_.count())
        return {};
    return coloursOf(row);
}

const QList<ColourRun>& RxMemo::coloursOf(int row)
{
    static const QList<ColourRun> none;
    // Without a colourer, the shared empty list is returned and nothing is cached.
    if (!colourer)
        return none;
    const qsizetype start = rows_.start(row);
    const qsizetype end = rows_.end(row, text_);
    // The row's line around it, up to kColourContext characters each side.
    qsizetype from = start;
    const qsizetype fromLimit = std::max<qsizetype>(0, start - kColourContext);
    // Example: a row starting at 1000 whose line starts at 900 gives from = 900; one whose line
    // starts at 500 stops at 744.
    while (from > fromLimit && text_.at(from - 1) != QLatin1Char('\n'))
        --from;
    qsizetype to = end;
    const qsizetype toLimit = std::min<qsizetype>(text_.size(), end + kColourContext);
    while (to < toLimit && text_.at(to) != QLatin1Char('\n'))
        ++to;
    auto it = colours_.find(start);
    // Reused only if the context stretch and row end are unchanged, so an append that lengthens
    // the row's line finds the runs again.
    if (it != colours_.end() && it->from == from && it->to == to && it->end == end)
        return it->runs;
    // Past 4096 kept rows the whole cache is dropped rather than pruned.
    if (colours_.size() > 4096)
        colours_.clear();
    RowColours c;
    c.from = from;
    c.to = to;
    c.end = end;
    for (const ColourRun& r : colourer(QStringView(text_).mid(from, to - from))) {
        // Runs are clipped to the row and made row-relative. With from 900, row 1000..1080 and a
        // run at 90 of length 30, absolute 990..1020 clips to 1000..1020 and becomes {0, 20}.
        const qsizetype s = std::max(from + r.start, start), e = std::min(from + r.start + r.length, end);
        if (e > s)
            c.runs.append({s - start, e - s, r.colour});
    }
    return colours_.insert(start, std::move(c))->runs;
}

void RxMemo::showMatch(qsizetype start, qsizetype length)
{
    flushLayout();
    // Keeps a pending frame from jumping away from the match.
    scrollToEnd_ = false;
    anchor_ = std::clamp<qsizetype>(start, 0, text_.size());
    caret_ = std::clamp<qsizetype>(start + length, 0, text_.size());
    const int row = rows_.rowOf(anchor_);
    const int top = firstVisibleRow(), visible = visibleRowCount();
    if (row < top || row >= top + visible)
        verticalScrollBar()->setValue(std::max(0, row - visible / 2));
    viewport()->update();
}

// ---- Painting ----

void RxMemo::paintEvent(QPaintEvent*)
{
    // flushLayout may move the scroll bar, and scrollContentsBy must not ask for another repaint
    // while this one runs.
    painting_ = true;
    flushLayout();
    painting_ = false;

    QPainter p(viewport());
    p.fillRect(viewport()->rect(), back_);
    p.setFont(adv_.font());
    const QPalette pal = palette();
    const qsizetype selStart = selectionStart(), selEnd = selectionEnd();
    const int top = firstVisibleRow();
    const int height = viewport()->height();
    const int width = viewport()->width();
    const qsizetype n = text_.size();
    const bool showCaret = hasFocus();
    const int caretRow = showCaret ? rows_.rowOf(caret_) : -1;

    for (int row = top; row < rows_.count(); ++row) {
        const qreal y = (row - top) * lineHeight_;
        if (y >= height)
            break;
        const qsizetype start = rows_.start(row);
        const qsizetype end = rows_.end(row, text_);
        QString shown = text_.mid(start, end - start);
        // Carriage returns take no room, other control characters show as blanks.
        if (std::any_of(shown.cbegin(), shown.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; })) {
            QString clean;
            clean.reserve(shown.size());
            for (QChar c : shown) {
                if (c == QLatin1Char('\r'))
                    continue;
                clean.append(c.unicode() < 0x20 || c.unicode() == 0x7F ? QChar(u' ') : c);
            }
            shown = clean;
        }
        p.setPen(text_color_);
        p.drawText(QPointF(kMargin, y + ascent_), shown);
        // Highlighted stretches: the row again in their colour, clipped to them.
        for (const ColourRun& run : coloursOf(row)) {
            const qreal x0 = xOf(row, start + run.start), x1 = xOf(row, start + run.start + run.length);
            const QRectF band(x0, y, x1 - x0, lineHeight_);
            p.save();
            p.setClipRect(band);
            p.fillRect(band, back_);   // the plain glyphs' edges would thicken the coloured ones
            p.setPen(run.colour);
            p.drawText(QPointF(kMargin, y + ascent_), shown);
            p.restore();
        }

        // Characters between a row's end and rowLimit are its line end, which the row's text
        // leaves out.
        const qsizetype rowLimit = row + 1 < rows_.count() ? rows_.start(row + 1) : n;
        // The selection meets this row, its line end included; end + 1 lets a selection that
        // starts at the line end still mark this row.
        if (selStart < selEnd && selStart < std::max(rowLimit, end + 1) && selEnd > start) {
            const qreal x0 = xOf(row, std::max(selStart, start));
            qreal x1 = xOf(row, std::min(selEnd, end));
            if (selEnd > end && end < rowLimit)  // the line end is selected too
                x1 += adv_.spaceWidth();
            const QRectF band(x0, y, std::max<qreal>(x1 - x0, 0), lineHeight_);
            p.fillRect(band, pal.color(QPalette::Highlight));
            p.save();
            p.setClipRect(band);
            p.setPen(pal.color(QPalette::HighlightedText));
            p.drawText(QPointF(kMargin, y + ascent_), shown);
            p.restore();
        }
        if (row == caretRow) {
            // Kept inside the viewport, so a caret at a row's far right stays visible.
            const qreal x = std::min<qreal>(xOf(row, caret_), width - 1);
            p.fillRect(QRectF(x, y, 1, lineHeight_), text_color_);
        }
    }
}

void RxMemo::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Rows are wrapped for the new width at the next frame; the range follows now.
    if (rowWidth() == wrappedWidth_)
        updateScrollRange();
    scheduleFrame();
}

void RxMemo::scrollContentsBy(int, int)
{
    // Rows are drawn from firstVisibleRow, so any scroll repaints the whole viewport and dx, dy
    // are not needed.
    if (!painting_)
        viewport()->update();
}

// ---- Keyboard and mouse ----

void RxMemo::moveCaret(qsizetype pos, bool keepAnchor)
{
    // No scrolling here; key handling follows it with ensureCaretVisible.
    caret_ = std::clamp<qsizetype>(pos, 0, text_.size());
    if (!keepAnchor)
        anchor_ = caret_;
    viewport()->update();
}

void RxMemo::ensureCaretVisible()
{
    flushLayout();
    const int row = rows_.rowOf(caret_);
    const int top = firstVisibleRow(), visible = visibleRowCount();
    // Scrolls as little as possible: with top 10 and 6 visible rows, caret row 20 gives top 15.
    if (row < top)
        verticalScrollBar()->setValue(row);
    else if (row >= top + visible)
        verticalScrollBar()->setValue(row - visible + 1);
}

bool RxMemo::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Claims Copy and Select All before application shortcuts can take them, so keyPressEvent
        // receives them.
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Tab would move the focus before keyPressEvent; the hook sees it first.
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && keyHook && keyHook(key))
            return true;
    }
    return QAbstractScrollArea::event(event);
}

void RxMemo::keyPressEvent(QKeyEvent* e)
{
    // The hook sees every key first; whatever it takes skips all handling below.
    if (keyHook && keyHook(e)) {
        e->accept();
        return;
    }
    if (e->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (e->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    // The row lookups below need rows that match the text.
    flushLayout();
    const int row = rows_.rowOf(caret_);
    // Keeps the caret's x and hit-tests the middle of the target row, so up and down keep the
    // column. The target row must be in view when it runs.
    auto toRow = [&](int target) {
        target = std::clamp(target, 0, rows_.count() - 1);
        const qreal x = xOf(row, caret_);
        const int top = firstVisibleRow();
        return hitTest(QPoint(int(x), int((target - top) * lineHeight_ + lineHeight_ / 2)));
    };
    struct Move {
        QKeySequence::StandardKey move, select;
    };
    static const Move moves[] = {
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar},
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage},
    };
    for (const Move& m : moves) {
        // The select form is tested first; either form picks the same move, and select keeps the
        // anchor.
        const bool select = e->matches(m.select);
        if (!select && !e->matches(m.move))
            continue;
        qsizetype pos = caret_;
        // Hit tests below work in view coordinates: bring the caret row into view first.
        ensureCaretVisible();
        switch (m.move) {
        case QKeySequence::MoveToNextChar:
            // A whole surrogate pair is stepped over at once.
            pos = std::min(text_.size(), caret_ + (caret_ + 1 < text_.size() && text_[caret_].isHighSurrogate() ? 2 : 1));
            break;
        case QKeySequence::MoveToPreviousChar:
            pos = std::max<qsizetype>(0, caret_ - (caret_ >= 2 && text_[caret_ - 1].isLowSurrogate() ? 2 : 1));
            break;
        case QKeySequence::MoveToNextLine: pos = toRow(row + 1); break;
        case QKeySequence::MoveToPreviousLine: pos = toRow(row - 1); break;
        case QKeySequence::MoveToStartOfLine: pos = rows_.start(row); break;
        case QKeySequence::MoveToEndOfLine: pos = rows_.end(row, text_); break;
        case QKeySequence::MoveToStartOfDocument: pos = 0; break;
        case QKeySequence::MoveToEndOfDocument: pos = text_.size(); break;
        case QKeySequence::MoveToNextPage: {
            const int target = std::min(row + visibleRowCount(), rows_.count() - 1);
            // The view moves by a page first (the bar clamps the value to its range), so that the
            // target row is in view for toRow.
            verticalScrollBar()->setValue(firstVisibleRow() + visibleRowCount());
            pos = toRow(target);
            break;
        }
        case QKeySequence::MoveToPreviousPage: {
            const int target = std::max(row - visibleRowCount(), 0);
            verticalScrollBar()->setValue(firstVisibleRow() - visibleRowCount());
            pos = toRow(target);
            break;
        }
        default: break;
        }
        moveCaret(pos, select);
        ensureCaretVisible();
        return;
    }
    // Typed text, Enter, Backspace, paste and cut: the window is not edited by keys.
    e->accept();
}

void RxMemo::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    // With Shift held, the anchor stays and the click extends the selection.
    moveCaret(hitTest(e->position().toPoint()), e->modifiers() & Qt::ShiftModifier);
    // Only drags that began with a left press here extend the selection.
    selecting_ = true;
}

void RxMemo::mouseMoveEvent(QMouseEvent* e)
{
    if (!selecting_ || !(e->buttons() & Qt::LeftButton))
        return;
    const QPoint p = e->position().toPoint();
    QScrollBar* bar = verticalScrollBar();
    // Dragging above or below the viewport scrolls one row for each move event.
    if (p.y() < 0)
        bar->setValue(bar->value() - 1);
    else if (p.y() > viewport()->height())
        bar->setValue(bar->value() + 1);
    moveCaret(hitTest(p), true);
}

void RxMemo::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    selecting_ = false;
    copyToSelectionClipboard();
}

void RxMemo::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const qsizetype at = hitTest(e->position().toPoint());
    // A word is any run of non-space characters, punctuation included.
    auto isWordChar = [this](qsizetype i) { return !text_[i].isSpace(); };
    qsizetype start = at, end = at;
    while (start > 0 && isWordChar(start - 1))
        --start;
    while (end < text_.size() && isWordChar(end))
        ++end;
    setSelection(start, end);
    copyToSelectionClipboard();
}

void RxMemo::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu menu(this);
    QAction* copyAction = menu.addAction(QStringLiteral("Copy"), this, &RxMemo::copy);
    // Copy is greyed out without a selection.
    copyAction->setEnabled(hasSelection());
    menu.addAction(QStringLiteral("Select All"), this, &RxMemo::selectAll);
    menu.exec(e->globalPos());
}

void RxMemo::focusInEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusInEvent(e);
    // The caret is drawn only while focused, so gaining or losing focus needs a repaint.
    viewport()->update();
}

void RxMemo::focusOutEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}
