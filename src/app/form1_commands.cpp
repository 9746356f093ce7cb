// Start-up, shutdown and the window's own commands.
#include "app/TForm1.h"
#include "transmit/FileSend.h"
#include "transmit/SendPanel.h"
#include "network/NetworkChannels.h"
#include "multistring/MultiStringPage.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QColorDialog>
#include <QEvent>
#include <QMouseEvent>

#include "display/ReceiveSaving.h"
#include "display/ReceiveView.h"
#include "display/RxMemo.h"
#include "display/StatusColours.h"
#include "i18n/captions.h"
#include "i18n/systemlanguage.h"
#include "isp/ProgrammerPages.h"
#include "config/SettingsFile.h"
#include "services/Language.h"
#include "update/NewsCheck.h"
#include "waveform/TForm2.h"

namespace {

// Put in the receive box on a first start, not a reload, when the settings file cannot be read.
const char* const kFirstUseText =
    "检测到您第一次使用本软件(没有找到ini配置文件,本次退出时会自动生成).\r\n\r\n"
    "为了您更顺利地使用本工具,请在具体使用之前:\r\n\r\n"
    "1.看一遍面板有些什么按钮,看一遍各项菜单和子菜单里有些什么内容.\r\n\r\n"
    "2.点一下帮助里的\"使用帮助\",全部看一遍.\r\n\r\n"
    "3.试一下各项功能,初步得到了解.\r\n\r\n"
    "4.点一下帮助里的\"问答集\",全部看一遍.";

const char* const kTraditionalNotice =
    "您的系统是繁体.为了避免显示乱码,请按如下设置:\r\n"
    "控制面板 / 区域和语言 / 管理 / 非Unicode程序的语言 / 更改系统区域语言设置为:中文(简体,中国)\r\n\r\n"
    "Your Windows system is Traditional China.In order to avoid the garbled,Please change language:\r\n"
    "Control panel / regional and language / management / non Unicode program language / change system "
    "regional language settings: Chinese (simplified, China)\r\n\r\n";

const char* const kEnglishNotice =
    "Your Windows system is English.In order to avoid the garbled,Please change language:\r\n"
    "Control panel / regional and language / management / non Unicode program language / change system "
    "regional language settings: Chinese (simplified, China)\r\n\r\n";

} // namespace

void TForm1::FormCreate()
{
    // A reload runs only the port step and the file read, and returns right after the read; the
    // notices, caption, default bounds and look resets happen on a first start only.
    if (!settings->reloading) {
        // 1. System language notice.
        switch (systemLanguageId()) {
        // Each notice replaces the receive box's text. An English system also turns English on
        // before the file is read, but step 8 sets the language again from the language box.
        case 0x0404:
            receive->receiveBox->setPlainText(QString::fromUtf8(kTraditionalNotice));
            break;
        case 0x0409:
        case 0x0809:
            language->setEnglish(true);
            receive->receiveBox->setPlainText(QString::fromUtf8(kEnglishNotice));
            break;
        default:
            break;
        }
        // 2. Caption, 3. bounds.
        setWindowTitle(QStringLiteral("TARVIC V") + appVersion + QStringLiteral("串口数据调试器"));
        setGeometry(250, 180, 792, 600);
        // 4. Receive window font and colours.
        receive->resetLook();
        // 5. Send area defaults.
        sendPanel->resetDefaults();
        ProgressBar1->hide();
    }
    // 6. The component's port follows the port list.
    port->portFollowsList();
    // 7. Configuration file.
    if (!settings->read()) {
        // With no readable file on a first start, the multi-string rows are built with 0, 0 and
        // the first-use guide replaces any language notice from step 1.
        if (!settings->reloading) {
            multi->buildRows(0, 0);
            receive->receiveBox->setPlainText(QString::fromUtf8(kFirstUseText));
        }
    }
    if (settings->reloading)
        return;
    // A second copy of the program says at once that its settings will not be saved.
    settings->maySave();
    // 8. Language: the box decides, and every caption is set for it.
    language->setEnglish(buttons.englishBox->isChecked());
    showLanguage(language->english());
    // Entries the owners could not use are kept in the file as they are; said once here.
    QStringList unreadable;
    // Each owner lists its unreadable entries in the language chosen just above, so this must come
    // after setEnglish.
    for (const SettingsOwner* owner : settings->owners)
        unreadable << owner->unreadableEntries(language->english());
    if (!unreadable.isEmpty())
        winprint(language->pick("\r\nSettings entries that could not be read (kept in the file as they are until "
                                "their rule is set again): ",
                                "\r\n以下参数项无法读取(在文件中原样保留, 直到重新设置该规则): ")
                 + unreadable.join(QStringLiteral("; ")) + QStringLiteral("\r\n"));
    // 9. Status bar panels.
    status->sizePanelsToBar();
    // 10. First tick.
    getNEWSTimer->start();
    // 11. Wide drop-down for the long frame-tail entries.
    sendPanel->widenChecksumEndList();
}

void TForm1::showLanguage(bool en)
{
    // Captions for this window and Form2 are set together. The connect button gets its text only
    // in the TCP and UDP modes; any other mode keeps what applyCaptions gave it.
    applyCaptions(this, en, Form2);
    port->setEnglish(en);
    if (ChannelMode == ChannelTcpClient || ChannelMode == ChannelUdp)
        network->Connect->setText(en ? QStringLiteral("Connect") : QStringLiteral("连接"));
    else if (ChannelMode == ChannelTcpServer)
        network->Connect->setText(en ? QStringLiteral("listen") : QStringLiteral("侦听"));
    setWindowTitle(QStringLiteral("TARVIC V") + appVersion
                   + (en ? QStringLiteral(" Serial/Net data debugger, by the tarvic developers")
                         : QStringLiteral(" 串口/网络数据调试器")));

    // The programmer pages' help boxes, once the pages exist.
    if (programmer)
        programmer->setEnglish(en);
}

void TForm1::getNEWSTimerTimer()
{
    // The timer is stopped on its first tick, so the port opening at start-up, the port list
    // rebuild and the news check run once.
    getNEWSTimer->stop();
    port->openAtStartUp();
    port->rebuildPortList();
    news->check();
}

void TForm1::FormClose()
{
    // The stop flag is raised first, as the stop button does. Timed and loop sending then end and
    // the settings are saved, all before the port, network and Form2 are closed.
    stopRequested = true;
    stopTimedAndLoopSend();
    saveConfiguration();
    news->abandon();
    // An exception from closing the serial port is swallowed so the network and Form2 are still
    // closed.
    try {
        if (ComPort->Connected())
            ComPort->Close();
    } catch (const std::exception&) {
    }
    if (network)
        network->close();
    if (Form2)
        Form2->close();
}

void TForm1::saveConfiguration()
{
    settings->save();
}

void TForm1::winprint(const QString& text)
{
    receive->receiveBox->appendText(text);
}

void TForm1::Button5Click()
{
    const bool en = language->english();
    // When toggle returns true the button is labelled to hide the panel, otherwise to show it.
    // changed() runs in both cases.
    if (right.toggle())
        buttons.expandButton->setText(en ? QStringLiteral("Hide") : QStringLiteral("隐藏"));
    else
        buttons.expandButton->setText(en ? QStringLiteral("EXT") : QStringLiteral("扩展"));
    right.changed();
    receive->receiveBox->setFocus();
}

void TForm1::N10Click()
{
    // The menu item toggles the panel and selects the multi-string page, but leaves the expand
    // button's text as it was.
    right.toggle();
    right.pages->setCurrentWidget(right.multiPage);
    right.changed();
}

void TForm1::Button6Click()
{
    if (Panel1->isVisible()) {
        Panel1->hide();
        news->linkRow()->hide();
        buttons.hideRowButton->setText(QStringLiteral("■"));
    } else {
        buttons.row->hide();
        Panel1->show();
        buttons.row->show();
        buttons.hideRowButton->setText(QStringLiteral("━"));
    }
    receive->receiveBox->setFocus();
}

void TForm1::CheckBox7MouseUp()
{
    // Changing a window flag hides the window and can move it, so the geometry is kept, set again
    // and the window shown.
    const QRect g = geometry();
    setWindowFlag(Qt::WindowStaysOnTopHint, buttons.onTopBox->isChecked());
    setGeometry(g);
    show();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type t = event->type();
    if (watched == right.splitter && (t == QEvent::Resize || t == QEvent::Move)) {
        const QRect r = right.splitter->geometry();
        // The progress bar sits as a 16-pixel strip over the splitter's bottom edge: for a
        // splitter at y 100 with height 300 (bottom 399) it is placed at y 384.
        ProgressBar1->setGeometry(r.left(), r.bottom() - 15, r.width(), 16);
        ProgressBar1->raise();
    }
    if (t == QEvent::MouseMove || t == QEvent::Enter) {
        // Leaving the links for a panel paints them all black again.
        if (watched == Panel1 || watched == buttons.row)
            news->hoverLink(-1);
    }
    // This filter only observes; the base class decides whether the event goes on.
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::Button8Click()
{
    stopRequested = true;
    // A serial write waiting for a held line ends at once, whoever started it (a send,
    // a file send, a programmer).
    if (ComPort)
        ComPort->cancelWrite();
}

void TForm1::stopTimedAndLoopSend()
{
    sendPanel->stopTimedAndLoopSend();
}

// ---- The 100 ms refresh ----

void TForm1::Rfreues100msTimer()
{
    ++refreshTick;
    // refreshTick counts 100 ms ticks from 1 to 10, so Form2 refreshes on ticks 5 and 10, every
    // 500 ms, and the count wraps to 0 after 10.
    if (refreshTick == 5 || refreshTick == 10)
        if (Form2)
            Form2->refreshIfLive();
    if (refreshTick >= 10)
        refreshTick = 0;
    status->refresh();
    const QColor face = QApplication::palette().color(QPalette::Window);
    const QColor yellow = optionOnColour();
    QCheckBox* toFile = saving->receiveToFileBox();
    // Every tick the receive-to-file box is painted in the option colour while checked and in the
    // window colour otherwise, so it follows a change made anywhere.
    paintControl(toFile, toFile && toFile->isChecked() ? yellow : face, {QPalette::Window, QPalette::Button});
    sendPanel->paintOptionColours(yellow, face);
    receive->refresh();
}
