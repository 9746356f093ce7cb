// The update page reader on any reply: the Content-Type header, then the body. Input: up
// to the first LF (at most 80 bytes) is the header, the rest the body.
#include <QByteArray>
#include <QString>

#include "FuzzSupport.h"
#include "update/updatepage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    qsizetype split = input.left(80).indexOf('\n');
    if (split < 0)
        split = 0;
    const QByteArray contentType = input.left(split);
    const QByteArray body = input.mid(split ? split + 1 : 0);

    const update::Items items = update::parsePage(body, contentType);
    const QString page = update::decodePage(body, contentType);
    for (const update::Item& item : items) {
        // Items are cut from the page: no item is longer than the page's text.
        FUZZ_CHECK(item.text.size() <= page.size());
        FUZZ_CHECK(item.link.size() <= page.size());
        FUZZ_CHECK(!item.text.contains(u'\r'));
        FUZZ_CHECK(!item.link.contains(u'\r'));
        FUZZ_CHECK(item.link.isEmpty() || item.link.startsWith(QLatin1String("http")));
        (void)update::isWebAddress(item.link);
        FUZZ_CHECK(update::linkLabelWidth(item.text) >= 6);
    }
    // A version is never newer than itself, and one order is the reverse of the other.
    const QString published = items[5].text;
    FUZZ_CHECK(update::compareVersion(published, published) != update::VersionOrder::Newer);
    const update::VersionOrder order = update::compareVersion(published, QStringLiteral("5.13.1"));
    if (order == update::VersionOrder::Newer)
        FUZZ_CHECK(update::compareVersion(QStringLiteral("5.13.1"), published.trimmed()) == update::VersionOrder::NotNewer);
    for (bool english : {false, true}) {
        const update::News news = update::newsFor(items, QStringLiteral("5.13.1"), english);
        FUZZ_CHECK(news.windowText.isEmpty() == (order != update::VersionOrder::Newer));
    }
    return 0;
}
