#pragma once
// Geometry of the multi-string rows. h is the row height, X the right edge the
// columns hang from, bw the send-button width; all in pixels.
#include <QRect>

namespace rowlayout {

struct RowRects {
    QRect hex, data, send, order, delay;
};

// The five controls of row i (0-based) whose first row starts at y0.
RowRects rowRects(int i, int h, int y0, int X, int bw);

// Right edge used when the rows follow the page: W is ScrollBox1's width.
inline int rightEdge(int W, int h) { return W + h * 12 / 17; }

// Left edges of the header controls that follow the columns (fractions truncated).
struct HeaderLefts {
    int label25;       // "点击发送" over the send buttons
    int plus, minus;   // SpeedButton3 "+", SpeedButton4 "-"
    int label11;       // "顺序 延时"
    int label12;       // "ms"
};
HeaderLefts headerLefts(int h, int W, int firstSendLeft, int firstOrderLeft, int label11Width,
                        int label12Width);

} // namespace rowlayout
