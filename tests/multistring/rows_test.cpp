// The 99 rows of the multi-string page as real widgets: building, handlers, layout.
#include <QApplication>
#include <QFile>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "FormFixture.h"
#include "display/RxMemo.h"
#include "multistring/MultiStringPage.h"

namespace {

// Every case in this fixture starts with a created form; the multi-string page only becomes
// visible once showPanel is called.
class RowsTest : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        createForm();
    }

    // Shows the window with the multi-string page, as the "扩展" button does.
    void showPanel()
    {
        form->show();
        // The scroll box counts as shown only once it is visible and wider than 200 px, and the 20
        // ms pump then lets the layout settle.
        form->Button5Click();
        ASSERT_TRUE(waitFor([&] { return form->multi->scrollBox->isVisible() && form->multi->scrollBox->width() > 200; }));
        pump(20);
    }

    // A control's rectangle on the page (the widget inside ScrollBox1).
    QRect onPage(QWidget* w) const { return QRect(w->mapTo(form->multi->rowsContent, QPoint(0, 0)), w->size()); }

    // Checks every row against the column formulas for the current page width.
    void expectLayout()
    {
        // h is the row height, read from the loop-send box; W is the scroll box width and a is the
        // current send-button width.
        const int h = form->multi->loopSendBox->height();
        const int W = form->multi->scrollBox->width();
        const int a = form->multi->rowSend(0)->width();
        // B is the right edge the columns hang from. For h = 17, 12 × 17 / 17 adds 12, so W = 400
        // gives 412; for h = 20, 240 / 17 truncates to 14.
        const int B = W + h * 12 / 17;
        const int y0 = form->multi->dataHeader->y() + form->multi->dataHeader->height();
        for (int i = 0; i < MultiStringPage::RowCount; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(onPage(form->multi->rowHex(i)), QRect(0, y0 + h * i, h, h));
            // Data runs from x = h up to the send button; for example, with B = 412, a = 120 and h
            // = 17 it is 412 − 120 − 102 = 190 wide.
            EXPECT_EQ(onPage(form->multi->rowData(i)), QRect(h, y0 + h * i, B - a - 6 * h, h));
            // The send button sits one pixel lower than the other controls of its row.
            EXPECT_EQ(onPage(form->multi->rowSend(i)), QRect(B - a - 5 * h, y0 + h * i + 1, a, h));
            EXPECT_EQ(onPage(form->multi->rowOrder(i)), QRect(B - 5 * h, y0 + h * i, h, h));
            // The delay width is 2.1h in integer arithmetic: for h = 17, 357 / 10 = 35.
            EXPECT_EQ(onPage(form->multi->rowDelay(i)), QRect(B - 4 * h, y0 + h * i, h * 21 / 10, h));
            // Stops at the first bad row so that one layout fault does not repeat 99 times.
            if (HasFailure())
                return;
        }
        const int sendLeft = onPage(form->multi->rowSend(0)).x(), orderLeft = onPage(form->multi->rowOrder(0)).x();
        // int() truncates toward zero, the same way the header positions are computed; for h = 17,
        // 0.6h = 10.2 adds 10.
        EXPECT_EQ(form->multi->sendHeader->x(), int(sendLeft + 0.6 * h));
        EXPECT_EQ(form->multi->widerButton->x(), int(orderLeft - 1.9 * h));
        EXPECT_EQ(form->multi->narrowerButton->x(), int(orderLeft - 0.95 * h));
        EXPECT_EQ(form->multi->orderDelayHeader->x(), int(W - form->multi->orderDelayHeader->width() - 1.5 * h));
        EXPECT_EQ(form->multi->msHeader->x(), int(W - form->multi->msHeader->width() - 1.5 * h));
        // The columns stay clear of the scroll bar.
        EXPECT_LE(onPage(form->multi->rowDelay(0)).right(), form->multi->scrollBox->viewport()->width());
    }
};

TEST_F(RowsTest, BuildsNinetyNineRowsInFiveBlocksWithDefaults)
{
    // The controls are stored in five blocks of 99 in column order, so a row's control of block b
    // sits at index b × 99 + row.
    ASSERT_EQ(form->multi->rowControls.size(), 5 * 99);
    const char* prefixes[5] = {"HEX", "Ndata", "Nsend", "Norder", "Ntime"};
    for (int b = 0; b < 5; ++b)
        for (int i = 0; i < 99; ++i) {
            QWidget* w = form->multi->rowControls[b * 99 + i];
            ASSERT_EQ(w->objectName(), QString::fromLatin1(prefixes[b]) + QString::number(i));
            // The Tag property carries the 0-based row index.
            ASSERT_EQ(w->property("Tag").toInt(), i);
            ASSERT_TRUE(form->multi->scrollBox->isAncestorOf(w));
            // Looking a control up by its name from the form finds that same control, so no name
            // occurs twice.
            ASSERT_EQ(form->findChild<QWidget*>(w->objectName()), w);
        }
    // 99 × 2 + 5 is block 2, which holds the send buttons, at row 5.
    EXPECT_EQ(form->multi->rowControls[99 * 2 + 5], form->multi->rowSend(5));

    struct Expected {
        int row;
        bool hex;
        const char* data;
        const char* note;
        const char* order;
    };
    const Expected expected[] = {
        {0, true, "13 00 FF 88", "十六进制数据串1", "1"},
        {1, false, "output string", "字符串1", "3"},
        {2, false, "欢迎您使用TARVIC!", "欢迎语", "2"},
        {3, false, "", "4无注释", "0"},
        {98, false, "", "99无注释", "0"},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.row);
        EXPECT_EQ(form->multi->rowHex(e.row)->isChecked(), e.hex);
        EXPECT_EQ(form->multi->rowData(e.row)->text(), QString::fromUtf8(e.data));
        EXPECT_EQ(form->multi->rowNote(e.row), QString::fromUtf8(e.note));
        EXPECT_EQ(form->multi->rowSend(e.row)->text(), QString::fromUtf8(e.note));
        EXPECT_EQ(form->multi->rowOrder(e.row)->text(), QString::fromUtf8(e.order));
        EXPECT_EQ(form->multi->rowDelay(e.row)->text(), QStringLiteral("1000"));
        // Tooltips number rows from 1.
        EXPECT_EQ(form->multi->rowSend(e.row)->toolTip(), QStringLiteral("第%1条").arg(e.row + 1));
        EXPECT_EQ(form->multi->rowOrder(e.row)->toolTip(), QStringLiteral("自动发送时按顺序号从小到大,0不发送"));
    }
    // The tip rows are ordinary text rows outside the loop.
    for (int i = 8; i <= 16; ++i) {
        EXPECT_FALSE(form->multi->rowData(i)->text().isEmpty()) << i;
        EXPECT_EQ(form->multi->rowOrder(i)->text(), QStringLiteral("0")) << i;
    }
    // An index outside 0–98 gives nullptr instead of a control.
    EXPECT_EQ(form->multi->rowHex(99), nullptr);
    EXPECT_EQ(form->multi->rowData(-1), nullptr);
}

TEST_F(RowsTest, OrderAndDelayAreClampedAtKeyRelease)
{
    showPanel();
    QLineEdit* order = form->multi->rowOrder(4);
    QLineEdit* delay = form->multi->rowDelay(4);
    struct Case {
        QLineEdit* edit;
        const char* typed;     // typed after selecting all
        const char* expected;
    };
    // Traced per field: order goes up to 99 at most and non-numbers become 0; delay goes from 1 to
    // 99999, and non-numbers become 1000.
    const Case cases[] = {
        {order, "150", "99"},  {order, "42", "42"},   {order, "x", "0"},
        {delay, "0", "1"},     {delay, "123456", "99999"}, {delay, "250", "250"},
        {delay, "q", "1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        c.edit->setFocus();
        c.edit->selectAll();
        QTest::keyClicks(c.edit, QString::fromLatin1(c.typed));
        EXPECT_EQ(c.edit->text(), QString::fromLatin1(c.expected));
    }
    // Texts that arrive in one piece (pasted) are clamped at the next key release.
    order->setText(QStringLiteral("-3"));
    QTest::keyClick(order, Qt::Key_End);
    EXPECT_EQ(order->text(), QStringLiteral("0"));
    delay->selectAll();
    // Emptying the delay leaves no number, so it becomes 1000.
    QTest::keyClick(delay, Qt::Key_Backspace);
    EXPECT_EQ(delay->text(), QStringLiteral("1000"));
    // Arrow keys on a valid value leave the text and the caret alone.
    delay->setText(QStringLiteral("250"));
    // A valid value is not rewritten, so the caret moves from 1 to 2 as usual.
    delay->setCursorPosition(1);
    QTest::keyClick(delay, Qt::Key_Right);
    EXPECT_EQ(delay->text(), QStringLiteral("250"));
    EXPECT_EQ(delay->cursorPosition(), 2);
}

TEST_F(RowsTest, CtrlASelectsTheWholeDataText)
{
    showPanel();
    QLineEdit* data = form->multi->rowData(1);
    data->setFocus();
    data->setCursorPosition(3);
    // Ctrl+A selects the whole text even with the caret in the middle, so the typing that follows
    // replaces all of it.
    QTest::keyClick(data, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(data->text(), QStringLiteral("output string"));
    EXPECT_EQ(data->selectedText(), QStringLiteral("output string"));
    QTest::keyClicks(data, QStringLiteral("xy"));
    EXPECT_EQ(data->text(), QStringLiteral("xy"));
}

TEST_F(RowsTest, DoubleClickEditsTheNote)
{
    showPanel();
    QLineEdit* data = form->multi->rowData(4);
    // The three answers are used in order by the three double-clicks: accepted text, cancelled,
    // and accepted but empty.
    dialogs.inputAnswers = {{true, QStringLiteral("温度查询, & more")},
                            {false, QStringLiteral("ignored")},
                            {true, QString()}};
    QTest::mouseDClick(data, Qt::LeftButton);
    ASSERT_EQ(dialogs.count(QStringLiteral("input")), 1);
    // The caption is the 1-based row number: row 4 shows "5".
    EXPECT_EQ(dialogs.shown.last().caption, QStringLiteral("5"));
    EXPECT_EQ(dialogs.shown.last().text, QStringLiteral("Please enter the note:/请输入条目的注释:       "));
    EXPECT_EQ(form->multi->rowNote(4), QStringLiteral("温度查询, & more"));
    EXPECT_EQ(data->toolTip(), QStringLiteral("温度查询, & more"));
    // '&' shows as itself on the button, not as a shortcut marker.
    EXPECT_EQ(form->multi->rowSend(4)->text(), QStringLiteral("温度查询, && more"));

    QTest::mouseDClick(data, Qt::LeftButton);   // cancelled
    EXPECT_EQ(form->multi->rowNote(4), QStringLiteral("温度查询, & more"));

    QTest::mouseDClick(data, Qt::LeftButton);   // emptied
    EXPECT_EQ(form->multi->rowNote(4), QString());
    EXPECT_EQ(form->multi->rowSend(4)->text(), QString());
    EXPECT_EQ(dialogs.count(QStringLiteral("input")), 3);
}

TEST_F(RowsTest, LayoutFollowsThePageWidth)
{
    showPanel();
    expectLayout();
    // Dragging the splitter: the page gets wider, the columns follow.
    const QList<int> sizes = form->right.splitter->sizes();
    // Moves 150 px from the left pane to the page; the wait allows 50 px of slack for splitter
    // limits before right.changed() is called.
    form->right.splitter->setSizes({sizes[0] - 150, sizes[1] + 150});
    ASSERT_TRUE(waitFor([&] { return form->multi->scrollBox->width() >= sizes[1] + 100; }));
    form->right.changed();
    expectLayout();
    // The window grows, the page keeps up without a command.
    form->resize(form->width() + 200, form->height() + 50);
    pump(50);
    expectLayout();
}

TEST_F(RowsTest, PlusAndMinusChangeButtonWidthsWithoutLimit)
{
    showPanel();
    // Each wider click adds 10 to every send button and takes 10 from every data field, since a
    // data field ends where its send button begins.
    const int a = form->multi->rowSend(0)->width();
    const int dataWidth = form->multi->rowData(7)->width();
    form->multi->widerButton->click();
    EXPECT_EQ(form->multi->rowSend(98)->width(), a + 10);
    EXPECT_EQ(form->multi->rowData(7)->width(), dataWidth - 10);
    expectLayout();
    // Five narrower clicks bring the buttons to a − 40, below the start width, with no limit
    // reached.
    for (int n = 1; n <= 5; ++n) {
        form->multi->narrowerButton->click();
        EXPECT_EQ(form->multi->rowSend(42)->width(), a + 10 - 10 * n);
        EXPECT_EQ(form->multi->rowData(7)->width(), dataWidth - 10 + 10 * n);
    }
    expectLayout();
}

TEST_F(RowsTest, StartWidthsComeFromTheArgumentsAndALaterCallKeepsTheRows)
{
    // At start-up (panel hidden) the rows hang from the given panel width.
    const int h = form->multi->loopSendBox->height();
    // With nothing shown at start-up, the rows use the start arguments: a right edge of 418 and a
    // button width of 120.
    EXPECT_EQ(form->multi->rowSend(0)->width(), 120);
    EXPECT_EQ(onPage(form->multi->rowOrder(0)).x(), 418 - 5 * h);
    EXPECT_EQ(form->multi->rowData(0)->width(), 418 - 120 - 6 * h);

    form->multi->rowData(3)->setText(QStringLiteral("kept"));
    // A second call keeps the 495 controls and their texts and only lays them out again, for a
    // right edge of 500 and a width of 90.
    form->multi->buildRows(500, 90);
    ASSERT_EQ(form->multi->rowControls.size(), 5 * 99);
    EXPECT_EQ(form->multi->rowData(3)->text(), QStringLiteral("kept"));
    EXPECT_EQ(form->multi->rowSend(60)->width(), 90);
    EXPECT_EQ(onPage(form->multi->rowOrder(60)).x(), 500 - 5 * h);
    // Data width is 500 − 90 − 6h, the same formula as the one used for the start widths.
    EXPECT_EQ(form->multi->rowData(60)->width(), 500 - 90 - 6 * h);
}

TEST_F(RowsTest, EachWheelNotchScrollsOneLine)
{
    showPanel();
    QScrollBar* bar = form->multi->scrollBox->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 100);
    QWidget* viewport = form->multi->scrollBox->viewport();
    // Builds a vertical wheel event at a fixed spot of the viewport; a delta of 120 is one notch.
    auto wheel = [&](int delta) {
        const QPointF at(20, 60);
        QWheelEvent e(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        // As from the mouse (spontaneous), so that it may travel to the parents.
        QSpontaneKeyEvent::setSpontaneous(&e);
        // notify delivers the event at once, so the scroll bar value can be checked on the next
        // line.
        qApp->notify(viewport, &e);
    };
    wheel(-120);
    // One notch moves 16, and three notches move 48 more, to 64.
    EXPECT_EQ(bar->value(), 16);
    wheel(-360);
    EXPECT_EQ(bar->value(), 64);
    // Half notches add up: the first −60 moves nothing, and the second completes a notch, from 64
    // to 80.
    wheel(-60);   // half a notch: nothing yet
    EXPECT_EQ(bar->value(), 64);
    wheel(-60);
    EXPECT_EQ(bar->value(), 80);
    // A notch upward moves back by the same 16.
    wheel(120);
    EXPECT_EQ(bar->value(), 64);
    // A wheel turned over a row field scrolls the page too.
    QWidget* field = form->multi->rowData(2);
    const QPointF at(5, 5);
    QWheelEvent e(at, field->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&e);
    qApp->notify(field, &e);
    // The wheel over a data field travels on to the scroll area, moving 64 to 80.
    EXPECT_EQ(bar->value(), 80);
    // Over the scroll bar too, one notch is one line.
    QWheelEvent onBar(QPointF(3, 30), bar->mapToGlobal(QPoint(3, 30)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&onBar);
    qApp->notify(bar, &onBar);
    // Over the scroll bar too, one notch moves the bar by 16, from 80 to 96.
    EXPECT_EQ(bar->value(), 96);
}

} // namespace

namespace {

// Reads the settings file from the fixture's folder, so each case can see what a single action
// wrote.
class RowSaveTest : public RowsTest {
protected:
    QString iniPath() const { return folder.filePath(QStringLiteral("tarvic51.ini")); }
    // The settings file as text, or "" when no save happened since it was removed.
    QString ini() const
    {
        QFile f(iniPath());
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        // The file is read as GB18030 so that the Chinese notes compare equal.
        QStringDecoder gb("GB18030");
        return gb.decode(f.readAll());
    }
};

TEST_F(RowSaveTest, EveryRowEditIsWrittenAtOnce)
{
    showPanel();
    struct Case {
        const char* name;
        std::function<void()> act;
        const char* line;   // expected in the file right after the action
    };
    dialogs.inputAnswers = {{true, QStringLiteral("新注释")}};
    const Case cases[] = {
        {"key typed in a data field",
         [&] {
             form->multi->rowData(1)->setFocus();
             form->multi->rowData(1)->end(false);
             QTest::keyClicks(form->multi->rowData(1), QStringLiteral("X"));
         },
         "\r\nN2=A,output stringX\r\n"},
        {"HEX box clicked", [&] { QTest::mouseClick(form->multi->rowHex(4), Qt::LeftButton); }, "\r\nN5=H,\r\n"},
        {"order typed",
         [&] {
             form->multi->rowOrder(5)->selectAll();
             QTest::keyClicks(form->multi->rowOrder(5), QStringLiteral("7"));
         },
         "\r\nN106=7,6无注释,1000\r\n"},
        {"delay typed",
         [&] {
             form->multi->rowDelay(6)->selectAll();
             QTest::keyClicks(form->multi->rowDelay(6), QStringLiteral("250"));
         },
         "\r\nN107=0,7无注释,250\r\n"},
        {"note changed", [&] { QTest::mouseDClick(form->multi->rowData(7), Qt::LeftButton); },
         "\r\nN108=0,新注释,1000\r\n"},
        {"send buttons wider", [&] { form->multi->widerButton->click(); }, "\r\nN1087=,130"},
        {"send buttons narrower", [&] { form->multi->narrowerButton->click(); }, "\r\nN1087=,120"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is removed before each action, so finding the line proves that this action
        // saved it.
        QFile::remove(iniPath());
        c.act();
        EXPECT_TRUE(ini().contains(QString::fromUtf8(c.line)));
    }
    // Loop-send highlighting and a send are not edits: nothing is saved.
    QFile::remove(iniPath());
    // With the TCP client not connected, the click sends nothing, and the file must not come back.
    form->ChannelMode = ChannelTcpClient;   // not connected: the send goes nowhere
    form->multi->rowSend(1)->click();
    EXPECT_FALSE(QFile::exists(iniPath()));
}

} // namespace

namespace {

TEST_F(RowsTest, HeaderMakesRoomForNewCaptions)
{
    showPanel();
    // A longer caption (another language) pushes the controls after it to the right.
    const int before = form->multi->importButton->x();
    form->multi->loopSendBox->setText(QStringLiteral("Loop send, a much longer caption"));
    pump(30);
    // The import button must start at or after the right end of the loop-send box at its preferred
    // width.
    EXPECT_GE(form->multi->importButton->x(), form->multi->loopSendBox->x() + form->multi->loopSendBox->sizeHint().width());
    EXPECT_GT(form->multi->importButton->x(), before);
    // A longer column caption must not move the rows: the layout still matches the formulas.
    form->multi->orderDelayHeader->setText(QStringLiteral("Order Delay (longer)"));
    pump(30);
    expectLayout();
}

} // namespace
