// How line settings are encoded for the kernel (termios2). Checked on the
// structure itself: a pty ignores data bits and parity, a real line does not.
#include <asm/termbits.h>

#include <gtest/gtest.h>

#include "serial/comport_termios2.h"

namespace {

termios2 cooked()
{
    // What a tty looks like before the port takes it: line editing, echo, CR/LF
    // translation, signals.
    termios2 t{};
    t.c_iflag = ICRNL | IXON | BRKINT | IMAXBEL;
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
    t.c_cflag = B9600 | CS7 | PARENB | CREAD | HUPCL;
    t.c_ispeed = t.c_ospeed = 9600;
    return t;
}

} // namespace

TEST(ComPortTermios, FramingBits)
{
    const struct {
        int dataBits, parity;
        bool two;
        unsigned expected; // CSIZE | PARENB | PARODD | CMSPAR | CSTOPB
    } cases[] = {
        {8, 0, false, CS8},
        {7, 1, false, CS7 | PARENB | PARODD},
        {7, 2, true, CS7 | PARENB | CSTOPB},
        {6, 3, false, CS6 | PARENB | CMSPAR | PARODD}, // mark
        {5, 4, true, CS5 | PARENB | CMSPAR | CSTOPB},  // space
        {8, 3, true, CS8 | PARENB | CMSPAR | PARODD | CSTOPB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dataBits << " bits, parity " << c.parity << ", two stop " << c.two);
        comport::LineSettings s;
        s.dataBits = c.dataBits;
        s.parity = c.parity;
        s.twoStopBits = c.two;
        termios2 t = cooked();
        comport::encodeLineSettings(t, s);
        EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB), c.expected);
        EXPECT_EQ(comport::decodeLineSettings(t), s);
    }
}

TEST(ComPortTermios, RawModeAndRates)
{
    const struct {
        int bps;
        unsigned code;
    } cases[] = {{110, B110}, {115200, B115200}, {2000000, B2000000}, {250000, BOTHER},
                 {12345, BOTHER}, {50000000, BOTHER}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bps);
        comport::LineSettings s;
        s.baud = c.bps;
        termios2 t = cooked();
        comport::encodeLineSettings(t, s);
        EXPECT_EQ(t.c_cflag & CBAUD, c.code);
        EXPECT_EQ(t.c_cflag & CIBAUD, 0u); // input at the output rate
        EXPECT_EQ(t.c_ospeed, unsigned(c.bps));
        EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), unsigned(CREAD | CLOCAL));
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | IXON | BRKINT | INPCK), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
    }
}

TEST(ComPortTermios, FlowAndParityCheck)
{
    comport::LineSettings s;
    s.rtsCts = true;
    s.xonXoffIn = true;
    s.xonChar = 'q';
    s.xoffChar = 's';
    s.parity = 2;
    s.parityCheck = true;
    termios2 t = cooked();
    comport::encodeLineSettings(t, s);
    EXPECT_TRUE(t.c_cflag & CRTSCTS);
    EXPECT_TRUE(t.c_iflag & IXOFF);
    EXPECT_FALSE(t.c_iflag & IXON);
    EXPECT_TRUE(t.c_iflag & INPCK);
    EXPECT_EQ(t.c_cc[VSTART], 'q');
    EXPECT_EQ(t.c_cc[VSTOP], 's');
    EXPECT_EQ(comport::decodeLineSettings(t), s);

    // Checking parity without parity means nothing.
    s.parity = 0;
    t = cooked();
    comport::encodeLineSettings(t, s);
    EXPECT_FALSE(t.c_iflag & INPCK);
}
