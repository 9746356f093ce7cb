// The STM32/GD32 programmer in the real window, against the simulated boot loader.
#include <QElapsedTimer>
#include <QRadioButton>

#include "Stm32WindowFixture.h"
#include "isp/isptexts.h"

using Outcome = isp::Outcome;
using Sim = ispsim::Stm32Sim;

namespace {

// The bytes the program must write for an image of `padded` bytes (after the sync bytes).
std::vector<std::uint8_t> expectedCommands(const std::vector<std::uint8_t>& image, std::uint32_t padded)
{
    // Get (the command list), Get Version, Get ID, the flash size, the erase.
    std::vector<std::uint8_t> w = {0x00, 0xFF, 0x01, 0xFE, 0x02, 0xFD, 0x11, 0xEE, 0x1F, 0xFF, 0xF7, 0xE0, 0xF7, 0x03, 0xFC,
                                   0x43, 0xBC, 0xFF, 0x00};
    return w;
}

std::vector<std::uint8_t> expectedBlocks(const std::vector<std::uint8_t>& image, std::uint32_t padded)
{
    std::vector<std::uint8_t> w;
    for (std::uint32_t off = 0; off < padded; off += 256) {
        const std::uint32_t a = 0x08000000 + off;
        const std::uint8_t ab[4] = {std::uint8_t(a >> 24), std::uint8_t(a >> 16), std::uint8_t(a >> 8), std::uint8_t(a)};
        w.insert(w.end(), {0x31, 0xCE, ab[0], ab[1], ab[2], ab[3], std::uint8_t(ab[0] ^ ab[1] ^ ab[2] ^ ab[3]), 0xFF});
        std::uint8_t c = 0xFF;
        for (std::uint32_t i = 0; i < 256; ++i) {
            const std::uint8_t b = off + i < image.size() ? image[off + i] : 0xFF;
            w.push_back(b);
            c ^= b;
        }
        w.push_back(c);
    }
    w.insert(w.end(), {0x21, 0xDE, 0x08, 0x00, 0x00, 0x00, 0x08});
    return w;
}

// What the program wrote, with the synchronisation bytes taken out.
std::vector<std::uint8_t> withoutSync(std::vector<std::uint8_t> got, std::size_t& syncBytes)
{
    syncBytes = 0;
    std::vector<std::uint8_t> out;
    // Sync bytes come before the first command and before the blocks (after the erase).
    bool inSync = true;
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (inSync && got[i] == 0x7F) {
            ++syncBytes;
            continue;
        }
        inSync = false;
        out.push_back(got[i]);
        // The erase's selector ends the first part: the second synchronisation follows.
        if (out.size() >= 2 && out[out.size() - 2] == 0xFF && out.back() == 0x00 && out.size() == 19)
            inSync = true;
    }
    return out;
}

// Counts the paints of a widget and when they happen.
class PaintCounter : public QObject {
public:
    QElapsedTimer clock;
    std::vector<qint64> at;  // milliseconds on clock
    PaintCounter() { clock.start(); }
    int since(qint64 ms) const { return int(std::count_if(at.begin(), at.end(), [ms](qint64 t) { return t >= ms; })); }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            at.push_back(clock.elapsed());
        return false;
    }
};

} // namespace

TEST_F(Stm32WindowFixture, WindowKeepsPaintingWhileASilentPartHoldsTheBlockPhase)
{
    Sim::Config config;
    config.faultStep = Sim::Step::WriteData;
    config.faultOccurrence = 3;  // the fourth block gets no answer, nor anything after it
    config.faultKind = Sim::FaultKind::Silence;
    sim->configure(config);
    useImage(ispsim::randomImage(16 * 1024));
    form->show();
    QWidget* viewport = form->receive->receiveBox->viewport();
    PaintCounter paints;
    viewport->installEventFilter(&paints);

    // Something on the window changes every 20 ms (as a mouse or a timer would cause).
    QTimer poke;
    QObject::connect(&poke, &QTimer::timeout, viewport, [viewport] { viewport->update(); });
    poke.start(20);
    // Once the part has gone silent: watch the paints for 400 ms, then stop.
    qint64 silentFrom = -1, stoppedAt = -1;
    int paintsWhileSilent = -1;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, form.get(), [&] {
        if (silentFrom < 0 && sim->writeAddresses().size() >= 3) {
            silentFrom = paints.clock.elapsed() + 100;  // the fourth block is out by then
        } else if (silentFrom >= 0 && paints.clock.elapsed() >= silentFrom + 400 && stoppedAt < 0) {
            paintsWhileSilent = paints.since(silentFrom);
            stoppedAt = paints.clock.elapsed();
            form->programmer->stm32StopButton->click();
        }
    });
    watch.start(10);

    ASSERT_EQ(run(), Outcome::UserAbort) << memo().right(300).toStdString();
    ASSERT_GE(silentFrom, 0) << "the run never reached the fourth block";
    EXPECT_EQ(form->programmer->lastRun.blocks, 3u);
    // About one paint every 40 ms; a window that waits for the next block paints none.
    EXPECT_GE(paintsWhileSilent, 5);
    std::vector<qint64> gaps;
    for (std::size_t i = 1; i < paints.at.size(); ++i)
        if (paints.at[i - 1] >= silentFrom && paints.at[i] <= stoppedAt)
            gaps.push_back(paints.at[i] - paints.at[i - 1]);
    ASSERT_FALSE(gaps.empty());
    EXPECT_LT(*std::max_element(gaps.begin(), gaps.end()), 200);
    EXPECT_TRUE(memo().endsWith(isptext::userAbort(false))) << memo().right(200).toStdString();
    EXPECT_TRUE(form->programmer->stm32StartButton->isEnabled());
}

TEST_F(Stm32WindowFixture, SixtyFourKilobytesAtBothSpeedsOnATimedLine)
{
    const auto image = ispsim::randomImage(64 * 1024);
    useImage(image);
    for (const int baud : {115200, 460800}) {
        sim->setBaud(baud);
        sim->setFlash(std::vector<std::uint8_t>(256 * 1024, 0x00));
        (baud == 460800 ? form->programmer->stm32Speed460800 : form->programmer->stm32Speed115200)->setChecked(true);
        ASSERT_EQ(run(), Outcome::Finished) << memo().toStdString();
        EXPECT_EQ(flashStart(image.size()), image) << baud;
        EXPECT_TRUE(sim->started());
        EXPECT_EQ(sim->goAddress(), 0x08000000u);
        EXPECT_EQ(sim->frameErrors(), 0);
        EXPECT_EQ(form->programmer->lastRun.paddedSize, 65536u);
        EXPECT_TRUE(memo().contains(QStringLiteral("已烧写65536Bytes,用时"))) << memo().toStdString();
    }
}

TEST_F(Stm32WindowFixture, WireBytesAndLinesOfAFinishedRun)
{
    const auto image = ispsim::randomImage(257);
    useImage(image);
    form->buttons.englishBox->setChecked(true);  // English
    ASSERT_EQ(run(), Outcome::Finished);

    std::size_t syncBytes = 0;
    const auto written = withoutSync(sim->received(), syncBytes);
    auto expected = expectedCommands(image, 512);
    const auto blocks = expectedBlocks(image, 512);
    expected.insert(expected.end(), blocks.begin(), blocks.end());
    EXPECT_EQ(written, expected);
    EXPECT_GE(syncBytes, 2u);
    EXPECT_EQ(sim->writeAddresses(), (std::vector<std::uint32_t>{0x08000000, 0x08000100}));
    auto flash = flashStart(512);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    EXPECT_TRUE(std::all_of(flash.begin() + 257, flash.end(), [](std::uint8_t b) { return b == 0xFF; }));

    const QString m = memo();
    EXPECT_TRUE(m.startsWith(form->fileSend->pathEdit->text() + QStringLiteral("\r\nSize:"))) << m.toStdString();
    EXPECT_TRUE(m.contains(QStringLiteral("Bytes,Baudrate: 460800bps\r\nStart connecting  MCU...Click \"Stop\" to exit.\r\n7F ")));
    EXPECT_TRUE(m.contains(QStringLiteral(" Has been connected to the MCU, Click \"stop\" to quit. |")));
    EXPECT_TRUE(m.contains(QStringLiteral("\r\nVersion:V22,Protection state:00 00  |")));
    EXPECT_TRUE(m.contains(QStringLiteral("\r\nMCU TYPE:01 ,MCUID:04 10  |")));
    EXPECT_TRUE(m.contains(QStringLiteral("\r\nCapacity:00 01 FF FF |")));
    EXPECT_TRUE(m.contains(QStringLiteral("\r\nErased OK!Start Download...\r\n")));
    EXPECT_TRUE(m.contains(QStringLiteral("\r\nProgramed 512 bytes,Used ")));
    EXPECT_TRUE(m.endsWith(QStringLiteral("\r\nUser's Program is Running!\r\n----------------\r\n"))) << m.toStdString();
    EXPECT_FALSE(m.contains(QStringLiteral("Extended Erase")));
    // The second connection after the erase prints its own connecting line.
    EXPECT_EQ(m.count(QStringLiteral("Start connecting  MCU")), 2);
    EXPECT_EQ(form->status->panels[0]->text(), QStringLiteral("File:256"));
    EXPECT_FALSE(form->port->dtrBox->isChecked());
    EXPECT_FALSE(form->port->rtsBox->isChecked());
    EXPECT_TRUE(form->fileSend->sendButton->isEnabled());
    EXPECT_TRUE(form->programmer->stm32StartButton->isEnabled());
}
