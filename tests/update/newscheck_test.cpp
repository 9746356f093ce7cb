// The news check as a component of its own: a bare window, no main window around it,
// against an HTTP server on 127.0.0.1.
#include <QLabel>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include "PageServer.h"
#include "RecordingDialogs.h"
#include "services/globals.h"
#include "config/inifile.h"
#include "update/NewsCheck.h"
#include "update/httpclient.h"
#include "update/updateaddress.h"

namespace {

// Wraps UTF-8 literals as QString for comparison.
QString u8(const char* s) { return QString::fromUtf8(s); }

// Runs NewsCheck on a bare QWidget. Host gives it three callbacks: the language, a print sink that
// fills printed, and whether the window is closing. Tests control the latter two through the
// english and closing fields.
class NewsCheckAlone : public ::testing::Test {
protected:
    QWidget window;
    QMenuBar menuBar{&window};
    PageServer server;
    RecordingUrlOpener urls;
    QStringList printed;
    bool english = true;
    bool closing = false;
    // Initialised when the fixture is constructed, before any check can overwrite the shared list.
    QStringList savedTargets = linkTargets;
    std::unique_ptr<NewsCheck> news;

    void SetUp() override
    {
        // No built-in address, so addressSetting alone decides whether a request goes out.
        update::setBuiltInAddressOverride(QString());
        window.setWindowTitle(QStringLiteral("title"));
        news.reset(new NewsCheck(&window, NewsCheck::Host{
                                              [this] { return english; },
                                              [this](const QString& t) { printed << t; },
                                              [this] { return closing; },
                                          }));
        news->addMenuItems(&menuBar);
    }
    void TearDown() override
    {
        // The check is released first, while the window and menu bar it was given still exist.
        news.reset();
        linkTargets = savedTargets;
        update::setBuiltInAddressOverride(std::nullopt);
    }
};

} // namespace

TEST_F(NewsCheckAlone, APageFillsTheLinksTheMenuItemsTheCaptionAndTheNews)
{
    server.reply.body = "One\r\nhttp://one.example/\r\nTwo\r\nhttp://two.example/\r\n"
                        "Three\r\nhttp://three.example/\r\nFour\r\nhttp://four.example/\r\nFive\r\nhttp://five.example/\r\n"
                        "9.0.0\r\nhttp://unused.example/\r\nnote\r\nhttp://dl.example/x.zip\r\n"
                        "M1\r\nhttp://m1.example/\r\nM2\r\nhttp://m2.example/\r\n";
    // Sets the address directly, bypassing the ini file.
    news->addressSetting = server.url();
    // check() returns only after the transfer, so everything below can be asserted straight away.
    news->check();

    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(news->link(0)->text(), QStringLiteral("One"));
    EXPECT_EQ(linkTargets[0], QStringLiteral("http://one.example/"));
    EXPECT_EQ(linkTargets[4], QStringLiteral("http://five.example/"));
    EXPECT_EQ(news->menuItem(1)->text(), QStringLiteral("M2"));
    EXPECT_EQ(news->menuTarget(1), QStringLiteral("http://m2.example/"));
    EXPECT_TRUE(window.windowTitle().startsWith(QStringLiteral("title")));
    EXPECT_TRUE(window.windowTitle().contains(QStringLiteral("9.0.0")));
    // The news reaches the host through the print callback exactly once.
    ASSERT_EQ(printed.size(), 1);
    EXPECT_TRUE(printed[0].contains(QStringLiteral("9.0.0")));
    EXPECT_FALSE(news->http()->Busy());
    EXPECT_FALSE(news->watchdog()->isActive());

    QTest::mouseClick(news->link(4), Qt::LeftButton);
    news->menuItem(0)->trigger();
    EXPECT_EQ(urls.opened, (QStringList{QStringLiteral("http://five.example/"), QStringLiteral("http://m1.example/")}));
}

TEST_F(NewsCheckAlone, NoWebAddressSendsNothingAndAClosedWindowTakesNothing)
{
    server.reply.body = "One\r\nhttp://one.example/\r\n";
    struct Case {
        const char* name;
        std::optional<QString> address;
        bool closingMeanwhile;
        int requests;
    };
    // A missing, switched-off or file address sends nothing. If the window is closing, the request
    // is still sent but its result is thrown away: labels, printed text and title stay as they
    // were.
    const Case cases[] = {
        {"no address", std::nullopt, false, 0},
        {"switched off", QString(), false, 0},
        {"a file, not a web page", QStringLiteral("file:///etc/passwd"), false, 0},
        {"window closed during the request", server.url(), true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        news->addressSetting = c.address;
        closing = c.closingMeanwhile;
        // requests() accumulates across cases, so only the difference is compared.
        const int before = int(server.requests().size());
        news->check();
        EXPECT_EQ(int(server.requests().size()) - before, c.requests);
        EXPECT_EQ(news->link(0)->text(), QStringLiteral("H1"));
        EXPECT_TRUE(printed.isEmpty());
        EXPECT_EQ(window.windowTitle(), QStringLiteral("title"));
    }
}

TEST_F(NewsCheckAlone, KeepsItsOwnSettingsEntry)
{
    std::map<int, QString> saved;
    news->saveSettings(saved);
    // With the built-in address empty and no entry applied, nothing is written to the settings.
    EXPECT_TRUE(saved.empty()) << "the built-in address is not copied into the file";

    ini::Entry other;
    other.key = 1056;
    other.field[1] = QStringLiteral("1000");
    // Key 1056 is not this component's, so applySetting rejects it and another component can take
    // it.
    EXPECT_FALSE(news->applySetting(other));

    ini::Entry mine;
    mine.key = ini::UpdateAddressKey;
    // The value is trimmed, and its 0x02 character becomes the comma in the stored address.
    mine.field[1] = QString(QStringLiteral(" http://a.example/x?p=1") + QChar(0x02) + QStringLiteral("2 "));
    ASSERT_TRUE(news->applySetting(mine));
    EXPECT_EQ(news->address(), QStringLiteral("http://a.example/x?p=1,2"));
    news->saveSettings(saved);
    // Saving writes the address in ini::escape form under the address key.
    EXPECT_EQ(saved.at(ini::UpdateAddressKey), ini::escape(QStringLiteral("http://a.example/x?p=1,2")));
}
