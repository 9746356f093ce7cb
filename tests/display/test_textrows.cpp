// Wrapping of the receive window's text: appending piece by piece gives exactly the
// rows of wrapping the whole text at once.
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include "display/TextRows.h"

namespace {
QString randomText(QRandomGenerator& rng, int length)
{
    static const QString pieces[] = {
        QStringLiteral("41 "), QStringLiteral("0D "), QStringLiteral("word"), QStringLiteral(" "),
        QStringLiteral("\r\n"), QStringLiteral("\n"), QStringLiteral("中文字符"), QStringLiteral("😀"),
        QStringLiteral("averyveryveryverylongwordwithoutanyblankinsideofit"), QStringLiteral("\\0"),
        QStringLiteral("\r\n[17:33:42.955]收←◆"), QStringLiteral("   "),
    };
    QString out;
    while (out.size() < length)
        out += pieces[rng.bounded(int(std::size(pieces)))];
    return out;
}
} // namespace

TEST(TextRows, AppendingEqualsWrappingAtOnce)
{
    AdvanceCache adv;
    QRandomGenerator rng(7);
    for (qreal width : {40.0, 173.5, 600.0}) {
        const QString all = randomText(rng, 20000);
        TextRows whole;
        whole.wrapFrom(0, all, width, adv);

        TextRows pieces;
        QString text;
        qsizetype at = 0;
        while (at < all.size()) {
            qsizetype n = 1 + rng.bounded(300);
            n = std::min(n, all.size() - at);
            // Never split a surrogate pair: appended text always holds whole characters.
            if (at + n < all.size() && all[at + n].isLowSurrogate())
                ++n;
            text += all.mid(at, n);
            at += n;
            pieces.wrapFrom(pieces.count() - 1, text, width, adv);
        }
        EXPECT_EQ(pieces.starts(), whole.starts()) << "width " << width;
        EXPECT_GT(whole.count(), 10);
    }
}

TEST(TextRows, RowsFitAndBreakAfterBlanks)
{
    AdvanceCache adv;
    const QString hex = QStringLiteral("41 42 43 ").repeated(2000);
    const qreal width = 30 * adv.spaceWidth() * 2;
    TextRows rows;
    rows.wrapFrom(0, hex, width, adv);
    ASSERT_GT(rows.count(), 1);
    for (int r = 0; r + 1 < rows.count(); ++r) {
        // Every row starts at a byte, never inside "41 ".
        EXPECT_EQ(rows.start(r) % 3, 0) << r;
        const QString row = hex.mid(rows.start(r), rows.end(r, hex) - rows.start(r));
        qreal w = 0;
        for (QChar c : row.trimmed())
            w += adv.advance(&c, 0, 1);
        EXPECT_LE(w, width) << r;
    }
    // Line ends end rows; CR LF is left out of the row.
    const QString lines = QStringLiteral("ab\r\ncd\nef");
    rows.reset();
    rows.wrapFrom(0, lines, 1000, adv);
    ASSERT_EQ(rows.count(), 3);
    EXPECT_EQ(lines.mid(rows.start(0), rows.end(0, lines) - rows.start(0)), QStringLiteral("ab"));
    EXPECT_EQ(rows.rowOf(5), 1);
}

// A trim drops the front of the text: the rows after the cut stay where they were, the
// cut row keeps its rest as a shorter first row.
TEST(TextRows, DroppingTheFrontKeepsTheRowsAfterTheCut)
{
    AdvanceCache adv;
    QRandomGenerator rng(11);
    const QString all = randomText(rng, 30000);
    TextRows whole;
    whole.wrapFrom(0, all, 173.5, adv);
    ASSERT_GT(whole.count(), 20);
    const qsizetype atRowStart = whole.start(whole.count() / 2);
    for (qsizetype n : {qsizetype(1), atRowStart, atRowStart + 1, all.size() / 3, whole.start(whole.count() - 1) + 1}) {
        TextRows rows = whole;
        rows.dropFront(n);
        std::vector<qsizetype> expected{0};
        for (qsizetype s : whole.starts())
            if (s > n)
                expected.push_back(s - n);
        EXPECT_EQ(rows.starts(), expected) << "dropped " << n;
        // Appending after the drop goes on as before.
        const QString rest = all.mid(n) + QStringLiteral("more words to wrap ").repeated(20);
        rows.wrapFrom(rows.count() - 1, rest, 173.5, adv);
        EXPECT_EQ(rows.rowOf(rest.size() - 1), rows.count() - 1);
    }
}
