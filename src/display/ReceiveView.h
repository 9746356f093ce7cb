#pragma once
// The receive display: the receive window and the receive options. Every received chunk
// enters through displayCOMdata, which counts it, records it in the shared receive
// history in all three forms, shows it as text or HEX (with a time-stamped header in
// front of each packet when time stamps are on) and trims window and history at the
// display limit. The view owns "清除窗口", "HEX显示", the time stamps with their
// time-out, the Display menu's font, background, limit and text-encoding items, the
// text encoding itself and its settings entries. What it needs of the window comes
// through its Host: the language, the chosen channel, a programmer run reading the
// history, the progress bar, the sent-byte counter, and saving the settings file.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "config/settingsowner.h"
#include "display/RxTextDecoder.h"

class QAction;
class QActionGroup;
class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QWidget;
class RxMemo;
class TComPort;
struct ReceiveHistory;

class ReceiveView : public QObject, public SettingsOwner {
    Q_OBJECT

public:
    // What the view needs of the window it serves.
    struct Host {
        std::function<bool()> english;                      // interface language of the moment
        std::function<bool()> serialChannel;                // the serial channel is chosen: empty chunks are read from the port
        std::function<void(const QByteArray&)> arrived;     // every chunk as it arrives, before it is shown (the receive file)
        std::function<quint32*()> runReadCursor;            // a programmer run's read position in the raw history; nullptr: no run
        std::function<QProgressBar*()> progressBar;         // shown while a large chunk is converted
        std::function<QString()> timedSendInterval;         // the timed-send interval field's text
        std::function<void()> clearSentCount;               // "清除窗口" also clears "S:"
        std::function<std::optional<bool>()> timeStampsBeforeRun;  // a programmer run changed the box: the user's value to save
        std::function<void()> save;                         // saves the settings file
    };

    // history: filled and trimmed here, read by others; port: read on the serial channel
    // (may be null). The controls are made by the make functions below, in the order the
    // window lays out its regions (which is the order the focus moves through them);
    // the view works once all of them have run.
    ReceiveView(ReceiveHistory& history, TComPort* port, Host host, QObject* parent = nullptr);

    // The receive window, in the splitter the window keeps.
    RxMemo* makeReceiveWindow(QWidget* parent);
    // "清除窗口", first in the row of buttons under the receive window.
    QPushButton* makeClearButton(QWidget* row);
    // "HEX显示", first of the receive options.
    QCheckBox* makeHexBox(QWidget* panel);
    // The time stamps box, its time-out field and their labels, after the saving controls.
    void makeTimeStampControls(QWidget* panel);
    // The Display menu's font, background and display-limit items, at the menu's end.
    void makeMenuItems(QMenu* displayMenu);
    // The text-encoding items, inserted above the separator that precedes `help`.
    void makeEncodingItems(QMenu* displayMenu, QAction* help);

    // ---- Received data ----
    // The one entry for received bytes. With empty `data` on the serial channel it reads
    // `count` bytes from the port itself; otherwise it takes `data` (network chunks;
    // `count` is then data.size()). Counts, records the histories, hands the chunk to
    // the host (the receive file), shows it, trims at the display limit.
    void displayCOMdata(const QByteArray& data, int count);

    // Text form of bytes for the window: NUL -> "\0", CR dropped, LF -> CR LF, decoded
    // through the text encoding (no characters held back). Shows the progress bar while
    // it converts 10000 bytes or more. The HEX form is the free function bytesToHexText
    // (display/ByteRender.h): "41 0D 0A ".
    QString bytesToDisplayText(const QByteArray& bytes);
    // Bytes as the window shows them now: HEX or text.
    QString shownForm(const QByteArray& bytes);

    // Upper bound of received bytes before the window and histories are trimmed to the
    // newest 100000 bytes: 200000, 500000, 1000000, 2000000 or 5000000 (the settings
    // file may set any other value).
    qint32 displayLimit() const { return displayLimit_; }
    // Ticks `item` alone among the five limit items (nullptr unticks all five) and sets
    // the limit to `limit`; this is the user's choice of limit from now on.
    void selectDisplayLimit(QAction* item, qint32 limit);
    // The limit the user chose (menu or settings file), whatever a relief set meanwhile.
    qint32 chosenDisplayLimit() const { return chosenDisplayLimit_; }
    // How often the lowered limit has been told in the receive window (once per relief).
    int reliefNotesTold() const { return reliefNotesTold_; }
    // The port's receive buffer is filling up: the display limit drops to 200K for the
    // time being, said once in the receive window; the user's own choice is what is saved.
    void portFallingBehind();

    // Millisecond tick of the previous chunk, for the packet split.
    quint32 lastRxTick() const { return lastRxTick_; }
    // Millisecond tick used for the packet split; tests replace it. Empty: the system's
    // monotonic clock.
    std::function<quint32()> rxTickSource;

    // ---- Text encoding (GBK or UTF-8) of received and typed text ----
    enum TextEncoding { EncodingGBK = 0, EncodingUTF8 = 1 };
    int textEncoding() const { return textEncoding_; }
    // Sets the encoding and ticks its item in the Display menu. Unknown values are ignored.
    void setTextEncoding(int encoding);
    // Bytes to text and text to bytes through the chosen encoding (stateless).
    QString decodeBytes(const QByteArray& bytes) const;
    QByteArray textToBytes(const QString& text) const;
    // The encoding for components that encode or decode on their own.
    const RxTextDecoder& decoder() const { return decoder_; }

    // ---- What the user does ----
    // "清除窗口": empties the window, the histories, "R:" and "S:".
    void clearWindow();
    // "HEX显示" switched with the mouse: the window is redrawn from the history of the
    // new mode, after a question when time stamps and sent data would be lost.
    void hexSwitchedByMouse();
    // Key filter of the time-out field; true when the key is swallowed (not a digit or
    // Backspace).
    bool timeoutKeyPress(QKeyEvent* key);
    // The time-out field was left: a note when the time-out exceeds the timed-send interval.
    void timeoutLeft();
    // "字体/大小/...": the receive window's font and text colour, then saved.
    void chooseFont();
    // "背景颜色": the receive window's background, then saved.
    void chooseBackground();
    // Start-up look of the receive window: 9-point 宋体, black on white.
    void resetLook();

    // The window's 100 ms refresh: the options that are on in the option colour, the
    // time-out label follows its box, and the relief note once the line is quiet.
    void refresh();

    // ---- Settings entries: HEX display, time stamps, time-out, background, display
    // limit, font, text colour, text encoding ----
    void saveSettings(std::map<int, QString>& settings) const override;
    bool applySetting(const ini::Entry& entry) override;

    // ---- Controls; each keeps its design name as objectName() ----
    RxMemo* receiveBox = nullptr;          // Memo: the receive window; typing into it is the terminal
    QPushButton* clearButton = nullptr;    // Button1, "清除窗口": clear the receive window and counters
    QCheckBox* hexDisplayBox = nullptr;    // CheckBox5, "HEX显示": show received bytes as HEX
    QCheckBox* timeStampsBox = nullptr;    // timeoutCRLF, "加时间戳和分包显示,": time stamps, packets split by the time-out
    QLabel* timeoutLabel = nullptr;        // Label1, "超时时间:"
    QLineEdit* timeoutEdit = nullptr;      // timeoutText: packet time-out in ms
    QLabel* timeoutUnitLabel = nullptr;    // Label9, "ms"

    // ---- Display menu items ----
    QAction* fontItem = nullptr;           // SpeedButton2, "字体/大小/...": receive window font
    QAction* backgroundItem = nullptr;     // SpeedButton1, "背景颜色": receive window background
    QMenu* limitMenu = nullptr;            // N29, "显示缓冲上限": display limit, one of
    QAction* limit200kItem = nullptr;      //   N200K, "200K"
    QAction* limit500kItem = nullptr;      //   N500K, "500K"
    QAction* limit1mItem = nullptr;        //   N1M, "1M"
    QAction* limit2mItem = nullptr;        //   N2M, "2M"
    QAction* limit5mItem = nullptr;        //   N5M, "5M"
    QAction* encodingGbkItem = nullptr;    // EncodingGBK, "GBK": text in GBK
    QAction* encodingUtf8Item = nullptr;   // EncodingUTF8, "UTF-8": text in UTF-8

signals:
    // Every received chunk, once, as it arrives (after the receive file has it, before it
    // is shown), serial or network alike.
    void chunkReceived(const QByteArray& chunk);

private:
    QByteArray readReceivedChunk(int count);
    void showReceived(const QByteArray& chunk);
    void takeChunk(const QByteArray& chunk);
    void showChunk(const QByteArray& chunk);
    void passThrough(const QByteArray& chunk);
    void trimDisplay();
    quint32 rxTick() const;
    void tellReliefWhenQuiet();
    QWidget* dialogParent() const;

    ReceiveHistory& rx_;
    TComPort* port_;
    Host host_;
    qint32 displayLimit_ = 1000000;
    qint32 chosenDisplayLimit_ = 1000000;
    quint32 lastRxTick_ = 0;
    int timeoutMs_ = 20;                // the time-out field's value (1 when it is no number)
    int textEncoding_ = EncodingUTF8;
    RxTextDecoder decoder_;            // holds back a character split between chunks
    // Bytes at the start of rxRawHistory that end a character cut by the last trim (GBK).
    int rxRawCutInside_ = 0;
    // Places where the text history can be cut without decoding it again: ends of chunks
    // after which the decoder held nothing back, as offsets into rxRawHistory and
    // rxTextHistory. Valid while nobody else changed the histories (checked by their
    // data and size) and the encoding stayed.
    struct TextMark {
        qsizetype raw;
        qsizetype text;
    };
    std::vector<TextMark> textMarks_;
    const void* markedRaw_ = nullptr;
    const void* markedText_ = nullptr;
    qsizetype markedRawSize_ = -1;
    qsizetype markedTextSize_ = -1;
    bool marksFollowHistories() const;
    void markHistories();
    QString keptText(const QByteArray& kept, qsizetype keptAt);
    // The lowered limit is told once the line is quiet, at the end of the window, where it
    // is seen and no trim of the flood takes it away again.
    bool reliefNotePending_ = false;
    int reliefNotesTold_ = 0;
    qint32 receivedAtLastTick_ = 0;
    bool hexBoxMouseRelease_ = false;
};
