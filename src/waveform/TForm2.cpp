/*
 * Builds the waveform window and redraws it from the shared receive history. BitBtn1Click is the
 * one redraw path, reached from the paging buttons, the signed-values box, toggleShown and
 * refreshIfLive. A redraw asks waverange for the usable byte count, the range to show (which may
 * rewrite wavePage) and the points. It then plots them into Series1, writes the range into
 * SpeedButton1 and refits the left axis. The window keeps only a reference to the history, so the
 * history has to outlive it. Widgets are made in buildChart, then buildPanel, so scaleLeftAxis
 * first runs before the panel's boxes exist.
 */
#include "waveform/TForm2.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineSeries>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

#include "services/Dialogs.h"
#include "display/ReceiveHistory.h"
#include "waveform/waverange.h"
#include "services/named.h"

namespace {

// Colours of the eight channels, in the order of their boxes and series.
const QColor channelColors[8] = {Qt::red, QColor(0, 255, 0), QColor(0, 255, 255), QColor(128, 128, 0),
                                 QColor(255, 0, 255), QColor(255, 255, 0), QColor(0, 128, 128),
                                 QColor(192, 192, 192)};
// Object names of the eight channel boxes, matched by index to channelColors, so box i is drawn in
// channel i's colour.
const char* const channelBoxNames[8] = {"CheckBox9",  "CheckBox10", "CheckBox11", "CheckBox12",
                                        "CheckBox7",  "CheckBox15", "CheckBox16", "CheckBox17"};
const QColor chartBack(0, 0, 0);

// Shown as it stands by BitBtn4Click. It says only single-channel 8-bit plotting is done, and that
// the multi-channel and text-window frames are described but not parsed.
const char* const protocolHelp =
    "目前已实现单通道8位(1字节)分辨率,无协议,全部数据作为波形显示.\r\n"
    "\r\n"
    "以下多通道协议尚未实现(仅作说明,程序不解析这些帧):\r\n"
    "多通道波形帧: FF FE 01 + 1~16字节数据.\r\n"
    "最多8个通道,每个通道1字节或2字节(高字节在前),通道数由多通道选项决定.\r\n"
    "例1: FF FE 01 10 20 30 -- 3个通道,每通道1字节,数值为10,20,30(十六进制).\r\n"
    "例2: FF FE 01 01 00 02 00 -- 2个通道,每通道2字节,数值为0100,0200(十六进制).\r\n"
    "\r\n"
    "信息窗(共14个,同样未实现):\r\n"
    "帧头 FF F0 0F 为信息窗1, FF F1 0E 为信息窗2, FF F2 0D 为信息窗3, ... FF FD 02 为信息窗14,\r\n"
    "帧头之后是要显示的文字,以 00 结束.\r\n"
    "例: FF F0 0F 48 65 6C 6C 6F 00 -- 在信息窗1显示 Hello.";

} // namespace

// Qt::Window makes this a top-level window of its own even with a parent, while the parent still
// owns and destroys it; the history is held by reference, not copied.
TForm2::TForm2(const ReceiveHistory& history, QWidget* parent) : QWidget(parent, Qt::Window), history_(history)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("数据波形"));
    // The size is set before centring because rect() supplies the size the move centres on;
    // without a primary screen the window stays where Qt puts it.
    resize(857, 556);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // buildChart runs first, so its scaleLeftAxis call sees CheckBox13 still null, which
    // scaleLeftAxis allows for.
    buildChart();
    buildPanel();
    Panel1 = named(new QFrame(this), "Panel1");
    Panel1->setFrameShape(QFrame::StyledPanel);
    Panel1->setFixedHeight(24);

    // The chart takes all spare width beside the fixed 129-pixel panel, and Panel1 is a fixed
    // 24-pixel strip under both.
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addWidget(Chart1, 1);
    top->addWidget(Panel10);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(top, 1);
    outer->addWidget(Panel1);
}

void TForm2::buildChart()
{
    auto* chart = new QChart;
    chart->setObjectName(QStringLiteral("Chart"));
    chart->legend()->hide();
    chart->setBackgroundBrush(chartBack);
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(4, 28, 8, 4));  // room for the range caption above the plot
    chart->setAnimationOptions(QChart::NoAnimation);

    // Four series in the first four channel colours, all on the same two axes; a redraw fills only
    // Series1.
    QLineSeries* series[4];
    for (int i = 0; i < 4; ++i) {
        series[i] = new QLineSeries(chart);
        series[i]->setObjectName(QStringLiteral("Series%1").arg(i + 1));
        series[i]->setPen(QPen(channelColors[i], 1));
        series[i]->setPointsVisible(false);
        series[i]->setPointLabelsVisible(false);
        chart->addSeries(series[i]);
    }
    Series1 = series[0];
    Series2 = series[1];
    Series3 = series[2];
    Series4 = series[3];

    bottomAxis = new QValueAxis(chart);
    // A range of 0..500 with 11 ticks puts a label every 50; points run from x = 1 up to at most
    // PageSize, so a full page reaches the right edge.
    bottomAxis->setRange(0, wave::PageSize);
    bottomAxis->setTickCount(11);
    bottomAxis->setLabelFormat(QStringLiteral("%d"));
    leftAxis = new QValueAxis(chart);
    leftAxis->setLabelFormat(QStringLiteral("%d"));
    for (QValueAxis* axis : {bottomAxis, leftAxis}) {
        axis->setLabelsColor(Qt::white);
        axis->setLinePenColor(QColor(160, 160, 160));
        axis->setGridLineColor(QColor(70, 70, 70));
    }
    chart->addAxis(bottomAxis, Qt::AlignBottom);
    chart->addAxis(leftAxis, Qt::AlignLeft);
    for (QLineSeries* s : series) {
        s->attachAxis(bottomAxis);
        s->attachAxis(leftAxis);
    }
    // Gives the empty chart its axis before anything is plotted: with CheckBox13 not yet made this
    // is 0..255, fitted to -5.1..260.1 with step 50.
    scaleLeftAxis(0, 0, true);

    Chart1 = named(new QChartView(chart, this), "Chart1");
    Chart1->setRenderHint(QPainter::Antialiasing, false);
    Chart1->setBackgroundBrush(chartBack);

    // A child of the chart view at (50, 4), inside the 28-pixel top margin, showing the range of
    // the last redraw.
    SpeedButton1 = named(new QToolButton(Chart1), "SpeedButton1");
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setText(QStringLiteral("0-0"));
    SpeedButton1->setStyleSheet(QStringLiteral("QToolButton{color:white;background:transparent;border:none;}"));
    SpeedButton1->setMinimumWidth(120);
    SpeedButton1->move(50, 4);
}

void TForm2::buildPanel()
{
    Panel10 = named(new QFrame(this), "Panel10");
    Panel10->setFrameShape(QFrame::StyledPanel);
    Panel10->setFixedWidth(129);
    auto* layout = new QVBoxLayout(Panel10);
    layout->setContentsMargins(8, 8, 8, 8);

    BitBtn1 = named(new QPushButton(QStringLiteral("显示波形"), Panel10), "BitBtn1");
    BitBtn2 = named(new QToolButton(Panel10), "BitBtn2");
    BitBtn2->setText(QStringLiteral("<500"));
    BitBtn3 = named(new QToolButton(Panel10), "BitBtn3");
    BitBtn3->setText(QStringLiteral("500>"));
    for (QToolButton* b : {BitBtn2, BitBtn3}) {
        b->setAutoRaise(true);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    auto* paging = new QHBoxLayout;
    paging->addWidget(BitBtn2);
    paging->addWidget(BitBtn3);
    CheckBox14 = named(new QCheckBox(QStringLiteral("实时刷新"), Panel10), "CheckBox14");
    CheckBox13 = named(new QCheckBox(QStringLiteral("带符号数"), Panel10), "CheckBox13");
    BitBtn4 = named(new QPushButton(QStringLiteral("通讯协议"), Panel10), "BitBtn4");
    CheckBox1 = named(new QCheckBox(QStringLiteral("多通道"), Panel10), "CheckBox1");

    layout->addWidget(BitBtn1);
    layout->addLayout(paging);
    layout->addWidget(CheckBox14);
    layout->addWidget(CheckBox13);
    layout->addSpacing(12);
    layout->addWidget(BitBtn4);
    layout->addWidget(CheckBox1);
    auto* channels = new QGridLayout;
    // Two columns: box i sits in row i / 2, column i % 2, so "1" and "2" share the top row; only
    // channel 1 starts ticked.
    for (int i = 0; i < 8; ++i) {
        auto* box = named(new QCheckBox(QString::number(i + 1), Panel10), channelBoxNames[i]);
        // Light colours (HSL lightness above 100, e.g. red or yellow) get black text; dark ones
        // such as teal (lightness 64) get white.
        const QColor text = channelColors[i].lightness() > 100 ? Qt::black : Qt::white;
        box->setStyleSheet(QStringLiteral("QCheckBox{background:%1;color:%2;padding:1px 3px;}")
                               .arg(channelColors[i].name(), text.name()));
        box->setChecked(i == 0);
        channelBoxes[i] = box;
        channels->addWidget(box, i / 2, i % 2);
    }
    layout->addLayout(channels);
    layout->addStretch(1);

    connect(BitBtn1, &QPushButton::clicked, this, &TForm2::BitBtn1Click);
    connect(BitBtn2, &QToolButton::clicked, this, &TForm2::BitBtn2Click);
    connect(BitBtn3, &QToolButton::clicked, this, &TForm2::BitBtn3Click);
    // Hooked to toggled rather than clicked, so a setChecked from code redraws as well.
    connect(CheckBox13, &QCheckBox::toggled, this, &TForm2::CheckBox13Click);
    connect(BitBtn4, &QPushButton::clicked, this, &TForm2::BitBtn4Click);
}

void TForm2::BitBtn1Click()
{
    // The received counter capped at the history's size, so a cut-back history never makes the
    // range reach past the bytes held.
    const QByteArray& history = history_.rxRawHistory;
    const quint32 count = wave::usableCount(quint32(history_.receivedByteCount), history.size());
    // Without real-time refresh, pickRange may pull wavePage back to the last page: page 5 with
    // 1200 bytes becomes page 2, shown as 1000 - 1200.
    const wave::Range range = wave::pickRange(count, CheckBox14->isChecked(), wavePage);
    // Start is 0-based and end is one past the last byte, as in wave::Range.
    SpeedButton1->setText(QStringLiteral("%1 - %2").arg(range.start).arg(range.end));

    const QList<QPointF> pts = wave::points(history, range, CheckBox13->isChecked());
    // With no points, lo and hi stay 0, and the empty flag makes scaleLeftAxis span a full byte
    // instead.
    double lo = 0, hi = 0;
    if (!pts.isEmpty()) {
        // The lowest and highest y values shown, so the axis hugs the data instead of always
        // spanning 0..255.
        const auto [mn, mx] = std::minmax_element(pts.begin(), pts.end(),
            [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
        lo = mn->y();
        hi = mx->y();
    }
    Series1->replace(pts);
    scaleLeftAxis(lo, hi, pts.isEmpty());
}

void TForm2::toggleShown()
{
    if (isVisible()) {
        hide();
    } else {
        // Shown first and then redrawn, so the plot matches the history at the moment the window
        // opens.
        show();
        BitBtn1Click();
    }
}

void TForm2::refreshIfLive()
{
    // A hidden window or an unticked real-time box skips the redraw, so the periodic call does
    // nothing then.
    if (isVisible() && CheckBox14->isChecked())
        BitBtn1Click();
}

void TForm2::BitBtn2Click()
{
    // The page stops at 0. While real-time refresh is ticked the page still changes, but the plot
    // keeps the newest bytes.
    if (wavePage > 0)
        --wavePage;
    BitBtn1Click();
}

void TForm2::BitBtn3Click()
{
    const quint32 count = wave::usableCount(quint32(history_.receivedByteCount), history_.rxRawHistory.size());
    // No step past the last page holding data: with 1000 bytes, page 1 is the last, because 2 ×
    // 500 is not below 1000.
    if (wave::hasNextPage(wavePage, count))
        ++wavePage;
    BitBtn1Click();
}

void TForm2::CheckBox13Click()
{
    BitBtn1Click();
}

void TForm2::BitBtn4Click()
{
    // The help text is stored as UTF-8 bytes, hence fromUtf8.
    dialogs().messageBox(this, QString::fromUtf8(protocolHelp), QStringLiteral("通讯协议"),
                         Dialogs::OkOnly, Dialogs::Information);
}

void TForm2::scaleLeftAxis(double lo, double hi, bool empty)
{
    // The left axis fits the values shown; its labels fall on round numbers without
    // widening the axis to them.
    if (empty) {
        // Before the panel exists, CheckBox13 is null and counts as unticked. An empty chart spans
        // a full byte: 0..255 unsigned, -128..127 signed.
        lo = CheckBox13 && CheckBox13->isChecked() ? -128 : 0;
        hi = lo + 255;
    }
    // For lo 0 and hi 255 this gives -5.1..260.1 with step 50; ticks anchored at 0 then fall on 0,
    // 50, ... 250 without widening the range.
    const wave::Axis axis = wave::fitAxis(lo, hi);
    leftAxis->setRange(axis.min, axis.max);
    leftAxis->setTickType(QValueAxis::TicksDynamic);
    leftAxis->setTickAnchor(0);
    leftAxis->setTickInterval(axis.step);
}
