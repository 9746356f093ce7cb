/*
 * Reads and writes the text of the settings file. write() lays out the fixed header, then the
 * multi-string rows, then one comment line for each listed key with its value below it, and
 * encodes the result as GB18030. Text decodes a file once; valueAfter() then finds single values
 * and entries() splits the lines into Entry records. decode() and encode() are a matched pair, so
 * bytes that are not valid GB18030 come through a read and a write unchanged. escape() and toInt()
 * handle single values.
 */
#include "config/inifile.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace ini {

namespace {

// The lines at the top of every file; the empty one belongs to them.
const char* const kHeader[] = {
    ";删除本文件可以恢复默认值。",
    ";这是TARVIC的设置保存文件,您在程序中设置好的串口参数和字符串数据都会自动保存,请最好不要用外部编辑器改动本文件!",
    ";如果文件被修改后程序不能打开,请删除本文件,程序将会自动生成一个新的ini文件.",
    ";靠行首的半角分号是注释符号",
    ";每行都以回车结束",
    "",
    ";\"=\"后面的H表示这是个HEX数据串",
    ";\"=\"后面的A表示这是个ASC字符串",
    ";Nx表示第几条定义的字符串(1<x<=N)",
};

// The order here is the order in the file. A listed key always gets its comment line, even when it
// has no value.
const QList<SettingKey> kSettingKeys = {
    {1051, ";发送文件时每256字节延时时间ms"},
    {1052, ";打开文件地址和名称"},
    {1053, ";主面板ASC字符串"},
    {1054, ";主面板HEX数据串"},
    {1055, ";主面板发送方式(ASC or HEX)"},
    {1056, ";主面板字符串发送间隔时间ms"},
    {1057, ";主面板字符串发送新行"},
    {1058, ";多条字符串发送间隔时间ms"},
    {1059, ";接收窗口是否HEX显示方式"},
    {1060, ";校验方式,0=None，1=modbusCRC16，2=ADD，3=XOR"},
    {1061, ";保存DTR:"},
    {1062, ";保存RTS:"},
    {1063, ";程序启动时是否打开串口"},
    {1064, ";是否分包显示"},
    {1065, ";分包超时时间ms"},
    {1066, ";接收窗背景颜色"},
    {1067, ";显示缓冲上限,200K,500K,1M,2M,5M,10M,20M"},
    {1068, ";远程IP地址"},
    {1069, ";远程端口"},
    {1070, ";本地端口"},
    {1071, ";选择回车后发送行(带回显)"},
    {1072, ";选择按键立即发送键值"},
    {1073, ";选择回显"},
    {1074, ";第几字节至末尾加校验"},
    {1075, ";至末尾倒数第几字节加校验,存第几个项目"},
    {1076, ";终端仿真输入回车后是否自动加换行"},
    {1080, ";当前串口号Port=COMX,网络模式):1=TCPCLIENT,2=TCPSERVER,3=UDP"},
    {1081, ";波特率Band rate"},
    {1082, ";保存窗口宽度"},
    {1083, ";保存窗口高度"},
    {1084, ";保存窗口left"},
    {1085, ";保存窗口top"},
    {1086, ";分割线位置(右侧装多条自定义字符串的容器宽度)"},
    {1087, ";多条发送按钮的宽度"},
    {1088, ";保存窗口字体名称"},
    {1089, ";保存窗口字体大小"},
    {1090, ";保存窗口字体颜色"},
    {1100, ";C:Chinese汉语,E:English"},
    // Our own keys: the Windows program reads nothing above 1100.
    {TextEncodingKey, ";收发文本的编码:GBK或UTF-8(Linux版使用)"},
    {UpdateAddressKey, ";版本检查页地址,http或https,留空则不检查(Linux版使用)"},
    {Stm32VerifyKey, ";STM32烧写后读回校验:Y或N(Linux版使用)"},
    {PlotAxisKey, ";数据曲线横轴:T时间,S采样序号(Linux版使用)"},
    {PlotSpanSecondsKey, ";数据曲线滚动窗口宽度,秒(Linux版使用)"},
    {PlotSpanSamplesKey, ";数据曲线滚动窗口宽度,采样点数(Linux版使用)"},
    {SessionLogOnKey, ";收发数据记录到会话日志文件:Y或N(Linux版使用)"},
    {SessionLogFormKey, ";会话日志中数据的形式:TEXT或HEX(Linux版使用)"},
    {SessionLogSizeKey, ";会话日志文件达到多少MB后换新文件(Linux版使用)"},
    {HighlightFindKey, ";接收窗查找选项:区分大小写,全字,正则,各为Y或N(Linux版使用)"},
    {HighlightRuleFirstKey, ";高亮规则1:匹配内容,R=正则或P=普通文字,颜色(Linux版使用)"},
    {HighlightRuleFirstKey + 1, ";高亮规则2(Linux版使用)"},
    {HighlightRuleFirstKey + 2, ";高亮规则3(Linux版使用)"},
    {HighlightRuleFirstKey + 3, ";高亮规则4(Linux版使用)"},
    {HighlightRuleFirstKey + 4, ";高亮规则5(Linux版使用)"},
    {HighlightRuleFirstKey + 5, ";高亮规则6(Linux版使用)"},
    {HighlightRuleFirstKey + 6, ";高亮规则7(Linux版使用)"},
    {HighlightRuleFirstKey + 7, ";高亮规则8(Linux版使用)"},
    {ModemProtocolKey, ";发送文件协议:0原始数据,1为XMODEM,2为XMODEM-1K,3为YMODEM(Linux版使用)"},
    {AutoReplyOnKey, ";自动应答:Y或N,每条规则每秒最多应答次数(Linux版使用)"},
    {AutoReplyRuleFirstKey, ";自动应答规则1:匹配内容,启用Y/N+匹配T文字/H十六进制/R正则+应答T文字/H十六进制/校验/延时ms/应答内容(Linux版使用)"},
    {AutoReplyRuleFirstKey + 1, ";自动应答规则2(Linux版使用)"},
    {AutoReplyRuleFirstKey + 2, ";自动应答规则3(Linux版使用)"},
    {AutoReplyRuleFirstKey + 3, ";自动应答规则4(Linux版使用)"},
    {AutoReplyRuleFirstKey + 4, ";自动应答规则5(Linux版使用)"},
    {AutoReplyRuleFirstKey + 5, ";自动应答规则6(Linux版使用)"},
    {AutoReplyRuleFirstKey + 6, ";自动应答规则7(Linux版使用)"},
    {AutoReplyRuleFirstKey + 7, ";自动应答规则8(Linux版使用)"},
    {AutoReplyRuleFirstKey + 8, ";自动应答规则9(Linux版使用)"},
    {AutoReplyRuleFirstKey + 9, ";自动应答规则10(Linux版使用)"},
    {AutoReplyRuleFirstKey + 10, ";自动应答规则11(Linux版使用)"},
    {AutoReplyRuleFirstKey + 11, ";自动应答规则12(Linux版使用)"},
    {AutoReplyRuleFirstKey + 12, ";自动应答规则13(Linux版使用)"},
    {AutoReplyRuleFirstKey + 13, ";自动应答规则14(Linux版使用)"},
    {AutoReplyRuleFirstKey + 14, ";自动应答规则15(Linux版使用)"},
    {AutoReplyRuleFirstKey + 15, ";自动应答规则16(Linux版使用)"},
};

const QLatin1String kCrLf("\r\n");

// A linear scan of the table. write() calls it once for each saved setting, to find the keys that
// still need a line after the table.
bool isListed(int key)
{
    for (const SettingKey& s : kSettingKeys)
        if (s.key == key)
            return true;
    return false;
}

// NUL ends a field as well, so a stray zero char cuts the field short instead of being kept in it.
bool endsField(QChar c)
{
    return c == QLatin1Char(',') || c == QLatin1Char('\r') || c == QChar(0);
}

} // namespace

// Replaces characters one for one, so the length stays the same. Only the row note and row data go
// through this in write(); order, delay and setting values are written as given.
QString escape(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        if (c == QLatin1Char(','))
            c = QChar(0x02);
        else if (c == QLatin1Char('\r'))
            c = QChar(0x03);
        else if (c == QLatin1Char('\n'))
            c = QChar(0x04);
    }
    return out;
}

QString unescape(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        if (c == QChar(0x02))
            c = QLatin1Char(',');
        else if (c == QChar(0x03))
            c = QLatin1Char('\r');
        else if (c == QChar(0x04))
            c = QLatin1Char('\n');
    }
    return out;
}

// Example: "-2147483648" builds 2147483648, which is not above 0x80000000, and is negated to
// INT_MIN. "2147483648" passes the loop but fails the positive check, so it gives the fallback.
int toInt(QStringView text, int fallback)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    // An empty string, all blanks or a bare sign give the fallback. So does trailing text, even a
    // trailing blank, because the loop rejects any non-digit.
    if (i >= text.size())
        return fallback;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return fallback;
        value = value * 10 + (c - u'0');
        // Stops as soon as the magnitude passes what any 32-bit int can hold, so the 64-bit value
        // never overflows on long digit strings.
        if (value > 0x80000000LL)
            return fallback;
    }
    value = negative ? -value : value;
    if (value > 0x7fffffffLL)
        return fallback;
    return static_cast<int>(value);
}

int colorValue(const QColor& color)
{
    // Red goes in the low byte. For example, red 0x12, green 0x34 and blue 0x56 give 0x563412.
    return color.red() | (color.green() << 8) | (color.blue() << 16);
}

QColor colorFromValue(int value, const QColor& systemColor)
{
    if (value < 0)
        return systemColor;
    // Only the low 24 bits are used; anything above them is ignored.
    return QColor(value & 0xff, (value >> 8) & 0xff, (value >> 16) & 0xff);
}

// Bytes that are not GB18030 (a file edited with another encoding, a stray byte) are
// kept as lone surrogates U+DC80..U+DCFF, one per byte, which no valid text decodes to;
// the writer turns them back into the same bytes, so a load and save changes nothing.
namespace {

// Adding a byte value of 0x80..0xFF gives U+DC80..U+DCFF. Bytes below 0x80 always decode as
// themselves, so they never need this.
constexpr char16_t kByteEscape = 0xDC00;

bool isEscapedByte(const QChar* p, const QChar* begin)
{
    const char16_t c = p->unicode();
    // A low surrogate right after a high surrogate is the second half of a real character from a
    // 4-byte sequence, not an escaped byte.
    return c >= 0xDC80 && c <= 0xDCFF && (p == begin || !QChar::isHighSurrogate(p[-1].unicode()));
}

// Length of the GB18030 sequence that starts at `p` by its shape alone (1, 2 or 4), 0 when
// no sequence can start there.
int sequenceLength(const unsigned char* p, const unsigned char* end)
{
    if (p[0] < 0x80)
        return 1;
    // 0x80 and 0xFF cannot lead a sequence. A lead byte that is the file's last byte cannot
    // either.
    if (p[0] == 0x80 || p[0] == 0xff || end - p < 2)
        return 0;
    if ((p[1] >= 0x40 && p[1] <= 0x7e) || (p[1] >= 0x80 && p[1] <= 0xfe))
        return 2;
    if (p[1] >= 0x30 && p[1] <= 0x39 && end - p >= 4 && p[2] >= 0x81 && p[2] <= 0xfe && p[3] >= 0x30
        && p[3] <= 0x39)
        return 4;
    return 0;
}

} // namespace

QString decode(const QByteArray& bytes)
{
    QStringDecoder decoder("GB18030");
    QString text = decoder.decode(bytes);
    // Fast path: the whole file decodes cleanly and holds no U+FFFD, so the text is used as it
    // stands.
    if (!decoder.hasError() && !text.contains(QChar::ReplacementCharacter))
        return text;
    // Some bytes are not valid (or a U+FFFD stands in the file): sequence by sequence,
    // keeping what does not come back as the same bytes.
    QStringEncoder encoder("GB18030");
    text.clear();
    text.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* const end = p + bytes.size();
    while (p < end) {
        const int n = sequenceLength(p, end);
        if (n == 1) {
            text += QLatin1Char(char(*p++));
            continue;
        }
        if (n > 0) {
            const QByteArrayView seq(p, n);
            decoder.resetState();
            const QString one = decoder.decode(seq);
            encoder.resetState();
            // A sequence is kept only if re-encoding its decoded text gives back the very same
            // bytes. Otherwise only its first byte is escaped, and the scan resumes at the next
            // byte, which may start a valid sequence.
            if (!decoder.hasError() && QByteArray(encoder.encode(one)) == seq) {
                text += one;
                p += n;
                continue;
            }
        }
        // Reached for a byte of length 0 and for a sequence that did not round-trip. For example,
        // a lone 0x80 becomes U+DC80.
        text += QChar(char16_t(kByteEscape + *p++));
    }
    return text;
}

QByteArray encode(const QString& text)
{
    QStringEncoder encoder("GB18030");
    const QChar* const begin = text.constData();
    const QChar* const end = begin + text.size();
    const QChar* from = begin;
    QByteArray out;
    // Encodes the runs between escaped chars normally and writes each escaped char as its single
    // original byte.
    for (const QChar* p = begin; p < end; ++p) {
        if (!isEscapedByte(p, begin))
            continue;
        out += encoder.encode(QStringView(from, p));
        out += char(p->unicode() - kByteEscape);
        from = p + 1;
    }
    // No escaped char was found, so the text is encoded in one call.
    if (from == begin)
        return encoder.encode(text);
    out += encoder.encode(QStringView(from, end));
    return out;
}

const QList<SettingKey>& settingKeys()
{
    return kSettingKeys;
}

QByteArray write(const Content& content)
{
    QString text;
    text.reserve(16 * 1024);
    // Header lines are joined by CR LF with none before the first one. Every later block starts
    // with its own CR LF.
    for (size_t i = 0; i < std::size(kHeader); ++i) {
        if (i > 0)
            text += kCrLf;
        text += QString::fromUtf8(kHeader[i]);
    }
    // Row k gives "N(100+k)=order,note,delay", then "Nk=H,data" or "Nk=A,data", then an empty
    // line. For example, row 3 gives N103 and N3. Empty rows leave no lines.
    for (int k = 1; k <= RowCount; ++k) {
        const std::optional<Row>& row = content.rows[k - 1];
        if (!row)
            continue;
        text += kCrLf;
        text += QLatin1Char('N') + QString::number(100 + k) + QLatin1Char('=') + row->order
                + QLatin1Char(',') + escape(row->note) + QLatin1Char(',') + row->delay;
        text += kCrLf;
        text += QLatin1Char('N') + QString::number(k)
                + (row->hex ? QLatin1String("=H,") : QLatin1String("=A,")) + escape(row->data);
        text += kCrLf;
    }
    auto entry = [&text](int key, const QString& value) {
        text += kCrLf;
        text += QLatin1Char('N') + QString::number(key) + QLatin1String("=,") + value;
    };
    for (const SettingKey& s : kSettingKeys) {
        text += kCrLf;
        text += QString::fromUtf8(s.comment);
        const auto it = content.settings.find(s.key);
        if (it != content.settings.end())
            entry(s.key, it->second);
    }
    // A key without a line in the table still belongs to some component: it goes after
    // the known ones, in key order, without a comment, rather than being lost.
    for (const auto& [key, value] : content.settings)
        if (!isListed(key))
            entry(key, value);
    text += kCrLf;
    // No line break after ";end".
    text += QLatin1String(";end");
    return encode(text);
}

Text::Text(const QByteArray& bytes) : text_(decode(bytes)) {}

// Matches the first occurrence anywhere in the text, not only at a line start. For example,
// "N1086=,515\r\n" with the marker "N1086=," gives "515".
std::optional<QString> Text::valueAfter(QStringView marker) const
{
    const qsizetype at = text_.indexOf(marker);
    if (at < 0)
        return std::nullopt;
    const qsizetype from = at + marker.size();
    qsizetype to = text_.indexOf(QLatin1Char('\r'), from);
    if (to < 0)
        to = text_.size();
    return text_.mid(from, to - from);
}

QList<Entry> Text::entries() const
{
    QList<Entry> out;
    const QStringView all(text_);
    qsizetype start = 0;
    while (start < all.size()) {
        const qsizetype lf = all.indexOf(QLatin1Char('\n'), start);
        // A line keeps its CR when the file uses CR LF, which is why the key and field scans stop
        // at CR.
        if (lf < 0)
            break;   // text after the last LF is not a line
        const QStringView line = all.mid(start, lf - start);
        start = lf + 1;
        if (line.isEmpty() || line[0] != QLatin1Char('N'))
            continue;
        Entry e;
        qsizetype i = 1;
        while (i < line.size() && line[i] != QLatin1Char('=') && line[i] != QLatin1Char('\r')
               && line[i] != QChar(0))
            ++i;
        // A key that is empty or not a number, as in "N=" or "N12x=", becomes 0, so no owner and
        // no switch case takes it.
        e.key = toInt(line.mid(1, i - 1), 0);
        // When the key ended at the line's end or at CR, this moves i past the line, and every
        // field stays empty.
        ++i;   // past the key's terminator
        // value keeps commas and any fields past the third, so a setting value that holds commas
        // stays whole here.
        e.value = (line.endsWith(QLatin1Char('\r')) ? line.chopped(1) : line).mid(i).toString();
        // Example: "N1081=,9600\r" gives an empty field[0], "9600" in field[1] and an empty
        // field[2], because after 9600 the CR is skipped and i is at the end. "N3=H,data" gives
        // "H" and "data".
        for (QString& field : e.field) {
            if (i >= line.size())
                break;
            const qsizetype from = i;
            while (i < line.size() && !endsField(line[i]))
                ++i;
            field = line.mid(from, i - from).toString();
            ++i;
        }
        out.append(std::move(e));
    }
    return out;
}

} // namespace ini
