#pragma once
// The multi-string page: 99 prepared rows, each a HEX box, its string, a send button
// captioned with its note, a loop order and a delay; and loop send, which sends the
// rows one per tick in the order of their order numbers. The component owns the page's
// header (the loop-send box, the column captions, "+"/"-", the help and import buttons),
// the rows, the loop timer and its state, and the rows' entries in the settings file.
// What it needs of the window comes through its Host.
#include <QList>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

#include "config/settingsowner.h"
#include "multistring/LoopOrder.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class QToolButton;
class RowPanelEvents;

class MultiStringPage : public QWidget, public SettingsOwner {
    Q_OBJECT

public:
    // What the page needs of the window it serves.
    struct Host {
        std::function<void(const QString& text, bool hex)> send;   // sends a row's string on the chosen channel
        std::function<bool()> channelReady;     // the channel is open and not busy writing: a loop row may go
        std::function<void(bool on)> loopSwitched;   // loop send went on (timed send makes way) or off
        std::function<void()> edited;           // a row or the button width was changed: save the settings
    };

    // parent: the page the component fills (the window lays it out there).
    explicit MultiStringPage(Host host, QWidget* parent = nullptr);
    ~MultiStringPage() override;

    // ---- Rows ----
    static constexpr int RowCount = 99;
    // Builds the 99 rows once; widths 0 mean the defaults (panel 418, send button 120).
    // A second call (after an import) keeps the rows and re-applies the two widths.
    void buildRows(int panelWidth, int buttonWidth);
    bool hasRows() const { return !rowControls.isEmpty(); }
    // Builds the rows for a settings file about to be applied, with the button width it
    // holds (else the rows are built with the defaults, once).
    void buildRowsFor(const ini::Text& text, int panelWidth);
    // Lays the rows out for the current width of the scroll box (also after the splitter moved).
    void layoutRows();

    // Blocks of rowControls, 99 entries each: the control of block b for row i is
    // rowControls[b * RowCount + i]. Empty until buildRows has run.
    enum RowBlock { RowHex = 0, RowData = 1, RowSend = 2, RowOrder = 3, RowDelay = 4 };
    QList<QWidget*> rowControls;
    // Typed access to one row's controls (row 0..98); nullptr when the row does not exist.
    // The five controls of a row lie on a strip widget at the row's top inside rowsContent,
    // so their geometry() is relative to that strip.
    //   HEX box  "HEX<i>"   QCheckBox    checked = the row is HEX text
    //   data     "Ndata<i>" QLineEdit    the string to send
    //   send     "Nsend<i>" QPushButton  caption = note; property "Tag" = row index (also on data/order/delay)
    //   order    "Norder<i>" QLineEdit   "0".."99", 0 = not in loop send
    //   delay    "Ntime<i>" QLineEdit    "1".."99999" ms
    QCheckBox* rowHex(int row) const;
    QLineEdit* rowData(int row) const;
    QPushButton* rowSend(int row) const;
    QLineEdit* rowOrder(int row) const;
    QLineEdit* rowDelay(int row) const;
    // The note is kept as the tool tip of the data edit and the caption of the send
    // button, always written together. Read and write it only through these two
    // (the caption doubles '&' so that it is not taken as a shortcut marker).
    QString rowNote(int row) const;
    void setRowNote(int row, const QString& note);

    // A row's send button: its string goes out as HEX or text (nothing when it is empty).
    void sendRow(int row);
    // "+" and "-": every send button 10 px wider or narrower, saved at once.
    void widenSendButtons();
    void narrowSendButtons();
    // "多条帮助" (and the help menu's item for this page): the page's help in a box.
    void showHelp();
    // One wheel notch: the page scrolls one line down or up.
    void scrollLineDown();
    void scrollLineUp();

    // ---- Loop send ----
    bool loopSending() const;
    // Switches loop send off and stops its timer (a failed send, a closed port).
    void stopLoop();
    // One tick of the loop timer: the next row in loop order that holds a string goes out
    // and its delay becomes the wait before the next tick.
    void loopTick();
    LoopOrder loopOrder;        // order snapshot taken when loop send is switched on
    int loopPos = 0;            // next entry of loopOrder to examine
    bool loopRestart = false;   // the next tick starts from the first entry
    int loopLastSentRow = -1;   // row whose send button is painted red

    // ---- The settings file ----
    // Rows 1..99 and 101..199, the loop interval (1058) and the send-button width (1087).
    void saveSettings(std::map<int, QString>& settings) const override;
    bool applySetting(const ini::Entry& entry) override;
    // The rows as the file stores them; rows not built yet stay empty.
    std::array<std::optional<ini::Row>, RowCount> savedRows() const;

    // ---- Controls; each keeps its design name ----
    QCheckBox* loopSendBox = nullptr;      // CheckBox6, "循环发送": loop send over the rows
    QPushButton* importButton = nullptr;   // BitBtn3, "导入ini": import another settings file (the window's action)
    QPushButton* helpButton = nullptr;     // BitBtn2, "多条帮助": help on this page
    QLabel* dragHint = nullptr;            // Label5, "←拖动加宽": drag the splitter to widen
    QLabel* hexHeader = nullptr;           // Labe4, "HEX ": HEX column
    QLabel* dataHeader = nullptr;          // Label24, "字符串(双击注释)": string column; double-click a row for its note
    QLabel* sendHeader = nullptr;          // Label25, "点击发送": send-button column
    QToolButton* widerButton = nullptr;    // SpeedButton3, "+": widen the rows' send buttons
    QToolButton* narrowerButton = nullptr; // SpeedButton4, "-": narrow the rows' send buttons
    QLabel* orderDelayHeader = nullptr;    // Label11, "顺序 延时": loop order and delay columns
    QLabel* msHeader = nullptr;            // Label12, "ms": unit of the delay column
    QScrollArea* scrollBox = nullptr;      // ScrollBox1: the scrolled header and rows
    QWidget* rowsContent = nullptr;        // ScrollBox1Contents: the widget inside it holding header and rows
    QLineEdit* loopIntervalEdit = nullptr; // Edit35, hidden: the delay of the row sent last, in ms (saved)
    QTimer* loopTimer = nullptr;           // Send_N_StringTimer: loop send

private:
    friend class RowPanelEvents;

    void buildHeader();
    // Moves the columns to right edge X with send buttons bw wide (data fields stretch).
    void placeRows(int X, int bw);
    // Sizes the header controls and moves those that follow the columns; W = page width.
    void placeHeader(int W);

    // Row handlers.
    // A key typed into a data edit: CTRL+A (1) selects the whole text and is swallowed
    // (true). The save follows every change of the text instead (textEdited), so the file
    // holds the text as it is after the key, typed or composed by an input method.
    bool dataKeyPressed(int row, int key);
    void editNote(int row);
    void orderKeyReleased(int row);
    void delayKeyReleased(int row);

    void loopSendToggled();
    void paintLoopCaption(int row);

    Host host_;
    RowPanelEvents* rowEvents_ = nullptr;
    QList<QWidget*> rowStrips_;   // one strip per row holding its five controls
    bool loopTickBusy_ = false;
};
