#pragma once
// The data plot: a window of its own that plots the numbers devices print as text
// lines (see PlotParser for the formats), up to 16 channels. It collects every received
// chunk from the moment it is first opened on, also while paused or closed again; the
// store keeps the newest million points of each channel. Settings keys 1130..1132.
#include <QElapsedTimer>
#include <QWidget>

#include <functional>
#include <vector>

#include "config/settingsowner.h"
#include "plot/PlotParser.h"
#include "plot/PlotStore.h"

class Language;
class PlotCanvas;
class QAction;
class QComboBox;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QSpinBox;
class QTimer;

class PlotWindow : public QWidget, public SettingsOwner {
    Q_OBJECT

public:
    // language: captions follow it; parent: the main window it stays with.
    explicit PlotWindow(Language& language, QWidget* parent = nullptr);

    // Its menu item, put into `menu` right after `after`.
    QAction* makeMenuItem(QMenu* menu, QAction* after);
    // The menu item: shows the window (and starts collecting), or hides it.
    void toggleShown();

    // Every received chunk (the receive view's chunkReceived).
    void addChunk(const QByteArray& chunk);
    bool collecting() const { return collecting_; }

    // Paused: the picture stays still; what arrives meanwhile is kept all the same.
    void setPaused(bool paused);
    bool paused() const { return paused_; }
    void setTimeAxis(bool time);
    bool timeAxis() const;
    // The values of the channel of this name as the horizontal axis (empty: back to time
    // or samples); its rolling window counts rows. Offered in the axis box once the
    // channel exists.
    void setXChannel(const QString& name);
    QString xChannel() const;
    // Forgets what is held.
    void clear();

    // What is held as CSV: a header "sample,time_s,<channel names>", then one line per
    // received row. The picture as PNG, with the legend. False when the file cannot be
    // written, exportError() then says why; a file is written whole or not at all.
    bool exportCsv(const QString& path) const;
    bool exportPng(const QString& path);
    const QString& exportError() const { return exportError_; }

    void setChannelShown(int channel, bool shown);   // as its legend box does
    void setChannelShown(const QString& name, bool shown);
    bool channelShown(int channel) const;

    const PlotStore& store() const { return store_; }
    PlotStore& store() { return store_; }
    const PlotParser& parser() const { return parser_; }
    PlotCanvas* canvasWidget() const { return canvas; }

    // Asks where to save (caption, filter); empty: cancelled. A file dialog by default.
    std::function<QString(const QString&, const QString&)> askSavePath;

    // ---- Settings entries: 1130 axis (T time, S samples), 1131 rolling window in
    // seconds, 1132 rolling window in samples ----
    void saveSettings(std::map<int, QString>& settings) const override;
    bool applySetting(const ini::Entry& entry) override;

    // ---- Controls ----
    QAction* menuItem = nullptr;          // PlotItem "数据曲线(文本数值)": shows the plot window
    QComboBox* axisBox = nullptr;         // plotAxis: "时间(秒)", "采样序号", then the channels
    QLabel* spanLabel = nullptr;          // plotSpanLabel "窗口:"
    QSpinBox* spanBox = nullptr;          // plotSpan: rolling window, in seconds or samples
    QPushButton* pauseButton = nullptr;   // plotPause "暂停" / "继续"
    QPushButton* autoButton = nullptr;    // plotAuto "自动": follow the newest data, auto-scale
    QPushButton* clearButton = nullptr;   // plotClear "清除"
    QPushButton* csvButton = nullptr;     // plotCsv "导出CSV"
    QPushButton* pngButton = nullptr;     // plotPng "导出PNG"
    QListWidget* legend = nullptr;        // plotLegend: one box per channel, shown or hidden
    QLabel* statusLabel = nullptr;        // plotStatus: points, skipped lines, cursor readings
    PlotCanvas* canvas = nullptr;         // plotCanvas

protected:
    void showEvent(QShowEvent*) override;

private:
    void showCaptions();
    void refresh();
    void updateLegend();
    void showStatus();
    void spanChanged(int value);
    void axisChosen(int index);
    int channelItem(const QString& name) const;   // its place in the axis box, -1: none
    void saveAs(bool csv);

    Language& language_;
    PlotParser parser_;
    PlotStore store_;
    std::vector<PlotRow> rows_;
    QElapsedTimer clock_;
    QTimer* refreshTimer_ = nullptr;
    bool collecting_ = false;
    bool paused_ = false;
    bool dirty_ = false;          // new points: paint
    bool statusDirty_ = false;    // new counts: show them
    int spanSeconds_ = 10;
    int spanSamples_ = 1000;
    QString cursorText_;
    mutable QString exportError_;
};
