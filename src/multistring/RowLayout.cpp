/*
 * Computes the pixel rectangles of each row's five controls and the left edges of the header
 * captions that follow those columns.
 */
#include "multistring/RowLayout.h"

namespace rowlayout {

RowRects rowRects(int i, int h, int y0, int X, int bw)
{
    const int top = y0 + h * i;
    RowRects r;
    r.hex = QRect(0, top, h, h);
    // The columns abut: with h=20, X=400 and bw=120 the data field spans 20..180, send 180..300,
    // order 300..320 and delay 320..362.
    r.data = QRect(h, top, X - bw - 6 * h, h);
    r.send = QRect(X - bw - 5 * h, top + 1, bw, h);
    r.order = QRect(X - 5 * h, top, h, h);
    r.delay = QRect(X - 4 * h, top, h * 21 / 10, h);
    return r;
}

HeaderLefts headerLefts(int h, int W, int firstSendLeft, int firstOrderLeft, int label11Width,
                        int label12Width)
{
    // Exact integer forms of the fractions of h; C++ division truncates toward zero.
    HeaderLefts l;
    l.label25 = (10 * firstSendLeft + 6 * h) / 10;
    l.plus = (10 * firstOrderLeft - 19 * h) / 10;
    l.minus = (100 * firstOrderLeft - 95 * h) / 100;
    l.label11 = (2 * (W - label11Width) - 3 * h) / 2;
    l.label12 = (2 * (W - label12Width) - 3 * h) / 2;
    return l;
}

} // namespace rowlayout
