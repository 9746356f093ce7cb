// Loop order, the clamping of order and delay fields, and the row geometry, without a window.
#include <gtest/gtest.h>

#include <vector>

#include "multistring/LoopOrder.h"
#include "multistring/RowLayout.h"
#include "multistring/RowValues.h"

namespace {

// Rows in the order loop send visits them from the start, following `count` scans.
std::vector<int> visit(const LoopOrder& order, int count, const std::function<bool(int)>& hasData)
{
    std::vector<int> rows;
    int pos = 0;
    for (int n = 0; n < count; ++n) {
        const int index = order.scan(pos, hasData);
        if (index < 0)
            break;
        rows.push_back(order.entry(index).row);
        pos = (index + 1) % LoopOrder::Size;
    }
    return rows;
}

LoopOrder snapshotOf(std::initializer_list<std::pair<int, int>> rowOrders)
{
    std::array<int, LoopOrder::Size> orders{};
    for (auto [row, order] : rowOrders)
        orders[static_cast<size_t>(row)] = order;
    LoopOrder o;
    o.snapshot(orders);
    return o;
}

const auto everyRow = [](int) { return true; };

} // namespace

TEST(LoopOrder, VisitsByOrderNumberAndWrapsAround)
{
    struct Case {
        const char* name;
        LoopOrder order;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"default rows 1,3,2", snapshotOf({{0, 1}, {1, 3}, {2, 2}}), {0, 2, 1, 0, 2, 1, 0}},
        {"equal orders keep row order", snapshotOf({{4, 1}, {1, 1}, {6, 0}}), {1, 4, 1, 4, 1, 4, 1}},
        {"ties among others", snapshotOf({{98, 5}, {10, 2}, {3, 5}, {50, 2}, {0, 9}}),
         {10, 50, 3, 98, 0, 10, 50}},
        {"negative orders come first", snapshotOf({{7, 2}, {8, -1}}), {8, 7, 8, 7, 8, 7, 8}},
        {"last row only", snapshotOf({{98, 99}}), {98, 98, 98, 98, 98, 98, 98}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(visit(c.order, 7, everyRow), c.expected);
    }
}

TEST(LoopOrder, SnapshotIsSortedAndStableOverAllRows)
{
    std::array<int, LoopOrder::Size> orders{};
    for (int i = 0; i < LoopOrder::Size; ++i)
        orders[static_cast<size_t>(i)] = (i * 37) % 5;   // many ties, scattered
    LoopOrder o;
    o.snapshot(orders);
    for (int i = 1; i < LoopOrder::Size; ++i) {
        const auto& a = o.entry(i - 1);
        const auto& b = o.entry(i);
        ASSERT_LE(a.order, b.order) << i;
        if (a.order == b.order)
            ASSERT_LT(a.row, b.row) << i;
        ASSERT_EQ(b.order, orders[static_cast<size_t>(b.row)]);
    }
}

TEST(LoopOrder, SkipsRowsWithoutDataAndReportsWhenNothingIsLeft)
{
    const LoopOrder o = snapshotOf({{0, 1}, {1, 3}, {2, 2}});
    // Row 3 (index 2) emptied: only rows 1 and 2 remain.
    EXPECT_EQ(visit(o, 4, [](int row) { return row != 2; }), (std::vector<int>{0, 1, 0, 1}));
    EXPECT_EQ(o.scan(0, [](int) { return false; }), -1);
    EXPECT_EQ(snapshotOf({}).scan(0, everyRow), -1);   // every order 0
    // The only numbered row is empty, the rows with data have order 0.
    EXPECT_EQ(snapshotOf({{5, 4}}).scan(0, [](int row) { return row != 5; }), -1);
    // A scan starting past the end starts again at the first entry.
    EXPECT_EQ(o.entry(o.scan(99, everyRow)).row, 0);
}

TEST(RowValues, OrderAndDelayAreClamped)
{
    struct Case {
        const char* text;
        int order, delay;
    };
    const Case cases[] = {
        {"150", 99, 150},     {"-3", 0, 1},        {"0", 0, 1},
        {"123456", 99, 99999}, {"", 0, 1000},       {"abc", 0, 1000},
        {"99", 99, 99},       {"100", 99, 100},    {" 42 ", 42, 42},
        {"+7", 7, 7},         {"1e3", 0, 1000},    {"99999999999999999999", 0, 1000},
        {"99999", 99, 99999}, {"100000", 99, 99999}, {"12a", 0, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(rowvalues::clampedOrder(QString::fromLatin1(c.text)), c.order);
        EXPECT_EQ(rowvalues::clampedDelay(QString::fromLatin1(c.text)), c.delay);
    }
}

TEST(RowLayout, ColumnsHangFromTheRightEdge)
{
    // Default start: X = 418, bw = 120, h = 17, first row under a header ending at 40.
    const rowlayout::RowRects r0 = rowlayout::rowRects(0, 17, 40, 418, 120);
    EXPECT_EQ(r0.hex, QRect(0, 40, 17, 17));
    EXPECT_EQ(r0.data, QRect(17, 40, 418 - 120 - 102, 17));
    EXPECT_EQ(r0.send, QRect(418 - 120 - 85, 41, 120, 17));
    EXPECT_EQ(r0.order, QRect(418 - 85, 40, 17, 17));
    EXPECT_EQ(r0.delay, QRect(418 - 68, 40, 35, 17));   // 2.1 x 17 = 35.7, truncated

    const rowlayout::RowRects r98 = rowlayout::rowRects(98, 20, 30, 500, 90);
    EXPECT_EQ(r98.hex.top(), 30 + 20 * 98);
    EXPECT_EQ(r98.send.top(), 30 + 20 * 98 + 1);
    EXPECT_EQ(r98.delay.width(), 42);
    // The send button sits exactly between the data field and the order field.
    EXPECT_EQ(r98.data.left() + r98.data.width(), r98.send.left());
    EXPECT_EQ(r98.order.left() - r98.send.left(), 90);
    EXPECT_EQ(r98.delay.left() - r98.order.left(), 20);

    EXPECT_EQ(rowlayout::rightEdge(400, 17), 412);
    EXPECT_EQ(rowlayout::rightEdge(400, 20), 414);   // 240 / 17 = 14
}

TEST(RowLayout, HeaderFollowsTheColumnsWithTruncatedFractions)
{
    // h = 17: 0.6h = 10.2, 1.9h = 32.3, 0.95h = 16.15, 1.5h = 25.5
    const rowlayout::HeaderLefts l = rowlayout::headerLefts(17, 400, 200, 327, 60, 20);
    EXPECT_EQ(l.label25, 210);
    EXPECT_EQ(l.plus, 294);     // 327 - 32.3 = 294.7
    EXPECT_EQ(l.minus, 310);    // 327 - 16.15 = 310.85
    EXPECT_EQ(l.label11, 314);  // 400 - 60 - 25.5 = 314.5
    EXPECT_EQ(l.label12, 354);
    // Negative results truncate toward zero too (a very narrow panel).
    const rowlayout::HeaderLefts n = rowlayout::headerLefts(17, 10, -15, -5, 60, 20);
    EXPECT_EQ(n.label25, -4);   // -15 + 10.2 = -4.8
    EXPECT_EQ(n.plus, -37);     // -5 - 32.3 = -37.3
    EXPECT_EQ(n.label11, -75);  // 10 - 60 - 25.5 = -75.5
}
