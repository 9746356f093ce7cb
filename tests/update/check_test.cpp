// The version and news check of the real window against an HTTP server on 127.0.0.1.
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QStringEncoder>
#include <QTest>
#include <QTimer>

#include "FormFixture.h"
#include "PageServer.h"
#include "config/inifile.h"
#include "display/RxMemo.h"
#include "update/NewsCheck.h"
#include "update/httpclient.h"
#include "update/updateaddress.h"

namespace {

// Wraps UTF-8 literals as QString so the Chinese text in the expectations compares directly with
// the window's strings.
QString u8(const char* s) { return QString::fromUtf8(s); }
// Encodes text as GBK bytes, which is how these tests serve their pages. The reply names no
// charset here, and page_test shows that such a reply is decoded as GBK.
QByteArray gbk(const QString& s) { return QStringEncoder("GBK").encode(s); }

// A page that follows the layout: five labels, the version, the note, two menu items.
QByteArray page(const QString& version, const QString& note = u8("修正了丢包;新增波形;改进界面"))
{
    // The page is nine text/address pairs: five link labels, then the version line (whose address
    // is ignored), then the note with the download address, then two menu items. So item 5 is the
    // version and item 6 is the news.
    return gbk(u8("官网\r\nhttp://one.example/\r\n"
                  "Forum\r\nhttps://two.example/bbs\r\n"
                  "Three\r\nhttp://three.example/\r\n"
                  "Four\r\nhttp://four.example/\r\n"
                  "Five\r\nhttp://five.example/\r\n")
               + version + u8("\r\nhttp://unused.example/\r\n") + note
               + u8("\r\nhttp://dl.example/tarvic.zip\r\n"
                    "菜单一\r\nhttp://m1.example/\r\n"
                    "Menu2\r\nhttps://m2.example/\r\n"));
}

// Builds a real main window from an ini file in the fixture folder. linkTargets is a list shared
// beyond a single window and a newer-version check overwrites it, so the fixture snapshots it and
// restores it.
class NewsCheckWindow : public FormFixture {
protected:
    PageServer server;
    QStringList savedTargets;
    QString captionBefore, memoBefore;

    void SetUp() override
    {
        FormFixture::SetUp();
        // Taken before any check runs, so it is both the baseline for "unchanged" and what
        // TearDown puts back.
        savedTargets = linkTargets;
        // An empty override switches the built-in address off, so only the N1110 entry decides
        // whether a request is sent. NoAddressMeansNoRequestAtAll shows that nothing at all is
        // sent then.
        update::setBuiltInAddressOverride(QString());
    }
    void TearDown() override
    {
        FormFixture::TearDown();
        linkTargets = savedTargets;
        // nullopt removes the override, so later tests see the program's own built-in address
        // again.
        update::setBuiltInAddressOverride(std::nullopt);
    }

    // Starts the window with a configuration file holding these entries.
    void startWith(const QString& entries, bool english = false)
    {
        // The file must exist before createForm, because the form reads its entries while it is
        // being built. A leading ";test" comment line comes before the entries.
        QFile f(folder.filePath(QStringLiteral("tarvic51.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ini::encode(u8(";test\r\n") + entries));
        f.close();
        createForm();
        // Set after creation but before the first tick, so the check reads this language when it
        // formats the remark and the news.
        form->buttons.englishBox->setChecked(english);
        // These baselines let every test check that the check only appends to the caption and the
        // receive text.
        captionBefore = form->windowTitle();
        memoBefore = form->receive->receiveBox->toPlainText();
    }
    void startWithAddress(const QString& address, bool english = false)
    {
        // The address goes in the second field of the N1110 entry, which is the field[1] that
        // NewsCheckAlone fills for the same key.
        startWith(QStringLiteral("N1110=,") + address + QStringLiteral("\r\n"), english);
    }
    // The first tick of the start-up timer; returns when the check is over.
    qint64 runFirstTick()
    {
        // The handler returns only when the transfer has ended or been given up, so the elapsed
        // time measures the whole check. The time-out tests compare against this value.
        QElapsedTimer t;
        t.start();
        form->getNEWSTimerTimer();
        return t.elapsed();
    }
    void expectNothingChanged(const char* what)
    {
        // A failed check must leave every visible trace alone: the caption, the memo, the shared
        // targets, and the default captions H1 to H5. It must also show no dialog, leave the
        // client idle and leave the watchdog stopped.
        EXPECT_EQ(form->windowTitle(), captionBefore) << what;
        EXPECT_EQ(form->receive->receiveBox->toPlainText(), memoBefore) << what;
        EXPECT_EQ(linkTargets, savedTargets) << what;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(form->news->link(i)->text(), QStringLiteral("H%1").arg(i + 1)) << what;
        EXPECT_TRUE(dialogs.shown.isEmpty()) << what;
        EXPECT_FALSE(form->news->http()->Busy()) << what;
        EXPECT_FALSE(form->news->watchdog()->isActive()) << what;
    }
};

// Serves 5.13.2 against the program's 5.13.1 in English and checks every output of a newer
// version.
TEST_F(NewsCheckWindow, NewerVersionInEnglishPrintsTheNewsAndSetsLinksAndMenus)
{
    server.reply.body = page(u8("5.13.2"));
    startWithAddress(server.url(), true);
    runFirstTick();

    // Exactly one GET for /news.txt, so server.url() must name that path and the check must not
    // retry.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(server.requests()[0].startsWith("GET /news.txt HTTP/1.1\r\n"));
    EXPECT_EQ(form->windowTitle(), captionBefore + u8("(★Find the Newest version V5.13.2★)"));
    // In English the note stays one line, and the download address follows it with no label.
    EXPECT_EQ(form->receive->receiveBox->toPlainText(),
              memoBefore + u8("Find the Newest version:5.13.2\r\n修正了丢包;新增波形;改进界面\r\nhttp://dl.example/tarvic.zip"));

    const char* captions[5] = {"官网", "Forum", "Three", "Four", "Five"};
    const char* targets[5] = {"http://one.example/", "https://two.example/bbs", "http://three.example/",
                              "http://four.example/", "http://five.example/"};
    // linkLabelWidth gives 6 plus 6 per column. So four-column captions such as "Four" or the two
    // wide characters give 30, and five-column ones give 36. Each x is the sum of the widths
    // before it: 0, 30, 66, 102, 132.
    const int widths[5] = {30, 36, 36, 30, 30};
    int left = 0;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(form->news->link(i)->text(), u8(captions[i])) << i;
        EXPECT_EQ(linkTargets[i], u8(targets[i])) << i;
        EXPECT_EQ(form->news->link(i)->toolTip(), u8(targets[i])) << i;
        EXPECT_EQ(form->news->link(i)->width(), widths[i]) << i;
        EXPECT_EQ(form->news->link(i)->x(), left) << i;
        left += widths[i];
    }
    EXPECT_EQ(form->news->menuItem(0)->text(), u8("菜单一"));
    EXPECT_EQ(form->news->menuItem(1)->text(), u8("Menu2"));
    EXPECT_EQ(form->news->menuTarget(0), u8("http://m1.example/"));
    EXPECT_EQ(form->news->menuTarget(1), u8("https://m2.example/"));
    EXPECT_FALSE(form->news->menuItem(0)->isVisible());
    EXPECT_FALSE(form->news->menuItem(1)->isVisible());
    // A click on a label opens its new target.
    QTest::mouseClick(form->news->link(1), Qt::LeftButton);
    EXPECT_EQ(urls.opened, QStringList{u8("https://two.example/bbs")});
    // Done: nothing runs, nothing is connected, the watchdog is off.
    EXPECT_FALSE(form->news->http()->Busy());
    EXPECT_FALSE(form->news->watchdog()->isActive());
    // Switching the language rebuilds the caption without the remark.
    form->buttons.englishBox->setChecked(false);
    EXPECT_FALSE(form->windowTitle().contains(u8("★")));
}

TEST_F(NewsCheckWindow, CaptionRemarkAndNewsFollowTheVersionAndTheLanguage)
{
    struct Case {
        const char* name;
        QByteArray body;
        bool english;
        const char* remark;
        const char* news;   // added to the receive window
    };
    // The Chinese text breaks the note after each ';' and adds a download label before the
    // address. Same-version, older, non-numeric and empty replies change only the caption and add
    // no news.
    const Case cases[] = {
        {"newer, Chinese note split at ;", page(u8("5.13.2"), u8("a;b;c")), false, "(★有新版本V5.13.2★)",
         "发现最新版本:5.13.2\r\na;\r\nb;\r\nc\r\n下载地址:\r\nhttp://dl.example/tarvic.zip"},
        {"5.13.10 is newer than 5.13.9", page(u8("5.13.10"), u8("n")), true,
         "(★Find the Newest version V5.13.10★)",
         "Find the Newest version:5.13.10\r\nn\r\nhttp://dl.example/tarvic.zip"},
        {"same, Chinese", page(u8("5.13.1")), false, "(最新版本)", ""},
        {"same, English", page(u8("5.13.1")), true, "(Newest version)", ""},
        {"5.2 is older than 5.13.1", page(u8("5.2")), false, "(超前版本)", ""},
        {"not a version", page(u8("V6.0")), true, "(Beyond version)", ""},
        {"empty reply", QByteArray(), true, "(Beyond version)", ""},
        {"empty reply, Chinese", QByteArray(), false, "(超前版本)", ""},
    };
    for (const Case& c : cases) {
        server.reply.body = c.body;
        startWithAddress(server.url(), c.english);
        runFirstTick();
        EXPECT_EQ(form->windowTitle(), captionBefore + u8(c.remark)) << c.name;
        EXPECT_EQ(form->receive->receiveBox->toPlainText(), memoBefore + u8(c.news)) << c.name;
        // Each case needs a fresh window, and the shared targets must be reset because the
        // newer-version cases overwrite them.
        form.reset();
        linkTargets = savedTargets;
    }
}

// Unlike a failed transfer, an empty but successful reply is still applied. Labels take the empty
// text of the missing items, while targets and tooltips keep their old values because an empty
// link is not a web address.
TEST_F(NewsCheckWindow, AnEmptyReplyKeepsEveryLinkTarget)
{
    server.reply.body.clear();
    startWithAddress(server.url(), true);
    runFirstTick();
    EXPECT_EQ(linkTargets, savedTargets);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(form->news->link(i)->text(), QString());
        EXPECT_EQ(form->news->link(i)->toolTip(), savedTargets[i]);
    }
}

TEST_F(NewsCheckWindow, OnlyWebAddressesBecomeLinkTargets)
{
    // Only item 3 carries a valid web address. The others are a file path, a path with a single
    // slash, an address with no host, a host with a space, and a script address for the first menu
    // item.
    server.reply.body = gbk(u8("One\r\nhttpfile:///etc/passwd\r\n"
                               "Two\r\nhttp:/etc/shadow\r\n"
                               "Three\r\nhttp:///home\r\n"
                               "Four\r\nhttps://four.example/\r\n"
                               "Five\r\nhttp://exa mple/\r\n"
                               "5.13.1\r\nhttp://x.example/\r\n"
                               "note\r\nhttp://dl.example/\r\n"
                               "M1\r\nhttpjavascript:alert(1)\r\n"
                               "M2\r\nhttps://m2.example/\r\n"));
    startWithAddress(server.url(), true);
    runFirstTick();
    // The version line still applies (5.13.1 gives "Newest version") even though most links were
    // refused.
    EXPECT_EQ(form->windowTitle(), captionBefore + u8("(Newest version)"));
    QStringList expected = savedTargets;
    expected[3] = u8("https://four.example/");
    EXPECT_EQ(linkTargets, expected);
    // A refused address keeps the label's text from the page but not the target.
    EXPECT_EQ(form->news->link(0)->text(), u8("One"));
    EXPECT_EQ(form->news->menuTarget(0), QString());
    EXPECT_EQ(form->news->menuTarget(1), u8("https://m2.example/"));
    // Triggering the item with the empty target opens nothing, so only the second menu address
    // reaches the opener.
    form->news->menuItem(0)->trigger();
    form->news->menuItem(1)->trigger();
    EXPECT_EQ(urls.opened, QStringList{u8("https://m2.example/")});
}

TEST_F(NewsCheckWindow, AFailedTransferEndsTheCheckSilently)
{
    // Padding with spaces puts the body exactly one byte over update::MaxPageBytes without
    // changing the items in front.
    const QByteArray full = page(u8("5.13.2")).leftJustified(update::MaxPageBytes + 1, ' ');
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        bool withLength;
    };
    // An oversized body must be refused whether or not a length is declared in advance, and any
    // non-200 status discards the body even though it is a valid newer-version page.
    const Case cases[] = {
        {"over 64 KB, length declared", 200, full, true},
        {"over 64 KB, no length", 200, full, false},
        {"not found", 404, page(u8("5.13.2")), true},
        {"server error", 500, page(u8("5.13.2")), true},
    };
    for (const Case& c : cases) {
        server.reply.status = c.status;
        server.reply.body = c.body;
        server.reply.withLength = c.withLength;
        startWithAddress(server.url());
        runFirstTick();
        expectNothingChanged(c.name);
        form.reset();
    }
    // A refused connection.
    startWithAddress(QStringLiteral("http://127.0.0.1:%1/news.txt").arg(closedPort()));
    runFirstTick();
    expectNothingChanged("refused");
}

TEST_F(NewsCheckWindow, APageOfExactly64KBIsRead)
{
    // Padded to exactly update::MaxPageBytes and sent without a length, the page is still read, so
    // the limit includes the boundary.
    server.reply.body = page(u8("5.13.2")).leftJustified(update::MaxPageBytes, ' ');
    server.reply.withLength = false;
    startWithAddress(server.url(), true);
    runFirstTick();
    EXPECT_TRUE(form->windowTitle().endsWith(u8("(★Find the Newest version V5.13.2★)")));
}

TEST_F(NewsCheckWindow, WindowWorksDuringASlowTransferAndTheWatchdogLeavesItAlone)
{
    server.reply.silent = true;   // connected, but no answer ever comes
    startWithAddress(server.url(), true);
    bool busyAtWatchdog = false, connectedAtWatchdog = false, busyAfterWatchdog = false;
    // This timer firing inside runFirstTick shows the event loop keeps running during the
    // transfer. Calling the watchdog while the client is connected and busy must not end the
    // request, and the check at 1500 ms confirms the client is still busy.
    QTimer::singleShot(500, form.get(), [&] {
        // Other handlers run meanwhile.
        form->winprint(QStringLiteral("still here"));
        busyAtWatchdog = form->news->http()->Busy();
        connectedAtWatchdog = form->news->http()->Connected();
        form->news->watchdogExpired();
    });
    QTimer::singleShot(1500, form.get(), [&] { busyAfterWatchdog = form->news->http()->Busy(); });
    const qint64 ms = runFirstTick();
    EXPECT_TRUE(busyAtWatchdog);
    EXPECT_TRUE(connectedAtWatchdog);
    EXPECT_TRUE(busyAfterWatchdog);
    // The client's own 5 s time-out ended it.
    EXPECT_GE(ms, 4500);   // a coarse 5 s timer may fire up to 5 % early
    EXPECT_EQ(server.requests().size(), 1);
    // winprint added this text during the transfer, so the baseline grows by it before the
    // no-change check.
    memoBefore += QStringLiteral("still here");
    expectNothingChanged("silent server");
}

TEST_F(NewsCheckWindow, AServerThatSendsByteByByteCannotHoldTheCheck)
{
    server.reply.body = page(u8("5.13.2"));
    // Each byte arrives 20 ms after the last, so the idle time-out keeps being reset and only the
    // 1500 ms MaxDuration cap can stop the transfer.
    server.reply.dripMs = 20;   // bytes keep coming, so the time-out never strikes
    startWithAddress(server.url(), true);
    form->news->http()->MaxDuration = 1500;
    int received = 0;
    QTimer::singleShot(1000, form.get(), [&] { received = server.requests().size(); });
    const qint64 ms = runFirstTick();
    // The request was already received after one second, so the cap ended a transfer that was
    // running, not one that never started.
    EXPECT_EQ(received, 1);
    EXPECT_GE(ms, 1400);
    EXPECT_LT(ms, 4500);
    expectNothingChanged("drip-fed reply");
}

TEST_F(NewsCheckWindow, TheWatchdogGivesUpAConnectionThatNeverComesUp)
{
    // The listener takes no part in the connection, so Connected is expected to stay false
    // (checked at one second).
    StalledListener stalled;
    ASSERT_TRUE(stalled.ok());
    startWithAddress(QStringLiteral("http://127.0.0.1:%1/news.txt").arg(stalled.port()), true);
    // Only the watchdog may end this request.
    form->news->http()->TimeOut = 60000;
    form->news->http()->MaxDuration = 60000;
    bool connectedMeanwhile = true;
    QTimer::singleShot(1000, form.get(), [&] { connectedMeanwhile = form->news->http()->Connected(); });
    const qint64 ms = runFirstTick();
    EXPECT_FALSE(connectedMeanwhile);
    EXPECT_GE(ms, 4500);   // a coarse 5 s timer may fire up to 5 % early
    EXPECT_LT(ms, 30000);
    expectNothingChanged("stalled connect");
}

TEST_F(NewsCheckWindow, ClosingTheWindowAbortsARunningTransfer)
{
    server.reply.silent = true;
    startWithAddress(server.url(), true);
    // Closing at 300 ms must end the silent transfer well before the client's own 5 s time-out,
    // which is why the limit is 4000 ms, and must leave the caption untouched.
    QTimer::singleShot(300, form.get(), [&] { form->close(); });
    const qint64 ms = runFirstTick();
    EXPECT_LT(ms, 4000);
    EXPECT_FALSE(form->news->http()->Busy());
    EXPECT_EQ(form->windowTitle(), captionBefore);
}

TEST_F(NewsCheckWindow, NoAddressMeansNoRequestAtAll)
{
    struct Case {
        const char* name;
        std::optional<QString> builtIn;   // the address built into the program
        std::optional<QString> entry;     // the N1110 entry of the file
        int requests;
    };
    const QString url = server.url();
    // An empty or blank entry overrides a built-in address, and a non-web entry sends nothing.
    // With no entry the built-in address is used, and an entry supplies an address when the
    // built-in one is empty.
    const Case cases[] = {
        {"nothing set", QString(), std::nullopt, 0},
        {"empty entry switches a built-in address off", url, QString(), 0},
        {"blank entry", url, QStringLiteral("   "), 0},
        {"not a web address", QString(), QStringLiteral("file:///etc/hostname"), 0},
        {"built-in address", url, std::nullopt, 1},
        {"entry replaces an empty built-in address", QString(), url, 1},
    };
    // server.connections() counts across all cases, so the expectation is a running sum.
    int expectedConnections = 0;
    for (const Case& c : cases) {
        update::setBuiltInAddressOverride(c.builtIn);
        server.reply.body = page(u8("5.13.1"));
        startWith(c.entry ? QStringLiteral("N1110=,") + *c.entry + QStringLiteral("\r\n") : QString());
        runFirstTick();
        // The extra wait gives a stray connection time to arrive, so a request sent late would
        // still be counted.
        pump(200);
        expectedConnections += c.requests;
        EXPECT_EQ(form->news->http()->RequestCount(), c.requests) << c.name;
        EXPECT_EQ(server.connections(), expectedConnections) << c.name;
        if (c.requests == 0) {
            // Not even a network manager exists.
            EXPECT_EQ(form->findChild<QNetworkAccessManager*>(), nullptr) << c.name;
            EXPECT_EQ(form->windowTitle(), captionBefore) << c.name;
        } else {
            EXPECT_TRUE(form->windowTitle().endsWith(u8("(最新版本)"))) << c.name;
        }
        form.reset();
    }
}

TEST_F(NewsCheckWindow, TheAddressEntryIsKeptBySavingOnlyWhenTheFileHasOne)
{
    // The spaces around the entry are trimmed when the address is read.
    startWithAddress(QStringLiteral(" https://updates.example/tarvic/news.txt "));
    EXPECT_EQ(form->news->address(), u8("https://updates.example/tarvic/news.txt"));
    form->settings->save();
    const QString saved = ini::decode([&] {
        QFile f(folder.filePath(QStringLiteral("tarvic51.ini")));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }());
    EXPECT_TRUE(saved.contains(u8("\r\nN1110=,https://updates.example/tarvic/news.txt\r\n")));
    form.reset();

    // With no entry in the file, the address comes from the built-in override. Saving then writes
    // the descriptive text but no N1110 entry, so the built-in address is not copied into the
    // file.
    update::setBuiltInAddressOverride(u8("https://built.in/news.txt"));
    startWith(QString());
    EXPECT_EQ(form->news->address(), u8("https://built.in/news.txt"));
    form->settings->save();
    QFile f(folder.filePath(QStringLiteral("tarvic51.ini")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = ini::decode(f.readAll());
    EXPECT_TRUE(text.contains(u8("版本检查页地址")));
    EXPECT_FALSE(text.contains(u8("N1110=")));
}

} // namespace

namespace {

TEST_F(NewsCheckWindow, TheExamplePageOfTheDocumentationReads)
{
    // Serves the documentation's sample page so the documented layout and the parser stay in
    // agreement.
    QFile example(QStringLiteral(TESTS_SOURCE_DIR "/../docs/update-page.txt"));
    ASSERT_TRUE(example.open(QIODevice::ReadOnly));
    server.reply.body = example.readAll();
    startWithAddress(server.url(), false);
    runFirstTick();
    EXPECT_TRUE(form->windowTitle().endsWith(u8("(★有新版本V5.13.2★)")));
    EXPECT_TRUE(form->receive->receiveBox->toPlainText().endsWith(u8("下载地址:\r\nhttps://tarvic.example.org/download/tarvic-5.13.2.tar.gz")));
    EXPECT_EQ(form->news->link(0)->text(), u8("项目主页"));
    EXPECT_EQ(linkTargets[4], u8("https://www.debian.org/"));
    EXPECT_EQ(form->news->menuItem(1)->text(), u8("回报问题"));
}

} // namespace
