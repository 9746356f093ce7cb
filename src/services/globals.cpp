/*
 * Defines the program-wide values declared in the header and turns port-list entries into port
 * names.
 */
#include "services/globals.h"

const QString appVersion = QStringLiteral("5.13.1");
QString hexModeText = QStringLiteral("12 FF 00 30");
QString textModeText = QStringLiteral("abcdefg");
QStringList linkTargets = {
    QStringLiteral("https://www.qt.io/"),
    QStringLiteral("https://www.kernel.org/doc/html/latest/driver-api/serial/"),
    QStringLiteral("https://www.st.com/en/microcontrollers-microprocessors/stm32-32-bit-arm-cortex-mcus.html"),
    QStringLiteral("https://www.debian.org/"),
    QStringLiteral("https://github.com/"),
};
QString statusLinkText = QStringLiteral("https://github.com/");

const QStringList DataBitsNames = {"5", "6", "7", "8"};
const QStringList StopBitsNames = {"1", "1.5", "2"};
const QStringList ParityNames = {"None", "Odd", "Even", "Mark", "Space"};
const QStringList FlowControlNames = {"HardWare", "SoftWare", "None", "Custom"};

QString portNameOf(const QString& text)
{
    if (text.startsWith(QLatin1Char('/'))) {
        const qsizetype blank = text.indexOf(QLatin1Char(' '));
        // "/dev/ttyUSB0 (USB)" gives "/dev/ttyUSB0"; an entry with no blank is returned whole.
        return blank < 0 ? text : text.left(blank);
    }
    // Only the first "COM" counts, wherever it stands in the text.
    const qsizetype at = text.indexOf(QLatin1String("COM"));
    if (at < 0)
        return QString();
    // Read like the C run-time's atoi: blanks, an optional sign, then digits.
    qsizetype i = at + 3;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    long long n = 0;
    // isDigit also accepts non-ASCII digits; the code-unit check keeps only 0 to 9.
    while (i < text.size() && text[i].isDigit() && text[i].unicode() < 128) {
        n = n * 10 + (text[i].unicode() - '0');
        // Saturates at the 32-bit maximum: "COM99999999999" gives "COM2147483647".
        if (n > 0x7fffffffLL)
            n = 0x7fffffffLL;
        ++i;
    }
    // Leading zeros vanish and the sign stays: "COM03" gives "COM3", "COM -2" gives "COM-2", and
    // "COM" alone gives "COM0".
    return QStringLiteral("COM") + QString::number(negative ? -n : n);
}
