#include "multistring/LoopOrder.h"

#include <utility>

LoopOrder::LoopOrder()
{
    for (int i = 0; i < Size; ++i)
        entries_[static_cast<size_t>(i)] = Entry{i, 0};
}

void LoopOrder::snapshot(const std::array<int, Size>& orders)
{
    for (int i = 0; i < Size; ++i)
        entries_[static_cast<size_t>(i)] = Entry{i, orders[static_cast<size_t>(i)]};
    // Bubble sort swapping only on a strictly greater left order: equal orders keep
    // their row order, so rows numbered alike go out top to bottom.
    for (int pass = 0; pass < Size - 1; ++pass) {
        bool swapped = false;
        for (int j = 0; j < Size - 1 - pass; ++j) {
            if (entries_[static_cast<size_t>(j)].order > entries_[static_cast<size_t>(j + 1)].order) {
                std::swap(entries_[static_cast<size_t>(j)], entries_[static_cast<size_t>(j + 1)]);
                swapped = true;
            }
        }
        if (!swapped)
            break;
    }
}

int LoopOrder::scan(int start, const std::function<bool(int row)>& hasData) const
{
    if (start < 0 || start >= Size)
        start = 0;
    for (int n = 0; n < Size; ++n) {
        const int index = (start + n) % Size;
        const Entry& e = entries_[static_cast<size_t>(index)];
        if (e.order == 0)
            continue;
        if (hasData && !hasData(e.row))
            continue;
        return index;
    }
    return -1;
}
