// Every outcome of an STM32 run in the window, and the window and port afterwards.
#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "Stm32WindowFixture.h"
#include "app/WindowChannel.h"
#include "isp/isptexts.h"

using Outcome = isp::Outcome;
using Sim = ispsim::Stm32Sim;

namespace {

struct PortState {
    bool open;
    int baudIndex;
    int portBaud;
    TComPort::Parity parity;
    int parityIndex;
    bool timeStamps;
    bool operator==(const PortState&) const = default;
};

std::string describe(const PortState& s)
{
    return "open=" + std::to_string(s.open) + " baudIndex=" + std::to_string(s.baudIndex) + " portBaud="
           + std::to_string(s.portBaud) + " parity=" + std::to_string(int(s.parity)) + " parityIndex="
           + std::to_string(s.parityIndex) + " timeStamps=" + std::to_string(s.timeStamps);
}

} // namespace

class Stm32Outcomes : public Stm32WindowFixture {
protected:
    PortState portState() const
    {
        return {form->ComPort->Connected(), form->port->baudList->currentIndex(), form->ComPort->BaudRate(),
                form->ComPort->parity(), form->port->parityList->currentIndex(), form->receive->timeStampsBox->isChecked()};
    }

    // The port open at 9600 bps without time stamps, or closed at the design's 115200 with them.
    PortState prepare(bool open)
    {
        if (form->ComPort->Connected())
            form->port->openButton->click();
        if (open) {
            form->port->baudList->setCurrentIndex(7);
            form->port->applyBaudList();
            form->port->openButton->click();
            form->receive->timeStampsBox->setChecked(false);
            EXPECT_TRUE(form->ComPort->Connected());
        } else {
            form->port->baudList->setCurrentIndex(13);
            form->port->applyBaudList();
            form->receive->timeStampsBox->setChecked(true);
        }
        return portState();
    }

    void expectRestored(const PortState& before)
    {
        EXPECT_EQ(portState(), before) << describe(portState()) << " vs " << describe(before);
        EXPECT_TRUE(form->programmer->stm32StartButton->isEnabled());
        EXPECT_TRUE(form->port->openButton->isEnabled());
        EXPECT_FALSE(form->ProgressBar1->isVisible());
        EXPECT_FALSE(form->programmer->runActive());
        // The run gave the channel back: automatic replies answer again.
        EXPECT_TRUE(form->channel->heldBy().isEmpty());
    }
};

TEST_F(Stm32Outcomes, DataCheckErrorAtEveryKindOfAcknowledgement)
{
    struct Case {
        Sim::Step step;
        Sim::FaultKind kind;
        const char* name;
    };
    const Case cases[] = {
        {Sim::Step::GetVersion, Sim::FaultKind::Nack, "Get Version"},
        {Sim::Step::GetId, Sim::FaultKind::Nack, "Get ID"},
        {Sim::Step::ReadCommand, Sim::FaultKind::Garbage, "Read Memory command"},
        {Sim::Step::ReadAddress, Sim::FaultKind::Garbage, "Read Memory address"},
        {Sim::Step::ReadCount, Sim::FaultKind::Garbage, "Read Memory count"},
        {Sim::Step::EraseCommand, Sim::FaultKind::Nack, "Erase command, no Extended Erase either"},
        {Sim::Step::EraseSelector, Sim::FaultKind::Nack, "erase selector"},
        {Sim::Step::WriteCommand, Sim::FaultKind::Nack, "Write Memory command"},
        {Sim::Step::WriteAddress, Sim::FaultKind::Nack, "write address"},
        {Sim::Step::WriteData, Sim::FaultKind::Nack, "data frame"},
        {Sim::Step::GoCommand, Sim::FaultKind::Nack, "Go"},
    };
    useImage(ispsim::randomImage(600));
    bool open = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sim::Config config;
        config.faultStep = c.step;
        config.faultKind = c.kind;
        config.faultOccurrence = c.step == Sim::Step::WriteData ? 1 : 0;
        sim->configure(config);
        const PortState before = prepare(open);
        EXPECT_EQ(run(), Outcome::DataCheckError);
        EXPECT_TRUE(memo().endsWith(isptext::dataCheckError(false))) << memo().toStdString();
        EXPECT_FALSE(memo().contains(QStringLiteral("已烧写")));
        EXPECT_FALSE(sim->started());
        expectRestored(before);
        open = !open;
    }
}

TEST_F(Stm32Outcomes, CannotConnectAfterTheLimitShowsTheRowOfSyncBytes)
{
    Sim::Config config;
    config.silent = true;
    sim->configure(config);
    form->programmer->stm32Options.syncTickLimit = 60;  // 0.6 s instead of 30 s
    useImage(ispsim::randomImage(16));
    const PortState before = prepare(false);
    EXPECT_EQ(run(), Outcome::CannotConnect);
    const QString m = memo();
    EXPECT_TRUE(m.endsWith(isptext::cannotConnect(false))) << m.toStdString();
    // 0x7F every fifth tick: 12 in 60 ticks, each shown.
    EXPECT_EQ(m.count(QStringLiteral("7F ")), 12);
    auto got = sim->received();
    EXPECT_EQ(got, std::vector<std::uint8_t>(12, 0x7F));
    expectRestored(before);
}

TEST_F(Stm32Outcomes, NoiseKeepsTheSynchronisationTrying)
{
    Sim::Config config;
    config.noiseBeforeSync = 3;
    sim->configure(config);
    useImage(ispsim::randomImage(300));
    EXPECT_EQ(run(), Outcome::Finished) << memo().toStdString();
    EXPECT_EQ(flashStart(300), ispsim::randomImage(300));
}

TEST_F(Stm32Outcomes, AlreadySynchronisedPartAnswersNackAndTheRunGoesOn)
{
    Sim::Config config;
    config.startSynchronised = true;
    sim->configure(config);
    useImage(ispsim::randomImage(300));
    EXPECT_EQ(run(), Outcome::Finished) << memo().toStdString();
    EXPECT_EQ(sim->syncCount(), 0);
    EXPECT_EQ(flashStart(300), ispsim::randomImage(300));
}

TEST_F(Stm32Outcomes, StopDuringSynchronisation)
{
    Sim::Config config;
    config.silent = true;
    sim->configure(config);
    form->programmer->stm32Options.syncTickLimit = 3000;
    useImage(ispsim::randomImage(16));
    const PortState before = prepare(true);
    stopAfter(400);
    EXPECT_EQ(run(), Outcome::UserAbort);
    EXPECT_TRUE(memo().endsWith(isptext::userAbort(false))) << memo().toStdString();
    EXPECT_FALSE(form->stopRequested);
    expectRestored(before);
}

TEST_F(Stm32Outcomes, StopDuringTheEraseAndDuringTheBlocks)
{
    Sim::Config config;
    config.eraseMicros = 20 * 1000 * 1000;  // an erase that would take 20 s
    sim->configure(config);
    useImage(ispsim::randomImage(64 * 1024));
    stopAfter(500);
    // The run holds the window's channel: automatic replies keep off it.
    QString heldDuringRun;
    QTimer::singleShot(200, form.get(), [&] { heldDuringRun = form->channel->heldBy(); });
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(run(), Outcome::UserAbort);
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_EQ(heldDuringRun, QStringLiteral("下载程序"));
    EXPECT_TRUE(form->channel->heldBy().isEmpty());
    EXPECT_EQ(sim->writeAddresses().size(), 0u);

    sim->configure(Sim::Config());
    sim->setBaud(115200);  // 64 KB take about 6.6 s of blocks
    stopAfter(2500);
    EXPECT_EQ(run(), Outcome::UserAbort);
    const auto written = sim->writeAddresses().size();
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, 256u);
    // The counters show the last block the part took, although the run ended among
    // the blocks (they are set while the next block is on the line).
    const quint32 blocks = form->programmer->lastRun.blocks;
    ASSERT_GT(blocks, 0u);
    EXPECT_EQ(form->status->panels[0]->text(), QStringLiteral("File:%1").arg((blocks - 1) * 256));
    EXPECT_TRUE(memo().endsWith(isptext::userAbort(false)));
    EXPECT_FALSE(sim->started());
}

TEST_F(Stm32Outcomes, NotHexShowsTheFileLineTheTextAndWhatIsWrong)
{
    const PortState before = prepare(false);
    const QString path = useHexText(":020000040800F2\r\n:0200000001020A\r\n:00000001FF\r\n");
    EXPECT_EQ(run(), Outcome::NotHex);
    const QString m = memo();
    EXPECT_TRUE(m.startsWith(path + QStringLiteral("\r\nSize:47Bytes,Baudrate: 460800bps"))) << m.toStdString();
    EXPECT_TRUE(m.contains(isptext::notHex(false)));
    EXPECT_TRUE(m.contains(QStringLiteral("第2行"))) << m.toStdString();
    EXPECT_TRUE(sim->received().empty());
    expectRestored(before);

    useHexText("no records at all\r\n");
    EXPECT_EQ(run(), Outcome::NotHex);
    EXPECT_TRUE(sim->received().empty());
}

TEST_F(Stm32Outcomes, ImageBelowTheFlashBaseIsRefusedBeforeAnythingIsErased)
{
    useHexText(":0400000001020304F2\r\n:00000001FF\r\n");  // address 0, no extended address
    const PortState before = prepare(true);
    EXPECT_EQ(run(), Outcome::ImageRefused);
    EXPECT_TRUE(memo().contains(QStringLiteral("0x00000000"))) << memo().toStdString();
    EXPECT_EQ(sim->eraseCount(), 0);
    EXPECT_TRUE(sim->received().empty());
    expectRestored(before);
}

// The part reports 16 KB: a 64 KB image is refused after the identity, before the erase,
// with both sizes in the window; the port is put back as after any refusal.
TEST_F(Stm32Outcomes, ImageLargerThanTheReportedFlashIsRefusedBeforeTheErase)
{
    Sim::Config config;
    config.flashSize = 16 * 1024;
    sim->configure(config);
    sim->reset();
    const auto flashBefore = sim->flash();
    useImage(ispsim::randomImage(64 * 1024));
    const PortState before = prepare(true);
    EXPECT_EQ(run(), Outcome::ImageRefused);
    EXPECT_TRUE(memo().contains(isptext::stm32ImageTooLarge(false, 64 * 1024, 16 * 1024))) << memo().toStdString();
    EXPECT_EQ(sim->eraseCount(), 0);
    EXPECT_EQ(sim->flash(), flashBefore);
    EXPECT_TRUE(sim->writeAddresses().empty());
    expectRestored(before);
}

TEST_F(Stm32Outcomes, CannotOpenTheFile)
{
    form->fileSend->pathEdit->setText(QString());
    const PortState before = prepare(false);
    EXPECT_EQ(run(), Outcome::CannotOpen);
    EXPECT_EQ(dialogs.lastMessage(), isptext::cannotOpen(false));
    EXPECT_FALSE(form->fileSend->sendButton->isEnabled());
    EXPECT_TRUE(form->programmer->stm32StartButton->isEnabled());
    // The port the run opened stays open; everything else is as it was.
    EXPECT_TRUE(form->ComPort->Connected());
    PortState expected = before;
    expected.open = true;
    EXPECT_EQ(portState(), expected) << describe(portState());
}

TEST_F(Stm32Outcomes, WrongChannelOnlyAddsItsLine)
{
    form->receive->receiveBox->appendText(QStringLiteral("earlier text"));
    const QString before = memo();
    form->ChannelMode = ChannelTcpClient;
    useImage(ispsim::randomImage(16));
    EXPECT_EQ(run(), Outcome::WrongChannel);
    EXPECT_EQ(memo(), before + QStringLiteral("\r\nPlease select a COM  which is connected to STM/GD32!\r\n"));
    EXPECT_FALSE(form->ComPort->Connected());
    EXPECT_TRUE(form->programmer->stm32StartButton->isEnabled());
}

TEST_F(Stm32Outcomes, PortLostDuringTheBlocksEndsWithoutSuccessOrFurtherWrites)
{
    Sim::Config config;
    config.faultStep = Sim::Step::WriteData;
    config.faultOccurrence = 2;
    config.faultKind = Sim::FaultKind::Vanish;
    sim->configure(config);
    useImage(ispsim::randomImage(4096));
    const PortState before = prepare(false);
    EXPECT_EQ(run(), Outcome::SerialError);
    EXPECT_EQ(dialogs.lastMessage(), isptext::serialPortError(false));
    EXPECT_FALSE(memo().contains(QStringLiteral("已烧写")));
    EXPECT_FALSE(memo().contains(QStringLiteral("用户程序已运行")));
    EXPECT_FALSE(form->ComPort->Connected());
    EXPECT_EQ(form->programmer->lastRun.blocks, 2u);
    expectRestored(before);
}

// During the erase the line's flow control holds the program's output (XOFF, a
// receiver that stopped taking bytes): the first block's command has to wait for the
// line. Whatever ends that wait decides the outcome: the stop button is the user's
// abort, a port closed under the write (by any other handler) a failed port.
TEST_F(Stm32Outcomes, AWriteEndedByTheStopIsAUserAbortEndedByAClosedPortASerialError)
{
    struct Case {
        const char* name;
        void (*end)(TForm1&);
        Outcome outcome;
    };
    const Case cases[] = {
        {"stop button", [](TForm1& f) { f.programmer->stm32StopButton->click(); }, Outcome::UserAbort},
        {"port closed by another handler", [](TForm1& f) { f.ComPort->Close(); }, Outcome::SerialError},
    };
    Sim::Config config;
    config.eraseMicros = 300 * 1000;
    sim->configure(config);
    form->programmer->stm32Options.resyncAfterErase = false;  // the blocks follow the erase at once
    useImage(ispsim::randomImage(1024));
    // A second hold on the program's end of the line, to switch its output flow.
    const int line = ::open(sim->devicePath().c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY);
    ASSERT_GE(line, 0);
    for (const Case& k : cases) {
        sim->reset();
        dialogs.clear();
        const PortState before = prepare(false);
        const int erasesBefore = sim->eraseCount();
        bool held = false, endedUnderWrite = false;
        QTimer part;
        QObject::connect(&part, &QTimer::timeout, form.get(), [&] {
            if (!held && sim->eraseCount() > erasesBefore) {
                held = ::tcflow(line, TCOOFF) == 0;
            } else if (held && !endedUnderWrite && form->ComPort->writing()) {
                endedUnderWrite = true;
                k.end(*form);
            }
        });
        part.start(5);
        stopAfter(5000);  // never longer, whatever the line does
        const Outcome outcome = run();
        part.stop();
        ::tcflow(line, TCOON);

        ASSERT_TRUE(held) << k.name;
        ASSERT_TRUE(endedUnderWrite) << k.name << ": no write waited for the line";
        EXPECT_EQ(outcome, k.outcome) << k.name << memo().right(300).toStdString();
        EXPECT_EQ(form->programmer->lastRun.blocks, 0u) << k.name;
        EXPECT_TRUE(sim->writeAddresses().empty()) << k.name;
        if (k.outcome == Outcome::SerialError) {
            EXPECT_EQ(dialogs.messages(), QStringList{isptext::serialPortError(false)}) << k.name;
            EXPECT_FALSE(memo().contains(isptext::userAbort(false))) << k.name;
        } else {
            EXPECT_TRUE(dialogs.messages().isEmpty()) << k.name;
            EXPECT_TRUE(memo().endsWith(isptext::userAbort(false))) << k.name << memo().right(300).toStdString();
            EXPECT_FALSE(form->stopRequested);
        }
        expectRestored(before);
    }
    ::close(line);
}

// The largest the receive histories and the window get, sampled while a run goes on.
struct HistoryPeaks {
    qsizetype raw = 0, hex = 0, text = 0, window = 0;
    int cuts = 0;  // times the raw history was found shorter than before
    qsizetype last = 0;
    void sample(const TForm1& f)
    {
        raw = qMax(raw, f.rx.rxRawHistory.size());
        hex = qMax(hex, f.rx.rxHexHistory.size());
        text = qMax(text, f.rx.rxTextHistory.size());
        window = qMax(window, f.receive->receiveBox->textLength());
        cuts += f.rx.rxRawHistory.size() < last;
        last = f.rx.rxRawHistory.size();
    }
};

// A part that chatters before each synchronisation's ACK: far more than the display
// limit arrives while the run waits for that ACK. The histories are cut under the run,
// and the ACK and every answer after it are still found where they are.
TEST_F(Stm32Outcomes, ChatterBeyondTheDisplayLimitBeforeTheAckIsCutAndTheRunFinishes)
{
    form->receive->limit200kItem->trigger();
    Sim::Config config;
    config.chatterBeforeAck = 350 * 1000;
    sim->configure(config);
    sim->setBaud(1000000);  // paced, so that nothing is lost on the way
    const auto image = ispsim::randomImage(4096);
    useImage(image);
    HistoryPeaks peaks;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, form.get(), [&] { peaks.sample(*form); });
    sampler.start(5);
    ASSERT_EQ(run(), Outcome::Finished) << memo().right(400).toStdString();
    EXPECT_EQ(flashStart(image.size()), image);
    EXPECT_EQ(sim->frameErrors(), 0);
    // The chatter went through the window, far more than the limit, and the history
    // never held it all: it was cut under the run.
    EXPECT_GE(sim->sentCount(), std::uint64_t(350 * 1000));
    EXPECT_LT(peaks.raw, 300 * 1000);
    EXPECT_LT(peaks.hex, 3 * 300 * 1000);
}

// A line that floods the program while it synchronises, until the user stops.
class Stm32Flood : public PtyFormFixture {
};

TEST_F(Stm32Flood, HistoriesStayBoundedUntilStopAndDescribeTheSameBytes)
{
    form->receive->limit200kItem->trigger();
    form->programmer->stm32Options.syncTickLimit = 100000;  // never gives up by itself
    const QString path = folder.filePath(QStringLiteral("image.hex"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const std::string text = ispsim::hexText(ispsim::randomImage(256), 0x08000000);
    f.write(text.data(), qint64(text.size()));
    f.close();
    form->fileSend->pathEdit->setText(path);

    // 6 MB of text that is neither ACK nor NACK.
    constexpr qint64 kFlood = 6 * 1000 * 1000;
    const QByteArray chunk(4096, 'A');
    qint64 sent = 0;
    HistoryPeaks peaks;
    QTimer peer;
    QObject::connect(&peer, &QTimer::timeout, form.get(), [&] {
        peaks.sample(*form);
        while (sent < kFlood && form->programmer->runActive() && form->ComPort->Connected()) {
            const ssize_t w = ::write(pty->peerFd(), chunk.constData(), size_t(qMin<qint64>(chunk.size(), kFlood - sent)));
            if (w <= 0)
                break;
            sent += w;
        }
    });
    peer.start(2);
    // Stop once everything has been sent and nothing more arrives (or after 30 s).
    QElapsedTimer clock;
    clock.start();
    QTimer finisher;
    qint64 lastCount = -1;
    int still = 0;
    QObject::connect(&finisher, &QTimer::timeout, form.get(), [&] {
        const qint64 count = form->rx.receivedByteCount;
        still = (sent >= kFlood && count == lastCount) ? still + 1 : 0;
        lastCount = count;
        if (still == 10 || clock.elapsed() > 30000)
            form->programmer->stm32StopButton->click();
    });
    finisher.start(20);
    form->programmer->stm32StartButton->click();
    peer.stop();
    finisher.stop();

    EXPECT_EQ(form->programmer->lastRun.outcome, Outcome::UserAbort);
    EXPECT_EQ(sent, kFlood);
    EXPECT_GE(peaks.cuts, 5);
    // The limit, what arrives before the run gets to take it (several chunks may come in
    // one pass of the event loop) and (text, window) what came before the run cleared the
    // raw and HEX histories: far below what arrived.
    EXPECT_LT(peaks.raw, 1000 * 1000);
    EXPECT_LT(peaks.hex, 3 * 1000 * 1000);
    EXPECT_LT(peaks.text, 1500 * 1000);
    EXPECT_LT(peaks.window, 1500 * 1000);
    // The three histories hold the same newest bytes ("A" is one character in text).
    EXPECT_EQ(form->rx.rxHexHistory.size(), 3 * form->rx.rxRawHistory.size());
    EXPECT_EQ(form->rx.rxTextHistory.size(), form->rx.rxRawHistory.size());
    EXPECT_TRUE(form->programmer->stm32StartButton->isEnabled());
}

TEST_F(Stm32Outcomes, OneByteEmptyAndTwoHundredFiftySevenByteImages)
{
    const auto one = ispsim::randomImage(1);
    useImage(one);
    ASSERT_EQ(run(), Outcome::Finished);
    EXPECT_EQ(sim->writeAddresses(), std::vector<std::uint32_t>{0x08000000});
    auto flash = flashStart(256);
    EXPECT_EQ(flash[0], one[0]);
    EXPECT_TRUE(std::all_of(flash.begin() + 1, flash.end(), [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(memo().contains(QStringLiteral("已烧写256Bytes")));

    // Empty: the part is still erased and started.
    useHexText(":020000040800F2\r\n:00000001FF\r\n", QStringLiteral("empty.hex"));
    const int erasesBefore = sim->eraseCount();
    ASSERT_EQ(run(), Outcome::Finished);
    EXPECT_EQ(sim->eraseCount(), erasesBefore + 1);
    const auto commands = sim->commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 0x31), 1);  // the 1-byte run's block only
    EXPECT_TRUE(sim->started());
    EXPECT_TRUE(memo().contains(QStringLiteral("已烧写0Bytes")));

    const auto image = ispsim::randomImage(257);
    useImage(image);
    ASSERT_EQ(run(), Outcome::Finished);
    EXPECT_EQ(flashStart(257), image);
}

TEST_F(Stm32Outcomes, ExtendedEraseOnlyPart)
{
    Sim::Config config;
    config.extendedEraseOnly = true;
    config.flashSizeReadable = false;
    config.productId = 0x0413;
    sim->configure(config);
    const auto image = ispsim::randomImage(3000);
    useImage(image);
    form->buttons.englishBox->setChecked(true);
    ASSERT_EQ(run(), Outcome::Finished) << memo().toStdString();
    EXPECT_EQ(flashStart(image.size()), image);
    const auto c = sim->commands();
    EXPECT_NE(std::find(c.begin(), c.end(), 0x44), c.end());
    EXPECT_EQ(sim->eraseCount(), 1);
    EXPECT_TRUE(memo().contains(QStringLiteral("\r\nCapacity:unknown|")));
    EXPECT_TRUE(memo().contains(isptext::stm32EraseUsed(true, 0x44)));
}

TEST_F(Stm32Outcomes, VerifyCatchesAPlantedFlashError)
{
    const auto image = ispsim::randomImage(2048);
    ASSERT_NE(image[0x321], 0x00);
    useImage(image);
    form->programmer->stm32VerifyBox->setChecked(true);
    ASSERT_EQ(run(), Outcome::Finished);
    EXPECT_TRUE(memo().contains(isptext::verified(false)));

    sim->plantFlashError(0x08000321, 0x00);
    EXPECT_EQ(run(), Outcome::VerifyError);
    EXPECT_TRUE(memo().contains(QStringLiteral("0x08000321"))) << memo().toStdString();
    EXPECT_FALSE(memo().contains(QStringLiteral("已烧写")));
    EXPECT_FALSE(sim->started());

    // Read-back: the flash size and 8 blocks; then up to the block with the bad byte; and
    // unticked, the flash size only.
    auto reads = [this] {
        const auto c = sim->commands();
        return std::count(c.begin(), c.end(), 0x11);
    };
    EXPECT_EQ(reads(), (1 + 8) + (1 + 4));
    form->programmer->stm32VerifyBox->setChecked(false);
    ASSERT_EQ(run(), Outcome::Finished);
    EXPECT_EQ(reads(), (1 + 8) + (1 + 4) + 1);
}

TEST_F(Stm32Outcomes, ReadOnlyHexFileFlashes)
{
    const auto image = ispsim::randomImage(1000);
    const QString path = useImage(image);
    ASSERT_EQ(::chmod(path.toLocal8Bit().constData(), 0444), 0);
    ASSERT_EQ(run(), Outcome::Finished) << memo().toStdString();
    EXPECT_EQ(flashStart(image.size()), image);
}

// The port list is rebuilt when a device comes or goes (and once after start-up); the
// port in use stays chosen, and a run on it goes on.
TEST_F(Stm32Outcomes, PortListRebuildDuringARunLeavesItRunning)
{
    sim->setBaud(115200);  // 16 KB of blocks take about 1.6 s
    const auto image = ispsim::randomImage(16 * 1024);
    useImage(image);
    int rebuilds = 0;
    QTimer::singleShot(300, form.get(), [&] { form->port->rebuildPortList(); ++rebuilds; });
    QTimer::singleShot(900, form.get(), [&] { form->port->rebuildPortList(); ++rebuilds; });
    ASSERT_EQ(run(), Outcome::Finished) << memo().toStdString();
    EXPECT_EQ(rebuilds, 2);
    EXPECT_EQ(flashStart(image.size()), image);
}

TEST_F(Stm32Outcomes, SecondStartWhileARunIsActiveIsRefused)
{
    Sim::Config config;
    config.silent = true;
    sim->configure(config);
    form->programmer->stm32Options.syncTickLimit = 3000;
    useImage(ispsim::randomImage(16));
    // What a start of the other programmer would do meanwhile.
    QTimer::singleShot(200, form.get(), [this] { form->programmer->startStm32(); });
    stopAfter(500);
    EXPECT_EQ(run(), Outcome::UserAbort);
    EXPECT_TRUE(memo().contains(isptext::runActive(false)));
}

TEST_F(Stm32Outcomes, MenuCommandsShowTheProgrammerPages)
{
    form->right.panel->hide();
    form->menus.stm32Item->trigger();
    EXPECT_TRUE(form->right.panel->isVisibleTo(form.get()));
    EXPECT_EQ(form->right.pages->currentWidget(), form->right.stm32Page);
    EXPECT_EQ(form->buttons.expandButton->text(), QStringLiteral("隐藏"));
    form->menus.stcItem->trigger();
    EXPECT_EQ(form->right.pages->currentWidget(), form->right.stcPage);
    EXPECT_EQ(form->findChild<QPushButton*>(QStringLiteral("BitBtn7")), form->programmer->stm32StopButton);
    EXPECT_TRUE(form->programmer->stm32Speed460800->isChecked());
    EXPECT_FALSE(form->programmer->stm32VerifyBox->isChecked());
}

TEST_F(Stm32Outcomes, VerifyChoiceIsSavedAndRestored)
{
    form->programmer->stm32VerifyBox->click();
    ASSERT_TRUE(form->programmer->stm32VerifyBox->isChecked());
    QFile f(QDir(folder.path()).filePath(QStringLiteral("tarvic51.ini")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("N1120=,Y\r\n"));
    f.close();
    form.reset();
    createForm();
    EXPECT_TRUE(form->programmer->stm32VerifyBox->isChecked());
}
