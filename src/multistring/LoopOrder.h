#pragma once
// The order in which loop send walks the 99 rows: a snapshot of the order numbers,
// sorted ascending with rows of equal order kept top to bottom.
#include <array>
#include <functional>

class LoopOrder {
public:
    static constexpr int Size = 99;

    struct Entry {
        int row = 0;     // 0-based row index
        int order = 0;   // order number at the time of the snapshot; 0 = never sent
    };

    LoopOrder();

    // Takes the order number of every row (index = row) and sorts them.
    void snapshot(const std::array<int, Size>& orders);

    const Entry& entry(int index) const { return entries_[static_cast<size_t>(index)]; }

    // Examines at most Size entries from start on, wrapping after the last one, and
    // returns the index of the first entry whose order is not 0 and whose row
    // hasData(row) accepts; -1 when every examined entry is skipped.
    int scan(int start, const std::function<bool(int row)>& hasData) const;

private:
    std::array<Entry, Size> entries_;
};
