// Which bytes the waveform shows, without a window.
#include <gtest/gtest.h>

#include "waveform/waverange.h"

TEST(WaveRange, PagesAndRealTime)
{
    struct Case {
        quint32 count;
        bool realTime;
        quint32 pageIn;
        quint32 start, end, pageOut;
    } cases[] = {
        {0, false, 0, 0, 0, 0},
        {0, false, 4, 0, 0, 0},             // a clear resets the page
        {300, false, 2, 0, 300, 0},
        {500, false, 0, 0, 500, 0},
        {1000, false, 0, 0, 500, 0},
        {1000, false, 1, 500, 1000, 1},
        {1200, false, 2, 1000, 1200, 2},
        {1000, false, 2, 500, 1000, 1},     // page starts at the end: last page
        {100000, false, 399, 99500, 100000, 199},  // history cut back under a high page
        {100001, false, 199, 99500, 100000, 199},
        {100001, false, 200, 100000, 100001, 200},
        {1234, true, 7, 734, 1234, 7},      // real time ignores and keeps the page
        {300, true, 3, 0, 300, 3},
        {501, true, 0, 1, 501, 0},
    };
    for (const Case& c : cases) {
        quint32 page = c.pageIn;
        const wave::Range r = wave::pickRange(c.count, c.realTime, page);
        EXPECT_EQ(r.start, c.start) << c.count << " page " << c.pageIn;
        EXPECT_EQ(r.end, c.end) << c.count << " page " << c.pageIn;
        EXPECT_EQ(page, c.pageOut) << c.count << " page " << c.pageIn;
    }
}

TEST(WaveRange, NextPageOnlyWhileALaterPageHoldsData)
{
    EXPECT_TRUE(wave::hasNextPage(0, 1000));
    EXPECT_FALSE(wave::hasNextPage(1, 1000));
    EXPECT_TRUE(wave::hasNextPage(1, 1001));
    EXPECT_FALSE(wave::hasNextPage(0, 500));
    EXPECT_FALSE(wave::hasNextPage(0, 0));
    EXPECT_FALSE(wave::hasNextPage(0xFFFFFFFFu, 0xFFFFFFFFu));   // no wrap-around
}

TEST(WaveRange, UsableCountNeverPassesTheHistory)
{
    EXPECT_EQ(wave::usableCount(1000, 1000), 1000u);
    EXPECT_EQ(wave::usableCount(1000, 200), 200u);   // history cleared or cut behind the counter
    EXPECT_EQ(wave::usableCount(10, 200), 10u);
    EXPECT_EQ(wave::usableCount(5, 0), 0u);
}

TEST(WavePoints, ValuesPositionsAndBounds)
{
    const QByteArray history("\x00\x7f\x80\xff", 4);
    const QList<QPointF> plain = wave::points(history, {0, 4}, false);
    const QList<QPointF> sign = wave::points(history, {0, 4}, true);
    ASSERT_EQ(plain.size(), 4);
    ASSERT_EQ(sign.size(), 4);
    const double unsignedY[] = {0, 127, 128, 255}, signedY[] = {0, 127, -128, -1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(plain[i], QPointF(i + 1, unsignedY[i]));
        EXPECT_EQ(sign[i], QPointF(i + 1, signedY[i]));
    }
    // x starts at 1 on every page.
    const QList<QPointF> tail = wave::points(history, {2, 4}, false);
    ASSERT_EQ(tail.size(), 2);
    EXPECT_EQ(tail[0], QPointF(1, 128));
    // A range past the history reads nothing beyond it.
    EXPECT_EQ(wave::points(history, {2, 600}, false).size(), 2);
    EXPECT_TRUE(wave::points(history, {4, 600}, false).isEmpty());
    EXPECT_TRUE(wave::points(QByteArray(), {0, 0}, false).isEmpty());
}

TEST(WaveAxis, FitsTheDataWithASmallMarginAndRoundSteps)
{
    const struct {
        double lo, hi;
        double step;
    } cases[] = {{0, 255, 50}, {-128, 127, 50}, {100, 110, 2}, {7, 7, 0.5}, {-1, 0, 0.5}};
    for (const auto& c : cases) {
        const wave::Axis a = wave::fitAxis(c.lo, c.hi);
        EXPECT_LT(a.min, c.lo) << c.lo << ".." << c.hi;
        EXPECT_GT(a.max, c.hi) << c.lo << ".." << c.hi;
        // The data take at least 90 % of the axis unless the span is tiny.
        if (c.hi - c.lo >= 100)
            EXPECT_GE((c.hi - c.lo) / (a.max - a.min), 0.9) << c.lo << ".." << c.hi;
        EXPECT_DOUBLE_EQ(a.step, c.step) << c.lo << ".." << c.hi;
    }
}
