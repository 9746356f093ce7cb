#pragma once
// The window's status bar: five panels, refreshed every 100 ms from what the window
// tells through the host. A click anywhere on it opens the web address of panel 1.

#include <QLabel>
#include <QObject>
#include <QString>
#include <functional>

class QMainWindow;
class QStatusBar;

// A status bar panel of a set width that widens to show its whole text. The flexible
// panel (the port or channel state) keeps its set width at most and is the one that
// gives up room while the window is narrower than all panels; the last panel takes
// what is left up to the window's right edge. Only a window narrower than the fixed
// panels cuts them.
class StatusPanel : public QLabel {
public:
    enum class Role { Fixed, Flexible };
    explicit StatusPanel(QWidget* parent = nullptr, Role role = Role::Fixed) : QLabel(parent), role_(role) {}
    void setPanelWidth(int width);
    int panelWidth() const { return width_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    Role role_;
    int width_ = 50;
};

class StatusLine : public QObject {
public:
    // What the refresh shows, asked in this order each time.
    struct Host {
        std::function<QString()> channelState;   // panel 4: the port's or the network channel's state
        std::function<qint32()> receivedCount;   // panel 3, "R:"
        std::function<qint32()> sentCount;       // panel 2, "S:"
        std::function<QString()> lineStates;     // panel 5: the serial line states
    };
    // Builds the bar (StatusBar1) and its panels (StatusPanel1..5) and sets it as the
    // window's status bar; panel 1 shows the web address.
    StatusLine(QMainWindow* window, Host host);

    QStatusBar* bar = nullptr;             // StatusBar1: click it for the web address
    StatusPanel* panels[5] = {};           // 1 web address, 2 "S:", 3 "R:", 4 port or channel state, 5 line states

    // Panels 2 to 5 from the host; the bar's colour follows the received count.
    void refresh();
    // The panels' widths in proportion to the bar's height (the last one 50 pixels), once
    // the window has its size; the bar's font at 9 points.
    void sizePanelsToBar();
    // A file being sent or programmed: "S:" and "File:" with the position in panel 1.
    void showFileProgress(qint32 sent, quint64 position);
    // Panel 1 back to the web address.
    void showLink();
    // Opens the text of panel 1 as a web address.
    void openLink();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Host host_;
};
