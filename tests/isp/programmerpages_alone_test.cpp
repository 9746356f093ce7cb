// The programmer pages alone: two bare pages and a receive window, no main window. The
// host stands for the window's controls with plain values; the serial port is a real
// one on the pty of a simulated STM32 boot loader, and its received bytes go into the
// receive history as the window's receive path would put them there.
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "HexText.h"
#include "RecordingDialogs.h"
#include "Stm32Sim.h"
#include "display/ReceiveHistory.h"
#include "display/RxMemo.h"
#include "isp/ProgrammerPages.h"
#include "isp/isptexts.h"
#include "serial/TComPort.h"

using Control = ProgrammerPages::Control;
using Outcome = isp::Outcome;
using Sim = ispsim::Stm32Sim;

namespace {

// A nested event loop keeps the port's signals and the pages' timers running during the wait. The
// host's wait callback uses it.
void waitMs(quint32 ms)
{
    QEventLoop loop;
    QTimer::singleShot(int(ms), &loop, &QEventLoop::quit);
    loop.exec();
}

// The fixture's fields are the window's state as the host callbacks read and write it, so the
// tests can check them before, during and after a run.
class ProgrammerPagesAlone : public ::testing::Test {
protected:
    QTemporaryDir folder;
    RecordingDialogs dialogs;
    QWidget window;                 // the receive window and the page control's two pages
    RxMemo* memo = nullptr;
    QWidget* stm32Page = nullptr;
    QWidget* stcPage = nullptr;
    TComPort port;
    ReceiveHistory history;
    std::unique_ptr<Sim> sim;

    // What the window would show, as the host reports it.
    bool english = false;
    bool serialChosen = true;
    bool stopRequested = false;
    bool timeStamps = true;
    int baudIndex = 7;              // 9600 bps shown in the list
    int parityIndex = 0;
    QString hexFile;
    // SendFile starts disabled; a finished STM32 run is expected to leave it enabled.
    std::map<Control, bool> enabled{{Control::SendFile, false}, {Control::Send, true}, {Control::OpenPort, true}};
    int progress = -1;
    bool progressShown = false;
    quint32 sentBytes = 0;
    // Stays empty until the pages first show a block's figures.
    std::optional<quint32> shownOffset;
    // Each counter records how many times one host callback was called.
    int stops = 0, portOpenings = 0, holds = 0, releases = 0, saves = 0, linesUnticked = 0, statusRefreshes = 0;
    QList<QWidget*> shownPages;
    // Looks at the host's values when a block's figures are shown, in the middle of a run.
    std::function<void()> onFigures;
    std::unique_ptr<ProgrammerPages> pages;

    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window);
        memo = new RxMemo(&window);
        stm32Page = new QWidget(&window);
        stcPage = new QWidget(&window);
        layout->addWidget(memo);
        layout->addWidget(stm32Page);
        layout->addWidget(stcPage);
        window.resize(400, 600);

        sim = std::make_unique<Sim>();
        sim->start();
        // The port points at the simulator's pty but stays closed until a run opens it through the
        // host.
        port.setPort(QString::fromStdString(sim->devicePath()));
        port.setBaudRate(7);
        // The receive path: every byte that comes in goes into the history.
        QObject::connect(&port, &TComPort::RxChar, &window, [this](int count) {
            QByteArray bytes;
            try {
                // Reads only while connected. If the read throws, nothing is appended and the byte
                // count stays in step with the history.
                if (port.Connected())
                    port.ReadStr(bytes, count);
            } catch (const std::exception&) {
                bytes.clear();   // the port reports its own loss
            }
            history.rxRawHistory += bytes;
            history.receivedByteCount += qint32(bytes.size());
        });

        // The Host is built from one callback per window control, in the Host's declared order.
        // Each callback only reads or sets a field of this fixture.
        pages = std::make_unique<ProgrammerPages>(stm32Page, stcPage, ProgrammerPages::Host{
            &port,
            &history,
            memo,
            [this] { return english; },
            [this] { return serialChosen; },
            [] { return false; },
            [this] { return stopRequested; },
            [this](bool on) { stopRequested = on; },
            [this] {
                // Counts the stop, raises the stop flag the run polls, and cancels a pending port
                // write.
                ++stops;
                stopRequested = true;
                port.cancelWrite();
            },
            [](quint32 ms) { waitMs(ms); },
            [this](const QString& text) { memo->appendText(text); },
            [this] { return hexFile; },
            [this] {
                ++portOpenings;
                // An open failure is swallowed here; the run then finds the port still closed.
                try {
                    port.Open();
                } catch (const std::exception&) {
                }
            },
            [this] { return baudIndex; },
            [this](int index) { baudIndex = index; },
            [this](int index) { parityIndex = index; },
            [] {},
            [this] { ++linesUnticked; },
            [this] { ++statusRefreshes; },
            [this] { return timeStamps; },
            [this](bool on) { timeStamps = on; },
            [] { return false; },
            [] {},
            [this](Control c, bool on) { enabled[c] = on; },
            [this](int value) { progress = value; },
            [this](bool shown) { progressShown = shown; },
            [this](quint32 bytes) { sentBytes += bytes; },
            [this](quint32 offset) {
                // Records the offset, then runs the test's probe while the run is still in
                // progress.
                shownOffset = offset;
                if (onFigures)
                    onFigures();
            },
            [this] { ++holds; },
            [this] { ++releases; },
            [this] { ++saves; },
            [this](QWidget* page) { shownPages << page; },
        });
        pages->stm32Options.syncTickLimit = 100;   // 1 s: no case waits for the 30 s limit
    }

    void TearDown() override
    {
        // The pages hold pointers to the port and history, so they go first, then the port closes,
        // then the simulator's pty goes away.
        pages.reset();
        port.Close();
        sim.reset();
    }

    QString useImage(const std::vector<std::uint8_t>& image)
    {
        hexFile = folder.filePath(QStringLiteral("image.hex"));
        // The image is written at the STM32 flash base, so offset 0 of the loaded image is the
        // first byte of flash.
        const std::string text = ispsim::hexText(image, 0x08000000);
        QFile f(hexFile);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.data(), qint64(text.size()));
        return hexFile;
    }

    // The host's values after a run are those from before it.
    void expectWindowAsBefore(const char* name)
    {
        // These are the fixture's starting values; a run that changes them must restore them.
        EXPECT_FALSE(pages->runActive()) << name;
        EXPECT_TRUE(pages->stm32StartButton->isEnabled()) << name;
        EXPECT_EQ(baudIndex, 7) << name;
        EXPECT_EQ(parityIndex, 0) << name;
        EXPECT_TRUE(timeStamps) << name;
        EXPECT_FALSE(progressShown) << name;
        // Each hold must be matched by a release whichever way the run ended.
        EXPECT_EQ(holds, releases) << name;
        EXPECT_TRUE(enabled[Control::Send]) << name;
        EXPECT_TRUE(enabled[Control::OpenPort]) << name;
    }
};

} // namespace

TEST_F(ProgrammerPagesAlone, BuildsBothPagesAndReachesTheWindowThroughItsHost)
{
    struct Named {
        QWidget* page;
        const char* name;
        QWidget* control;
    };
    // Each control must be found on its own page under its object name.
    const Named controls[] = {
        {stm32Page, "isp255_stm32", pages->stm32StartButton},   {stm32Page, "BitBtn7", pages->stm32StopButton},
        {stm32Page, "writelow", pages->stm32Speed115200},       {stm32Page, "writemiddle", pages->stm32Speed460800},
        {stm32Page, "stm32verify", pages->stm32VerifyBox},      {stm32Page, "Memo_stm32help", pages->stm32Help},
        {stcPage, "isp_stc", pages->stcStartButton},            {stcPage, "BitBtn6", pages->stcStopButton},
        {stcPage, "stcslower", pages->stcSpeed115200},          {stcPage, "stcfaster", pages->stcSpeed230400},
        {stcPage, "stcfastest", pages->stcSpeed460800},         {stcPage, "Memo_stchelp", pages->stcHelp},
    };
    for (const Named& c : controls)
        EXPECT_EQ(c.page->findChild<QWidget*>(QLatin1String(c.name)), c.control) << c.name;
    EXPECT_TRUE(pages->stm32Speed460800->isChecked());
    EXPECT_TRUE(pages->stcSpeed115200->isChecked());
    EXPECT_FALSE(pages->stm32VerifyBox->isChecked());

    // The help texts follow the language.
    auto shownAs = [](const QString& text) {
        // Passing through a QPlainTextEdit shows the expected text the way the page's box would
        // show it, so the comparison is on the shown text.
        QPlainTextEdit box;
        box.setPlainText(text);
        return box.toPlainText();
    };
    EXPECT_EQ(pages->stm32Help->toPlainText(), shownAs(isptext::stm32Help(false)));
    EXPECT_EQ(pages->stcHelp->toPlainText(), shownAs(isptext::stcHelp(false)));
    pages->setEnglish(true);
    EXPECT_EQ(pages->stm32Help->toPlainText(), shownAs(isptext::stm32Help(true)));
    EXPECT_EQ(pages->stcHelp->toPlainText(), shownAs(isptext::stcHelp(true)));

    // Menu commands, stop buttons and the verify box go to the window.
    pages->showStcPage();
    pages->showStm32Page();
    EXPECT_EQ(shownPages, (QList<QWidget*>{stcPage, stm32Page}));
    // Both stop buttons reach the same host stop callback, so the count is 2.
    pages->stm32StopButton->click();
    pages->stcStopButton->click();
    EXPECT_EQ(stops, 2);
    // Clicking the verify box saves the settings once and leaves it checked.
    pages->stm32VerifyBox->click();
    EXPECT_EQ(saves, 1);

    // The verify box's entry in the settings file, both ways.
    std::map<int, QString> saved;
    // Only the verify key is written, with "Y" because the click above checked the box.
    pages->saveSettings(saved);
    EXPECT_EQ(saved, (std::map<int, QString>{{ini::Stm32VerifyKey, QStringLiteral("Y")}}));
    EXPECT_TRUE(pages->applySetting(ini::Entry{ini::Stm32VerifyKey, {QString(), QStringLiteral("N")}}));
    EXPECT_FALSE(pages->stm32VerifyBox->isChecked());
    // A key that is not the page's own returns false and changes nothing.
    EXPECT_FALSE(pages->applySetting(ini::Entry{1064, {QString(), QStringLiteral("Y")}}));
}

TEST_F(ProgrammerPagesAlone, DownloadsAnImageAndGivesThePortAndTheWindowBack)
{
    // 1000 bytes pad to 1024 in four 256-byte blocks written at 0x08000000 to 0x08000300. The last
    // figures shown are for offset 768, which is 3 × 256.
    const auto image = ispsim::randomImage(1000);
    useImage(image);
    pages->stm32Speed115200->setChecked(true);
    ASSERT_FALSE(port.Connected());

    // In the middle of the run: the run's speed, parity and controls.
    bool looked = false;
    // Checks the run's state only the first time figures are shown, while the first block is in
    // progress.
    onFigures = [&] {
        if (looked)
            return;
        looked = true;
        EXPECT_TRUE(pages->runActive());
        EXPECT_EQ(holds, 1);
        EXPECT_EQ(releases, 0);
        // During the run the host's baud and parity indexes are the run's own, and time stamps are
        // off.
        EXPECT_EQ(baudIndex, 13);
        EXPECT_EQ(parityIndex, 2);
        EXPECT_FALSE(timeStamps);
        EXPECT_TRUE(progressShown);
        EXPECT_FALSE(enabled[Control::Send]);
        EXPECT_FALSE(enabled[Control::SendFile]);
        EXPECT_FALSE(pages->stm32StartButton->isEnabled());
    };
    // The click returns only when the run is over, because its waits run in nested event loops, so
    // the outcome can be read on the next line.
    pages->stm32StartButton->click();

    ASSERT_EQ(pages->lastRun.outcome, Outcome::Finished) << memo->toPlainText().toStdString();
    EXPECT_TRUE(looked);
    // Waits for the simulator to report it has started; the flash and write addresses are read
    // after that.
    ASSERT_TRUE(sim->waitUntil([&] { return sim->started(); }, 3000));
    auto flash = sim->flash();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    EXPECT_EQ(sim->writeAddresses(), (std::vector<std::uint32_t>{0x08000000, 0x08000100, 0x08000200, 0x08000300}));
    EXPECT_EQ(pages->lastRun.paddedSize, 1024u);
    EXPECT_EQ(pages->lastRun.blocks, 4u);
    EXPECT_EQ(sentBytes, 1024u);
    EXPECT_EQ(shownOffset, 768u);

    const QString m = memo->toPlainText();
    // The receive window starts with the file path, then the size line, as the first text the run
    // writes.
    EXPECT_TRUE(m.startsWith(hexFile + QStringLiteral("\r\nSize:"))) << m.toStdString();
    EXPECT_TRUE(m.contains(QStringLiteral("Bytes,Baudrate: 115200bps"))) << m.toStdString();
    EXPECT_TRUE(m.contains(QStringLiteral("已烧写1024Bytes,用时"))) << m.toStdString();
    EXPECT_TRUE(m.endsWith(QString::fromUtf8(kStm32Target.runningLineChinese))) << m.toStdString();

    expectWindowAsBefore("finished");
    EXPECT_TRUE(enabled[Control::SendFile]);   // "发送文件" is usable after an STM32 run
    EXPECT_EQ(progress, 1);
    EXPECT_EQ(portOpenings, 1);                // the run opened the port and closed it again
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(port.BaudRate(), 7);
    EXPECT_EQ(port.parity(), TComPort::Parity::None);
    EXPECT_EQ(linesUnticked, 1);
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(ProgrammerPagesAlone, RunsThatFailEndWithTheirLineOrBoxAndTheWindowAsBefore)
{
    struct Case {
        const char* name;
        std::function<void(Sim::Config&)> prepare;
        Outcome outcome;
        QString line;         // ends the receive window
        QString box;          // the message box shown, if any
        quint32 blocks;
        bool portTouched;     // the run opened the port
        bool portOpenAfter;   // and left it open
    };
    // Each case prepares the simulator and host, then names the outcome, the closing line or
    // message box, how many blocks got through, and what became of the port.
    const Case cases[] = {
        {"silent part",
         [this](Sim::Config& c) {
             c.silent = true;
             // A silent part needs the sync limit to run out, so it is shortened further for this
             // case alone.
             pages->stm32Options.syncTickLimit = 30;
         },
         Outcome::CannotConnect, isptext::cannotConnect(false), QString(), 0, true, false},
        {"port gone among the blocks",
         [](Sim::Config& c) {
             c.faultStep = Sim::Step::WriteData;
             c.faultOccurrence = 1;
             c.faultKind = Sim::FaultKind::Vanish;
         },
         Outcome::SerialError, QString(), isptext::serialPortError(false), 1, true, false},
        {"stopped among the blocks",
         [this](Sim::Config& c) {
             c.faultStep = Sim::Step::WriteData;
             c.faultOccurrence = 1;
             // The part stays silent after the first block, so the run waits until the stop
             // button, pressed 300 ms after the figures are shown, ends it.
             c.faultKind = Sim::FaultKind::Silence;
             // Stopped while the part keeps its answer to the second block.
             onFigures = [this] { QTimer::singleShot(300, pages->stm32StopButton, &QPushButton::click); };
         },
         Outcome::UserAbort, isptext::userAbort(false), QString(), 1, true, false},
        {"no such file",
         [this](Sim::Config&) { hexFile = folder.filePath(QStringLiteral("missing.hex")); },
         Outcome::CannotOpen, QString(), isptext::cannotOpen(false), 0, true, true},
        {"network channel chosen", [this](Sim::Config&) { serialChosen = false; },
         Outcome::WrongChannel, QString::fromUtf8(kStm32Target.wrongChannelText), QString(), 0, false, false},
    };
    for (const Case& c : cases) {
        // A new part on a new pty for each case (a vanished one does not come back).
        port.Close();
        // The simulator is replaced before configuration, since configure is called before start.
        sim = std::make_unique<Sim>();
        Sim::Config config;
        serialChosen = true;
        // Host state from the previous case is reset so it cannot carry over.
        stopRequested = false;
        portOpenings = 0;
        onFigures = nullptr;
        dialogs.clear();
        memo->clear();
        useImage(ispsim::randomImage(2048));
        // Runs after useImage, so a case can replace the file path or the channel choice.
        c.prepare(config);
        sim->configure(config);
        sim->start();
        port.setPort(QString::fromStdString(sim->devicePath()));

        pages->stm32StartButton->click();

        EXPECT_EQ(pages->lastRun.outcome, c.outcome) << c.name << memo->toPlainText().toStdString();
        // Cases that end with a message box instead of a line leave line empty and skip this
        // check.
        if (!c.line.isEmpty())
            EXPECT_TRUE(memo->toPlainText().endsWith(c.line)) << c.name << memo->toPlainText().right(200).toStdString();
        EXPECT_EQ(dialogs.messages(), c.box.isEmpty() ? QStringList() : QStringList{c.box}) << c.name;
        EXPECT_EQ(pages->lastRun.blocks, c.blocks) << c.name;
        // No failing run may print the line that reports the bytes written.
        EXPECT_FALSE(memo->toPlainText().contains(QStringLiteral("已烧写"))) << c.name;
        EXPECT_EQ(portOpenings, c.portTouched ? 1 : 0) << c.name;
        // Only the missing-file case leaves the port open after the run; the others close it or
        // never open it.
        EXPECT_EQ(port.Connected(), c.portOpenAfter) << c.name;
        expectWindowAsBefore(c.name);
        // A serial error must raise the stop flag and refresh the status at least once. Every
        // other outcome leaves the flag down.
        if (c.outcome == Outcome::SerialError) {
            // The port is given up and every send stops.
            EXPECT_TRUE(stopRequested) << c.name;
            EXPECT_GE(statusRefreshes, 1) << c.name;
        } else {
            EXPECT_FALSE(stopRequested) << c.name;
        }
    }
}
