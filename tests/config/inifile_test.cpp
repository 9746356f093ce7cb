// The file format without a window: escaping, the writer's bytes, the reader's scan.
#include <gtest/gtest.h>

#include <QMap>
#include <QStringEncoder>

#include "config/inifile.h"

namespace {

QString u8(const char* s)
{
    return QString::fromUtf8(s);
}

} // namespace

TEST(IniEscape, CommasAndLineBreaksSurviveAndControlBytesBecomeThem)
{
    const QString text = u8("a,b\r\nc\n,,\r汉字");
    const QString escaped = ini::escape(text);
    EXPECT_FALSE(escaped.contains(QLatin1Char(',')));
    EXPECT_FALSE(escaped.contains(QLatin1Char('\r')));
    EXPECT_FALSE(escaped.contains(QLatin1Char('\n')));
    EXPECT_EQ(ini::unescape(escaped), text);
    // Bytes 0x02, 0x03, 0x04 typed into a string come back as the characters they stand for.
    EXPECT_EQ(ini::unescape(ini::escape(QStringLiteral("x\x02y\x03z\x04"))), QStringLiteral("x,y\rz\n"));
}

TEST(IniToInt, ReadsWholeDecimalNumbersOnly)
{
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"0", 0},          {"115200", 115200},   {"-30", -30},          {"+7", 7},
        {"  42", 42},      {"", -1},             {"abc", -1},           {"12a", -1},
        {"1 2", -1},       {"-", -1},            {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},        {"2147483648", -1},    {"99999999999", -1},
        {"0x10", -1},      {"１２", -1},  // full-width digits are not digits here
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini::toInt(u8(c.text), -1), c.expected) << c.text;
}

TEST(IniWrite, HeaderRowsSettingsAndEndAreByteExact)
{
    ini::Content content;
    content.rows[0] = ini::Row{true, u8("13 00 FF 88"), u8("十六进制数据串1"), u8("1"), u8("1000")};
    content.rows[1] = ini::Row{false, u8("a,b\r\nc"), u8("n,o\r\nte"), u8("3"), u8("20")};
    content.settings[1051] = u8("1");
    content.settings[1100] = u8("汉语");
    // 1080 is left out: only its comment line is written.

    const QByteArray bytes = ini::write(content);
    const QString text = ini::decode(bytes);

    const QString header = u8(
        ";删除本文件可以恢复默认值。\r\n"
        ";这是TARVIC的设置保存文件,您在程序中设置好的串口参数和字符串数据都会自动保存,请最好不要用外部编辑器改动本文件!\r\n"
        ";如果文件被修改后程序不能打开,请删除本文件,程序将会自动生成一个新的ini文件.\r\n"
        ";靠行首的半角分号是注释符号\r\n"
        ";每行都以回车结束\r\n"
        "\r\n"
        ";\"=\"后面的H表示这是个HEX数据串\r\n"
        ";\"=\"后面的A表示这是个ASC字符串\r\n"
        ";Nx表示第几条定义的字符串(1<x<=N)\r\n"
        "N101=1,十六进制数据串1,1000\r\n"
        "N1=H,13 00 FF 88\r\n"
        "\r\n"
        "N102=3,n\x02o\x03\x04te,20\r\n"
        "N2=A,a\x02" "b\x03\x04" "c\r\n"
        "\r\n"
        ";发送文件时每256字节延时时间ms\r\n"
        "N1051=,1\r\n"
        ";打开文件地址和名称\r\n");
    EXPECT_TRUE(text.startsWith(header)) << text.left(header.size()).toStdString();
    EXPECT_TRUE(text.contains(u8("\r\n;当前串口号Port=COMX,网络模式):1=TCPCLIENT,2=TCPSERVER,3=UDP\r\n;波特率Band rate\r\n")));
    EXPECT_TRUE(text.endsWith(u8("\r\n;C:Chinese汉语,E:English\r\nN1100=,汉语\r\n;收发文本的编码:GBK或UTF-8(Linux版使用)\r\n"
                                ";版本检查页地址,http或https,留空则不检查(Linux版使用)\r\n"
                                ";STM32烧写后读回校验:Y或N(Linux版使用)\r\n"
                                ";数据曲线横轴:T时间,S采样序号(Linux版使用)\r\n"
                                ";数据曲线滚动窗口宽度,秒(Linux版使用)\r\n"
                                ";数据曲线滚动窗口宽度,采样点数(Linux版使用)\r\n"
                                ";收发数据记录到会话日志文件:Y或N(Linux版使用)\r\n"
                                ";会话日志中数据的形式:TEXT或HEX(Linux版使用)\r\n"
                                ";会话日志文件达到多少MB后换新文件(Linux版使用)\r\n"
                                ";接收窗查找选项:区分大小写,全字,正则,各为Y或N(Linux版使用)\r\n"
                                ";高亮规则1:匹配内容,R=正则或P=普通文字,颜色(Linux版使用)\r\n"
                                ";高亮规则2(Linux版使用)\r\n;高亮规则3(Linux版使用)\r\n;高亮规则4(Linux版使用)\r\n"
                                ";高亮规则5(Linux版使用)\r\n;高亮规则6(Linux版使用)\r\n;高亮规则7(Linux版使用)\r\n"
                                ";高亮规则8(Linux版使用)\r\n"
                                ";发送文件协议:0原始数据,1为XMODEM,2为XMODEM-1K,3为YMODEM(Linux版使用)\r\n"
                                ";自动应答:Y或N,每条规则每秒最多应答次数(Linux版使用)\r\n"
                                ";自动应答规则1:匹配内容,启用Y/N+匹配T文字/H十六进制/R正则+应答T文字/H十六进制/校验/延时ms/应答内容(Linux版使用)\r\n"
                                ";自动应答规则2(Linux版使用)\r\n;自动应答规则3(Linux版使用)\r\n;自动应答规则4(Linux版使用)\r\n"
                                ";自动应答规则5(Linux版使用)\r\n;自动应答规则6(Linux版使用)\r\n;自动应答规则7(Linux版使用)\r\n"
                                ";自动应答规则8(Linux版使用)\r\n;自动应答规则9(Linux版使用)\r\n;自动应答规则10(Linux版使用)\r\n"
                                ";自动应答规则11(Linux版使用)\r\n;自动应答规则12(Linux版使用)\r\n;自动应答规则13(Linux版使用)\r\n"
                                ";自动应答规则14(Linux版使用)\r\n;自动应答规则15(Linux版使用)\r\n;自动应答规则16(Linux版使用)\r\n"
                                ";end")));
    // Only CR LF line ends.
    EXPECT_EQ(text.count(QLatin1Char('\n')), text.count(QStringLiteral("\r\n")));
    // Chinese comment lines are GBK bytes (as GB18030 writes them).
    EXPECT_TRUE(bytes.startsWith(QByteArray(";\xc9\xbe\xb3\xfd")));   // ";删除"
}

TEST(IniWrite, TheSettingKeysAreThoseOfTheFileInOrder)
{
    QList<int> keys;
    for (const ini::SettingKey& s : ini::settingKeys())
        keys << s.key;
    QList<int> expected;
    for (int k = 1051; k <= 1076; ++k)
        expected << k;
    for (int k = 1080; k <= 1090; ++k)
        expected << k;
    expected << 1100 << ini::TextEncodingKey << ini::UpdateAddressKey << ini::Stm32VerifyKey << ini::PlotAxisKey
             << ini::PlotSpanSecondsKey << ini::PlotSpanSamplesKey << ini::SessionLogOnKey << ini::SessionLogFormKey
             << ini::SessionLogSizeKey;
    for (int k = 1150; k <= 1158; ++k)
        expected << k;
    expected << ini::ModemProtocolKey;
    for (int k = 1180; k <= 1196; ++k)
        expected << k;
    EXPECT_EQ(keys, expected);
}

TEST(IniText, SplitsEntryLinesLikeTheWriterWritesThem)
{
    struct Case {
        const char* line;
        int key;
        const char* f0;
        const char* f1;
        const char* f2;
    } cases[] = {
        {"N5=A,\r\n", 5, "A", "", ""},
        {"N105=,,\r\n", 105, "", "", ""},
        {"N105=7\r\n", 105, "7", "", ""},
        {"N101=1,note,1000\r\n", 101, "1", "note", "1000"},
        {"N1080=,2\r\n", 1080, "", "2", ""},
        {"N1052=,/home/a,b.txt\r\n", 1052, "", "/home/a", "b.txt"},   // a comma cuts the value
        {"N1081=,9600\n", 1081, "", "9600", ""},                      // LF alone ends the line too
        {"N12a=,x\r\n", 0, "", "x", ""},                              // key not a number
        {"N-3=,x\r\n", -3, "", "x", ""},
        {"N7\r\n", 7, "", "", ""},
        {"N8=H,ab", 0, nullptr, nullptr, nullptr},                    // no line break: not a line
    };
    for (const Case& c : cases) {
        const QList<ini::Entry> entries = ini::Text(ini::encode(u8(c.line))).entries();
        if (!c.f0) {
            EXPECT_TRUE(entries.isEmpty()) << c.line;
            continue;
        }
        ASSERT_EQ(entries.size(), 1) << c.line;
        EXPECT_EQ(entries[0].key, c.key) << c.line;
        EXPECT_EQ(entries[0].field[0], u8(c.f0)) << c.line;
        EXPECT_EQ(entries[0].field[1], u8(c.f1)) << c.line;
        EXPECT_EQ(entries[0].field[2], u8(c.f2)) << c.line;
    }
}

TEST(IniText, SkipsEverythingThatIsNotAnEntryLine)
{
    const QByteArray bytes = ini::encode(u8(
        ";N1=H,comment\r\n"
        " N2=H,leading blank\r\n"
        "n3=H,lower case\r\n"
        "\r\n"
        "N4=A,kept\r\n"
        "N5=A,last line without a line break"));
    const QList<ini::Entry> entries = ini::Text(bytes).entries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].key, 4);
    EXPECT_EQ(entries[0].field[1], u8("kept"));
}

TEST(IniText, WidthValuesComeFromTheFirstOccurrenceUpToCr)
{
    const ini::Text text(ini::encode(u8(";x\r\nN1086=,500\r\nN1086=,600\r\nN1087=,abc")));
    EXPECT_EQ(text.valueAfter(u"N1086=,"), std::optional<QString>(u8("500")));
    EXPECT_EQ(text.valueAfter(u"N1087=,"), std::optional<QString>(u8("abc")));   // to the end of the file
    EXPECT_FALSE(text.valueAfter(u"N1088=,").has_value());
}

TEST(IniText, ReadsGbkBytesOfTheWindowsProgram)
{
    QStringEncoder gbk("GBK");
    const QByteArray bytes = gbk.encode(u8(";主面板ASC字符串\r\nN1053=,欢迎您使用TARVIC!\r\n"));
    const QList<ini::Entry> entries = ini::Text(bytes).entries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].field[1], u8("欢迎您使用TARVIC!"));
}

TEST(IniColor, StoredAsBgrValue)
{
    EXPECT_EQ(ini::colorValue(QColor(255, 255, 255)), 16777215);
    EXPECT_EQ(ini::colorValue(QColor(255, 0, 0)), 255);
    EXPECT_EQ(ini::colorFromValue(0xff0000, Qt::black), QColor(0, 0, 255));
    EXPECT_EQ(ini::colorFromValue(ini::colorValue(QColor(12, 34, 56)), Qt::black), QColor(12, 34, 56));
    // A Windows system colour (clWindow) gives the fallback.
    EXPECT_EQ(ini::colorFromValue(-2147483643, Qt::white), QColor(Qt::white));
}

TEST(IniWrite, AKeyMissingFromTheTableIsWrittenAfterTheListedOnes)
{
    ini::Content c;
    c.settings[ini::TextEncodingKey] = QStringLiteral("UTF-8");
    c.settings[1135] = QStringLiteral("between listed keys");
    c.settings[1400] = QStringLiteral("after them all");
    c.settings[1099] = QStringLiteral("below our own keys");
    const QByteArray bytes = ini::write(c);
    EXPECT_TRUE(bytes.endsWith("\r\nN1099=,below our own keys\r\nN1135=,between listed keys"
                               "\r\nN1400=,after them all\r\n;end"))
        << bytes.right(120).toStdString();
    // Read back like any other entry; the listed one keeps its place after its comment.
    QMap<int, QString> read;
    for (const ini::Entry& e : ini::Text(bytes).entries())
        read[e.key] = e.field[1];
    EXPECT_EQ(read.value(1135), QStringLiteral("between listed keys"));
    EXPECT_EQ(read.value(1400), QStringLiteral("after them all"));
    EXPECT_EQ(read.value(1099), QStringLiteral("below our own keys"));
    EXPECT_EQ(read.value(ini::TextEncodingKey), QStringLiteral("UTF-8"));
    EXPECT_TRUE(bytes.contains("(Linux\xb0\xe6\xca\xb9\xd3\xc3)\r\nN1101=,UTF-8\r\n"));
}

TEST(IniText, BytesThatAreNotGb18030SurviveALoadAndSave)
{
    const QByteArray cases[] = {
        "\x80",                          // no GB18030 byte
        "\xff",
        "a\xfe",                         // a lead byte at the end
        "\x81\x30",                      // a four-byte sequence cut short
        "\x81\x30\x81",
        "\x81\x20z",                     // a lead byte before a byte that cannot follow it
        "\xe4\xbd\xa0\xe5\xa5\xbd",      // UTF-8 text read as GB18030: valid pairs and a stray byte
        "\xc4\xe3\xba\xc3\xff\xc4\xe3",  // GBK text around a stray byte
        "\x84\x31\xa4\x37",              // U+FFFD written in GB18030: itself, not a stray byte
        "\x90\x30\x81\x30",              // the first character beyond the BMP
        "\xe3\x32\x9a\x36",              // past the last character GB18030 defines
    };
    for (const QByteArray& bytes : cases) {
        const QByteArray line = "N1101=," + bytes + ",x\r\n";
        const QString text = ini::decode(line);
        EXPECT_EQ(ini::encode(text), line) << line.toHex(' ').toStdString();
        // The entry scan still finds the field and its end.
        const QList<ini::Entry> entries = ini::Text(line).entries();
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(ini::encode(entries[0].field[1]), bytes) << bytes.toHex(' ').toStdString();
        EXPECT_EQ(entries[0].field[2], QStringLiteral("x"));
    }
    // Valid text is decoded as before: nothing kept as bytes.
    EXPECT_EQ(ini::decode("\xc4\xe3\xba\xc3 ok"), QString::fromUtf8("你好 ok"));
    // A character the user typed that is itself a surrogate pair is not a kept byte.
    const QString pair = QString::fromUtf8("\xf0\x9f\x98\x80");
    EXPECT_EQ(ini::decode(ini::encode(pair)), pair);
}
