// The STC15/IAP15 programmer in the real window, against the simulated loader.
#include <QRadioButton>

#include <optional>

#include "StcWindowFixture.h"
#include "isp/StcEngine.h"
#include "isp/isptexts.h"

using Outcome = isp::Outcome;
using Sim = ispsim::StcSim;

namespace {

struct Speed {
    QRadioButton* ProgrammerPages::*radio;
    int baud;
    int baudIndex;
    std::uint8_t speedByte;
};
const Speed kSpeeds[] = {
    {&ProgrammerPages::stcSpeed115200, 115200, 13, 0xD0},
    {&ProgrammerPages::stcSpeed230400, 230400, 15, 0xE8},
    {&ProgrammerPages::stcSpeed460800, 460800, 17, 0xF4},
};

} // namespace

class StcWindow : public StcWindowFixture {
protected:
    // The port open at 9600 bps (index 7) without time stamps.
    void openAt9600()
    {
        form->port->baudList->setCurrentIndex(7);
        form->port->applyBaudList();
        form->port->openButton->click();
        form->receive->timeStampsBox->setChecked(false);
        ASSERT_TRUE(form->ComPort->Connected());
    }

    // Called after every run that ends, whether it finished, failed or was stopped. The programmer
    // must hand the port back at 9600 bps with no parity, whatever speed and parity the run
    // switched to. The start button must be usable again and the file send button must stay
    // disabled.
    void expectPortBackAt9600()
    {
        EXPECT_TRUE(form->ComPort->Connected());
        EXPECT_EQ(form->port->baudList->currentIndex(), 7);
        EXPECT_EQ(form->ComPort->BaudRate(), 7);
        EXPECT_EQ(form->ComPort->parity(), TComPort::Parity::None);
        EXPECT_EQ(form->port->parityList->currentIndex(), 0);
        EXPECT_TRUE(form->programmer->stcStartButton->isEnabled());
        EXPECT_FALSE(form->fileSend->sendButton->isEnabled());
        EXPECT_FALSE(form->programmer->runActive());
    }
};

TEST_F(StcWindow, PageControls)
{
    EXPECT_EQ(form->right.pages->currentWidget(), form->right.stcPage);
    EXPECT_EQ(form->programmer->stcStartButton->text(), QStringLiteral("开始下载STC/IAP15（外部晶振)"));
    EXPECT_EQ(form->programmer->stcStopButton->text(), QStringLiteral("停止"));
    EXPECT_TRUE(form->programmer->stcSpeed115200->isChecked());
    EXPECT_FALSE(form->programmer->stcSpeed230400->isChecked());
    EXPECT_FALSE(form->programmer->stcSpeed460800->isChecked());
    EXPECT_EQ(form->programmer->stcSpeed230400->text(), QStringLiteral("230400bps,烧64K字节约11秒,稍快(CH340等USB串口)"));
    for (const char* name : {"isp_stc", "BitBtn6", "stcslower", "stcfaster", "stcfastest", "Memo_stchelp"})
        EXPECT_NE(form->right.stcPage->findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
    EXPECT_TRUE(form->programmer->stcHelp->toPlainText().contains(QStringLiteral("外部晶振")));
    form->buttons.englishBox->setChecked(true);  // English: the help follows, the captions stay
    EXPECT_TRUE(form->programmer->stcHelp->toPlainText().contains(QStringLiteral("external crystal")));
    EXPECT_EQ(form->programmer->stcStartButton->text(), QStringLiteral("开始下载STC/IAP15（外部晶振)"));
    // The stop button is the common stop.
    form->stopRequested = false;
    form->programmer->stcStopButton->click();
    EXPECT_TRUE(form->stopRequested);
}

// Each pass refills the simulated flash with 0x00 and resets the part, so every pass has to write
// the whole image again. 64 KiB in 128-byte blocks gives 512 block offsets and a padded size of
// 65536.
TEST_F(StcWindow, SixtyFourKilobytesAtAllThreeSpeedsOnATimedLine)
{
    openAt9600();
    const auto image = ispsim::randomImage(64 * 1024);
    useImage(image);
    // The radio button comes from a pointer to member of ProgrammerPages. That lets one table
    // drive the three speed choices.
    for (const Speed& s : kSpeeds) {
        (form->programmer->*s.radio)->setChecked(true);
        // The simulated part is told the same rate the window will pick. A frame sent at any other
        // rate would count as a frame error.
        sim->setBaud(s.baud);
        sim->setFlash(std::vector<std::uint8_t>(Sim::kFlashSize, 0x00));
        sim->reset();  // the port stays open: the part is switched off and on by hand
        ASSERT_EQ(run(), Outcome::Finished) << s.baud << memo().right(300).toStdString();
        EXPECT_EQ(sim->flash(), image) << s.baud;
        EXPECT_EQ(sim->speedByte(), s.speedByte);
        EXPECT_EQ(sim->frameErrors(), 0);
        EXPECT_EQ(sim->blockOffsets().size(), 512u);
        // Every frame went out at the chosen rate; afterwards the port is back at 9600.
        const auto rates = sim->frameRates();
        // Three frames go ahead of the blocks, then one frame per block: 3 + 512 = 515. The
        // 129-byte test below shows the same count as 3 + 2 = 5.
        ASSERT_EQ(rates.size(), 3u + 512u);
        EXPECT_TRUE(std::all_of(rates.begin(), rates.end(), [&](int r) { return r == s.baud; })) << s.baud;
        expectPortBackAt9600();
        EXPECT_EQ(form->programmer->lastRun.paddedSize, 65536u);
        EXPECT_TRUE(memo().contains(QStringLiteral("\r\n已烧写65536Bytes,用时"))) << memo().right(200).toStdString();
    }
}

// A 129-byte image at 230400 bps with the English help on. The memo mixes English lines with lines
// that stay in Chinese, and the test pins both kinds. A 150 ms erase keeps the erase step from
// being instant.
TEST_F(StcWindow, WireBytesAndLinesOfAFinishedRun)
{
    const auto image = ispsim::randomImage(129);
    useImage(image);
    form->programmer->stcSpeed230400->setChecked(true);
    form->buttons.englishBox->setChecked(true);  // English
    Sim::Config c;
    c.eraseMicros = 150000;
    sim->configure(c);
    ASSERT_EQ(run(), Outcome::Finished) << memo().toStdString();

    const auto frames = sim->frames();
    // Only the first three frames are compared byte for byte. The rest are the two block frames.
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0], (std::vector<std::uint8_t>{0x46, 0xB9, 0x6A, 0x00, 0x0E, 0x01, 0x63, 0x40, 0xFF, 0xE8, 0x00,
                                                    0x00, 0xC3, 0x03, 0xC6, 0x16}));
    EXPECT_EQ(frames[1], (std::vector<std::uint8_t>{0x46, 0xB9, 0x6A, 0x00, 0x0B, 0x05, 0x00, 0x00, 0x5A, 0xA5, 0x01,
                                                    0x79, 0x16}));
    EXPECT_EQ(frames[2], (std::vector<std::uint8_t>{0x46, 0xB9, 0x6A, 0x00, 0x0B, 0x03, 0x00, 0x00, 0x5A, 0xA5, 0x01,
                                                    0x77, 0x16}));
    EXPECT_EQ(sim->commands(), (std::vector<std::uint8_t>{0x01, 0x05, 0x03, 0x22, 0x02}));
    // The last block is padded: 129 bytes round up to two 128-byte blocks, at offsets 0 and 128.
    // The memo reports 256 bytes programmed.
    EXPECT_EQ(sim->blockOffsets(), (std::vector<std::uint32_t>{0, 128}));
    EXPECT_EQ(sim->frameErrors(), 0);
    EXPECT_EQ(sim->strayBytes(), 0);
    auto flash = sim->flash();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    // The padding after the image, bytes 129 to 255, is written as 0xFF.
    EXPECT_TRUE(std::all_of(flash.begin() + 129, flash.begin() + 256, [](std::uint8_t b) { return b == 0xFF; }));

    const QString m = memo();
    EXPECT_TRUE(m.startsWith(form->fileSend->pathEdit->text() + QStringLiteral("\r\nSize:"))) << m.toStdString();
    EXPECT_TRUE(m.contains(QStringLiteral("Bytes,Baudrate: 230400bps\r\nStart connecting  MCU...Click \"Stop\" to exit.\r\n>>")))
        << m.toStdString();
    EXPECT_TRUE(m.contains(QStringLiteral("\r\n单片机内部震荡频率为:11059200Hz Has been connected to the MCU, Click \"stop\" to quit. |")))
        << m.toStdString();
    EXPECT_TRUE(m.contains(QStringLiteral("\r\n擦除完成!yy\r\nProgramed 256 bytes,Used "))) << m.toStdString();
    EXPECT_TRUE(m.endsWith(QStringLiteral(" mS.\r\nUser's Program is Running!\r\n----------------\r\n"))) << m.toStdString();
    EXPECT_FALSE(m.contains(QStringLiteral("First ack error")));
    EXPECT_EQ(form->status->panels[0]->text(), QStringLiteral("File:128"));
    EXPECT_FALSE(form->fileSend->sendButton->isEnabled());
    EXPECT_TRUE(form->programmer->stcStartButton->isEnabled());
    EXPECT_EQ(form->programmer->lastRun.blocks, 2u);
}

// The same 300-byte run is done in HEX and in text display mode. The row of "y" must come out the
// same either way, although an answer takes a different number of characters on screen in each
// mode. 300 bytes make three blocks, reported as 384 bytes.
TEST_F(StcWindow, RowOfYInBothDisplayModesAndChineseLines)
{
    // Three blocks: each answer (10 bytes: 30 characters in HEX, 12 in text) becomes one "y".
    const auto image = ispsim::randomImage(300);
    useImage(image);
    for (const bool hex : {true, false}) {
        form->receive->hexDisplayBox->setChecked(hex);
        // Only the part is reset between the two passes. The memo check after it still finds the
        // row for the current pass.
        sim->reset();
        ASSERT_EQ(run(), Outcome::Finished) << hex << memo().toStdString();
        const QString m = memo();
        EXPECT_TRUE(m.contains(QStringLiteral("\r\n已连接到单片机，点‘停止’可退出。 \r\n"))) << m.toStdString();
        EXPECT_TRUE(m.contains(QStringLiteral("\r\n擦除完成!yyy\r\n已烧写384Bytes,用时"))) << hex << m.toStdString();
        EXPECT_TRUE(m.endsWith(QStringLiteral("毫秒.\r\n用户程序已运行\r\n----------------\r\n"))) << m.toStdString();
        // The echo of the host's own frame appears in the memo only in HEX mode, so it is checked
        // only there.
        if (hex)
            EXPECT_TRUE(m.contains(QStringLiteral("46 B9 68 00 07 01 00 70 16 "))) << m.toStdString();
    }
}

TEST_F(StcWindow, RowOfYKeepsEarlierTextWhenAnAnswerShowsShorter)
{
    // In GBK the simulated answer shows as fewer than 12 characters: each "y" replaces the
    // answer only, never the erase line or the "y"s before it.
    form->receive->setTextEncoding(ReceiveView::EncodingGBK);
    useImage(ispsim::randomImage(300));
    ASSERT_EQ(run(), Outcome::Finished) << memo().toStdString();
    EXPECT_TRUE(memo().contains(QStringLiteral("\r\n擦除完成!yyy\r\n已烧写384Bytes,用时"))) << memo().toStdString();
}

// Each case breaks the first status frame the simulated part sends in one way. It counts the
// "First ack error" lines the window writes for it, and checks that the run still connects and
// reads the 24 MHz frequency. The window must recover from every case without a frame error at the
// part.
TEST_F(StcWindow, WhatTheStatusFrameLooksLike)
{
    struct Case {
        const char* name;
        void (*set)(Sim::Config&);
        // How many "First ack error" lines the case must produce. Stray bytes before a good frame
        // give one line each: three noise bytes give 3.
        int firstAckErrors;
        // Every case here expects the frequency line. The field exists so a case can expect it
        // missing.
        bool frequencyLine;
    };
    const Case cases[] = {
        {"good", [](Sim::Config&) {}, 0, true},
        // Refused: its 0x46 is dropped and the 21 bytes after it are noise; the part
        // sends a good one on the next 0x7F.
        {"does not end with 16 once", [](Sim::Config& c) { c.badEndFrames = 1; }, 21, true},
        {"stray bytes in one burst with it", [](Sim::Config& c) { c.noiseThenStatus = {0x46, 0x00, 0x46}; }, 3,
         true},
        {"noise before it", [](Sim::Config& c) { c.noiseBeforeStatus = {0x00, 0x55, 0xB9}; }, 3, true},
        {"too short for the frequency",
         [](Sim::Config& c) {
             c.shortStatusFrames = 2;
             c.shortLength = 0x11;
         },
         2, true},
        {"length below 6",
         [](Sim::Config& c) {
             c.shortStatusFrames = 1;
             c.shortLength = 0x03;
         },
         8, true},
        {"first byte wrong",
         [](Sim::Config& c) {
             c.faultStep = Sim::Step::Status;
             c.faultKind = Sim::FaultKind::BadFirstByte;
         },
         22, true},
    };
    useImage(ispsim::randomImage(10));
    for (const Case& k : cases) {
        Sim::Config c;
        c.frequencyHz = 24000000;
        k.set(c);
        sim->configure(c);
        sim->reset();
        ASSERT_EQ(run(), Outcome::Finished) << k.name << memo().toStdString();
        const QString m = memo();
        EXPECT_EQ(int(m.count(QStringLiteral("\r\nFirst ack error"))), k.firstAckErrors) << k.name << m.toStdString();
        EXPECT_EQ(m.contains(QStringLiteral("\r\n单片机内部震荡频率为:24000000Hz\r\n已连接到单片机")), k.frequencyLine)
            << k.name << m.toStdString();
        // Checked a second time without the line breaks around it, so a frequency line printed in
        // some other place would also be caught.
        EXPECT_EQ(m.contains(QStringLiteral("单片机内部震荡频率")), k.frequencyLine) << k.name;
        EXPECT_TRUE(m.contains(QStringLiteral("\r\n已连接到单片机，点‘停止’可退出。 \r\n"))) << k.name;
        EXPECT_EQ(sim->frameErrors(), 0) << k.name;
    }
}

// A status frame that is never good: the window says why and the run ends by itself.
TEST_F(StcWindow, BrokenStatusFrameEndsTheRunWithAReason)
{
    useImage(ispsim::randomImage(10));
    Sim::Config c;
    // The part expects a host frame before it answers again, so a refused frame cannot be fixed by
    // sending 0x7F again. The run has to end with a data check error instead of waiting.
    c.statusEnd = 0x00;  // every status frame, and the part waits for a host frame after it
    sim->configure(c);
    sim->reset();
    ASSERT_EQ(run(), Outcome::DataCheckError) << memo().toStdString();
    const QString m = memo();
    EXPECT_TRUE(m.contains(QStringLiteral("\r\n单片机的帧以00结尾(应为16): 不接受"))) << m.toStdString();
    EXPECT_FALSE(m.contains(QStringLiteral("已连接到单片机"))) << m.toStdString();
    EXPECT_TRUE(m.contains(QStringLiteral("数据校验错误"))) << m.toStdString();
    // The run ends before the erase, so the part's flash is never touched.
    EXPECT_EQ(sim->eraseCount(), 0);
}

// The part never powers on, so the window keeps sending 0x7F until the stop that stopAfter(400)
// arranges. At one 0x7F every 20 ms that is about 20 rows. The bounds 5 to 30 leave room for
// timing on a loaded machine.
TEST_F(StcWindow, StopWhileWaitingForPowerOn)
{
    openAt9600();
    useImage(ispsim::randomImage(10));
    Sim::Config c;
    c.powerOnAfterSyncs = -1;  // nobody switches it on
    sim->configure(c);
    sim->reset();
    stopAfter(400);
    ASSERT_EQ(run(), Outcome::UserAbort);
    const QString m = memo();
    EXPECT_TRUE(m.endsWith(QStringLiteral(">\r\n用户中止！\r\n"))) << m.toStdString();
    // 0x7F every 20 ms, one ">" each.
    const int rows = int(m.count(QLatin1Char('>')));
    EXPECT_GE(rows, 5);
    EXPECT_LE(rows, 30);
    // Each 0x7F that reached the part matches exactly one ">" in the memo.
    EXPECT_EQ(int(sim->received().size()), rows);
    // The run uses up the stop request. A later run would otherwise stop at once.
    EXPECT_FALSE(form->stopRequested);
    EXPECT_EQ(sim->eraseCount(), 0);
    expectPortBackAt9600();
}

// The simulated part spoils one answer, chosen by step, kind and occurrence, where occurrence 0 is
// the first. The run must stop at that answer with a data check error and send nothing more.
TEST_F(StcWindow, DataCheckErrorAtEachAnswer)
{
    struct Case {
        Sim::Step step;
        Sim::FaultKind kind;
        int occurrence;
        // How many host frames reached the part before the run gave up. The answer to the third of
        // these is the bad one.
        std::size_t framesAccepted;
        // Only a fault at or after the erase answer leaves an erase behind.
        int erases;
    };
    const Case cases[] = {
        {Sim::Step::Speed, Sim::FaultKind::BadFirstByte, 0, 1, 0},
        {Sim::Step::Speed, Sim::FaultKind::WrongEcho, 0, 1, 0},
        {Sim::Step::Prepare, Sim::FaultKind::BadFirstByte, 0, 2, 0},
        {Sim::Step::Prepare, Sim::FaultKind::WrongEcho, 0, 2, 0},
        {Sim::Step::Erase, Sim::FaultKind::BadFirstByte, 0, 3, 1},
        {Sim::Step::Erase, Sim::FaultKind::WrongEcho, 0, 3, 1},
        {Sim::Step::Block, Sim::FaultKind::BadFirstByte, 0, 4, 1},
        {Sim::Step::Block, Sim::FaultKind::BadFirstByte, 2, 6, 1},
    };
    openAt9600();
    useImage(ispsim::randomImage(1000));
    for (const Case& k : cases) {
        Sim::Config c;
        c.faultStep = k.step;
        c.faultKind = k.kind;
        c.faultOccurrence = k.occurrence;
        sim->configure(c);
        // The erase count is never reset between cases, so each case measures only its own
        // increase.
        const int erasesBefore = sim->eraseCount();
        sim->reset();
        ASSERT_EQ(run(), Outcome::DataCheckError) << int(k.step) << memo().toStdString();
        EXPECT_TRUE(memo().endsWith(QStringLiteral("\r\n数据校验错误（ACKerr）.\r\n点‘停止’退出烧写。\r\n")))
            << memo().toStdString();
        // Nothing is retried and nothing more goes out.
        EXPECT_EQ(sim->frames().size(), k.framesAccepted) << int(k.step);
        EXPECT_EQ(sim->eraseCount() - erasesBefore, k.erases);
        EXPECT_EQ(sim->frameErrors(), 0);
        EXPECT_FALSE(memo().contains(QStringLiteral("已烧写")));
        expectPortBackAt9600();
    }
}

// Two ways a run can hang: an erase that takes 60 s, and a part that stops answering after the
// first block frame. In both, a stop after 800 ms must end the run. The erase must have been sent
// exactly once.
TEST_F(StcWindow, StopDuringALongEraseAndASilentPart)
{
    openAt9600();
    useImage(ispsim::randomImage(200));
    for (const bool silent : {false, true}) {
        Sim::Config c;
        if (silent) {
            c.faultStep = Sim::Step::Block;
            c.faultKind = Sim::FaultKind::Silence;
        } else {
            c.eraseMicros = 60 * 1000 * 1000;  // longer than anyone waits
        }
        sim->configure(c);
        const int erasesBefore = sim->eraseCount();
        sim->reset();
        stopAfter(800);
        ASSERT_EQ(run(), Outcome::UserAbort) << silent;
        EXPECT_TRUE(memo().endsWith(QStringLiteral("\r\n用户中止！\r\n"))) << memo().toStdString();
        EXPECT_EQ(sim->eraseCount() - erasesBefore, 1);
        // The silent part did receive the first block frame. The long erase means no block was
        // ever sent.
        EXPECT_EQ(sim->blockOffsets().size(), silent ? 1u : 0u);
        expectPortBackAt9600();
    }
}

TEST_F(StcWindow, ImagesOverSixtyFourKilobytesAreRefusedBeforeAnythingIsErased)
{
    // A record that runs past 0xFFFF, and data under an extended address of 1: both would
    // wrap onto the first blocks.
    const std::string past = ":20FFF000" + std::string(64, '0') + "F1\r\n:00000001FF\r\n";
    const std::string page1 = ":020000040001F9\r\n:0100000055AA\r\n:00000001FF\r\n";
    for (const std::string& text : {past, page1}) {
        useHexText(text);
        ASSERT_EQ(run(), Outcome::ImageRefused) << memo().toStdString();
        EXPECT_TRUE(memo().contains(QStringLiteral("64KB范围, 未擦除任何内容"))) << memo().toStdString();
        // The image is refused before the port is used at all. The part gets no byte and the port
        // stays closed.
        EXPECT_TRUE(sim->received().empty());
        EXPECT_EQ(sim->eraseCount(), 0);
        EXPECT_FALSE(form->ComPort->Connected());
        EXPECT_TRUE(form->programmer->stcStartButton->isEnabled());
    }
}

// The device goes away among the blocks. The box about the port comes up over a window
// that already shows the port closed; afterwards the window is as after a close, and
// "发送" is usable again (a send opens the port once the device is back).
TEST_F(StcWindow, PortGoneAmongTheBlocksShowsThePortClosedAndLeavesSendUsable)
{
    // A snapshot of what the user sees: whether the port is open, whether send is enabled, the DTR
    // and RTS boxes, and the channel text in status panel 3.
    struct Window {
        bool portOpen, send, dtrBox, rtsBox;
        QString channel;
    };
    auto window = [this] {
        return Window{form->ComPort->Connected(), form->sendPanel->sendButton->isEnabled(), form->port->dtrBox->isEnabled(),
                      form->port->rtsBox->isEnabled(), form->status->panels[3]->text()};
    };
    // With openBefore false, the run has to open the port by itself. Both ways must end in the
    // same closed-port window.
    for (const bool openBefore : {true, false}) {
        // The gone device's pty does not come back: a new part on a new one.
        sim = std::make_unique<Sim>();
        sim->start();
        form->port->portList->setEditText(QString::fromStdString(sim->devicePath()));
        if (openBefore)
            openAt9600();
        useImage(ispsim::randomImage(1000));
        Sim::Config c;
        c.faultStep = Sim::Step::Block;
        // Occurrence 1 makes the device vanish at the second block, so only one block counts as
        // written in lastRun.
        c.faultOccurrence = 1;
        c.faultKind = Sim::FaultKind::Vanish;
        sim->configure(c);
        sim->reset();
        dialogs.clear();
        std::optional<Window> atBox;
        // The snapshot is taken while the message box is up. That proves the window showed the
        // port closed before the box appeared, and not only after it was dismissed.
        dialogs.onMessage = [&](const QString&) { atBox = window(); };

        ASSERT_EQ(run(), Outcome::SerialError) << openBefore << memo().toStdString();
        dialogs.onMessage = nullptr;
        ASSERT_EQ(dialogs.messages(), QStringList{isptext::serialPortError(false)}) << openBefore;
        ASSERT_TRUE(atBox.has_value());
        EXPECT_FALSE(atBox->portOpen) << openBefore;
        EXPECT_FALSE(atBox->channel.contains(QStringLiteral("已打开"))) << openBefore << atBox->channel.toStdString();
        EXPECT_FALSE(atBox->dtrBox) << openBefore;
        EXPECT_FALSE(atBox->rtsBox) << openBefore;
        EXPECT_FALSE(atBox->send) << openBefore;

        const Window after = window();
        EXPECT_FALSE(after.portOpen) << openBefore;
        // Once the box is gone, the send button in the send panel is enabled again even though the
        // port is closed. The file send button on the STC page stays disabled.
        EXPECT_TRUE(after.send) << openBefore;
        EXPECT_FALSE(after.dtrBox) << openBefore;
        EXPECT_FALSE(after.rtsBox) << openBefore;
        EXPECT_TRUE(form->port->openButton->isEnabled());
        EXPECT_TRUE(form->programmer->stcStartButton->isEnabled());
        EXPECT_FALSE(form->fileSend->sendButton->isEnabled());
        EXPECT_FALSE(form->programmer->runActive());
        EXPECT_EQ(form->programmer->lastRun.blocks, 1u) << openBefore;
        EXPECT_FALSE(memo().contains(QStringLiteral("已烧写")));
    }
}
