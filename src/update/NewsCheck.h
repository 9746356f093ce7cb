#pragma once
// The version and news check: about a second after start-up the update page is fetched
// once; its items set the captions and targets of the link row and of two menu items
// that are never shown, and the published version is compared with ours (a remark in
// the window's caption, news in the receive window). The component owns what it fills:
// the link row, the HTTP client, its watchdog, the two menu items and the address
// setting.
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include "config/settingsowner.h"
#include "update/updatepage.h"

class HttpClient;
class QAction;
class QFrame;
class QLabel;
class QMenuBar;
class QTimer;
class QWidget;

class NewsCheck : public QObject, public SettingsOwner {
    Q_OBJECT

public:
    // What the check needs of the window it serves.
    struct Host {
        std::function<bool()> english;                // interface language of the moment
        std::function<void(const QString&)> print;    // appends a text to the receive window
        std::function<bool()> closing;                // the window is being closed
    };

    // window: whose caption gets the remark and who holds the link row.
    NewsCheck(QWidget* window, Host host);
    // The two menu items the page names go at the end of the menu bar; they are never shown.
    void addMenuItems(QMenuBar* menuBar);

    // Panel4, the link row (hidden by design): the window places it.
    QFrame* linkRow() const { return linkRow_; }
    QLabel* link(int index) const { return links_[index]; }   // "H1" .. "H5"
    // Paints link `index` as the one under the mouse, the others black (-1: none).
    void hoverLink(int index);

    // The check. Does nothing, and sends nothing, without a web address.
    void check();
    // The watchdog: 5 s after the check started, a request that has not got a connection
    // yet is given up; a transfer under way is left to finish.
    void watchdogExpired();
    // At close: a check still running (connecting or transferring) is given up.
    void abandon();
    // Applies a page that has been read: labels, hidden menu items, caption, news.
    void apply(const update::Items& items);

    // The update address from the settings file; nullopt when the file has none.
    std::optional<QString> addressSetting;
    // Its entry in the settings file: written only when the file had it, so a user's
    // choice stays and the built-in address is not copied into the file.
    void saveSettings(std::map<int, QString>& settings) const override;
    bool applySetting(const ini::Entry& entry) override;
    // The address the check uses (the setting, or the one built into the program).
    QString address() const;

    HttpClient* http() const { return http_; }            // "NMHTTP1"
    QTimer* watchdog() const { return watchdog_; }        // "cacelGetnewsTimer"
    QAction* menuItem(int index) const { return menuItems_[index]; }
    QString menuTarget(int index) const { return menuTargets_[index]; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Places H1..H5 side by side, each as wide as its caption asks.
    void placeLinks();

    QWidget* window_;
    Host host_;
    QFrame* linkRow_ = nullptr;
    QLabel* links_[5] = {};
    HttpClient* http_ = nullptr;
    QTimer* watchdog_ = nullptr;
    QAction* menuItems_[2] = {};
    QString menuTargets_[2];
    bool checking_ = false;
};
