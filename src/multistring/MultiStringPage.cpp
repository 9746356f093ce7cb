// The multi-string page: its header, building the 99 rows, their handlers, their
// layout and their entries in the settings file.
#include "multistring/MultiStringPage.h"

#include <limits>
#include <utility>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "i18n/helptexts.h"
#include "multistring/RowLayout.h"
#include "multistring/RowPanelEvents.h"
#include "multistring/RowValues.h"
#include "services/Dialogs.h"
#include "services/named.h"

namespace {

// Panel width used when buildRows gets 0, and the width the constructor lays the header out for
// before any rows exist.
constexpr int DefaultPanelWidth = 418;
// Send-button width used when buildRows gets 0 and when the file's width cannot be read;
// placeHeader also falls back to it while no rows exist.
constexpr int DefaultButtonWidth = 120;
// Gap in pixels above and to the left of the first header line.
constexpr int HeaderMargin = 2;

// The page's own entries of the settings file besides the rows (1..99 and 101..199).
constexpr int LoopIntervalKey = 1058;   // the loop-send interval field
// buildRowsFor looks this entry up by the literal text "N1087=,", so that string must change
// together with this number.
constexpr int ButtonWidthKey = 1087;    // the width of the send buttons

// Tooltip of every order field, in Chinese only.
const char* const kOrderHint = "自动发送时按顺序号从小到大,0不发送";
// Prompt of the note dialog that editNote opens.
const char* const kNotePrompt = "Please enter the note:/请输入条目的注释:       ";

// One entry of kDefaultRows. It carries no delay, so a default row keeps the 1000 ms that every
// delay field starts with.
struct DefaultRow {
    int row;          // 0-based
    bool hex;
    const char* data;
    const char* note; // nullptr: the usual "<n>无注释"
    const char* order;
};

// Rows filled on first use; a configuration file overrides them.
const DefaultRow kDefaultRows[] = {
    {0, true, "13 00 FF 88", "十六进制数据串1", "1"},
    {1, false, "output string", "字符串1", "3"},
    {2, false, "欢迎您使用TARVIC!", "欢迎语", "2"},
    // A few usage tips; they are ordinary rows and can be overwritten.
    {8, false, "提示Tip: 勾选左边的HEX框, 本行按十六进制发送 / tick HEX to send hex bytes", "提示1", "0"},
    {9, false, "提示Tip: 双击本框修改右边按钮上的注释 / double-click to edit the note", "提示2", "0"},
    {10, false, "提示Tip: 顺序号不为0的行参与循环发送 / order 0 = not in loop send", "提示3", "0"},
    {11, false, "提示Tip: 顺序号相同的行从上到下发送 / equal orders go top to bottom", "提示4", "0"},
    {12, false, "提示Tip: 延时=本行发出后等待的毫秒数 / delay in ms after this row", "提示5", "0"},
    {13, false, "提示Tip: 文本可用转义 \\r \\n \\t \\x41 \\\\ / escapes work in text rows", "提示6", "0"},
    {14, false, "提示Tip: 用 + - 调整发送按钮宽度 / + and - resize the buttons", "提示7", "0"},
    {15, false, "提示Tip: 拖动左边的分割线可加宽本面板 / drag the splitter to widen", "提示8", "0"},
    {16, false, "提示Tip: 每次修改都自动保存 / every edit is saved at once", "提示9", "0"},
};

// The 1-based row number followed by the Chinese "no note": row 0 gives "1无注释".
QString defaultNote(int row)
{
    return QString::number(row + 1) + QStringLiteral("无注释");
}

// rowControls holds five blocks of RowCount controls, appended block by block in buildRows, so a
// control sits at block * RowCount + row: block 2, row 4 is index 2 * 99 + 4 = 202. An
// out-of-range row, or a list not yet holding all 5 * RowCount controls, gives nullptr, so every
// accessor returns nullptr before the rows are built.
template <typename W>
W* rowControl(const QList<QWidget*>& controls, int block, int row)
{
    if (row < 0 || row >= MultiStringPage::RowCount || controls.size() != 5 * MultiStringPage::RowCount)
        return nullptr;
    return static_cast<W*>(controls[block * MultiStringPage::RowCount + row]);
}

} // namespace

// ---------------------------------------------------------------- access

QCheckBox* MultiStringPage::rowHex(int row) const { return rowControl<QCheckBox>(rowControls, RowHex, row); }
QLineEdit* MultiStringPage::rowData(int row) const { return rowControl<QLineEdit>(rowControls, RowData, row); }
QPushButton* MultiStringPage::rowSend(int row) const { return rowControl<QPushButton>(rowControls, RowSend, row); }
QLineEdit* MultiStringPage::rowOrder(int row) const { return rowControl<QLineEdit>(rowControls, RowOrder, row); }
QLineEdit* MultiStringPage::rowDelay(int row) const { return rowControl<QLineEdit>(rowControls, RowDelay, row); }

// A row's note lives in its data field's tooltip; a row that does not exist gives an empty string.
QString MultiStringPage::rowNote(int row) const
{
    const QLineEdit* data = rowData(row);
    return data ? data->toolTip() : QString();
}

// A row missing either control is left untouched.
void MultiStringPage::setRowNote(int row, const QString& note)
{
    QLineEdit* data = rowData(row);
    QPushButton* send = rowSend(row);
    if (!data || !send)
        return;
    data->setToolTip(note);
    QString caption = note;
    // The caption doubles every '&' so Qt shows it literally instead of taking the next character
    // as a shortcut: "A&B" becomes "A&&B" on the button, while the tooltip keeps "A&B".
    send->setText(caption.replace(QLatin1Char('&'), QStringLiteral("&&")));
}

// ---------------------------------------------------------------- building

MultiStringPage::MultiStringPage(Host host, QWidget* parent) : QWidget(parent), host_(std::move(host))
{
    setObjectName(QStringLiteral("MultiStringPage"));
    buildHeader();

    // Loop send waits one interval before the first row; 1000 ms until a row set another.
    loopTimer = named(new QTimer(this), "Send_N_StringTimer");
    loopTimer->setInterval(1000);
    loopTimer->setTimerType(Qt::PreciseTimer);   // a row's delay is kept to the millisecond
    connect(loopTimer, &QTimer::timeout, this, &MultiStringPage::loopTick);
    // Both ticking and unticking go through loopSendToggled, including the switch-off that
    // loopTick and stopLoop make by unticking the box.
    connect(loopSendBox, &QCheckBox::toggled, this, [this] { loopSendToggled(); });
    connect(widerButton, &QToolButton::clicked, this, [this] { widenSendButtons(); });
    connect(narrowerButton, &QToolButton::clicked, this, [this] { narrowSendButtons(); });
    connect(helpButton, &QPushButton::clicked, this, [this] { showHelp(); });

    // The filter must exist before buildRows runs, since buildRows installs it on every data,
    // order and delay field; here it also goes on the scroll box, its viewport, its scroll bar and
    // the content widget.
    rowEvents_ = new RowPanelEvents(this);
    scrollBox->installEventFilter(rowEvents_);
    scrollBox->viewport()->installEventFilter(rowEvents_);
    scrollBox->verticalScrollBar()->installEventFilter(rowEvents_);
    rowsContent->installEventFilter(rowEvents_);
    // No rows exist yet, so placeHeader uses its fallback columns, derived from the default panel
    // width.
    placeHeader(DefaultPanelWidth - loopSendBox->height() * 12 / 17);
}

MultiStringPage::~MultiStringPage()
{
    // The rows' event filter reads members of this page; the widgets torn down after
    // this body still send events, which must not reach it once those members are gone.
    delete rowEvents_;
    rowEvents_ = nullptr;
}

// Creates the header widgets, places them vertically once, and puts the scroll box holding header
// and rows into the page; the horizontal places are set later by placeHeader.
void MultiStringPage::buildHeader()
{
    loopSendBox = named(new QCheckBox(QStringLiteral("循环发送"), this), "CheckBox6");
    dragHint = named(new QLabel(QStringLiteral("←拖动加宽   "), this), "Label5");
    dataHeader = named(new QLabel(QStringLiteral("字符串(双击注释)          "), this), "Label24");
    sendHeader = named(new QLabel(QStringLiteral("点击发送    "), this), "Label25");
    orderDelayHeader = named(new QLabel(QStringLiteral("  顺序 延时"), this), "Label11");
    msHeader = named(new QLabel(QStringLiteral("ms"), this), "Label12");
    importButton = named(new QPushButton(QStringLiteral("导入ini"), this), "BitBtn3");
    helpButton = named(new QPushButton(QStringLiteral("多条帮助"), this), "BitBtn2");
    widerButton = named(new QToolButton(this), "SpeedButton3");
    widerButton->setText(QStringLiteral("+"));
    narrowerButton = named(new QToolButton(this), "SpeedButton4");
    narrowerButton->setText(QStringLiteral("-"));
    scrollBox = named(new QScrollArea(this), "ScrollBox1");
    // Hidden store for the loop interval: loopTick copies each sent row's delay into it, and
    // saveSettings writes its text; it starts as "1".
    loopIntervalEdit = named(new QLineEdit(QStringLiteral("1"), this), "Edit35");
    loopIntervalEdit->hide();

    // The page is the scroll box; the header scrolls with the rows above them.
    auto* pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(scrollBox);
    scrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scrollBox->verticalScrollBar()->setSingleStep(16);
    scrollBox->verticalScrollBar()->setTracking(true);
    scrollBox->setWidgetResizable(true);
    // It has no parent until setWidget hands it to the scroll box, which then owns it.
    rowsContent = new QWidget;
    rowsContent->setObjectName(QStringLiteral("ScrollBox1Contents"));
    scrollBox->setWidget(rowsContent);

    hexHeader = new QLabel(QStringLiteral("HEX "), rowsContent);
    hexHeader->setObjectName(QStringLiteral("Labe4"));
    // Reparenting hides a widget in Qt, so each moved header control must be shown again.
    for (QWidget* w : {static_cast<QWidget*>(loopSendBox), static_cast<QWidget*>(importButton),
                       static_cast<QWidget*>(helpButton), static_cast<QWidget*>(dragHint),
                       static_cast<QWidget*>(dataHeader), static_cast<QWidget*>(sendHeader),
                       static_cast<QWidget*>(widerButton), static_cast<QWidget*>(narrowerButton),
                       static_cast<QWidget*>(orderDelayHeader), static_cast<QWidget*>(msHeader)}) {
        w->setParent(rowsContent);
        w->show();
    }
    QPalette grey = dragHint->palette();
    grey.setColor(QPalette::WindowText, Qt::gray);
    dragHint->setPalette(grey);

    // Vertical positions never change; the row height is the height of "循环发送".
    loopSendBox->resize(loopSendBox->sizeHint());
    // This height is the unit of the whole page: the row height and every column offset in
    // placeRows are multiples of it.
    const int h = loopSendBox->height();
    int line1 = h;
    // The two buttons are six pixels taller than the check box, and line1 becomes the taller of
    // the two heights, for example 26 when h is 20.
    for (QWidget* w : {static_cast<QWidget*>(importButton), static_cast<QWidget*>(helpButton)}) {
        w->resize(w->sizeHint().width(), h + 6);
        line1 = qMax(line1, w->height());
    }
    for (QLabel* l : {dragHint, msHeader, hexHeader, dataHeader, sendHeader, orderDelayHeader})
        l->adjustSize();
    // Items shorter than line1 are centred on it: with h 20 and line1 26, the check box sits at y
    // 2 + 3 = 5.
    loopSendBox->move(HeaderMargin, HeaderMargin + (line1 - h) / 2);
    importButton->move(0, HeaderMargin);
    helpButton->move(0, HeaderMargin);
    dragHint->move(0, HeaderMargin + (line1 - dragHint->height()) / 2);
    msHeader->move(0, HeaderMargin + (line1 - msHeader->height()) / 2);
    // The column captions start two pixels under the first line: 2 + 26 + 2 = 30 in the same
    // example.
    const int line2 = HeaderMargin + line1 + 2;
    for (QLabel* l : {hexHeader, dataHeader, sendHeader, orderDelayHeader})
        l->move(0, line2);
    dataHeader->move(hexHeader->width(), line2);
    // The + and - buttons are nine tenths of the row height wide, but at least 8 pixels: 18 for h
    // 20.
    const int buttonWidth = qMax(h * 9 / 10, 8);
    // x stays 0 here; placeHeader moves both buttons sideways.
    widerButton->setGeometry(0, line2, buttonWidth, dataHeader->height());
    narrowerButton->setGeometry(0, line2, buttonWidth, dataHeader->height());
}

// A width of 0 selects the default. A second call keeps the rows and only applies the new widths.
void MultiStringPage::buildRows(int panelWidth, int buttonWidth)
{
    if (panelWidth == 0)
        panelWidth = DefaultPanelWidth;
    if (buttonWidth == 0)
        buttonWidth = DefaultButtonWidth;
    const int h = loopSendBox->height();
    const int X = panelWidth;

    if (!rowControls.isEmpty()) {
        // Built already (an import reads the widths again): keep the rows and their
        // contents, take the new widths.
        for (int i = 0; i < RowCount; ++i)
            if (QPushButton* b = rowSend(i))
                b->resize(buttonWidth, b->height());
        placeRows(X, buttonWidth);
        if (scrollBox->isVisible())
            layoutRows();
        return;
    }

    // Each row's five controls sit on a strip of their own: painting and moving a
    // control then weighs it against four neighbours instead of all 495.
    const int y0 = dataHeader->y() + dataHeader->height();
    rowStrips_.clear();
    rowStrips_.reserve(RowCount);
    // Strip i starts h pixels below strip i - 1, so with y0 50 and h 20 row 3 starts at y 110;
    // each strip is h + 1 pixels high.
    for (int i = 0; i < RowCount; ++i) {
        auto* strip = new QWidget(rowsContent);
        strip->setGeometry(0, y0 + h * i, X, h + 1);
        rowStrips_.append(strip);
    }
    rowControls.reserve(5 * RowCount);
    const QString orderHint = QString::fromUtf8(kOrderHint);
    const QString zero = QStringLiteral("0"), thousand = QStringLiteral("1000");

    // The five loops must run in this order, because rowControl finds a control by its block's
    // position in rowControls.
    for (int i = 0; i < RowCount; ++i) {
        auto* box = new QCheckBox(rowStrips_[i]);
        box->setObjectName(QStringLiteral("HEX") + QString::number(i));
        // Each control records its block and row as properties, so code that holds only the widget
        // can tell which row it belongs to.
        box->setProperty("rowBlock", RowHex);
        box->setProperty("Tag", i);
        connect(box, &QCheckBox::clicked, this, [this] { host_.edited(); });
        rowControls.append(box);
    }
    for (int i = 0; i < RowCount; ++i) {
        auto* edit = new QLineEdit(rowStrips_[i]);
        edit->setObjectName(QStringLiteral("Ndata") + QString::number(i));
        edit->setProperty("rowBlock", RowData);
        edit->setProperty("Tag", i);
        edit->installEventFilter(rowEvents_);
        // A row holds a string of any length; a line edit would cut it at 32767 characters.
        edit->setMaxLength(std::numeric_limits<int>::max());
        // Every change the user makes is saved with the text as it stands after it.
        connect(edit, &QLineEdit::textEdited, this, [this] { host_.edited(); });
        // Texts set by the program (defaults, settings file) show their beginning.
        connect(edit, &QLineEdit::textChanged, edit, [edit] {
            // While the user is typing in the field, the cursor stays where it is.
            if (!edit->hasFocus())
                edit->setCursorPosition(0);
        });
        rowControls.append(edit);
    }
    for (int i = 0; i < RowCount; ++i) {
        auto* button = new QPushButton(rowStrips_[i]);
        button->setObjectName(QStringLiteral("Nsend") + QString::number(i));
        button->setProperty("rowBlock", RowSend);
        button->setProperty("Tag", i);
        button->setAutoDefault(false);
        button->setToolTip(QStringLiteral("第") + QString::number(i + 1) + QStringLiteral("条"));
        // i is captured by value, so each button sends its own row.
        connect(button, &QPushButton::clicked, this, [this, i] { sendRow(i); });
        rowControls.append(button);
    }
    for (int i = 0; i < RowCount; ++i) {
        // Order fields start at 0, which keeps a row out of loop send; delay fields start at 1000
        // ms.
        auto* edit = new QLineEdit(zero, rowStrips_[i]);
        edit->setObjectName(QStringLiteral("Norder") + QString::number(i));
        edit->setProperty("rowBlock", RowOrder);
        edit->setProperty("Tag", i);
        edit->setToolTip(orderHint);
        edit->installEventFilter(rowEvents_);
        rowControls.append(edit);
    }
    for (int i = 0; i < RowCount; ++i) {
        auto* edit = new QLineEdit(thousand, rowStrips_[i]);
        edit->setObjectName(QStringLiteral("Ntime") + QString::number(i));
        edit->setProperty("rowBlock", RowDelay);
        edit->setProperty("Tag", i);
        edit->installEventFilter(rowEvents_);
        rowControls.append(edit);
    }

    // Geometry: every control gets its full rectangle once (relative to its strip,
    // which starts at the row's top); later layouts only move columns sideways and
    // stretch the data fields.
    for (int i = 0; i < RowCount; ++i) {
        // The coordinates are relative to the strip, so every row gets the same rectangles.
        const rowlayout::RowRects r = rowlayout::rowRects(0, h, 0, X, buttonWidth);
        rowHex(i)->setGeometry(r.hex);
        rowData(i)->setGeometry(r.data);
        rowSend(i)->setGeometry(r.send);
        rowOrder(i)->setGeometry(r.order);
        rowDelay(i)->setGeometry(r.delay);
        setRowNote(i, defaultNote(i));
    }
    // The content must be tall enough to hold the last strip so that the scroll bar reaches it: y0
    // + 99 * h + 2.
    rowsContent->setMinimumHeight(y0 + h * RowCount + 2);

    // Defaults are applied after the geometry and the generic notes, so they replace those notes.
    // setText emits only textChanged, not textEdited, so filling them in saves nothing.
    for (const DefaultRow& d : kDefaultRows) {
        rowHex(d.row)->setChecked(d.hex);
        rowData(d.row)->setText(QString::fromUtf8(d.data));
        setRowNote(d.row, d.note ? QString::fromUtf8(d.note) : defaultNote(d.row));
        rowOrder(d.row)->setText(QString::fromUtf8(d.order));
    }
    placeHeader(X - h * 12 / 17);
}

// Columns are placed leftwards from the right edge X in multiples of h: with X 418, h 20 and
// button width 120, the data field is 178 wide, the send button starts at 198, the order field at
// 318 and the delay field at 338.
void MultiStringPage::placeRows(int X, int bw)
{
    const int h = loopSendBox->height();
    for (int i = 0; i < RowCount; ++i) {
        // Strips exist only after buildRows, and the size check keeps the index in range; a
        // negative X gives the strip a width of 0.
        if (i < rowStrips_.size())
            rowStrips_[i]->resize(qMax(X, 0), rowStrips_[i]->height());
        QLineEdit* data = rowData(i);
        QPushButton* send = rowSend(i);
        QLineEdit* order = rowOrder(i);
        QLineEdit* delay = rowDelay(i);
        if (!data || !send || !order || !delay)
            continue;
        data->resize(X - bw - 6 * h, data->height());
        send->move(X - bw - 5 * h, send->y());
        order->move(X - 5 * h, order->y());
        delay->move(X - 4 * h, delay->y());
    }
    placeHeader(X - h * 12 / 17);
}

// Fits the rows to the current width of the scroll box, keeping the send buttons at their present
// width.
void MultiStringPage::layoutRows()
{
    if (!rowsContent)
        return;
    const int W = scrollBox->width();
    // Before the rows exist, only the header needs placing.
    if (rowControls.isEmpty()) {
        placeHeader(W);
        return;
    }
    // No waiting for pending messages between rows: the moves only mark areas dirty
    // and the page is painted once when control returns to the event loop.
    const int h = loopSendBox->height();
    placeRows(rowlayout::rightEdge(W, h), rowSend(0)->width());
}

// Places the header controls sideways for width W; their vertical places are the ones buildHeader
// set.
void MultiStringPage::placeHeader(int W)
{
    const int h = loopSendBox->height();
    // Captions change with the language: let the header controls take their new sizes.
    loopSendBox->resize(loopSendBox->sizeHint().width(), h);
    for (QLabel* l : {dragHint, orderDelayHeader, msHeader, dataHeader, sendHeader, hexHeader})
        if (l)
            l->resize(l->sizeHint());
    dataHeader->move(hexHeader->x() + hexHeader->width(), dataHeader->y());
    // The import button, the help button and the drag hint follow the check box from left to
    // right, four pixels after it and two pixels apart.
    int x = loopSendBox->x() + loopSendBox->width() + 4;
    for (QWidget* w : {static_cast<QWidget*>(importButton), static_cast<QWidget*>(helpButton),
                       static_cast<QWidget*>(dragHint)}) {
        // The buttons keep their height and take the width of their captions; the hint already
        // took its size above.
        if (w != dragHint)
            w->resize(w->sizeHint().width(), w->height());
        w->move(x, w->y());
        x += w->width() + 2;
    }
    const int X = rowlayout::rightEdge(W, h);
    // Before the rows exist, the send and order columns come from the same formulas placeRows
    // uses; afterwards they are read from row 0, which stands for every row.
    const int bw = rowSend(0) ? rowSend(0)->width() : DefaultButtonWidth;
    const int sendLeft = rowSend(0) ? rowSend(0)->x() : X - bw - 5 * h;
    const int orderLeft = rowOrder(0) ? rowOrder(0)->x() : X - 5 * h;
    const rowlayout::HeaderLefts l =
        rowlayout::headerLefts(h, W, sendLeft, orderLeft, orderDelayHeader->width(), msHeader->width());
    sendHeader->move(l.label25, sendHeader->y());
    widerButton->move(l.plus, widerButton->y());
    narrowerButton->move(l.minus, narrowerButton->y());
    orderDelayHeader->move(l.label11, orderDelayHeader->y());
    msHeader->move(l.label12, msHeader->y());
}

// ---------------------------------------------------------------- row handlers

void MultiStringPage::sendRow(int row)
{
    // An empty row sends nothing.
    QLineEdit* data = rowData(row);
    QCheckBox* hex = rowHex(row);
    if (!data || data->text().isEmpty())
        return;
    host_.send(data->text(), hex && hex->isChecked());
}

bool MultiStringPage::dataKeyPressed(int row, int key)
{
    // Only key value 1 is handled: it selects the whole data field and reports the key as used.
    // Any other key returns false.
    if (key != 1)
        return false;
    if (QLineEdit* data = rowData(row))
        data->selectAll();
    return true;
}

void MultiStringPage::editNote(int row)
{
    if (!rowData(row))
        return;
    // The dialog's title is the 1-based row number, and its starting text is the current note.
    QString note = rowNote(row);
    // When the dialog returns false, nothing changes and nothing is saved.
    if (!dialogs().inputQuery(window(), QString::number(row + 1), QString::fromUtf8(kNotePrompt), note))
        return;
    setRowNote(row, note);
    host_.edited();
}

void MultiStringPage::orderKeyReleased(int row)
{
    QLineEdit* order = rowOrder(row);
    if (!order)
        return;
    // The text is rewritten only when normalising changes it, so a field already in normal form
    // keeps its cursor. The edit is saved in either case.
    const QString text = QString::number(rowvalues::clampedOrder(order->text()));
    if (order->text() != text)
        order->setText(text);
    host_.edited();
}

void MultiStringPage::delayKeyReleased(int row)
{
    QLineEdit* delay = rowDelay(row);
    if (!delay)
        return;
    const QString text = QString::number(rowvalues::clampedDelay(delay->text()));
    if (delay->text() != text)
        delay->setText(text);
    host_.edited();
}

// ---------------------------------------------------------------- page commands

void MultiStringPage::widenSendButtons()
{
    // Every send button grows by 10 pixels; layoutRows then moves the columns to fit row 0's new
    // width, and the change is saved.
    for (int i = 0; i < RowCount; ++i)
        if (QPushButton* b = rowSend(i))
            b->resize(b->width() + 10, b->height());
    layoutRows();
    host_.edited();
}

void MultiStringPage::narrowSendButtons()
{
    for (int i = 0; i < RowCount; ++i)
        if (QPushButton* b = rowSend(i))
            b->resize(b->width() - 10, b->height());
    layoutRows();
    host_.edited();
}

void MultiStringPage::scrollLineDown()
{
    // One step is the 16 pixels that buildHeader set; QScrollBar keeps the value inside its range.
    QScrollBar* bar = scrollBox->verticalScrollBar();
    bar->setValue(bar->value() + bar->singleStep());
}

void MultiStringPage::scrollLineUp()
{
    QScrollBar* bar = scrollBox->verticalScrollBar();
    bar->setValue(bar->value() - bar->singleStep());
}

void MultiStringPage::showHelp()
{
    dialogs().messageBox(window(), helptext::multiStringHelp(), QStringLiteral("TARVIC"), Dialogs::OkOnly,
                         Dialogs::Information);
}

// ---------------------------------------------------------------- the settings file

std::array<std::optional<ini::Row>, MultiStringPage::RowCount> MultiStringPage::savedRows() const
{
    // A row whose controls do not all exist stays empty, so before buildRows every entry is empty.
    std::array<std::optional<ini::Row>, RowCount> rows;
    for (int i = 0; i < RowCount; ++i) {
        QCheckBox* hex = rowHex(i);
        QLineEdit* data = rowData(i);
        QLineEdit* order = rowOrder(i);
        QLineEdit* delay = rowDelay(i);
        if (!hex || !data || !order || !delay || !rowSend(i))
            continue;
        rows[static_cast<size_t>(i)] = ini::Row{hex->isChecked(), data->text(), rowNote(i), order->text(), delay->text()};
    }
    return rows;
}

void MultiStringPage::saveSettings(std::map<int, QString>& settings) const
{
    // The interval is saved as its text. One width stands for all buttons, since widening,
    // narrowing and buildRows always resize every button alike.
    settings[LoopIntervalKey] = loopIntervalEdit->text();
    if (QPushButton* send = rowSend(0))
        settings[ButtonWidthKey] = QString::number(send->width());
}

// A width that cannot be read becomes DefaultButtonWidth, and a bounded 0 also ends at 120 inside
// buildRows: -5 is bounded to 0, which then becomes 120.
void MultiStringPage::buildRowsFor(const ini::Text& text, int panelWidth)
{
    // A width found in the file either builds the rows or resizes the rows already built; without
    // one, the default rows are built only when none exist yet.
    if (const auto button = text.valueAfter(u"N1087=,"))   // ButtonWidthKey
        // No widget is wider than QWIDGETSIZE_MAX; a larger or negative width from
        // the file would overflow the row layout's arithmetic.
        buildRows(panelWidth, qBound(0, ini::toInt(*button, DefaultButtonWidth), QWIDGETSIZE_MAX));
    else if (!hasRows())
        buildRows(0, 0);
}

bool MultiStringPage::applySetting(const ini::Entry& e)
{
    const int key = e.key;
    // Keys 1 to RowCount carry the HEX flag and the text, with key 1 for row 0.
    if (key >= 1 && key <= RowCount) {
        const int row = key - 1;
        QCheckBox* hex = rowHex(row);
        QLineEdit* data = rowData(row);
        // A key inside a row range returns true even when its row is not built.
        if (!hex || !data)
            return true;
        // Any first field other than exactly "H" unticks the HEX box.
        hex->setChecked(e.field[0] == QLatin1String("H"));
        data->setText(ini::unescape(e.field[1]));
        return true;
    }
    // Keys 101 to 100 + RowCount carry the order, the note and the delay; an empty field keeps the
    // row's current value.
    if (key >= 101 && key <= 100 + RowCount) {
        const int row = key - 101;
        QLineEdit* order = rowOrder(row);
        QLineEdit* delay = rowDelay(row);
        if (!order || !delay || !rowData(row) || !rowSend(row))
            return true;
        if (!e.field[1].isEmpty())
            setRowNote(row, ini::unescape(e.field[1]));
        // Order and delay are rewritten as the number ini::toInt reads, with 0 and
        // rowvalues::DelayDefault as the fallbacks passed to it.
        if (!e.field[0].isEmpty())
            order->setText(QString::number(ini::toInt(e.field[0], 0)));
        if (!e.field[2].isEmpty())
            delay->setText(QString::number(ini::toInt(e.field[2], rowvalues::DelayDefault)));
        return true;
    }
    if (key == LoopIntervalKey) {
        // The interval is taken as raw text, with no conversion.
        loopIntervalEdit->setText(e.field[1]);
        return true;
    }
    // The width was taken before the rows were built (buildRowsFor).
    return key == ButtonWidthKey;
}
