// Building the main window: every region, control, menu item and timer, with the
// design captions. Behaviour is connected by each folder's setup function.
#include "app/TForm1.h"

#include <QApplication>
#include <QActionGroup>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QStandardPaths>
#include <QStylePainter>
#include <QVBoxLayout>

#include "services/appfolders.h"
#include "display/ReceiveSaving.h"
#include "display/ReceiveView.h"
#include "search/ReceiveSearch.h"
#include "display/StatusColours.h"
#include "network/NetworkChannels.h"
#include "display/savefiles.h"
#include "display/RxMemo.h"
#include "app/WindowChannel.h"
#include "app/WindowSettings.h"
#include "transmit/FileSend.h"
#include "transmit/SendPanel.h"
#include "multistring/MultiStringPage.h"
#include "isp/ProgrammerPages.h"
#include "sessionlog/SessionLog.h"
#include "update/NewsCheck.h"
#include "i18n/HelpCommands.h"
#include "plot/PlotWindow.h"
#include "waveform/TForm2.h"
#include "xmodem/ModemTransfer.h"
#include "autoreply/AutoReply.h"
#include "services/named.h"

namespace {

// A row of controls that is never narrower than its controls need: a narrow window
// cuts the row at its right edge instead of pressing the controls over one another.
class ControlRow : public QFrame {
public:
    using QFrame::QFrame;

protected:
    bool event(QEvent* e) override
    {
        const bool done = QFrame::event(e);
        // The row's layout has just worked out what its controls need.
        if (e->type() == QEvent::LayoutRequest && layout())
            setMinimumWidth(minimumSizeHint().width());
        return done;
    }
};

template <typename Frame = QFrame>
QFrame* panel(QWidget* parent, const char* name)
{
    auto* p = named(new Frame(parent), name);
    p->setFrameShape(QFrame::StyledPanel);
    p->setFrameShadow(QFrame::Raised);
    return p;
}

// Puts the widgets into a row in this order; the row ends in a stretch unless told not to.
QBoxLayout* addRow(QBoxLayout* row, std::initializer_list<QWidget*> widgets, bool stretch = true)
{
    for (QWidget* w : widgets)
        row->addWidget(w);
    if (stretch)
        row->addStretch(1);
    return row;
}

} // namespace


TForm1::TForm1(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Form1"));
    language = new Language(this);
    settings = new SettingsFile(this, appFolders(), *language, SettingsFile::Host{
                                    [] { return appConfigFolder(); },
                                    [this](const QString& text) { winprint(text); },
                                    [this] { sendPanel->rememberSendBoxText(); },
                                    [this] { return multi->savedRows(); },
                                    [this](const ini::Text& text) {
                                        windowSettings_->applyPanelWidth(text);
                                        multi->buildRowsFor(text, right.panel->width());
                                    },
                                    [this] {
                                        if (!multi->hasRows())
                                            multi->buildRows(0, 0);
                                    },
                                    [this] {
                                        FormCreate();
                                    },
                                });
    // The window is designed for a 9-point interface font at 792 x 600.
    QFont uiFont = font();
    uiFont.setPointSize(9);
    setFont(uiFont);
    // The serial port: the port panel drives it; sending, the receive display and the
    // programmers use it. Design values: no port chosen yet.
    ComPort = named(new TComPort(this), "ComPort");
    ComPort->setBaudRate(13);
    ComPort->setCustomBaudRate(9600);
    ComPort->setDataBits(8);
    // The window's thread must never wait in the driver while a device floods the line.
    ComPort->setReadsOnThread(true);
    connect(ComPort, &TComPort::RxChar, this, [this](int count) { receive->displayCOMdata(QByteArray(), count); });
    connect(ComPort, &TComPort::Rx80Full, this, [this] { receive->portFallingBehind(); });
    channel = new WindowChannel(*this);
    buildLayout();
    buildMenus();
    // XMODEM/YMODEM: the protocol for "发送文件" and the receive commands, at the end of the
    // file-send menu; received chunks reach a running transfer.
    modem = new ModemTransfer(*channel,
                              ModemTransfer::Host{
                                  [this] { return language->english(); },
                                  [this](const QString& line) { winprint(line); },
                                  [this] { return stopRequested; },
                                  [this](bool on) { stopRequested = on; },
                                  [this](bool on) {
                                      port->openButton->setEnabled(on);
                                      fileSend->sendButton->setEnabled(on);
                                      // A transfer owns the line: no automatic reply goes into it.
                                      channel->hold(QStringLiteral("transfer"),
                                                    language->pick("a file transfer", "文件传输"), !on);
                                  },
                                  [this](quint64 fileCount) { status->showFileProgress(sentByteCount, fileCount); },
                                  [this] { status->showLink(); },
                                  [this](int value) { ProgressBar1->setValue(value); },
                                  [this](bool shown) { ProgressBar1->setVisible(shown); },
                                  [] { return appDataFolder(); },
                              },
                              this);
    fileSend->protocolSend = [this](const QString& path) {
        if (!modem->takesFileSend())
            return false;
        modem->sendFile(path);
        return true;
    };
    menus.fileSendMenu->addSeparator();
    menus.fileSendMenu->addActions(modem->menuItems());
    connect(language, &Language::changed, modem, &ModemTransfer::retranslate);
    settings->owners.push_back(modem);

    Refresh100msTimer = named(new QTimer(this), "Refresh100msTimer");
    Refresh100msTimer->setInterval(100);
    getNEWSTimer = named(new QTimer(this), "getNEWSTimer");
    getNEWSTimer->setInterval(1000);
    getNEWSTimer->setSingleShot(true);
    connect(getNEWSTimer, &QTimer::timeout, this, &TForm1::getNEWSTimerTimer);

    // Window commands of this folder.
    connect(buttons.expandButton, &QPushButton::clicked, this, &TForm1::Button5Click);
    connect(menus.multiStringItem, &QAction::triggered, this, &TForm1::N10Click);
    connect(right.splitter, &QSplitter::splitterMoved, this, [this] { right.changed(); });
    connect(buttons.hideRowButton, &QPushButton::clicked, this, &TForm1::Button6Click);
    connect(buttons.onTopBox, &QCheckBox::clicked, this, &TForm1::CheckBox7MouseUp);
    connect(buttons.saveButton, &QPushButton::clicked, this, &TForm1::saveConfiguration);
    connect(buttons.stopButton, &QPushButton::clicked, this, &TForm1::Button8Click);
    connect(menus.checksumHelpItem, &QAction::triggered, sendPanel, &SendPanel::showChecksumHelp);
    connect(menus.terminalHelpItem, &QAction::triggered, sendPanel, &SendPanel::showTerminalHelp);
    settings->owners.push_back(sendPanel);
    settings->owners.push_back(fileSend);

    receive->makeEncodingItems(menus.displayMenu, menus.displayHelpItem);
    // Search and highlighting: the find bar over the receive window, the highlight rules
    // after the receive view's background item.
    search = new ReceiveSearch(receive->receiveBox, *language,
                               ReceiveSearch::Host{[this] { return receive->hexDisplayBox->isChecked(); },
                                                   [this] { saveConfiguration(); },
                                                   [this](const QString& line) { winprint(line); }},
                               this);
    search->makeMenuItem(menus.displayMenu, receive->backgroundItem);
    settings->owners.push_back(search);
    connect(Refresh100msTimer, &QTimer::timeout, this, &TForm1::Rfreues100msTimer);
    Refresh100msTimer->start();
    // The window's own settings entries.
    windowSettings_ = new WindowSettings(this, right.panel, buttons.englishBox);
    settings->owners.push_back(windowSettings_);
    connect(multi->importButton, &QPushButton::clicked, settings, &SettingsFile::import);
    // The "English" box sets the language; the captions follow it.
    connect(buttons.englishBox, &QCheckBox::toggled, language, &Language::setEnglish);
    connect(language, &Language::changed, this, &TForm1::showLanguage);
    // The help menu's commands (a child of the window).
    auto* help = new HelpCommands(this, HelpCommands::Host{
                                      [this](const QString& text) { receive->receiveBox->setPlainText(text); },
                                      [this] { receive->receiveBox->setFocus(); },
                                  });
    connect(menus.allHelpItem, &QAction::triggered, help, &HelpCommands::showUserHelp);
    connect(menus.multiHelpItem, &QAction::triggered, multi, &MultiStringPage::showHelp);
    connect(menus.questionsItem, &QAction::triggered, help, &HelpCommands::showQuestionsAndAnswers);
    connect(menus.historyItem, &QAction::triggered, help, &HelpCommands::showVersionHistory);
    connect(menus.supportItem, &QAction::triggered, help, &HelpCommands::showSupportAuthor);
    connect(menus.aboutItem, &QAction::triggered, help, &HelpCommands::showAbout);
    connect(menus.portHelpItem, &QAction::triggered, help, &HelpCommands::showPortSettingsHelp);
    connect(menus.displayHelpItem, &QAction::triggered, help, &HelpCommands::showDisplayHelp);
    news->addMenuItems(menuBar());

    programmer = new ProgrammerPages(right.stm32Page, right.stcPage, ProgrammerPages::Host{
        ComPort,
        &rx,
        receive->receiveBox,
        [this] { return language->english(); },
        [this] { return ChannelMode == ChannelSerial; },
        [this] { return closing_; },
        [this] { return stopRequested; },
        [this](bool on) { stopRequested = on; },
        [this] { Button8Click(); },
        [this](quint32 ms) { delayMs(ms); },
        [this](const QString& text) { winprint(text); },
        [this] { return fileSend->pathEdit->text(); },
        [this] { port->openOrClose(); },
        [this] { return port->baudList->currentIndex(); },
        [this](int index) { port->baudList->setCurrentIndex(index); },
        [this](int index) { port->parityList->setCurrentIndex(index); },
        [this] { port->lineBoxesFollowPort(); },
        [this] {
            port->rtsBox->setChecked(false);
            port->dtrBox->setChecked(false);
        },
        [this] { status->refresh(); },
        [this] { return receive->timeStampsBox->isChecked(); },
        [this](bool on) { receive->timeStampsBox->setChecked(on); },
        [this] { return receive->hexDisplayBox->isChecked(); },
        [this] { stopTimedAndLoopSend(); },
        [this](ProgrammerPages::Control c, bool on) {
            (c == ProgrammerPages::Control::SendFile ? fileSend->sendButton
             : c == ProgrammerPages::Control::Send   ? sendPanel->sendButton
                                                     : port->openButton)->setEnabled(on);
        },
        [this](int value) { ProgressBar1->setValue(value); },
        [this](bool shown) { ProgressBar1->setVisible(shown); },
        [this](quint32 bytes) { sentByteCount = qint32(quint32(sentByteCount) + bytes); },
        [this](quint32 offset) { status->showFileProgress(sentByteCount, offset); },
        [this] {
            settings->settingsBeforeRun = SettingsFile::SettingsBeforeRun{port->baudRateSetting(), receive->timeStampsBox->isChecked()};
            channel->hold(QStringLiteral("programmer"), language->pick("a programmer run", "下载程序"), true);
        },
        [this] {
            settings->settingsBeforeRun.reset();
            channel->hold(QStringLiteral("programmer"), QString(), false);
        },
        [this] { settings->save(); },
        [this](QWidget* page) {
            right.splitter->show();
            if (!right.isOpen())
                right.open();
            right.pages->setCurrentWidget(page);
            buttons.expandButton->setText(language->english() ? QStringLiteral("Hide") : QStringLiteral("隐藏"));
            right.changed();
        },
        [this](const QByteArray& bytes) { receive->displayCOMdata(bytes, 0); },
    });
    settings->owners.push_back(programmer);
    connect(menus.stm32Item, &QAction::triggered, programmer, &ProgrammerPages::showStm32Page);
    connect(menus.stcItem, &QAction::triggered, programmer, &ProgrammerPages::showStcPage);

    // The session log: what the channel receives and sends, and what the programmers write.
    sessionLog = new SessionLog(this, *language, SessionLog::Host{
                                                     [] { return appDataFolder(); },
                                                     [this] { return static_cast<QWidget*>(this); },
                                                 });
    sessionLog->addMenuItems(menus.toolsMenu);
    settings->owners.push_back(sessionLog);
    connect(channel, &WindowChannel::bytesSent, sessionLog, &SessionLog::sent);
    connect(programmer, &ProgrammerPages::bytesWritten, sessionLog, &SessionLog::sent);
    // The data plot: its window, its item after the waveform's, every received chunk.
    plot = new PlotWindow(*language, this);
    plot->hide();
    plot->makeMenuItem(menus.toolsMenu, menus.waveformItem);
    settings->owners.push_back(plot);
    // Automatic replies: every received chunk, answered through the open channel.
    autoReply = new AutoReply(*channel, *language,
                              AutoReply::Host{[this](const QString& text) { return receive->decoder().encode(text); },
                                              [this] { return static_cast<QWidget*>(this); },
                                              [this](const QByteArray& bytes) { sendPanel->echoSent(bytes); },
                                              [this](const QString& line) { winprint(line); }},
                              this);
    autoReply->hide();
    autoReply->makeMenuItem(menus.toolsMenu);
    settings->owners.push_back(autoReply);

    // Every received chunk goes to the features that take it in one call: a device
    // sending many small chunks pays for one connection rather than one per feature.
    connect(receive, &ReceiveView::chunkReceived, this, [this](const QByteArray& chunk) {
        modem->received(chunk);
        sessionLog->received(chunk);
        plot->addChunk(chunk);
        autoReply->received(chunk);
    });

    FormCreate();
    // The waveform window, hidden until its menu command.
    Form2 = new TForm2(rx, this);
    Form2->hide();
    connect(menus.waveformItem, &QAction::triggered, Form2, &TForm2::toggleShown);
}

TForm1::~TForm1()
{
    stopRequested = true;
    // The port panel goes while the members its host reaches still exist: the port
    // list's line edit still reports losing the focus as the window is torn down.
    delete port;
    port = nullptr;
    // The sockets are silenced and closed while the members their host reaches still exist.
    delete network;
    network = nullptr;
    // The page's host reaches members of this window that are gone once this body ends.
    delete multi;
    multi = nullptr;
    delete channel;
    channel = nullptr;
}

void TForm1::buildLayout()
{
    auto* central = named(new QWidget(this), "ClientArea");
    setCentralWidget(central);
    auto* v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    buildReceiveArea(central);
    v->addWidget(right.splitter, 1);
    sendPanel = new SendPanel(*channel, receive->decoder(), receive->receiveBox,
                              SendPanel::Host{
                                  [this] { return language->english(); },
                                  [this](const QString& line) { winprint(line); },
                                  [this](const QByteArray& bytes) { return receive->shownForm(bytes); },
                                  [this] { return receive->timeStampsBox->isChecked(); },
                                  [this] { return multi->loopSending(); },
                                  [this] { multi->stopLoop(); },
                                  [this] { stopRequested = true; },
                                  [this] { settings->save(); },
                                  [this](bool on) { fileSend->sendButton->setEnabled(on); },
                              },
                              this);
    fileSend = new FileSend(*channel, rx, receive->decoder(), receive->receiveBox,
                            FileSend::Host{
                                [this] { return language->english(); },
                                [this](const QString& line) { winprint(line); },
                                [this] { return receive->hexDisplayBox->isChecked(); },
                                [this]() -> qint64 { return port->chosenBaudRate(); },
                                [this] { return stopRequested; },
                                [this](bool on) { stopRequested = on; },
                                [this](quint32 ms) { delayMs(ms); },
                                [this](bool on) {
                                    port->openButton->setEnabled(on);
                                    channel->hold(QStringLiteral("file send"), language->pick("a file send", "发送文件"),
                                                  !on);
                                },
                                [this](quint64 fileCount) { status->showFileProgress(sentByteCount, fileCount); },
                                [this] { status->showLink(); },
                                [this] {
                                    stopTimedAndLoopSend();
                                    stopRequested = true;
                                    port->abandonPort();
                                },
                                [this](int value) { ProgressBar1->setValue(value); },
                                [this](bool shown) { ProgressBar1->setVisible(shown); },
                            },
                            this);
    buildButtonRow(central);
    v->addWidget(buttons.row);

    // The progress bar lies over the bottom edge of the receive window instead of taking a
    // place in the layout: it comes and goes with every large received chunk, and laying
    // out the whole window for that each time would cost more than the chunk itself.
    ProgressBar1 = named(new QProgressBar(central), "ProgressBar1");
    ProgressBar1->setFixedHeight(16);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->hide();
    right.splitter->installEventFilter(this);

    buildControlRow(central);
    v->addWidget(Panel1);
    buildLinkRow(central);
    v->addWidget(news->linkRow());

    // The control rows are cut at the right in a narrow window, like the designed panels;
    // they must not hold the window wider than the smallest saved width (400 pixels).
    central->setMinimumWidth(1);
    for (QWidget* p : {static_cast<QWidget*>(Panel1), static_cast<QWidget*>(buttons.row)}) {
        p->setMouseTracking(true);
        p->installEventFilter(this);
    }

    status = new StatusLine(this, StatusLine::Host{
                                      [this] {
                                          // The port's state word and missing mark follow the device
                                          // whichever channel is chosen.
                                          const QString serialLine = port ? port->refreshState() : QString();
                                          return ChannelMode != ChannelSerial ? network->statusText() : serialLine;
                                      },
                                      [this] { return rx.receivedByteCount; },
                                      [this] { return sentByteCount; },
                                      [this] { return port ? port->lineStates() : QString(); },
                                  });
}

// The receive window with the right-hand panel (multi-string and programmer pages)
// behind a splitter.
void TForm1::buildReceiveArea(QWidget* central)
{
    right.splitter = named(new QSplitter(Qt::Horizontal, central), "Splitter1");
    right.roomChanged = [this] { multi->layoutRows(); };
    right.splitter->setHandleWidth(3);
    right.splitter->setChildrenCollapsible(false);
    // The receive view: the receive window and the receive options, filling rx.
    receive = new ReceiveView(rx, ComPort,
                              ReceiveView::Host{
                                  [this] { return language->english(); },
                                  [this] { return ChannelMode == ChannelSerial; },
                                  [this](const QByteArray& chunk) { saving->received(chunk); },
                                  [this]() -> quint32* {
                                      return programmer && programmer->runActive() ? &programmer->readCursor : nullptr;
                                  },
                                  [this] { return ProgressBar1; },
                                  [this] { return sendPanel->intervalEdit->text(); },
                                  [this] { sentByteCount = 0; },
                                  [this]() -> std::optional<bool> {
                                      if (settings->settingsBeforeRun)
                                          return settings->settingsBeforeRun->timeStamps;
                                      return std::nullopt;
                                  },
                                  [this] { saveConfiguration(); },
                              },
                              this);
    settings->owners.push_back(receive);
    RxMemo* Memo = receive->makeReceiveWindow(right.splitter);
    right.panel = panel(right.splitter, "Panel2");
    right.splitter->addWidget(Memo);
    right.splitter->addWidget(right.panel);
    right.splitter->setStretchFactor(0, 1);
    right.splitter->setStretchFactor(1, 0);
    right.panel->resize(418, right.panel->height());
    auto* p2 = new QVBoxLayout(right.panel);
    p2->setContentsMargins(1, 1, 1, 1);
    right.pages = named(new QTabWidget(right.panel), "PageControl1");
    p2->addWidget(right.pages);
    right.multiPage = named(new QWidget, "TabSheet1");
    right.stm32Page = named(new QWidget, "TabSheet2");
    right.stcPage = named(new QWidget, "TabSheet3");
    right.pages->addTab(right.multiPage, QStringLiteral("多条字符串发送"));
    right.pages->addTab(right.stm32Page, QStringLiteral("stm32/GD32 ISP"));
    right.pages->addTab(right.stcPage, QStringLiteral("STC/IAP15 ISP"));
    // The multi-string page; its rows are built when the settings are read.
    multi = new MultiStringPage(MultiStringPage::Host{
                                    [this](const QString& text, bool hex) { sendPanel->send(text, hex); },
                                    // A write still waiting for the line (a file send, a held
                                    // line) counts as busy.
                                    [this] { return channel->ready() && !channel->busy(); },
                                    // Loop send and timed send exclude each other.
                                    [this](bool on) { sendPanel->setTimedSendAllowed(!on); },
                                    [this] { settings->save(); },
                                },
                                right.multiPage);
    auto* pageLayout = new QVBoxLayout(right.multiPage);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(multi);
    settings->owners.push_back(multi);
    right.splitter->setSizes({792, 0});
    right.panel->hide();
}

// Panel5: the row of buttons under the receive window.
void TForm1::buildButtonRow(QWidget* central)
{
    buttons.row = panel<ControlRow>(central, "Panel5");
    buttons.row->setFixedHeight(24);
    auto* h5 = new QHBoxLayout(buttons.row);
    h5->setContentsMargins(2, 0, 2, 0);
    h5->setSpacing(2);
    QPushButton* Button1 = receive->makeClearButton(buttons.row);
    fileSend->makeRowControls(buttons.row);
    QPushButton* Button3 = fileSend->chooseButton;
    QLineEdit* Edit2 = fileSend->pathEdit;
    QPushButton* Button4 = fileSend->sendButton;
    buttons.stopButton = named(new QPushButton(QStringLiteral("停止"), buttons.row), "Button8");
    QPushButton* BitBtn5 = sendPanel->makeClearButton(buttons.row);
    buttons.onTopBox = named(new QCheckBox(QStringLiteral("最前"), buttons.row), "CheckBox7");
    buttons.englishBox = named(new QCheckBox(QStringLiteral("English"), buttons.row), "CheckBox18");
    buttons.saveButton = named(new QPushButton(QStringLiteral("保存参数"), buttons.row), "saveconfig");
    buttons.expandButton = named(new QPushButton(QStringLiteral("扩展"), buttons.row), "Button5");
    buttons.hideRowButton = named(new QPushButton(QStringLiteral("━"), buttons.row), "Button6");
    addRow(h5, {Button1, Button3, Edit2, Button4, buttons.stopButton, BitBtn5, buttons.onTopBox, buttons.englishBox,
                buttons.saveButton, buttons.expandButton, buttons.hideRowButton}, false);
    h5->setStretchFactor(Edit2, 1);
    for (int i = 0; i < h5->count(); ++i)
        h5->itemAt(i)->widget()->setFixedHeight(20);
    buttons.hideRowButton->setFixedWidth(28);
    Edit2->setMinimumWidth(40);
    for (QPushButton* b :
         {Button1, Button3, Button4, buttons.stopButton, BitBtn5, buttons.saveButton, buttons.expandButton})
        b->setMaximumWidth(b == buttons.stopButton ? 44 : b == buttons.saveButton ? 72 : 68);   // "SaveConfig" is the longest caption
}

// Panel1: port, receive options, send options, send box.
void TForm1::buildControlRow(QWidget* central)
{
    Panel1 = panel<ControlRow>(central, "Panel1");
    Panel1->setFixedHeight(98);
    auto* h1 = new QHBoxLayout(Panel1);
    h1->setContentsMargins(2, 2, 2, 2);
    h1->setSpacing(3);
    h1->addWidget(buildPortColumn());
    h1->addWidget(buildOptionColumn());

    sendPanel->makeSendBox(Panel1);
    h1->addWidget(sendPanel->sendBox, 1);
    h1->addWidget(sendPanel->sendButton);
}

// The port list above the serial panel or, while a network channel is chosen, the
// network panel.
QWidget* TForm1::buildPortColumn()
{
    auto* portColumn = new QWidget(Panel1);
    portColumn->setFixedWidth(224);
    auto* pc = new QVBoxLayout(portColumn);
    pc->setContentsMargins(0, 0, 0, 0);
    pc->setSpacing(1);
    port = new PortPanel(portColumn, ComPort, PortPanel::Host{
                                                  [this] { return language->english(); },
                                                  [this] { return ChannelMode; },
                                                  [this](int mode) { ChannelMode = mode; },
                                                  [this](const QString& line) { winprint(line); },
                                                  [this](bool on) {
                                                      fileSend->sendButton->setEnabled(on);
                                                      sendPanel->setSendEnabled(on);
                                                  },
                                                  [this] { stopTimedAndLoopSend(); },
                                                  [this] { stopRequested = true; },
                                                  [this] { return programmer && programmer->runActive(); },
                                                  [this] {
                                                      network->PanelNet->hide();
                                                      network->close();
                                                  },
                                                  [this](const QString& entry, bool connectNow) {
                                                      network->showChosen(entry);
                                                      fileSend->sendButton->setEnabled(true);
                                                      sendPanel->setSendEnabled(true);
                                                      if (connectNow)
                                                          network->Connect->click();
                                                  },
                                              });
    settings->owners.push_back(port);
    auto* portRow = new QHBoxLayout;
    portRow->addWidget(port->portLabel);
    portRow->addWidget(port->portList, 1);
    pc->addLayout(portRow);
    pc->addWidget(port->serialPanel);

    network = new NetworkChannels(portColumn, NetworkChannels::Host{
                                                  [this] { return language->english(); },
                                                  [this] { return ChannelMode; },
                                                  [this](const QByteArray& bytes) { receive->displayCOMdata(bytes, int(bytes.size())); },
                                                  [this](const QString& line) { winprint(line); },
                                                  {},   // the state line and the connected flag are read
                                                  {},   // from the channels when needed
                                                  [this] {
                                                      fileSend->sendButton->setEnabled(true);
                                                      sendPanel->setSendEnabled(true);
                                                  },
                                                  [this](qint64 n) { sentByteCount += qint32(n); },
                                              });
    settings->owners.push_back(network);
    pc->addWidget(network->PanelNet);
    return portColumn;
}

// Receive options (Panel8) over send options and checksum (Panel9).
QWidget* TForm1::buildOptionColumn()
{
    auto* optionColumn = new QWidget(Panel1);
    auto* oc = new QVBoxLayout(optionColumn);
    oc->setContentsMargins(0, 0, 0, 0);
    oc->setSpacing(1);
    QFrame* Panel8 = panel(optionColumn, "Panel8");
    auto* h8 = new QHBoxLayout(Panel8);
    h8->setContentsMargins(2, 1, 2, 1);
    h8->setSpacing(3);
    QCheckBox* CheckBox5 = receive->makeHexBox(Panel8);
    saving = new ReceiveSaving(Panel8, rx, ReceiveSaving::Host{
                                               [this] { return language->english(); },
                                               [this] { return receive->receiveBox->toPlainText(); },
                                               [this](const QString& text) { return receive->textToBytes(text); },
                                               [this] {
                                                   return savefiles::channelTag(ChannelMode, ComPort ? ComPort->Port()
                                                                                                     : QString());
                                               },
                                               [] { return appDataFolder(); },
                                               [] { appFolders().reconsider(); },
                                           });
    receive->makeTimeStampControls(Panel8);
    // Two rows: what is shown, then how packets are split.
    auto* v8 = new QVBoxLayout;
    v8->setSpacing(0);
    v8->addLayout(addRow(new QHBoxLayout, {CheckBox5, saving->saveButton(), saving->receiveToFileBox()}));
    v8->addLayout(addRow(new QHBoxLayout, {receive->timeStampsBox, receive->timeoutLabel, receive->timeoutEdit,
                                           receive->timeoutUnitLabel}));
    h8->addLayout(v8);
    oc->addWidget(Panel8);

    oc->addWidget(sendPanel->makeOptionsPanel(optionColumn));
    return optionColumn;
}

// Link labels, never shown (kept for the links they carry). No layout: the version
// check sizes and places them side by side.
// The link row under the control row: the news check fills it from the update page.
void TForm1::buildLinkRow(QWidget* central)
{
    news = new NewsCheck(this, NewsCheck::Host{
                                   [this] { return language->english(); },
                                   [this](const QString& text) { winprint(text); },
                                   [this] { return closing_; },
                               });
    news->linkRow()->setParent(central);
    settings->owners.push_back(news);
}

void TForm1::buildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    port->buildPortMenu(bar);
    menus.build(bar, WindowMenus::Inserts{
                         [this](QMenu* m) { port->addSettingsItems(m); },
                         [this](QMenu* m) { receive->makeMenuItems(m); },
                         sendPanel->terminalItems(),
                         fileSend->pauseItems(),
                     });
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (!closing_) {
        closing_ = true;
        FormClose();
    }
    event->accept();
}
