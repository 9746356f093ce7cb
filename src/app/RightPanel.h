#pragma once
// The right-hand panel beside the receive window, behind a splitter, with its three
// pages: the multi-string page and the two programmer pages. "扩展", "多条字符串" and
// the programmer menu items show it; it opens at least as wide as designed.
#include <functional>

class QFrame;
class QSplitter;
class QTabWidget;
class QWidget;

struct RightPanel {
    QSplitter* splitter = nullptr;         // Splitter1: between the receive window and the panel
    QFrame* panel = nullptr;               // Panel2: the panel, shown by "扩展"
    QTabWidget* pages = nullptr;           // PageControl1: its pages
    QWidget* multiPage = nullptr;          // TabSheet1 "多条字符串发送": the 99 prepared strings
    QWidget* stm32Page = nullptr;          // TabSheet2 "stm32/GD32 ISP": STM32/GD32 programmer
    QWidget* stcPage = nullptr;            // TabSheet3 "STC/IAP15 ISP": STC15/IAP15 programmer

    // Told when the room beside the receive window changed (the multi-string rows lay
    // themselves out again).
    std::function<void()> roomChanged;

    // Shows the panel and gives it its last width, at least the design width of 418.
    void open();
    // Shows the panel if hidden, hides it if shown; true when it is shown now.
    bool toggle();
    bool isOpen() const;
    // The splitter was moved or the panel shown or hidden.
    void changed() const
    {
        if (roomChanged)
            roomChanged();
    }
};
