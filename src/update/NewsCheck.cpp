/*
 * Fetches the update page once and spreads its items over the link row, two hidden menu items, the
 * window caption and the receive window. The constructor builds five labels and an HTTP client
 * with a 5 s watchdog. check() waits for the client's Get, whose nested event loop lets the
 * watchdog give up a request that never connected. apply() then sets captions and targets, places
 * the labels and prints version news through the Host callbacks. The event filter turns clicks and
 * mouse moves on the labels into opening a target and highlighting.
 */
#include "update/NewsCheck.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QTimer>

#include "services/Dialogs.h"
#include "services/globals.h"
#include "update/httpclient.h"
#include "update/updateaddress.h"

NewsCheck::NewsCheck(QWidget* window, Host host)
    : QObject(window), window_(window), host_(std::move(host))
{
    // Height 19 leaves room for the 15-pixel labels; placeLinks centres them with a top of (19 -
    // 15) / 2 = 2.
    linkRow_ = new QFrame(window);
    linkRow_->setObjectName(QStringLiteral("Panel4"));
    linkRow_->setFixedHeight(19);
    linkRow_->setMouseTracking(true);
    linkRow_->installEventFilter(this);
    for (int i = 0; i < 5; ++i) {
        QLabel* label = new QLabel(QStringLiteral("H%1").arg(i + 1), linkRow_);
        label->setObjectName(QStringLiteral("H%1").arg(i + 1));
        label->setCursor(Qt::PointingHandCursor);
        label->setStyleSheet(QStringLiteral("color:navy;"));
        label->installEventFilter(this);
        links_[i] = label;
    }
    linkRow_->hide();

    http_ = new HttpClient(this);
    http_->setObjectName(QStringLiteral("NMHTTP1"));
    http_->TimeOut = 5000;
    http_->MaxBodyBytes = update::MaxPageBytes;
    watchdog_ = new QTimer(this);
    watchdog_->setObjectName(QStringLiteral("cacelGetnewsTimer"));
    watchdog_->setInterval(5000);
    connect(watchdog_, &QTimer::timeout, this, &NewsCheck::watchdogExpired);
    placeLinks();
}

void NewsCheck::addMenuItems(QMenuBar* menuBar)
{
    for (int i = 0; i < 2; ++i) {
        QAction* item = menuBar->addAction(QString());
        item->setObjectName(QStringLiteral("NewsMenuItem%1").arg(i + 1));
        item->setVisible(false);
        // The target is checked again when triggered, so an item whose page link was never a web
        // address opens nothing.
        connect(item, &QAction::triggered, this, [this, i] {
            if (update::isWebAddress(menuTargets_[i]))
                UrlOpener::instance().open(menuTargets_[i]);
        });
        menuItems_[i] = item;
    }
}

void NewsCheck::saveSettings(std::map<int, QString>& settings) const
{
    // Only a setting that was read from the file is written back, escaped for the file format.
    if (addressSetting)
        settings[ini::UpdateAddressKey] = ini::escape(*addressSetting);
}

bool NewsCheck::applySetting(const ini::Entry& entry)
{
    if (entry.key != ini::UpdateAddressKey)
        return false;
    // The value is trimmed, so an entry of only spaces becomes an empty address, which turns the
    // check off.
    addressSetting = ini::unescape(entry.field[1]).trimmed();
    return true;
}

QString NewsCheck::address() const
{
    return update::effectiveAddress(addressSetting);
}

void NewsCheck::placeLinks()
{
    int left = 0;
    const int top = qMax(0, (linkRow_->height() - 15) / 2);
    for (QLabel* label : links_) {
        // Example: caption "H1" is 2 columns, width 6 * (2 + 1) = 18, so the next label starts at
        // x = 18.
        const int width = update::linkLabelWidth(label->text());
        label->setGeometry(left, top, width, 15);
        left += width;
    }
}

void NewsCheck::hoverLink(int index)
{
    for (int i = 0; i < 5; ++i)
        links_[i]->setStyleSheet(i == index ? QStringLiteral("color:blue;") : QStringLiteral("color:black;"));
}

bool NewsCheck::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type t = event->type();
    // A release on a label opens its target and is consumed; a move or enter highlights that
    // label.
    for (int i = 0; i < 5; ++i) {
        if (watched != links_[i])
            continue;
        if (t == QEvent::MouseButtonRelease) {
            if (i < linkTargets.size())
                UrlOpener::instance().open(linkTargets[i]);
            return true;
        }
        if (t == QEvent::MouseMove || t == QEvent::Enter)
            hoverLink(i);
    }
    if (watched == linkRow_ && (t == QEvent::MouseMove || t == QEvent::Enter))
        hoverLink(-1);
    return QObject::eventFilter(watched, event);
}

void NewsCheck::check()
{
    // Get runs a nested event loop, so a second check could arrive during the first; the flag
    // turns it away.
    if (checking_)
        return;
    const QString url = address();
    // No address, no traffic. Only web pages are fetched: the client would also read
    // local files and other schemes, which an address from a text file must not reach.
    if (!update::isWebAddress(url))
        return;
    checking_ = true;
    // The watchdog fires inside Get's loop; a request it gives up returns Aborted, which ends the
    // check silently.
    watchdog_->setInterval(5000);
    watchdog_->start();
    const HttpClient::Result result = http_->Get(QUrl(url));
    watchdog_->stop();
    checking_ = false;
    // Any failure ends the check without a word; so does a window closed meanwhile.
    if (result != HttpClient::Result::Ok || host_.closing())
        return;
    const update::Items items = update::parsePage(http_->Body(), http_->ContentType());
    // The reply is complete; no connection is kept to the update server.
    http_->Disconnect();
    apply(items);
}

void NewsCheck::apply(const update::Items& items)
{
    // Items 0..4 feed the five labels; a link that is not a web address leaves the label's earlier
    // target in place.
    for (int i = 0; i < 5; ++i) {
        links_[i]->setText(items[i].text);
        if (update::isWebAddress(items[i].link))
            linkTargets[i] = items[i].link;
    }
    placeLinks();
    for (int i = 0; i < 2; ++i) {
        // Items 7 and 8 feed the two hidden menu items; items 5 and 6 are read by newsFor.
        const update::Item& item = items[7 + i];
        menuItems_[i]->setText(item.text);
        if (update::isWebAddress(item.link))
            menuTargets_[i] = item.link;
    }

    const update::News news = update::newsFor(items, appVersion, host_.english());
    if (!news.windowText.isEmpty())
        host_.print(news.windowText);
    // The remark is appended to the current caption, so each applied page adds one more.
    window_->setWindowTitle(window_->windowTitle() + news.captionRemark);

    for (int i = 0; i < 5; ++i)
        links_[i]->setToolTip(linkTargets[i]);
}

void NewsCheck::watchdogExpired()
{
    watchdog_->stop();
    if (http_->Busy() && !http_->Connected())
        http_->Disconnect();
}

void NewsCheck::abandon()
{
    // Get then returns Aborted, and check stops before touching the window.
    if (http_->Busy())
        http_->Disconnect();
}
