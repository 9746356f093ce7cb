// The version and news check of the main window.
#include "app/TForm1.h"

#include <QMenuBar>

#include "update/updateaddress.h"

void TForm1::setupUpdate()
{
    NMHTTP1 = new HttpClient(this);
    NMHTTP1->setObjectName(QStringLiteral("NMHTTP1"));
    NMHTTP1->TimeOut = 5000;
    NMHTTP1->MaxBodyBytes = update::MaxPageBytes;
    connect(cacelGetnewsTimer, &QTimer::timeout, this, &TForm1::cacelGetnewsTimerTimer);

    for (int i = 0; i < 2; ++i) {
        QAction* item = menuBar()->addAction(QString());
        item->setObjectName(QStringLiteral("NewsMenuItem%1").arg(i + 1));
        item->setVisible(false);
        connect(item, &QAction::triggered, this, [this, i] {
            if (update::isWebAddress(newsMenuTargets[i]))
                UrlOpener::instance().open(newsMenuTargets[i]);
        });
        NewsMenuItem[i] = item;
    }
    placeLinkLabels();
}

QString TForm1::updateAddress() const
{
    return update::effectiveAddress(updateAddressSetting);
}

void TForm1::placeLinkLabels()
{
    int left = 0;
    const int top = qMax(0, (Panel4->height() - 15) / 2);
    for (QLabel* label : H) {
        const int width = update::linkLabelWidth(label->text());
        label->setGeometry(left, top, width, 15);
        left += width;
    }
}

void TForm1::checkNews()
{
    if (newsChecking_)
        return;
    const QString address = updateAddress();
    // No address, no traffic. Only web pages are fetched: the client would also read
    // local files and other schemes, which an address from a text file must not reach.
    if (!update::isWebAddress(address))
        return;
    newsChecking_ = true;
    getNEWSTimer->stop();
    cacelGetnewsTimer->setInterval(5000);
    cacelGetnewsTimer->start();
    const HttpClient::Result result = NMHTTP1->Get(QUrl(address));
    cacelGetnewsTimer->stop();
    newsChecking_ = false;
    // Any failure ends the check without a word; so does a window closed meanwhile.
    if (result != HttpClient::Result::Ok || closing_)
        return;
    const update::Items items = update::parsePage(NMHTTP1->Body(), NMHTTP1->ContentType());
    // The reply is complete; no connection is kept to the update server.
    NMHTTP1->Disconnect();
    applyNews(items);
}

void TForm1::applyNews(const update::Items& items)
{
    for (int i = 0; i < 5; ++i) {
        H[i]->setText(items[i].text);
        if (update::isWebAddress(items[i].link))
            linkTargets[i] = items[i].link;
    }
    placeLinkLabels();
    for (int i = 0; i < 2; ++i) {
        const update::Item& item = items[7 + i];
        NewsMenuItem[i]->setText(item.text);
        if (update::isWebAddress(item.link))
            newsMenuTargets[i] = item.link;
    }

    const update::News news = update::newsFor(items, appVersion, languageIsEnglish);
    if (!news.windowText.isEmpty())
        winprint(news.windowText);
    setWindowTitle(windowTitle() + news.captionRemark);

    for (int i = 0; i < 5; ++i)
        H[i]->setToolTip(linkTargets[i]);
}

void TForm1::cacelGetnewsTimerTimer()
{
    cacelGetnewsTimer->stop();
    if (NMHTTP1->Busy() && !NMHTTP1->Connected())
        NMHTTP1->Disconnect();
}
