#pragma once
// The TCP case of `tarvic-bench rx`: a loopback peer streams into the window's TCP
// client; prints "rx mode=tcp ..." lines. `pattern` is the data to repeat, `total` the
// bytes per case.
#include <QByteArray>

class TForm1;

int runRxTcpCases(TForm1& form, const QByteArray& pattern, qint64 total);
