#pragma once
// For measuring the running program from outside (the relay benchmark): with
// TARVIC_GAP_PROBE=<file> set, a 10 ms timer on the window's thread appends one line every
// 200 ms to <file>: "<CLOCK_MONOTONIC ms> <longest wait of the timer in that period, ms>".
// A long wait means the window was frozen that long. Without the variable nothing runs.
class QObject;

void startGapProbeIfAsked(QObject* parent);
