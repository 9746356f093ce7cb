#pragma once
// Reading and clamping the numbers typed into a row's order and delay fields.
#include <QString>

namespace rowvalues {

constexpr int OrderMin = 0, OrderMax = 99, OrderDefault = 0;
constexpr int DelayMin = 1, DelayMax = 99999, DelayDefault = 1000;

// The text as a decimal integer (blanks around it and a sign allowed), or fallback
// when it is not one.
qint64 toInteger(const QString& text, qint64 fallback);

// The order field's value: not a number gives 0, then clamped to 0..99.
int clampedOrder(const QString& text);
// The delay field's value: not a number gives 1000, then clamped to 1..99999.
int clampedDelay(const QString& text);

} // namespace rowvalues
