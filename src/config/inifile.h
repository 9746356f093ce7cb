#pragma once
// The format of tarvic51.ini: escaping, the writer and the reader's scan.
// No widgets here; the window turns its state into `Content` and back.
//
// The file is GB18030 (a superset of GBK, so files written on Windows load and no
// typed character is lost), CR LF line ends, no line break after the final ";end".
#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <map>
#include <optional>

namespace ini {

inline constexpr int RowCount = 99;

// Row texts and the two send-box texts may hold commas and line breaks; in the
// file a comma is 0x02, CR 0x03, LF 0x04.
QString escape(const QString& text);
QString unescape(const QString& text);

// An integer as the file holds it: optional leading blanks, an optional sign,
// decimal digits and nothing after them, within 32 bits; otherwise `fallback`.
int toInt(QStringView text, int fallback);

// Colours are stored as the value 0x00BBGGRR in signed decimal. Negative values are
// Windows system colours; they give `systemColor`.
int colorValue(const QColor& color);
QColor colorFromValue(int value, const QColor& systemColor);

// GB18030 both ways; bytes that are not valid GB18030 come back unchanged from a decode
// followed by an encode.
QString decode(const QByteArray& bytes);
QByteArray encode(const QString& text);

// One row of the multi-string panel as the file stores it.
struct Row {
    bool hex = false;
    QString data;    // unescaped
    QString note;    // unescaped
    QString order;   // as shown in the order field
    QString delay;   // as shown in the delay field
};

struct SettingKey {
    int key;
    const char* comment;   // the comment line written above the entry (UTF-8 here)
};

// Every setting in file order, each with its comment line. Keys above 1100 are this
// program's own additions; readers that know only the older keys pass over them. A key
// that is saved but not listed here is written after these, in key order.
const QList<SettingKey>& settingKeys();

// Key of the text encoding (GBK or UTF-8) used for received and typed text.
inline constexpr int TextEncodingKey = 1101;
// Key of the update page's address (empty: no version check).
inline constexpr int UpdateAddressKey = 1110;
// Key of the STM32 programmer's "写入后校验" box.
inline constexpr int Stm32VerifyKey = 1120;
// Keys of the data plot: its horizontal axis and its two rolling window widths.
inline constexpr int PlotAxisKey = 1130;
inline constexpr int PlotSpanSecondsKey = 1131;
inline constexpr int PlotSpanSamplesKey = 1132;
// Keys of the session log: on (Y/N), the data's form (TEXT/HEX), the file size in MB.
inline constexpr int SessionLogOnKey = 1140;
inline constexpr int SessionLogFormKey = 1141;
inline constexpr int SessionLogSizeKey = 1142;
// Keys of the receive window's find options and its highlight rules, one rule a key.
inline constexpr int HighlightFindKey = 1150;
inline constexpr int HighlightRuleFirstKey = 1151;
inline constexpr int HighlightRuleCount = 8;
// Key of the file send's protocol: 0 raw bytes, 1 XMODEM, 2 XMODEM-1K, 3 YMODEM.
inline constexpr int ModemProtocolKey = 1170;
// Keys of the automatic replies: on (Y/N) and the fires per second of one rule, then
// one rule a key.
inline constexpr int AutoReplyOnKey = 1180;
inline constexpr int AutoReplyRuleFirstKey = 1181;
inline constexpr int AutoReplyRuleCount = 16;

struct Content {
    // Rows that could not be read stay empty and are left out of the file.
    std::array<std::optional<Row>, RowCount> rows;
    // Values by key; a key of settingKeys() missing here gets only its comment line.
    std::map<int, QString> settings;
};

// The whole file, ready for one write.
QByteArray write(const Content& content);

// An entry line split into its key and three fields (raw, not unescaped).
struct Entry {
    int key = 0;
    QString field[3];
    QString value;   // the whole line after the key's "=", its CR left out: what a writer keeps
};

// A file as read: decoded once and scanned once.
class Text {
public:
    explicit Text(const QByteArray& bytes);

    // The text after the first occurrence of `marker` (for example "N1086=,") up to
    // the next CR or the end of the file; nothing when the marker is absent.
    std::optional<QString> valueAfter(QStringView marker) const;

    // Every entry in file order. A line is the text up to and including an LF (text
    // after the last LF is not a line); only lines starting with "N" are entries.
    // Key: up to the first "=", CR or NUL; each field runs to the next ",", CR or
    // NUL and ends at the end of the line at the latest; fields not reached are empty.
    // A key that is not a number is 0.
    QList<Entry> entries() const;

private:
    QString text_;
};

} // namespace ini
