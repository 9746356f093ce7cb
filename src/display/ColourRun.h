#pragma once
// A coloured stretch of a row of the receive window, as a highlighter hands it over.
#include <QColor>
#include <QtGlobal>

struct ColourRun {
    qsizetype start = 0;      // in the text the runs were found in
    qsizetype length = 0;
    QColor colour;
    bool operator==(const ColourRun& o) const { return start == o.start && length == o.length && colour == o.colour; }
};
