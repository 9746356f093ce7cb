// Line formats, flow-control presets and the setup dialog of the serial port.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include <cerrno>

#include "ComPortHelpers.h"
#include "serial/SetupDialog.h"

using Stop = TComPort::StopBits;
using Par = TComPort::Parity;
using Preset = TComPort::FlowPreset;
using Rts = TComPort::RtsControl;

// ---- line formats ----------------------------------------------------------------------

// A pty takes every format (the kernel keeps ptys at 8 bits, no parity; how the
// bits are encoded for a real line is checked in test_comport_termios.cpp).
TEST(ComPortFormat, EveryFormatIsTakenWhileOpen)
{
    // The port opens the pair's device path, and the test writes to the other end with writePeer.
    PtyPair pty;
    TComPort port;
    port.setPort(pty.devicePath());
    // The port is opened before the loop, so each setter below acts on an open line, and the port
    // must still be connected after every change.
    port.Open();
    const Stop stops[] = {Stop::One, Stop::OneAndHalf, Stop::Two};
    const Par parities[] = {Par::None, Par::Odd, Par::Even, Par::Mark, Par::Space};
    // Four data-bit values, three stop settings and five parities give 60 combinations, each named
    // by SCOPED_TRACE when an assertion fails.
    for (int bits = 5; bits <= 8; ++bits)
        for (Stop stop : stops)
            for (Par parity : parities) {
                SCOPED_TRACE(testing::Message() << bits << " bits, stop " << int(stop) << ", parity " << int(parity));
                ASSERT_NO_THROW(port.setDataBits(bits));
                ASSERT_NO_THROW(port.setStopBits(stop));
                ASSERT_NO_THROW(port.setParity(parity));
                EXPECT_EQ(port.DataBits(), bits);
                EXPECT_EQ(port.stopBits(), stop);
                EXPECT_EQ(port.parity(), parity);
                // Only One leaves twoStopBits clear; OneAndHalf and Two both set it.
                EXPECT_EQ(ttySettings(port).twoStopBits, stop != Stop::One); // 1.5 goes out as the longer stop
                EXPECT_TRUE(port.Connected());
            }
    // The loop ends at 8 bits, two stop bits and space parity; the 25 bytes must be counted by
    // InputCount and then read back exactly.
    pty.writePeer("5 bits, still whole bytes");
    QByteArray text;
    ASSERT_TRUE(waitUntil([&] { return port.InputCount() == 25; }));
    port.ReadStr(text, 25);
    EXPECT_EQ(text, "5 bits, still whole bytes");

    // Parity is enabled first because the termios encoding drops the parity check when parity is
    // none.
    port.setParity(Par::Even);
    port.setParityCheck(true);
    EXPECT_TRUE(ttySettings(port).parityCheck);
    port.setParityCheck(false);
    EXPECT_FALSE(ttySettings(port).parityCheck);
}

TEST(ComPortFormat, SettingsMadeWhileClosedApplyAtOpenAndBytesStayRaw)
{
    PtyPair pty;
    TComPort port;
    Reader reader(port);
    port.setPort(pty.devicePath());
    // Every setting here is made before Open, so the checks after Open show that they were kept
    // and applied when the port opened.
    port.setDataBits(7);
    port.setParity(Par::Mark);
    port.setStopBits(Stop::OneAndHalf);
    // setBaudRate takes a position in the rate table, not a rate; position 9 goes out as 19200
    // bps.
    port.setBaudRate(9);
    port.Open();
    const comport::LineSettings s = ttySettings(port);
    EXPECT_TRUE(s.twoStopBits);
    EXPECT_EQ(s.baud, 19200);
    EXPECT_EQ(port.DataBits(), 7);
    EXPECT_EQ(port.parity(), Par::Mark);
    EXPECT_EQ(port.stopBits(), Stop::OneAndHalf); // the setting itself is kept as chosen

    // Raw in both directions: no CR/LF translation, no echo, no signal characters.
    const QByteArray special("\r\n\x03\x04\x11\x13\x1a\x7f\xff\x00", 10);
    // The explicit length of 10 keeps the trailing NUL in the payload, and every byte must reach
    // the reader unchanged.
    pty.writePeer(special);
    ASSERT_TRUE(reader.waitFor(special.size()));
    EXPECT_EQ(reader.data, special);
    port.WriteStr(special);
    // The peer has up to 3000 ms to receive the same ten bytes.
    EXPECT_EQ(pty.readPeer(special.size(), 3000), special);
    // The 50 ms pump gives an echo time to arrive before the received data is compared again.
    PtyPair::pump(50);
    EXPECT_EQ(reader.data, special); // nothing echoed back
}

TEST(ComPortFormat, InvalidValuesRaiseAndChangeNothing)
{
    // A fresh port starts at 8 data bits, rate position 13 (115200) and a custom rate of 9600; the
    // checks at the end expect exactly these.
    TComPort port;
    // Each case calls one setter with a bad value; it must throw EComPort with EINVAL, and a
    // setter that returns instead hits FAIL.
    const struct {
        const char* what;
        std::function<void()> set;
    } cases[] = {
        {"data bits 4", [&] { port.setDataBits(4); }},
        {"data bits 9", [&] { port.setDataBits(9); }},
        {"baud position -1", [&] { port.setBaudRate(-1); }},
        {"baud position 26", [&] { port.setBaudRate(TComPort::BaudRateCount); }},
        {"custom rate 0", [&] { port.setCustomBaudRate(0); }},
        {"custom rate -9600", [&] { port.setCustomBaudRate(-9600); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.set();
            FAIL() << "no error";
        } catch (const EComPort& e) {
            EXPECT_EQ(e.code(), EINVAL);
        }
    }
    // After six rejected calls the defaults are unchanged, so a failed setter changes nothing.
    EXPECT_EQ(port.DataBits(), 8);
    EXPECT_EQ(port.BaudRate(), 13);
    EXPECT_EQ(port.CustomBaudRate(), 9600);
}

TEST(ComPortFormat, RateTable)
{
    // Position 0 is the custom slot and reads as rate 0; out of range, baudRateAt gives -1 and
    // baudRateText gives empty text.
    EXPECT_EQ(TComPort::baudRateAt(0), 0);
    EXPECT_EQ(TComPort::baudRateAt(1), 110);
    EXPECT_EQ(TComPort::baudRateAt(13), 115200);
    EXPECT_EQ(TComPort::baudRateAt(25), 2000000);
    EXPECT_EQ(TComPort::baudRateAt(26), -1);
    EXPECT_EQ(TComPort::baudRateText(0), "Custom");
    EXPECT_EQ(TComPort::baudRateText(11), "56000");
    EXPECT_EQ(TComPort::baudRateText(26), "");
}

// ---- flow control --------------------------------------------------------------------

TEST(ComPortFlow, PresetReadBack)
{
    using FC = TComPort::FlowControl;
    // Each case builds a FlowControl from scratch and checks its preset, then hands it to a fresh
    // port that must report the same preset.
    const struct {
        const char* what;
        std::function<void(FC&)> change;
        Preset expected;
    } cases[] = {
        {"default", [](FC&) {}, Preset::None},
        {"hardware", [](FC& f) { f.setPreset(Preset::Hardware); }, Preset::Hardware},
        {"software", [](FC& f) { f.setPreset(Preset::Software); }, Preset::Software},
        {"none after hardware", [](FC& f) { f.setPreset(Preset::Hardware); f.setPreset(Preset::None); }, Preset::None},
        {"hardware after software", [](FC& f) { f.setPreset(Preset::Software); f.setPreset(Preset::Hardware); }, Preset::Hardware},
        {"custom keeps hardware", [](FC& f) { f.setPreset(Preset::Hardware); f.setPreset(Preset::Custom); }, Preset::Hardware},
        {"XON/XOFF out only", [](FC& f) { f.xonXoffOut = true; }, Preset::Custom},
        {"XON/XOFF in only", [](FC& f) { f.xonXoffIn = true; }, Preset::Custom},
        {"CTS out only", [](FC& f) { f.outCTSFlow = true; }, Preset::Custom},
        {"RTS enabled only", [](FC& f) { f.controlRTS = Rts::Enable; }, Preset::Custom},
        {"RTS handshake without CTS", [](FC& f) { f.controlRTS = Rts::Handshake; }, Preset::Custom},
        {"hardware plus XON/XOFF in", [](FC& f) { f.setPreset(Preset::Hardware); f.xonXoffIn = true; }, Preset::Custom},
        {"software plus CTS out", [](FC& f) { f.setPreset(Preset::Software); f.outCTSFlow = true; }, Preset::Custom},
        {"DTR and DSR do not count", [](FC& f) { f.controlDTR = TComPort::DtrControl::Enable; f.outDSRFlow = true; }, Preset::None},
    };
    // A single flag on its own, or hardware and software flags mixed, reads as Custom;
    // setPreset(Custom) keeps the flags as they were; DTR and DSR settings leave the preset at
    // None.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FC f;
        c.change(f);
        EXPECT_EQ(f.preset(), c.expected);
        TComPort port;
        port.setFlowControl(f);
        EXPECT_EQ(port.flowPreset(), c.expected);
    }

    // A preset other than custom leaves the flags it does not own alone.
    FC f;
    // The DTR mode, DSR flow and XON character are not part of the Hardware preset, so setPreset
    // must leave them as set.
    f.controlDTR = TComPort::DtrControl::Enable;
    f.outDSRFlow = true;
    f.xonChar = 'Q';
    f.setPreset(Preset::Hardware);
    EXPECT_EQ(f.controlDTR, TComPort::DtrControl::Enable);
    EXPECT_TRUE(f.outDSRFlow);
    EXPECT_EQ(f.xonChar, 'Q');
}

TEST(ComPortFlow, PresetsReachTheDriver)
{
    PtyPair pty;
    TComPort port;
    port.setPort(pty.devicePath());
    port.Open();

    // Each preset is applied to an open port and read back from the driver; Software also sets XON
    // 0x11 and XOFF 0x13.
    port.setFlowPreset(Preset::Hardware);
    comport::LineSettings s = ttySettings(port);
    EXPECT_TRUE(s.rtsCts);
    EXPECT_FALSE(s.xonXoffIn || s.xonXoffOut);

    port.setFlowPreset(Preset::Software);
    s = ttySettings(port);
    EXPECT_FALSE(s.rtsCts);
    EXPECT_TRUE(s.xonXoffIn && s.xonXoffOut);
    EXPECT_EQ(s.xonChar, 0x11);
    EXPECT_EQ(s.xoffChar, 0x13);

    port.setFlowPreset(Preset::None);
    s = ttySettings(port);
    EXPECT_FALSE(s.rtsCts || s.xonXoffIn || s.xonXoffOut);
    // Switching presets three times does not close the port.
    EXPECT_TRUE(port.Connected());
}

// ---- setup dialog ------------------------------------------------------------------------

namespace {

// field looks up a named child and records a non-fatal failure naming it when it is missing; it
// still returns nullptr, so the test asserts all lookups before using them.
template <typename W>
W* field(QWidget& dialog, const char* name)
{
    W* w = dialog.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

} // namespace

TEST(ComPortSetup, DialogShowsTheSettingsAndGivesBackTheSixValues)
{
    // A second pair gives the dialog another device to switch the port to.
    PtyPair a, b;
    TComPort port;
    EventLog log(port);
    port.setPort(a.devicePath());
    // Rate position 7 shows as "9600" in the dialog.
    port.setBaudRate(7);
    port.setParity(Par::Odd);
    port.Open();

    SetupDialog dialog;
    dialog.setValues(port.setup());
    EXPECT_EQ(dialog.windowTitle(), "Setup");
    auto* portBox = field<QComboBox>(dialog, "Port");
    auto* baud = field<QComboBox>(dialog, "Baud rate");
    auto* bits = field<QComboBox>(dialog, "Data bits");
    auto* stop = field<QComboBox>(dialog, "Stop bits");
    auto* parity = field<QComboBox>(dialog, "Parity");
    auto* flow = field<QComboBox>(dialog, "Flow control");
    auto* ok = field<QPushButton>(dialog, "OK");
    ASSERT_TRUE(portBox && baud && bits && stop && parity && flow && ok && field<QPushButton>(dialog, "Cancel"));
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_EQ(portBox->currentText(), a.devicePath());
    EXPECT_EQ(baud->currentText(), "9600");
    // The baud box has one entry per rate-table position, starting with Custom.
    EXPECT_EQ(baud->count(), TComPort::BaudRateCount);
    EXPECT_EQ(baud->itemText(0), "Custom");
    EXPECT_EQ(bits->currentText(), "8");
    EXPECT_EQ(stop->currentText(), "1");
    EXPECT_EQ(parity->currentText(), "Odd");
    EXPECT_EQ(flow->currentText(), "None");

    portBox->setCurrentText(b.devicePath());
    baud->setCurrentText("1000000");
    bits->setCurrentText("7");
    stop->setCurrentText("2");
    parity->setCurrentText("Space");
    // "HardWare" is spelled as the flow box lists it.
    flow->setCurrentText("HardWare");
    ok->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    // The log is cleared so that only events from takeSetup are compared.
    log.events.clear();
    // A new port taken while open is closed and opened once, and then CTS, DSR and RLSD are
    // reported as 0.
    port.takeSetup(dialog.values());
    // The new port opened once, with the new settings.
    EXPECT_EQ(log.events, QStringList({"AfterClose", "AfterOpen", "CTS=0", "DSR=0", "RLSD=0"}));
    EXPECT_EQ(port.Port(), b.devicePath());
    // "1000000" is rate-table position 23.
    EXPECT_EQ(port.BaudRate(), 23);
    EXPECT_EQ(port.DataBits(), 7);
    EXPECT_EQ(port.stopBits(), Stop::Two);
    EXPECT_EQ(port.parity(), Par::Space);
    EXPECT_EQ(port.flowPreset(), Preset::Hardware);
    const comport::LineSettings s = ttySettings(port);
    EXPECT_EQ(s.baud, 1000000);
    EXPECT_TRUE(s.twoStopBits);
    EXPECT_TRUE(s.rtsCts);
}

TEST(ComPortSetup, CustomFlowInTheDialogKeepsTheFlags)
{
    TComPort port;
    TComPort::FlowControl f;
    // The dialog shows Custom for these flags, and taking its values back must return the same
    // flags rather than a preset's.
    f.xonXoffOut = true; // reads as custom
    port.setFlowControl(f);
    SetupDialog dialog;
    dialog.setValues(port.setup());
    EXPECT_EQ(dialog.flowControlBox()->currentText(), "Custom");
    port.takeSetup(dialog.values());
    EXPECT_EQ(port.flowControl(), f);
}

TEST(ComPortSetup, ShowSetupDialogTakesValuesOnOkOnly)
{
    TComPort port;
    port.setPort("/dev/does-not-exist-0");
    // answerWith queues a zero-delay timer that fires inside ShowSetupDialog's modal loop, picks a
    // rate and presses the named button.
    auto answerWith = [](const char* button, const char* baudText) {
        QTimer::singleShot(0, [=] {
            QWidget* dlg = QApplication::activeModalWidget();
            ASSERT_NE(dlg, nullptr);
            dlg->findChild<QComboBox*>("Baud rate")->setCurrentText(baudText);
            dlg->findChild<QPushButton*>(button)->click();
        });
    };
    // Cancel makes ShowSetupDialog return false and leaves the default rate position 13.
    answerWith("Cancel", "300");
    EXPECT_FALSE(port.ShowSetupDialog(nullptr));
    EXPECT_EQ(port.BaudRate(), 13);

    // OK with "300" gives rate position 2; the nonexistent port path is kept and not opened.
    answerWith("OK", "300");
    EXPECT_TRUE(port.ShowSetupDialog(nullptr));
    EXPECT_EQ(port.BaudRate(), 2);
    EXPECT_EQ(port.Port(), "/dev/does-not-exist-0");
    EXPECT_FALSE(port.Connected()); // a closed port stays closed
}
