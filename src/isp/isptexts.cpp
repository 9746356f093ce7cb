/*
 * Supplies the fixed texts that the programmer pages print in the receive window or show in
 * message boxes and help boxes. Most functions take en and let pick choose between an English and
 * a Chinese literal; a few return one text whatever the language. Functions that carry values fill
 * them in with QString::arg, writing numbers in decimal or as zero-padded uppercase hex. Every
 * call builds a new QString, so the functions share no state.
 */
#include "isp/isptexts.h"

namespace isptext {

namespace {
// The Chinese literals are UTF-8 bytes in the source, so both choices go through fromUtf8; en true
// picks the English one.
QString pick(bool en, const char* english, const char* chinese)
{
    return QString::fromUtf8(en ? english : chinese);
}
} // namespace

QString cannotOpen(bool en)
{
    return pick(en, "Please click on the \"open file\" in the left and select a HEX file.",
                "请点左边的\"打开文件\"选择一个HEX文件.");
}

QString notHex(bool en)
{
    return pick(en, "\r\nThe file is not a HEX file!\r\n", "\r\n你打开的好像不是HEX文件\r\n");
}

QString startConnecting(bool en)
{
    return pick(en, "\r\nStart connecting  MCU...Click \"Stop\" to exit.\r\n", "\r\n连接中...按\"停止\"退出.\r\n");
}

QString cannotConnect(bool en)
{
    return pick(en,
                "\r\nCan not connect \r\n1.Power off?Wrong serial number?\r\n2.RXD.TXD,DTR,RTS are no weld?\r\n"
                "3.Try the Slower mode.\r\n4.In the manual mode,The MCU is not ISP state?",
                "\r\n无法连接MCU\r\n1.没有上电,串口号错误?\r\n2.连接线虚焊?\r\n3.试试最慢的速度.\r\n"
                "4.手动连接方式下,单片机未预先进入ISP状态?");
}

QString dataCheckError(bool en)
{
    return pick(en, "\r\nData check error,Chick \"stop\" to quit.\r\n", "\r\n数据校验错误（ACKerr）.\r\n点‘停止’退出烧写。\r\n");
}

QString userAbort(bool en)
{
    return pick(en, "\r\nUser abort!\r\n", "\r\n用户中止！\r\n");
}

QString serialPortError(bool en)
{
    return pick(en,
                "Current Serial port Error!\r\n1.The USB is loose?\r\n2.The Baudrate is too high?Please select the "
                "slower mode.",
                "串口错误!\r\n1.USB松了?\r\n2.波特率太高?请选择最慢的方式.");
}

QString runActive(bool en)
{
    return pick(en, "\r\nA download is running: stop it before starting another.\r\n",
                "\r\n正在烧写中,请先停止当前的烧写.\r\n");
}

// These three take no language flag and return the same English text in either language.
QString sendSyncError() { return QStringLiteral("\r\nSend 7F error"); }
QString setBaudrateError() { return QStringLiteral("Set baudrate error!"); }
QString cpuResetError() { return QStringLiteral(" CPU RESET error!"); }

// %1 takes the padded size and %2 the time, both in decimal: 65536 and 8800 give "Programed 65536
// bytes,Used 8800 mS." in English.
QString programmed(bool en, quint32 paddedSize, quint32 usedMs)
{
    if (en)
        return QStringLiteral("\r\nProgramed %1 bytes,Used %2 mS.").arg(paddedSize).arg(usedMs);
    return QStringLiteral("\r\n已烧写%1Bytes,用时%2毫秒.").arg(paddedSize).arg(usedMs);
}

QString runningEnglish() { return QStringLiteral("\r\nUser's Program is Running!\r\n----------------\r\n"); }

QString stm32Connected(bool en)
{
    return pick(en, " Has been connected to the MCU, Click \"stop\" to quit. |", " 已连接到单片机，点‘停止’可退出。 |");
}

QString stm32Erased(bool en)
{
    return pick(en, "\r\nErased OK!Start Download...\r\n", "\r\n擦除完毕!开始烧写用户程序...\r\n");
}

// The command is shown as two uppercase hex digits after 0x, so 68 prints as 0x44; each language
// fills its own literal, and the ternary picks between two finished strings.
QString stm32EraseUsed(bool en, int command)
{
    const QString hex = QStringLiteral("%1").arg(command, 2, 16, QLatin1Char('0')).toUpper();
    return en ? QStringLiteral("\r\nErased with Extended Erase (0x%1), mass erase: this boot loader has no global "
                               "Erase (0x43).")
                    .arg(hex)
              : QStringLiteral("\r\n此单片机的引导程序没有全局擦除命令(0x43),已用扩展擦除命令(0x%1)全片擦除.").arg(hex);
}

QString capacityUnknown(bool en)
{
    return pick(en, "\r\nCapacity:unknown|", "\r\nCapacity:未知|");
}

// Both numbers go in as decimal byte counts, the image size first.
QString stm32ImageTooLarge(bool en, quint32 imageBytes, quint32 flashBytes)
{
    return en ? QStringLiteral("\r\nThe image (%1 bytes) is larger than the part's flash (%2 bytes): nothing was "
                               "erased.\r\n")
                    .arg(imageBytes)
                    .arg(flashBytes)
              : QStringLiteral("\r\n映像(%1字节)大于单片机的闪存(%2字节), 未擦除任何内容.\r\n").arg(imageBytes).arg(flashBytes);
}

QString verifying(bool en) { return pick(en, "\r\nVerifying...", "\r\n校验中..."); }
QString verified(bool en) { return pick(en, " Verify OK!", " 校验正确!"); }

// The address always shows eight uppercase hex digits: 134218752 prints as 0x08000400.
QString verifyMismatch(bool en, quint32 address)
{
    const QString a = QStringLiteral("%1").arg(address, 8, 16, QLatin1Char('0')).toUpper();
    return en ? QStringLiteral("\r\nVerify error: the flash differs from the file at 0x%1.\r\n").arg(a)
              : QStringLiteral("\r\n校验错误: 闪存在地址0x%1处与文件不同.\r\n").arg(a);
}

// Plain text for a read-only help box; its line breaks are CR LF, like the receive-window lines.
QString stm32Help(bool en)
{
    return pick(en,
        "Flashing an STM32 or GD32 through its factory boot loader (USART1):\r\n"
        "\r\n"
        "Wiring: adapter TXD to the MCU's RX (PA10), adapter RXD to TX (PA9), GND to GND, "
        "3.3 V logic levels.\r\n"
        "\r\n"
        "Automatic mode: DTR drives NRST and RTS drives BOOT0 (most boards with an auto-download "
        "circuit do this through two transistors). The start button pulses DTR with RTS on, so the "
        "part restarts in its boot loader; after a finished download DTR and RTS go off and the new "
        "program runs.\r\n"
        "\r\n"
        "Manual mode (no DTR/RTS wiring): set BOOT0 = 1, press reset, then click start. After the "
        "download set BOOT0 = 0 and press reset if the program does not start by itself.\r\n"
        "\r\n"
        "Port: choose it in the port list on the left (/dev/ttyUSB0, /dev/ttyACM0 ...); your user "
        "needs to be in the group 'dialout'. Speed: 115200 suits every adapter, 460800 suits "
        "CH340, CP210x and FT232 USB adapters. The run uses 8 data bits with even parity and puts "
        "the port back as it was afterwards.\r\n"
        "\r\n"
        "Open the HEX file with 'OpenFile', then click start. The whole flash is erased first. "
        "'Verify' reads every written block back and compares it with the file.",
        "用单片机内置的引导程序(USART1)给STM32或GD32烧写程序:\r\n"
        "\r\n"
        "接线: 串口模块的TXD接单片机的RX(PA10), RXD接TX(PA9), GND接GND, 3.3V电平.\r\n"
        "\r\n"
        "自动方式: DTR控制复位脚NRST, RTS控制BOOT0(带一键下载电路的板子大多用两个三极管这样接). "
        "点‘开始’后先在RTS有效时给DTR一个脉冲, 单片机复位后进入引导程序; 烧写完成后DTR和RTS都关闭, "
        "新程序开始运行.\r\n"
        "\r\n"
        "手动方式(没有接DTR/RTS): 先设置BOOT0=1, 按复位键, 再点‘开始’. 烧写完成后设置BOOT0=0, "
        "如果程序没有自动运行, 再按一次复位键.\r\n"
        "\r\n"
        "串口: 在左边的端口列表里选择(/dev/ttyUSB0, /dev/ttyACM0 ...), 当前用户需要属于dialout组. "
        "速度: 115200适合所有串口, 460800适合CH340, CP210x, FT232等USB串口. 烧写时用8位数据位和偶校验, "
        "结束后串口恢复原来的设置.\r\n"
        "\r\n"
        "先用‘打开文件’选择HEX文件, 再点‘开始’. 烧写前会擦除整个闪存. "
        "勾选‘写入后校验’时, 每个写入的数据块都会读回并与文件比较.");
}

// Unlike the STM32 line, the Chinese text here starts and ends with a line break, while the
// English one ends with " |" on the same line.
QString stcConnected(bool en)
{
    return pick(en, " Has been connected to the MCU, Click \"stop\" to quit. |", "\r\n已连接到单片机，点‘停止’可退出。 \r\n");
}

QString stcFirstAckError() { return QStringLiteral("\r\nFirst ack error"); }

// One Chinese line serves both languages; the frequency prints as a plain decimal number of hertz.
QString stcFrequency(quint32 hz) { return QStringLiteral("\r\n单片机内部震荡频率为:%1Hz").arg(hz); }

QString stcErased() { return QStringLiteral("\r\n擦除完成!"); }

// pick chooses the literal first and arg fills its %1 afterwards, so both languages get the byte
// as two uppercase hex digits: 5 prints as 05.
QString stcFrameEndWrong(bool en, int endByte)
{
    return pick(en, "\r\nFrame from the MCU ends with %1 instead of 16: refused",
                "\r\n单片机的帧以%1结尾(应为16): 不接受")
        .arg(QStringLiteral("%1").arg(endByte, 2, 16, QLatin1Char('0')).toUpper());
}

// got fills %1 and size fills %2, so 10 and 40 read "stopped after 10 of 40 bytes".
QString stcFrameCut(bool en, quint32 got, quint32 size)
{
    return pick(en, "\r\nFrame from the MCU stopped after %1 of %2 bytes: refused",
                "\r\n单片机的帧只收到%1字节(共%2字节): 不接受")
        .arg(got)
        .arg(size);
}

// setupStcPage puts this text into the STC page's read-only help box.
QString stcHelp(bool en)
{
    return pick(en,
        "Flashing an STC15 or IAP15 through its built-in ISP loader (P3.0 RxD, P3.1 TxD):\r\n"
        "\r\n"
        "Wiring: adapter TXD to the MCU's P3.0, adapter RXD to P3.1, GND to GND; the MCU's supply "
        "must be switchable (a switch or a jumper in VCC).\r\n"
        "\r\n"
        "1. Open the HEX file with 'OpenFile'.\r\n"
        "2. Click start: a row of '>' grows while the programmer calls the MCU.\r\n"
        "3. Switch the MCU's power off and on again (cold start) and wait. The loader answers only "
        "right after power-on; the row of 'y' shows the blocks being written.\r\n"
        "\r\n"
        "The MCU must already be set to run from an external crystal. This programmer writes the "
        "program only: it cannot change the chip's options (clock source, reset pin, watchdog ...); "
        "set those once with the maker's tool.\r\n"
        "\r\n"
        "Speed: 115200 suits every adapter; 230400 and 460800 suit CH340, CP210x and FT232 USB "
        "adapters. The run uses 8 data bits with even parity and puts the port back as it was "
        "afterwards. When the run is finished, the MCU starts the new program by itself.",
        "用单片机内置的ISP引导程序(P3.0 RxD, P3.1 TxD)给STC15或IAP15烧写程序:\r\n"
        "\r\n"
        "接线: 串口模块的TXD接单片机的P3.0, RXD接P3.1, GND接GND; 单片机的电源要能断开"
        "(VCC上串一个开关或跳线).\r\n"
        "\r\n"
        "1. 用‘打开文件’选择HEX文件.\r\n"
        "2. 点‘开始’: 连接单片机时会出现一串'>'.\r\n"
        "3. 把单片机断电再上电(冷启动), 然后等待. 引导程序只在刚上电时应答; 每写入一块显示一个'y'.\r\n"
        "\r\n"
        "单片机必须已经设置为使用外部晶振. 本烧写器只写入程序, 不能修改芯片的选项(时钟源, 复位脚, "
        "看门狗等); 这些请先用厂家的工具设置好.\r\n"
        "\r\n"
        "速度: 115200适合所有串口; 230400和460800适合CH340, CP210x, FT232等USB串口. 烧写时用8位数据位和"
        "偶校验, 结束后串口恢复原来的设置. 烧写完成后单片机自动运行新程序.");
}

} // namespace isptext
