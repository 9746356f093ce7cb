#pragma once
// The waveform window: plots the received bytes, one point per byte, 500 bytes a page.
#include <QWidget>

class QChart;
class QChartView;
class QCheckBox;
class QFrame;
class QLineSeries;
class QPushButton;
class QToolButton;
class QValueAxis;
struct ReceiveHistory;

class TForm2 : public QWidget {
    Q_OBJECT

public:
    // history: what the chart plots; parent: the main window it stays with.
    explicit TForm2(const ReceiveHistory& history, QWidget* parent = nullptr);

    // "数据波形(示波器)" of the main window: shows the window drawn afresh, or hides it.
    void toggleShown();
    // Every 500 ms from the main window's refresh: redraws while shown with "实时刷新" ticked.
    void refreshIfLive();

    // Redraws the chart from the receive history.
    void BitBtn1Click();
    void BitBtn2Click();    // "<500": previous page
    void BitBtn3Click();    // "500>": next page while one holds data
    void CheckBox13Click(); // signed values on/off
    void BitBtn4Click();    // protocol help

    // The page shown while real-time refresh is off; kept while the window is hidden.
    quint32 wavePage = 0;

    QChartView* Chart1 = nullptr;
    QLineSeries *Series1 = nullptr, *Series2 = nullptr, *Series3 = nullptr, *Series4 = nullptr;
    QValueAxis *bottomAxis = nullptr, *leftAxis = nullptr;
    QToolButton* SpeedButton1 = nullptr;  // the plotted range "start - end"
    QFrame *Panel10 = nullptr, *Panel1 = nullptr;
    QPushButton *BitBtn1 = nullptr, *BitBtn4 = nullptr;
    QToolButton *BitBtn2 = nullptr, *BitBtn3 = nullptr;
    QCheckBox *CheckBox14 = nullptr;  // "实时刷新"
    QCheckBox *CheckBox13 = nullptr;  // "带符号数"
    QCheckBox* CheckBox1 = nullptr;   // "多通道"
    QCheckBox* channelBoxes[8] = {};  // CheckBox9, 10, 11, 12, 7, 15, 16, 17: "1" .. "8"

private:
    void buildChart();
    void buildPanel();
    void scaleLeftAxis(double lo, double hi, bool empty);
    const ReceiveHistory& history_;
};
