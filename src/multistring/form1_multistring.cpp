// The multi-string page: building the 99 rows, their handlers and their layout.
#include "app/TForm1.h"
#include "transmit/SendPanel.h"

#include <limits>

#include <QPalette>
#include <QScrollBar>
#include <QVBoxLayout>

#include "multistring/RowLayout.h"
#include "multistring/RowPanelEvents.h"
#include "multistring/RowValues.h"

namespace {

// The default panel width is the right edge used for the rows when makeTList is given 0, and the
// base width for the first header layout in setupMultiString.
constexpr int DefaultPanelWidth = 418;
// The send button width used when makeTList is given 0, and by placeHeader before any row exists.
constexpr int DefaultButtonWidth = 120;
constexpr int HeaderMargin = 2;

const char* const kOrderHint = "自动发送时按顺序号从小到大,0不发送";
const char* const kNotePrompt = "Please enter the note:/请输入条目的注释:       ";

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

// Numbers rows from 1, so row 0 gets "1无注释" and row 98 gets "99无注释".
QString defaultNote(int row)
{
    return QString::number(row + 1) + QStringLiteral("无注释");
}

// Returns null until all 5 × RowCount controls are in the list, so no accessor hands out a control
// while makeTList is still building. The block selects one run of RowCount entries and the row
// selects an entry within it: with 99 rows, block 1 and row 3 give entry 102.
template <typename W>
W* rowControl(const QList<QWidget*>& controls, int block, int row)
{
    if (row < 0 || row >= TForm1::RowCount || controls.size() != 5 * TForm1::RowCount)
        return nullptr;
    return static_cast<W*>(controls[block * TForm1::RowCount + row]);
}

} // namespace

// ---------------------------------------------------------------- access

QCheckBox* TForm1::rowHex(int row) const { return rowControl<QCheckBox>(rowControls, RowHex, row); }
QLineEdit* TForm1::rowData(int row) const { return rowControl<QLineEdit>(rowControls, RowData, row); }
QPushButton* TForm1::rowSend(int row) const { return rowControl<QPushButton>(rowControls, RowSend, row); }
QLineEdit* TForm1::rowOrder(int row) const { return rowControl<QLineEdit>(rowControls, RowOrder, row); }
QLineEdit* TForm1::rowTime(int row) const { return rowControl<QLineEdit>(rowControls, RowTime, row); }

// The note is kept as the data field's tooltip, so it reads back exactly as it was set. Without a
// data field (rows not built, row out of range) the result is empty.
QString TForm1::rowNote(int row) const
{
    const QLineEdit* data = rowData(row);
    return data ? data->toolTip() : QString();
}

// Does nothing unless both the data field and the send button of the row exist.
void TForm1::setRowNote(int row, const QString& note)
{
    QLineEdit* data = rowData(row);
    QPushButton* send = rowSend(row);
    if (!data || !send)
        return;
    data->setToolTip(note);
    // The caption is a copy, so only the button text gets the escaped form and the tooltip keeps
    // the note unchanged.
    QString caption = note;
    // A button treats a single '&' as a shortcut marker and hides it; doubling it shows the note
    // literally, so "A&B" becomes the caption "A&&B".
    send->setText(caption.replace(QLatin1Char('&'), QStringLiteral("&&")));
}

// ---------------------------------------------------------------- building

void TForm1::setupMultiString()
{
    // The page is the scroll box; the header scrolls with the rows above them.
    auto* pageLayout = new QVBoxLayout(TabSheet1);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(ScrollBox1);
    // Rows are fitted to the viewport width, so only vertical scrolling is needed.
    ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ScrollBox1->verticalScrollBar()->setSingleStep(16);
    ScrollBox1->verticalScrollBar()->setTracking(true);
    // The content widget follows the viewport's width, and its height comes from the minimum
    // height set in makeTList, which sets the scroll range.
    ScrollBox1->setWidgetResizable(true);
    rowsContent = new QWidget;
    rowsContent->setObjectName(QStringLiteral("ScrollBox1Contents"));
    ScrollBox1->setWidget(rowsContent);

    Labe4 = new QLabel(QStringLiteral("HEX "), rowsContent);
    Labe4->setObjectName(QStringLiteral("Labe4"));
    // Reparenting these header controls into the scrolled content makes them scroll with the rows.
    for (QWidget* w : {static_cast<QWidget*>(CheckBox6), static_cast<QWidget*>(BitBtn3),
                       static_cast<QWidget*>(BitBtn2), static_cast<QWidget*>(Label5),
                       static_cast<QWidget*>(Label24), static_cast<QWidget*>(Label25),
                       static_cast<QWidget*>(SpeedButton3), static_cast<QWidget*>(SpeedButton4),
                       static_cast<QWidget*>(Label11), static_cast<QWidget*>(Label12)}) {
        // A widget given a new parent is hidden, so show() is needed for it to appear again.
        w->setParent(rowsContent);
        w->show();
    }
    QPalette grey = Label5->palette();
    grey.setColor(QPalette::WindowText, Qt::gray);
    Label5->setPalette(grey);

    // Vertical positions never change; the row height is the height of "循环发送".
    CheckBox6->resize(CheckBox6->sizeHint());
    // h is the height of one row and the unit for every column offset in placeRows and
    // placeHeader.
    const int h = CheckBox6->height();
    int line1 = h;
    // Each button is made 6 pixels taller than the checkbox, and line1 becomes the height of the
    // tallest item in the first header line. For example, with h = 20 the buttons are 26 high and
    // line1 is 26.
    for (QWidget* w : {static_cast<QWidget*>(BitBtn3), static_cast<QWidget*>(BitBtn2)}) {
        w->resize(w->sizeHint().width(), h + 6);
        line1 = qMax(line1, w->height());
    }
    for (QLabel* l : {Label5, Label12, Labe4, Label24, Label25, Label11})
        l->adjustSize();
    // Centres the checkbox on the first line: with line1 = 26 and h = 20 it lands at y = 2 + 3 =
    // 5.
    CheckBox6->move(HeaderMargin, HeaderMargin + (line1 - h) / 2);
    // The x values here are only placeholders; placeHeader sets every header control's horizontal
    // position.
    BitBtn3->move(0, HeaderMargin);
    BitBtn2->move(0, HeaderMargin);
    Label5->move(0, HeaderMargin + (line1 - Label5->height()) / 2);
    Label12->move(0, HeaderMargin + (line1 - Label12->height()) / 2);
    // The second header line starts 2 pixels under the first one: 2 + 26 + 2 = 30 in the example
    // above.
    const int line2 = HeaderMargin + line1 + 2;
    for (QLabel* l : {Labe4, Label24, Label25, Label11})
        l->move(0, line2);
    Labe4->move(0, line2);
    Label24->move(Labe4->width(), line2);
    // The + and - buttons are 9/10 of a row high and at least 8 pixels wide: h = 20 gives 18.
    const int buttonWidth = qMax(h * 9 / 10, 8);
    SpeedButton3->setGeometry(0, line2, buttonWidth, Label24->height());
    SpeedButton4->setGeometry(0, line2, buttonWidth, Label24->height());

    // Loop send waits one interval before the first row; 1000 ms until a row set another.
    Send_N_StringTimer->setInterval(1000);
    Send_N_StringTimer->setTimerType(Qt::PreciseTimer);   // a row's delay is kept to the millisecond
    connect(Send_N_StringTimer, &QTimer::timeout, this, &TForm1::Send_N_StringTimerTimer);
    // toggled also fires when the state is set by code, so CheckBox6Click runs on every change,
    // not only on a click.
    connect(CheckBox6, &QCheckBox::toggled, this, [this] { CheckBox6Click(); });
    connect(SpeedButton3, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
    connect(SpeedButton4, &QToolButton::clicked, this, [this] { SpeedButton4Click(); });

    // One filter object watches the scroll box, its viewport, its scroll bar and the content
    // widget; makeTList later also installs it on the row edits.
    rowEvents_ = new RowPanelEvents(this);
    ScrollBox1->installEventFilter(rowEvents_);
    ScrollBox1->viewport()->installEventFilter(rowEvents_);
    ScrollBox1->verticalScrollBar()->installEventFilter(rowEvents_);
    rowsContent->installEventFilter(rowEvents_);
    // Lays out the header before any row exists. With h = 20 the width is 418 - 20*12/17 = 418 -
    // 14 = 404.
    placeHeader(DefaultPanelWidth - h * 12 / 17);
}

void TForm1::makeTList(int panelWidth, int rowWidth)
{
    // A width of 0 means none was given, so the defaults apply.
    if (panelWidth == 0)
        panelWidth = DefaultPanelWidth;
    if (rowWidth == 0)
        rowWidth = DefaultButtonWidth;
    const int h = CheckBox6->height();
    // X is the right edge of the rows, the value every column position in placeRows is measured
    // back from.
    const int X = panelWidth;

    if (!rowControls.isEmpty()) {
        // Built already (an import reads the widths again): keep the rows and their
        // contents, take the new widths.
        for (int i = 0; i < RowCount; ++i)
            if (QPushButton* b = rowSend(i))
                b->resize(rowWidth, b->height());
        // Only the sideways columns and the strip widths change here. When the page is visible,
        // layoutRows then sizes them again from the scroll box's real width.
        placeRows(X, rowWidth);
        if (ScrollBox1->isVisible())
            layoutRows();
        return;
    }

    // Each row's five controls sit on a strip of their own: painting and moving a
    // control then weighs it against four neighbours instead of all 495.
    const int y0 = Label24->y() + Label24->height();
    // Rows start under the second header line. Each strip is one pixel taller than the row pitch,
    // so neighbouring strips overlap by a pixel: with h = 20, row 2 covers 40..61 below y0.
    rowStrips_.clear();
    rowStrips_.reserve(RowCount);
    for (int i = 0; i < RowCount; ++i) {
        auto* strip = new QWidget(rowsContent);
        strip->setGeometry(0, y0 + h * i, X, h + 1);
        rowStrips_.append(strip);
    }
    // The five loops append whole blocks in the order hex, data, send, order, time; rowControl
    // finds a control only if that order matches the block numbers it is given.
    rowControls.reserve(5 * RowCount);
    const QString orderHint = QString::fromUtf8(kOrderHint);
    const QString zero = QStringLiteral("0"), thousand = QStringLiteral("1000");

    for (int i = 0; i < RowCount; ++i) {
        auto* box = new QCheckBox(rowStrips_[i]);
        box->setObjectName(QStringLiteral("HEX") + QString::number(i));
        // Each control carries its block and its row index as properties, so code holding only the
        // widget can tell which row it belongs to.
        box->setProperty("rowBlock", RowHex);
        box->setProperty("Tag", i);
        // clicked fires only on user action, so the setChecked calls for the default rows below
        // save nothing.
        connect(box, &QCheckBox::clicked, this, [this, i] { NCheckBoxMouseUp(i); });
        rowControls.append(box);
    }
    for (int i = 0; i < RowCount; ++i) {
        auto* edit = new QLineEdit(rowStrips_[i]);
        edit->setObjectName(QStringLiteral("Ndata") + QString::number(i));
        edit->setProperty("rowBlock", RowData);
        edit->setProperty("Tag", i);
        // Data, order and delay fields get the shared event filter; checkboxes and buttons do not.
        edit->installEventFilter(rowEvents_);
        // A row holds a string of any length; a line edit would cut it at 32767 characters.
        edit->setMaxLength(std::numeric_limits<int>::max());
        // Every change the user makes is saved with the text as it stands after it.
        connect(edit, &QLineEdit::textEdited, this, [this] { saveconfigClick(); });
        // Texts set by the program (defaults, settings file) show their beginning.
        connect(edit, &QLineEdit::textChanged, edit, [edit] {
            // The focus check leaves the cursor alone while the user is typing in the field.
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
        // Keeps the button from becoming a default button that Enter would press.
        button->setAutoDefault(false);
        // The button's tooltip numbers the row from 1; the note itself goes to the data field's
        // tooltip.
        button->setToolTip(QStringLiteral("第") + QString::number(i + 1) + QStringLiteral("条"));
        connect(button, &QPushButton::clicked, this, [this, i] { NsendOnclick(i); });
        rowControls.append(button);
    }
    for (int i = 0; i < RowCount; ++i) {
        // Every order field starts at "0", so a new row takes no part in loop send.
        auto* edit = new QLineEdit(zero, rowStrips_[i]);
        edit->setObjectName(QStringLiteral("Norder") + QString::number(i));
        edit->setProperty("rowBlock", RowOrder);
        edit->setProperty("Tag", i);
        edit->setToolTip(orderHint);
        edit->installEventFilter(rowEvents_);
        rowControls.append(edit);
    }
    for (int i = 0; i < RowCount; ++i) {
        // Every delay field starts at 1000 ms.
        auto* edit = new QLineEdit(thousand, rowStrips_[i]);
        edit->setObjectName(QStringLiteral("Ntime") + QString::number(i));
        edit->setProperty("rowBlock", RowTime);
        edit->setProperty("Tag", i);
        edit->installEventFilter(rowEvents_);
        rowControls.append(edit);
    }

    // Geometry: every control gets its full rectangle once (relative to its strip,
    // which starts at the row's top); later layouts only move columns sideways and
    // stretch the data fields.
    for (int i = 0; i < RowCount; ++i) {
        // The geometry pass runs only after all five blocks are appended, because until then every
        // row accessor returns null. Rectangles are built at y 0 because each control is placed on
        // its own strip.
        const rowlayout::RowRects r = rowlayout::rowRects(0, h, 0, X, rowWidth);
        rowHex(i)->setGeometry(r.hex);
        rowData(i)->setGeometry(r.data);
        rowSend(i)->setGeometry(r.send);
        rowOrder(i)->setGeometry(r.order);
        rowTime(i)->setGeometry(r.delay);
        setRowNote(i, defaultNote(i));
    }
    // With a resizable scroll widget, this minimum height is what gives the page its scroll range.
    // For example, y0 = 50 and h = 20 give 50 + 20*99 + 2 = 2032.
    rowsContent->setMinimumHeight(y0 + h * RowCount + 2);

    // The default rows are applied last, so they replace the generic note and the "0" order that
    // every row got above.
    for (const DefaultRow& d : kDefaultRows) {
        rowHex(d.row)->setChecked(d.hex);
        rowData(d.row)->setText(QString::fromUtf8(d.data));
        setRowNote(d.row, d.note ? QString::fromUtf8(d.note) : defaultNote(d.row));
        rowOrder(d.row)->setText(QString::fromUtf8(d.order));
    }
    placeHeader(X - h * 12 / 17);
}

// X is the rows' right edge and bw the send button width; only widths and x positions change, so
// the heights and rows set by makeTList stay as they are.
void TForm1::placeRows(int X, int bw)
{
    const int h = CheckBox6->height();
    for (int i = 0; i < RowCount; ++i) {
        // A negative X would give the strip a negative width, so it is held at 0.
        if (i < rowStrips_.size())
            rowStrips_[i]->resize(qMax(X, 0), rowStrips_[i]->height());
        QLineEdit* data = rowData(i);
        QPushButton* send = rowSend(i);
        QLineEdit* order = rowOrder(i);
        QLineEdit* delay = rowTime(i);
        if (!data || !send || !order || !delay)
            continue;
        // The columns sit back from X: the data field ends 6h plus the button width before it, the
        // send button starts at X-bw-5h, order at X-5h and delay at X-4h. With X = 404, bw = 120
        // and h = 20, the data field is 164 wide and the send, order and delay fields start at
        // 184, 304 and 324.
        data->resize(X - bw - 6 * h, data->height());
        send->move(X - bw - 5 * h, send->y());
        order->move(X - 5 * h, order->y());
        delay->move(X - 4 * h, delay->y());
    }
    placeHeader(X - h * 12 / 17);
}

void TForm1::layoutRows()
{
    // rowsContent is null until setupMultiString has run.
    if (!rowsContent)
        return;
    const int W = ScrollBox1->width();
    // Before the rows exist, only the header follows the scroll box width.
    if (rowControls.isEmpty()) {
        placeHeader(W);
        return;
    }
    // No waiting for pending messages between rows: the moves only mark areas dirty
    // and the page is painted once when control returns to the event loop.
    const int h = CheckBox6->height();
    // Row 0's button width is used for all rows, since the + and - buttons resize every send
    // button by the same amount.
    placeRows(rowlayout::rightEdge(W, h), rowSend(0)->width());
}

void TForm1::placeHeader(int W)
{
    const int h = CheckBox6->height();
    // Captions change with the language: let the header controls take their new sizes.
    CheckBox6->resize(CheckBox6->sizeHint().width(), h);
    for (QLabel* l : {Label5, Label11, Label12, Label24, Label25, Labe4})
        if (l)
            l->resize(l->sizeHint());
    Label24->move(Labe4->x() + Labe4->width(), Label24->y());
    // The checkbox, the two buttons and Label5 are laid out left to right: 4 pixels after the
    // checkbox, then 2 pixels between the others. Label5 keeps the size it just got from its size
    // hint.
    int x = CheckBox6->x() + CheckBox6->width() + 4;
    for (QWidget* w : {static_cast<QWidget*>(BitBtn3), static_cast<QWidget*>(BitBtn2),
                       static_cast<QWidget*>(Label5)}) {
        if (w != Label5)
            w->resize(w->sizeHint().width(), w->height());
        w->move(x, w->y());
        x += w->width() + 2;
    }
    const int X = rowlayout::rightEdge(W, h);
    // Before the rows exist, the button width and column lefts fall back to the same formulas
    // placeRows uses, so the header lines up with rows that are built later.
    const int bw = rowSend(0) ? rowSend(0)->width() : DefaultButtonWidth;
    const int sendLeft = rowSend(0) ? rowSend(0)->x() : X - bw - 5 * h;
    const int orderLeft = rowOrder(0) ? rowOrder(0)->x() : X - 5 * h;
    const rowlayout::HeaderLefts l =
        rowlayout::headerLefts(h, W, sendLeft, orderLeft, Label11->width(), Label12->width());
    Label25->move(l.label25, Label25->y());
    SpeedButton3->move(l.plus, SpeedButton3->y());
    SpeedButton4->move(l.minus, SpeedButton4->y());
    Label11->move(l.label11, Label11->y());
    Label12->move(l.label12, Label12->y());
}

// ---------------------------------------------------------------- row handlers

void TForm1::NsendOnclick(int row)
{
    // Nothing is sent for an empty row. A missing checkbox counts as text mode.
    QLineEdit* data = rowData(row);
    QCheckBox* hex = rowHex(row);
    if (!data || data->text().isEmpty())
        return;
    sendPanel->send(data->text(), hex && hex->isChecked());
}

// The row index is unused; any tick saves the whole configuration.
void TForm1::NCheckBoxMouseUp(int)
{
    saveconfigClick();
}

bool TForm1::NEditKeyPress(int row, int key)
{
    // Only key code 1 is handled: it selects the row's text and reports the key as handled. Any
    // other key returns false.
    if (key != 1)
        return false;
    if (QLineEdit* data = rowData(row))
        data->selectAll();
    return true;
}

void TForm1::NdataOnDblclick(int row)
{
    if (!rowData(row))
        return;
    // The dialog opens with the current note, with the row number from 1 as its title. On cancel,
    // the note stays unchanged and nothing is saved.
    QString note = rowNote(row);
    if (!dialogs().inputQuery(this, QString::number(row + 1), QString::fromUtf8(kNotePrompt), note))
        return;
    setRowNote(row, note);
    saveconfigClick();
}

void TForm1::NorderKeyUp(int row)
{
    QLineEdit* order = rowOrder(row);
    if (!order)
        return;
    // The text is normalised through clampedOrder and written back only if it differs, so a value
    // that is already normal keeps the user's cursor. setText raises no textEdited, so the one
    // save below is the only one.
    const QString text = QString::number(rowvalues::clampedOrder(order->text()));
    if (order->text() != text)
        order->setText(text);
    saveconfigClick();
}

void TForm1::NtimeKeyUp(int row)
{
    QLineEdit* delay = rowTime(row);
    if (!delay)
        return;
    // Same normalise-and-write-back step as for the order, using clampedDelay.
    const QString text = QString::number(rowvalues::clampedDelay(delay->text()));
    if (delay->text() != text)
        delay->setText(text);
    saveconfigClick();
}

// ---------------------------------------------------------------- page commands

void TForm1::SpeedButton3Click()
{
    // Every send button grows by 10 pixels. Splitter1Moved then runs and the new width is saved.
    for (int i = 0; i < RowCount; ++i)
        if (QPushButton* b = rowSend(i))
            b->resize(b->width() + 10, b->height());
    Splitter1Moved();
    saveconfigClick();
}

void TForm1::SpeedButton4Click()
{
    // Every send button shrinks by 10 pixels, then the same Splitter1Moved and save steps follow.
    for (int i = 0; i < RowCount; ++i)
        if (QPushButton* b = rowSend(i))
            b->resize(b->width() - 10, b->height());
    Splitter1Moved();
    saveconfigClick();
}

void TForm1::ScrollBox1MouseWheelDown()
{
    QScrollBar* bar = ScrollBox1->verticalScrollBar();
    // Moves by the single step of 16 set in setupMultiString. The scroll bar clamps the value to
    // its range, so scrolling at either end does nothing.
    bar->setValue(bar->value() + bar->singleStep());
}

void TForm1::ScrollBox1MouseWheelUp()
{
    QScrollBar* bar = ScrollBox1->verticalScrollBar();
    bar->setValue(bar->value() - bar->singleStep());
}
