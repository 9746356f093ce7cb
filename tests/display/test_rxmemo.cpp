// The receive window widget, offscreen: exact text, batched layout, selection, copy, keys.
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "display/RxMemo.h"

namespace {
// Helper that sizes and shows the memo, so it has a viewport and a layout can run.
struct Memo {
    RxMemo memo;
    Memo()
    {
        memo.resize(400, 300);
        memo.show();
    }
};
} // namespace

TEST(RxMemo, KeepsTextExactlyAndEveryAppendIsReadableAtOnce)
{
    Memo m;
    m.memo.appendText(QStringLiteral("a\r\n"));
    m.memo.appendText(QStringLiteral("b\\0"));
    EXPECT_EQ(m.memo.toPlainText(), QStringLiteral("a\r\nb\\0"));  // no layout has run yet
    // Layout is deferred after appends, while the text itself is already current, as the previous
    // check shows.
    EXPECT_TRUE(m.memo.layoutPending());
    // removeLast(2) drops the two characters backslash and zero.
    m.memo.removeLast(2);
    EXPECT_EQ(m.memo.toPlainText(), QStringLiteral("a\r\nb"));
    // "a\r\nb" gives two rows, and a row's text leaves out its line end.
    EXPECT_EQ(m.memo.rowCount(), 2);
    EXPECT_EQ(m.memo.rowText(0), QStringLiteral("a"));
    m.memo.setPlainText(QStringLiteral("x"));
    EXPECT_EQ(m.memo.toPlainText(), QStringLiteral("x"));
    m.memo.clear();
    EXPECT_EQ(m.memo.textLength(), 0);
}

// One endless HEX line appended in small pieces lays out exactly like the whole text,
// and the view follows the end.
TEST(RxMemo, LongParagraphAppendedInPiecesMatchesWholeLayout)
{
    Memo pieces, whole;
    const QString chunk = QStringLiteral("41 42 0D 0A 00 FF ");
    QString all;
    for (int i = 0; i < 40000; ++i) {
        pieces.memo.appendText(chunk);
        all += chunk;
        // Running events now and then lets the deferred layout happen partway through the appends,
        // so both the batched path and the path that continues a layout are exercised.
        if (i % 5000 == 0)
            QCoreApplication::processEvents();
    }
    whole.memo.setPlainText(all);
    EXPECT_EQ(pieces.memo.toPlainText(), all);
    const int rows = pieces.memo.rowCount();
    ASSERT_EQ(rows, whole.memo.rowCount());
    ASSERT_GT(rows, 1000);
    for (int r : {0, 1, rows / 2, rows - 1})
        EXPECT_EQ(pieces.memo.rowText(r), whole.memo.rowText(r)) << r;
    // The view follows the end: the last page of rows is visible, and the caret sits after the
    // last character.
    EXPECT_EQ(pieces.memo.firstVisibleRow(), rows - pieces.memo.visibleRowCount());
    EXPECT_EQ(pieces.memo.caretPosition(), all.size());
}

TEST(RxMemo, SelectAllAndCopyGiveTheRealText)
{
    Memo m;
    const QString text = QStringLiteral("first line\r\nsecond 中文 line\r\n") + QStringLiteral("41 ").repeated(500);
    m.memo.appendText(text);
    m.memo.setFocus();
    QTest::keyClick(&m.memo, Qt::Key_A, Qt::ControlModifier);
    // Ctrl+A selects the stored text with its CR LF, not the wrapped rows.
    EXPECT_EQ(m.memo.selectedText(), text);
    QTest::keyClick(&m.memo, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
}

TEST(RxMemo, MouseDragSelectsAndAppendingKeepsTheSelection)
{
    Memo m;
    m.memo.setPlainText(QStringLiteral("hello world\nsecond"));
    m.memo.flushLayout();
    QWidget* vp = m.memo.viewport();
    const int y = 5;
    // Dragging across the first row, from near its left edge to near the right edge of the
    // viewport, selects exactly that row's text.
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(1, y));
    QTest::mouseMove(vp, QPoint(vp->width() - 2, y));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(vp->width() - 2, y));
    EXPECT_EQ(m.memo.selectedText(), QStringLiteral("hello world"));
    m.memo.appendText(QStringLiteral(" more"));
    // Text appended after the selection leaves the selection unchanged.
    EXPECT_EQ(m.memo.selectedText(), QStringLiteral("hello world"));
    m.memo.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("hello world"));
}

TEST(RxMemo, KeysGoToTheHookFirstAndNeverEditTheText)
{
    Memo m;
    m.memo.appendText(QStringLiteral("abc"));
    m.memo.setFocus();
    QList<int> seen;
    // The hook sees every key first. Returning true for X and Tab consumes them, yet Y and
    // Backspace, which are passed on, still leave the text unchanged.
    m.memo.keyHook = [&](QKeyEvent* e) {
        seen << e->key();
        return e->key() == Qt::Key_X || e->key() == Qt::Key_Tab;
    };
    QTest::keyClick(&m.memo, Qt::Key_X);
    QTest::keyClick(&m.memo, Qt::Key_Y);
    QTest::keyClick(&m.memo, Qt::Key_Backspace);
    QTest::keyClick(&m.memo, Qt::Key_Tab);
    EXPECT_EQ(seen, (QList<int>{Qt::Key_X, Qt::Key_Y, Qt::Key_Backspace, Qt::Key_Tab}));
    EXPECT_EQ(m.memo.toPlainText(), QStringLiteral("abc"));
    // Navigation still selects.
    m.memo.keyHook = nullptr;
    // With no hook, Shift+Left from the caret at the end selects the last character.
    QTest::keyClick(&m.memo, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(m.memo.selectedText(), QStringLiteral("c"));
}
