// Start-up state of the main window and its own commands, on the real widgets offscreen.
#include <QApplication>
#include <QFile>
#include <QMenuBar>

#include "FormFixture.h"
#include "display/RxMemo.h"
#include "update/NewsCheck.h"
#include "waveform/TForm2.h"

namespace {

// Each test calls createForm itself, so a test can first put a settings file into the fixture's
// folder, as WindowTakesTheSmallestSavedSize does.
class StartupTest : public FormFixture {};

// The fixture's folder holds no tarvic51.ini at this point, so the form comes up in its first-use
// state. That state is the notice in the receive window, the 792 by 600 design size, the sample
// send text, Chinese captions, hidden side panel, progress bar and waveform window, an unlit lamp,
// and a web address in status panel 1.
TEST_F(StartupTest, FirstStartShowsFirstUseStateInChinese)
{
    createForm();
    EXPECT_TRUE(form->settings->firstUse);
    EXPECT_TRUE(form->receive->receiveBox->toPlainText().startsWith(
        QStringLiteral("检测到您第一次使用本软件(没有找到ini配置文件,本次退出时会自动生成).")));
    EXPECT_EQ(form->width(), 792);
    EXPECT_EQ(form->height(), 600);
    EXPECT_EQ(form->sendPanel->sendBox->toPlainText(), QStringLiteral("abcdefg"));
    EXPECT_FALSE(form->language->english());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("TARVIC V5.13.1 串口/网络数据调试器"));
    EXPECT_EQ(form->port->openButton->text(), QStringLiteral("打开串口"));
    EXPECT_EQ(form->receive->clearButton->text(), QStringLiteral("清除窗口"));
    EXPECT_FALSE(form->right.panel->isVisible());
    EXPECT_FALSE(form->ProgressBar1->isVisible());
    EXPECT_FALSE(form->port->lamp->isLit());
    EXPECT_TRUE(form->status->panels[0]->text().startsWith(QStringLiteral("https://")));
    // Asserted rather than expected, so the test stops before the next line dereferences a null
    // waveform window.
    ASSERT_NE(form->Form2, nullptr);
    EXPECT_FALSE(form->Form2->isVisible());
    // The first tick comes about a second after start.
    EXPECT_EQ(form->getNEWSTimer->interval(), 1000);
    // A single-shot timer: the start-up tick runs once, not every second.
    EXPECT_TRUE(form->getNEWSTimer->isSingleShot());
}

TEST_F(StartupTest, StatusBarPanelsFollowTheBarHeight)
{
    createForm();
    form->show();
    const int h = form->status->bar->height();
    // The expected panel widths below belong to a bar 20 pixels high; at another height the test
    // stops here instead of comparing widths made for a different bar.
    ASSERT_EQ(h, 20);
    // Set widths of panels 1 to 4, in order; panel 5 has none and fills the rest of the bar.
    const int expected[4] = {100, 80, 80, 500};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(form->status->panels[i]->panelWidth(), expected[i]) << "panel " << i + 1;
    // Panels 1 to 3 get their set width, or more where their text needs it (the web
    // address of panel 1 does); the port state gets its set width once the window has
    // room for it and gives up room first at the design width; the last panel runs to
    // the right edge and shows the whole line-state text, also as its tool-tip.
    form->port->ctsText = QStringLiteral("CTS=0 ");
    form->port->dsrText = QStringLiteral("DSR=0 ");
    form->port->rlsdText = QStringLiteral("RLSD=0 ");
    // The design width, where panel 4 may give up room, and two wider windows, where every set
    // width must hold.
    for (int width : {792, 1020, 1400}) {
        form->resize(width, 600);
        // Called directly, so the status bar text is rebuilt from the line-state strings above
        // without waiting for the timer.
        form->Rfreues100msTimer();
        QApplication::processEvents();
        // All five panels, the last included: the text without its outer blanks must fit inside
        // the panel's contents.
        for (int i = 0; i < 5; ++i) {
            StatusPanel* p = form->status->panels[i];
            EXPECT_GE(p->contentsRect().width(), p->fontMetrics().horizontalAdvance(p->text().trimmed()))
                << "panel " << i + 1 << " at " << width;
        }
        for (int i : {1, 2})
            EXPECT_EQ(form->status->panels[i]->width(), expected[i]) << "panel " << i + 1 << " at " << width;
        EXPECT_GE(form->status->panels[0]->width(), expected[0]) << width;
        // At 792 panel 4 is allowed to be narrower than 500, so its exact width is only checked on
        // the wider windows.
        if (width > 792)
            EXPECT_EQ(form->status->panels[3]->width(), expected[3]) << width;
        StatusPanel* last = form->status->panels[4];
        // The panel keeps the trailing blank of "RLSD=0 ", while the tool-tip has it trimmed.
        EXPECT_EQ(last->text(), QStringLiteral("CTS=0 DSR=0 RLSD=0 "));
        EXPECT_EQ(last->toolTip(), QStringLiteral("CTS=0 DSR=0 RLSD=0"));
        // The last panel's right edge, mapped into bar coordinates, must lie within 8 pixels of
        // the bar's right edge.
        const int right = last->mapTo(form->status->bar, QPoint(last->width(), 0)).x();
        EXPECT_GE(right, form->status->bar->width() - 8) << width;
    }
}

TEST_F(StartupTest, WindowTakesTheSmallestSavedSize)
{
    QFile ini(folder.filePath(QStringLiteral("tarvic51.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // Both values stand in the second comma-separated field with an empty first field, one
    // CRLF-ended line each, as the settings file holds them.
    ini.write("N1082=,400\r\nN1083=,300\r\n");
    ini.close();
    createForm();
    form->show();
    QApplication::processEvents();
    EXPECT_EQ(form->width(), 400);
    EXPECT_EQ(form->height(), 300);
    // The window's own minimum must allow the saved width; otherwise the 400 above could only come
    // from clipping.
    EXPECT_LE(form->minimumSizeHint().width(), 400);
}

TEST_F(StartupTest, EveryDesignedControlAndTimerCarriesItsName)
{
    createForm();
    // Looked up by object name anywhere below the form: widgets here, then menu actions, then
    // timers, each a separate findChild type.
    for (const char* name : {"Memo", "Splitter1", "Panel2", "PageControl1", "TabSheet1", "TabSheet2",
                             "TabSheet3", "Panel5", "Button1", "Button3", "Edit2", "Button4", "Button8",
                             "BitBtn5", "CheckBox7", "CheckBox18", "saveconfig", "Button5", "Button6",
                             "ProgressBar1", "Panel1", "Label23", "ComComboBox1", "PanelCom", "ComLed1",
                             "Image2", "Button_Open", "BitBtn4", "Label18", "ComComboBox2",
                             "CustomBaudInput", "CheckBox2", "CheckBox1", "PanelNet", "Panel8",
                             "CheckBox5", "Button42", "CheckBox19", "timeoutCRLF", "Label1", "timeoutText",
                             "Label9", "Panel9", "Edit_Data", "Button_Send", "Panel4", "H1", "H5",
                             "StatusBar1"})
        EXPECT_NE(form->findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
    for (const char* name : {"N1", "N36", "TCPClient1", "TCPServer1", "UDP1", "N2", "N23",
                             "Open_immediately", "N13", "N3", "SpeedButton2", "SpeedButton1", "N29",
                             "N200K", "N500K", "N1M", "N2M", "N5M", "N14", "N22", "N4", "N24", "N16",
                             "N10", "N11", "BitBtn1", "STM32ISP1", "STC15ISP", "N12", "N7", "MenuHelp",
                             "N17", "N34", "N35", "N20", "N18", "N33", "N19"})
        EXPECT_NE(form->findChild<QAction*>(QLatin1String(name)), nullptr) << name;
    for (const char* name : {"Refresh100msTimer", "getNEWSTimer", "cacelGetnewsTimer", "SendStringTimer",
                             "Send_N_StringTimer"})
        EXPECT_NE(form->findChild<QTimer*>(QLatin1String(name)), nullptr) << name;
    // Defaults of a first start: the 500k receive limit is ticked, and the calculator item and the
    // scripts menu are disabled.
    EXPECT_TRUE(form->receive->limit500kItem->isChecked());
    EXPECT_FALSE(form->menus.calculatorItem->isEnabled());
    EXPECT_FALSE(form->menus.scriptsMenu->menuAction()->isEnabled());
}

TEST_F(StartupTest, ExtendButtonAndMenuToggleTheRightPanel)
{
    createForm();
    form->show();
    // Button5Click toggles: the caption shows the next action, "隐藏" while the panel is open and
    // "扩展" while it is closed.
    form->Button5Click();
    EXPECT_TRUE(form->right.panel->isVisible());
    EXPECT_EQ(form->buttons.expandButton->text(), QStringLiteral("隐藏"));
    form->Button5Click();
    EXPECT_FALSE(form->right.panel->isVisible());
    EXPECT_EQ(form->buttons.expandButton->text(), QStringLiteral("扩展"));

    // The menu toggles the same panel, always shows the multi-string page, and leaves
    // the button's caption alone.
    form->right.pages->setCurrentWidget(form->right.stm32Page);
    form->menus.multiStringItem->trigger();
    EXPECT_TRUE(form->right.panel->isVisible());
    EXPECT_EQ(form->right.pages->currentWidget(), form->right.multiPage);
    // The panel is open, yet the caption still reads "扩展", because only the button changes it.
    EXPECT_EQ(form->buttons.expandButton->text(), QStringLiteral("扩展"));
    form->menus.multiStringItem->trigger();
    EXPECT_FALSE(form->right.panel->isVisible());
}

TEST_F(StartupTest, CollapseAndExpandKeepTheButtonRowAbovePortArea)
{
    createForm();
    form->show();
    // The first click hides Panel1 and turns the caption into "■"; the second shows Panel1 again
    // with "━".
    form->Button6Click();
    EXPECT_FALSE(form->Panel1->isVisible());
    EXPECT_EQ(form->buttons.hideRowButton->text(), QStringLiteral("■"));
    form->Button6Click();
    // Lets the layout settle before geometries are compared.
    pump(20);
    EXPECT_TRUE(form->Panel1->isVisible());
    // Expanding again brings back the port area but not the news link row.
    EXPECT_FALSE(form->news->linkRow()->isVisible());
    EXPECT_EQ(form->buttons.hideRowButton->text(), QStringLiteral("━"));
    // Both geometries are in their parents' coordinates: the button row must end above where
    // Panel1 begins, with no overlap.
    EXPECT_LT(form->buttons.row->geometry().bottom(), form->Panel1->geometry().top());
}

TEST_F(StartupTest, CancelledFontDialogKeepsFontAndStillSaves)
{
    createForm();
    const QFont before = form->receive->receiveBox->textFont();
    // The answer's false flag stands for a cancelled dialog, so its Serif 20 must not reach the
    // receive window.
    dialogs.fontAnswers.append({false, QFont(QStringLiteral("Serif"), 20)});
    form->receive->chooseFont();
    EXPECT_EQ(dialogs.count(QStringLiteral("font")), 1);
    EXPECT_EQ(form->receive->receiveBox->textFont().family(), before.family());
    EXPECT_EQ(form->receive->receiveBox->textFont().pointSize(), before.pointSize());
    // The settings file is written even though the dialog was cancelled.
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("tarvic51.ini"))));
}

TEST_F(StartupTest, ColourDialogAppliesOnlyWhenConfirmed)
{
    createForm();
    dialogs.colorAnswers.append({false, QColor(Qt::red)});
    form->receive->chooseBackground();
    EXPECT_EQ(form->receive->receiveBox->backgroundColor(), QColor(Qt::white));
    // Absent after a cancel, which also shows that createForm alone writes no settings file.
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("tarvic51.ini"))));
    dialogs.colorAnswers.append({true, QColor(Qt::darkBlue)});
    // Only the confirmed answer changes the colour, and the settings file appears with it.
    form->receive->chooseBackground();
    EXPECT_EQ(form->receive->receiveBox->backgroundColor(), QColor(Qt::darkBlue));
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("tarvic51.ini"))));
}

TEST_F(StartupTest, WaveformMenuTogglesTheSecondWindow)
{
    createForm();
    form->menus.waveformItem->trigger();
    EXPECT_TRUE(form->Form2->isVisible());
    form->menus.waveformItem->trigger();
    EXPECT_FALSE(form->Form2->isVisible());
}

TEST_F(StartupTest, WinprintAppendsAtTheEnd)
{
    createForm();
    form->receive->receiveBox->setPlainText(QStringLiteral("abc"));
    // The text goes after what the box holds: the original "abc" still leads and the new line ends
    // it.
    form->winprint(QStringLiteral("\r\nline"));
    EXPECT_TRUE(form->receive->receiveBox->toPlainText().endsWith(QStringLiteral("line")));
    EXPECT_TRUE(form->receive->receiveBox->toPlainText().startsWith(QStringLiteral("abc")));
}

TEST_F(StartupTest, StatusBarClickOpensItsAddress)
{
    createForm();
    form->status->panels[0]->setText(QStringLiteral("https://example.org/"));
    // The opener is the fixture's recording stub, so the address is recorded once instead of being
    // opened.
    form->status->openLink();
    ASSERT_EQ(urls.opened.size(), 1);
    EXPECT_EQ(urls.opened[0], QStringLiteral("https://example.org/"));
}

TEST_F(StartupTest, OpenAtStartupDoesNothingOnANetworkChannel)
{
    createForm();
    // Open-at-start is ticked, but the channel is a TCP client: the start-up tick must neither
    // open the serial port nor show a message.
    form->port->openAtStartItem->setChecked(true);
    form->ChannelMode = ChannelTcpClient;
    form->getNEWSTimerTimer();
    EXPECT_FALSE(form->ComPort->Connected());
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

// A port-list entry and the port name expected from it.
struct PortNameCase {
    const char* entry;
    const char* name;
};

class PortNameOf : public ::testing::TestWithParam<PortNameCase> {};

TEST_P(PortNameOf, TakesThePortOutOfAListEntry)
{
    EXPECT_EQ(portNameOf(QString::fromUtf8(GetParam().entry)), QString::fromUtf8(GetParam().name));
}

// Leading zeros drop ("COM03" gives "COM3"), a missing number reads as 0 ("COMx" gives "COM0"),
// and entries without a port give "". Description text after the name is cut off, paths stay as
// they are, and "xCOM 7" gives "COM7".
INSTANTIATE_TEST_SUITE_P(Examples, PortNameOf,
    ::testing::Values(PortNameCase{"COM03", "COM3"}, PortNameCase{"COMx", "COM0"}, PortNameCase{"Port", ""},
                      PortNameCase{"COM12 USB-SERIAL CH340", "COM12"}, PortNameCase{"TCPClient", ""},
                      PortNameCase{"/dev/ttyUSB0 USB-Serial Controller", "/dev/ttyUSB0"},
                      PortNameCase{"/tmp/ttyV0", "/tmp/ttyV0"}, PortNameCase{"", ""},
                      PortNameCase{"xCOM 7", "COM7"}));

} // namespace
