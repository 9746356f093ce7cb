// Line settings through the kernel's termios2 interface, which takes any bit rate
// (BOTHER). <asm/termbits.h> defines its own struct termios, so this file must not
// see <termios.h>; everything else of the port lives in comport_posix.cpp.

#include <asm/termbits.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdlib>

#include "serial/comport_termios2.h"

namespace comport {
namespace {

struct StandardRate {
    int bps;
    unsigned code;
};

// Rates that have their own code; drivers know these best. Others go as BOTHER.
constexpr StandardRate kStandardRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// A driver that rounds the rate further than this has not really taken it.
constexpr double kRateTolerance = 0.03;

unsigned rateCode(int bps)
{
    for (const auto& r : kStandardRates)
        if (r.bps == bps)
            return r.code;
    return BOTHER;
}

unsigned sizeBits(int dataBits)
{
    switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

unsigned parityBits(int parity)
{
    switch (parity) {
    case 1: return PARENB | PARODD;
    case 2: return PARENB;
    case 3: return PARENB | CMSPAR | PARODD; // mark: stick parity, always 1
    case 4: return PARENB | CMSPAR;          // space: stick parity, always 0
    default: return 0;
    }
}

constexpr unsigned kFramingMask = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;

// Pseudo-terminals have no line: the kernel keeps them at 8 bits without parity
// whatever is asked, and every format is as good as any other there.
bool isPseudoTerminal(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned m = major(st.st_rdev);
    return (m >= 136 && m <= 143) || m == 3; // Unix98 slaves, legacy BSD slaves
}

bool sameFraming(const termios2& want, const termios2& got, bool pty)
{
    const unsigned mask = pty ? kFramingMask & ~(CSIZE | PARENB | PARODD | CMSPAR) : kFramingMask;
    if ((want.c_cflag & mask) != (got.c_cflag & mask))
        return false;
    // A driver that keeps c_ospeed as given (pty) or writes back what it set.
    const double wanted = want.c_ospeed;
    return std::abs(double(got.c_ospeed) - wanted) <= wanted * kRateTolerance;
}

} // namespace

void encodeLineSettings(termios2& t, const LineSettings& s)
{
    // Raw bytes in both directions: no line editing, echo, signals or translation.
    t.c_iflag &= ~(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL
                   | IUCLC | IXON | IXANY | IXOFF | IMAXBEL);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~(CBAUD | CIBAUD | kFramingMask);
    t.c_cflag |= CREAD | CLOCAL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;

    // The input rate bits stay zero: input runs at the output rate.
    t.c_cflag |= rateCode(s.baud);
    t.c_ispeed = t.c_ospeed = unsigned(s.baud);

    t.c_cflag |= sizeBits(s.dataBits) | parityBits(s.parity);
    if (s.twoStopBits)
        t.c_cflag |= CSTOPB;
    if (s.parityCheck && s.parity != 0)
        t.c_iflag |= INPCK;
    if (s.rtsCts)
        t.c_cflag |= CRTSCTS;
    if (s.xonXoffOut)
        t.c_iflag |= IXON;
    if (s.xonXoffIn)
        t.c_iflag |= IXOFF;
    t.c_cc[VSTART] = cc_t(s.xonChar);
    t.c_cc[VSTOP] = cc_t(s.xoffChar);
}

int applyLineSettings(int fd, const LineSettings& s)
{
    if (s.baud <= 0 || s.dataBits < 5 || s.dataBits > 8 || s.parity < 0 || s.parity > 4)
        return EINVAL;

    termios2 old{};
    if (ioctl(fd, TCGETS2, &old) != 0)
        return errno;
    termios2 t = old;
    encodeLineSettings(t, s);
    if (ioctl(fd, TCSETS2, &t) != 0)
        return errno;

    // Drivers do not fail the call for what they cannot do; they adjust the
    // settings instead. Read them back and treat an adjustment as a refusal.
    termios2 got{};
    if (ioctl(fd, TCGETS2, &got) != 0)
        return errno;
    if (!sameFraming(t, got, isPseudoTerminal(fd))) {
        ioctl(fd, TCSETS2, &old);
        return EINVAL;
    }
    return 0;
}

LineSettings decodeLineSettings(const termios2& t)
{
    LineSettings r;
    r.baud = int(t.c_ospeed);
    switch (t.c_cflag & CSIZE) {
    case CS5: r.dataBits = 5; break;
    case CS6: r.dataBits = 6; break;
    case CS7: r.dataBits = 7; break;
    default: r.dataBits = 8; break;
    }
    r.twoStopBits = (t.c_cflag & CSTOPB) != 0;
    if (!(t.c_cflag & PARENB))
        r.parity = 0;
    else if (t.c_cflag & CMSPAR)
        r.parity = (t.c_cflag & PARODD) ? 3 : 4;
    else
        r.parity = (t.c_cflag & PARODD) ? 1 : 2;
    r.parityCheck = (t.c_iflag & INPCK) != 0;
    r.rtsCts = (t.c_cflag & CRTSCTS) != 0;
    r.xonXoffOut = (t.c_iflag & IXON) != 0;
    r.xonXoffIn = (t.c_iflag & IXOFF) != 0;
    r.xonChar = char(t.c_cc[VSTART]);
    r.xoffChar = char(t.c_cc[VSTOP]);
    return r;
}

int readLineSettings(int fd, LineSettings* s)
{
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return errno;
    *s = decodeLineSettings(t);
    return 0;
}

} // namespace comport
