#pragma once
// The update page: what the maker publishes, how it is read, and what the window
// makes of it. Plain functions over bytes and text; no network and no widgets, so
// anything may be fed to them (tests, fuzzing).
//
// The page is a short text. Read from the top it gives nine items; an item is a
// text line and the address that follows it (on the same line or the next one):
//   1..5  captions and targets of the link labels H1..H5
//   6     the newest released version (its address is not used)
//   7     a note about that version and its download address
//   8, 9  caption and target of the two hidden menu items
#include <QByteArray>
#include <QString>

#include <array>

namespace update {

// A reply larger than this is not a page of ours: the check fails.
inline constexpr qsizetype MaxPageBytes = 64 * 1024;
inline constexpr int ItemCount = 9;

struct Item {
    QString text;   // up to the end of its line
    QString link;   // from "http" up to the end of that line; empty when none is left
};
using Items = std::array<Item, ItemCount>;

// The page's bytes as text: in the charset the reply's Content-Type names (a UTF-8
// byte-order mark counts as naming UTF-8), GBK when it names none or one we do not
// know. Bytes that are not valid in that charset become U+FFFD.
QString decodePage(const QByteArray& body, const QByteArray& contentType);

// The nine items of a page's text. For each item in turn, with R the text left:
//   text = R up to the first CR (all of R without one);
//   link = from the first "http" in R up to the next CR (or the end), empty without "http";
//   R then loses everything up to and including the character after the CR that ended
//   the link (normally CR LF), or only its first character when it holds no "http".
// A page with no CR at all has its LF line ends read as CR LF.
Items readItems(const QString& page);

// decodePage and readItems in one.
Items parsePage(const QByteArray& body, const QByteArray& contentType);

enum class VersionOrder { Newer, Same, NotNewer };

// Compares versions by their numbers, part by part ("5.13.10" is newer than "5.13.9",
// "5.2" older than "5.13.1"; missing parts count as 0). Blanks around the published
// version are ignored. A published version that is not numbers separated by dots
// (empty included) is never newer.
VersionOrder compareVersion(const QString& published, const QString& own);

// True for an absolute http or https address with a host: the only links taken from a
// page (anything else leaves the old target in place).
bool isWebAddress(const QString& link);

// Width in pixels a link label gets for its caption: 6 per column plus one column;
// a character outside ASCII takes two columns, as it does on screen.
int linkLabelWidth(const QString& caption);

// What a finished check adds to the window.
struct News {
    QString captionRemark;   // appended to the window caption
    QString windowText;      // appended to the receive window; empty unless newer
};
News newsFor(const Items& items, const QString& ownVersion, bool english);

} // namespace update
