// Reading the update page and judging the published version, without network or window.
#include <QStringEncoder>
#include <gtest/gtest.h>

#include "update/updatepage.h"

using update::Items;
using update::VersionOrder;

namespace {

// Wraps UTF-8 literals as QString for comparison.
QString u8(const char* s) { return QString::fromUtf8(s); }

// Flattens Items into text/link pairs so EXPECT_EQ can compare and print whole lists.
std::vector<std::pair<QString, QString>> pairs(const Items& items)
{
    std::vector<std::pair<QString, QString>> out;
    for (const update::Item& i : items)
        out.emplace_back(i.text, i.link);
    return out;
}

// Nine line pairs give nine items in order. The version item keeps its address even though the
// window ignores it.
TEST(UpdatePageItems, PairsOfLinesGiveOneItemEach)
{
    const Items items = update::readItems(u8("Home\r\nhttp://a.example/\r\nDocs\r\nhttps://b.example/x?y=1\r\n"
                                             "C\r\nhttp://c/\r\nD\r\nhttp://d/\r\nE\r\nhttp://e/\r\n"
                                             "5.13.2\r\nhttp://ignored/\r\n修正了;新增了\r\nhttp://dl/t.zip\r\n"
                                             "Menu1\r\nhttp://m1/\r\nMenu2\r\nhttp://m2/\r\n"));
    const std::vector<std::pair<QString, QString>> expected = {
        {"Home", "http://a.example/"}, {"Docs", "https://b.example/x?y=1"}, {"C", "http://c/"},
        {"D", "http://d/"}, {"E", "http://e/"}, {"5.13.2", "http://ignored/"},
        {u8("修正了;新增了"), "http://dl/t.zip"}, {"Menu1", "http://m1/"}, {"Menu2", "http://m2/"}};
    EXPECT_EQ(pairs(items), expected);
}

TEST(UpdatePageItems, ReadsOddLayoutsByTheSameRules)
{
    struct Case {
        const char* name;
        QString page;
        std::vector<std::pair<QString, QString>> firstItems;
    };
    const Case cases[] = {
        // Text and address on one line: one item per line.
        {"one line each", u8("Site http://s/\r\nWiki http://w/\r\n"),
         {{"Site http://s/", "http://s/"}, {"Wiki http://w/", "http://w/"}, {"", ""}}},
        // A text line without an address takes the next address; the text line after
        // it is lost with it.
        {"missing address", u8("A\r\nB\r\nhttp://b/\r\nC\r\nhttp://c/\r\n"),
         {{"A", "http://b/"}, {"C", "http://c/"}, {"", ""}}},
        // Without any "http" left, each item drops only one character.
        {"no address at all", u8("5.13.1\r\nx"),
         {{"5.13.1", ""}, {".13.1", ""}, {"13.1", ""}, {"3.1", ""}, {".1", ""}, {"1", ""}, {"", ""},
          {"\n" "x", ""}, {"x", ""}}},
        // The last line needs no line end.
        {"no final line end", u8("T\r\nhttp://t/"), {{"T", "http://t/"}, {"", ""}}},
        {"CR without LF at the end", u8("T\r\nhttp://t/\r"), {{"T", "http://t/"}, {"", ""}}},
        // A page with LF line ends only (written on Linux) reads like CR LF.
        {"LF line ends", u8("T\nhttp://t/\nU\nhttp://u/\n"), {{"T", "http://t/"}, {"U", "http://u/"}, {"", ""}}},
        // With a CR anywhere, LF stays part of the text.
        {"mixed line ends", u8("T\nU\r\nhttp://t/\r\n"), {{"T\nU", "http://t/"}, {"", ""}}},
        {"empty", QString(), {{"", ""}, {"", ""}}},
    };
    // Only the leading items are compared. The "empty" case shows that slots beyond the page's
    // content read as empty pairs.
    for (const Case& c : cases) {
        const auto got = pairs(update::readItems(c.page));
        for (size_t i = 0; i < c.firstItems.size(); ++i)
            EXPECT_EQ(got[i], c.firstItems[i]) << c.name << ", item " << i + 1;
    }
}

// With no charset, no header or an unknown charset, the body is taken as GBK. A named charset is
// honoured regardless of case, quotes or spacing, and a UTF-8 byte-order mark wins over a plain
// content type.
TEST(UpdatePageDecoding, FollowsTheCharsetTheReplyNames)
{
    const QString chinese = u8("新版本说明;下载");
    const QByteArray gbk = QStringEncoder("GBK").encode(chinese);
    const QByteArray utf8 = chinese.toUtf8();
    struct Case {
        const char* name;
        QByteArray body, contentType;
    };
    const Case cases[] = {
        {"no charset: GBK", gbk, "text/plain"},
        {"no header: GBK", gbk, ""},
        {"gb2312 named", gbk, "text/plain; charset=gb2312"},
        {"unknown charset: GBK", gbk, "text/plain; charset=no-such-charset"},
        {"utf-8 named", utf8, "text/html; charset=UTF-8"},
        {"utf-8 quoted, odd spacing", utf8, "text/plain;CHARSET = \"utf-8\" ; format=flowed"},
        {"byte-order mark", "\xEF\xBB\xBF" + utf8, "text/plain"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(update::decodePage(c.body, c.contentType), chinese) << c.name;
    // A single Latin-1 byte must decode to é, showing the named charset is really used.
    EXPECT_EQ(update::decodePage("caf\xe9", "text/plain; charset=iso-8859-1"), u8("café"));
    // Bytes that are no text in the named charset do not break the rest.
    EXPECT_EQ(update::decodePage("a\xff" "b", "text/plain; charset=utf-8"), u8("a\uFFFD" "b"));
}

TEST(UpdatePageDecoding, ADoubleByteCharacterNeverLendsItsBytesToTheMarkers)
{
    // Trail bytes of GBK characters can be ASCII letters; "http" must be found in
    // the text, not in the bytes. 坔 is 0x88 0x68 ("h" as trail byte).
    const QByteArray body = QStringEncoder("GBK").encode(u8("坔ttp\r\nhttp://x/\r\n"));
    ASSERT_TRUE(body.contains("http"));
    // parsePage decodes before it looks for markers. So the first item keeps "ttp" in its text and
    // takes its address from the second line.
    const Items items = update::parsePage(body, "text/plain");
    EXPECT_EQ(items[0].text, u8("坔ttp"));
    EXPECT_EQ(items[0].link, u8("http://x/"));
}

TEST(UpdatePageVersion, ComparesByNumbers)
{
    struct Case {
        const char* published;
        VersionOrder expected;
    };
    // The program version is 5.13.1. Components compare as numbers, leading zeros and a trailing
    // ".0" do not matter, and outer spaces are trimmed. A huge component still counts as newer.
    // Any other character, or an empty, leading or trailing component, gives NotNewer, and so does
    // the shorter "5.13".
    const Case cases[] = {
        {"5.13.2", VersionOrder::Newer},
        {"5.13.10", VersionOrder::Newer},
        {"6", VersionOrder::Newer},
        {"5.13.1.1", VersionOrder::Newer},
        {"5.13.99999999999999999999999", VersionOrder::Newer},
        {"5.13.1", VersionOrder::Same},
        {"5.13.01", VersionOrder::Same},
        {"5.13.1.0", VersionOrder::Same},
        {" 5.13.1 ", VersionOrder::Same},
        {"5.2", VersionOrder::NotNewer},
        {"5.13.0", VersionOrder::NotNewer},
        {"5.13", VersionOrder::NotNewer},
        {"", VersionOrder::NotNewer},
        {"V6.0", VersionOrder::NotNewer},
        {"6.0-beta", VersionOrder::NotNewer},
        {"6..0", VersionOrder::NotNewer},
        {"6.0.", VersionOrder::NotNewer},
        {".6", VersionOrder::NotNewer},
        {"-6", VersionOrder::NotNewer},
        {"６.0", VersionOrder::NotNewer},   // full-width digit
    };
    for (const Case& c : cases)
        EXPECT_EQ(update::compareVersion(u8(c.published), QStringLiteral("5.13.1")), c.expected)
            << '"' << c.published << '"';
    // 10 above 9 shows the comparison is numeric per component.
    EXPECT_EQ(update::compareVersion(u8("5.13.10"), u8("5.13.9")), VersionOrder::Newer);
    EXPECT_EQ(update::compareVersion(u8("5.13.9"), u8("5.13.10")), VersionOrder::NotNewer);
}

TEST(UpdatePageLinks, OnlyWebAddressesWithAHostAreTaken)
{
    // Only http and https with "//" and a non-empty host pass, whatever the case of the scheme.
    // IPv4 literals with a port and bracketed IPv6 literals also pass.
    for (const char* good : {"http://example.com", "https://example.com/a?b=c#d", "HTTP://EXAMPLE.COM/",
                             "http://127.0.0.1:8080/x", "https://[::1]/"})
        EXPECT_TRUE(update::isWebAddress(u8(good))) << good;
    for (const char* bad : {"", "file:///etc/passwd", "javascript:alert(1)", "/usr/bin/x", "example.com",
                            "httpfile:///etc/passwd", "http:/etc/passwd", "http:///etc/passwd", "http//x/",
                            "https:javascript:alert(1)", "ftp://example.com/", "http://exa mple.com/",
                            "data:text/html,x", "smb://host/share"})
        EXPECT_FALSE(update::isWebAddress(u8(bad))) << bad;
}

TEST(UpdatePageLinks, LabelWidthCountsColumns)
{
    // The width is 6 plus 6 per column, and a wide character takes two columns. Empty gives 6,
    // "Home" gives 6+24=30, the two Chinese characters also give 30, "Qt" plus two wide characters
    // gives 6+36=42, and the emoji counts as two columns, giving 18.
    EXPECT_EQ(update::linkLabelWidth(QString()), 6);
    EXPECT_EQ(update::linkLabelWidth(u8("Home")), 30);
    EXPECT_EQ(update::linkLabelWidth(u8("官网")), 30);
    EXPECT_EQ(update::linkLabelWidth(u8("Qt论坛")), 42);
    EXPECT_EQ(update::linkLabelWidth(u8("\U0001F600")), 18);   // one character, two UTF-16 units
}

TEST(UpdatePageNews, RemarksAndLinesInBothLanguages)
{
    Items items;
    // Item 6 holds the note and download address, and each case writes its version into item 5.
    // The remark and news text then come from newsFor with 5.13.1 as the current version.
    items[6] = {u8("a;b;c"), u8("http://dl/x.zip")};
    struct Case {
        const char* version;
        bool english;
        const char* remark;
        const char* text;
    };
    const Case cases[] = {
        {"5.13.2", true, "(★Find the Newest version V5.13.2★)",
         "Find the Newest version:5.13.2\r\na;b;c\r\nhttp://dl/x.zip"},
        {"5.13.2", false, "(★有新版本V5.13.2★)", "发现最新版本:5.13.2\r\na;\r\nb;\r\nc\r\n下载地址:\r\nhttp://dl/x.zip"},
        {"5.13.1", true, "(Newest version)", ""},
        {"5.13.1", false, "(最新版本)", ""},
        {"5.2", true, "(Beyond version)", ""},
        {"", false, "(超前版本)", ""},
        {"beta", true, "(Beyond version)", ""},
    };
    for (const Case& c : cases) {
        items[5].text = u8(c.version);
        const update::News news = update::newsFor(items, QStringLiteral("5.13.1"), c.english);
        EXPECT_EQ(news.captionRemark, u8(c.remark)) << c.version << (c.english ? " en" : " zh");
        EXPECT_EQ(news.windowText, u8(c.text)) << c.version << (c.english ? " en" : " zh");
    }
}

} // namespace
