#pragma once
// Automatic replies: rules that answer received data by themselves. Each rule matches
// text (with the send box's escapes), a HEX byte sequence or a regular expression in
// what the open channel receives, and sends its response (text with escapes or HEX,
// an optional checksum at the end) after its delay, through the channel as the send box
// does. A small window of its own ("小工具" -> "自动应答...") edits the table of rules,
// the switch for all of them and the rate limit.
//
// Guards: a rule fires at most `rate` times within any second; past that it is held back
// and the held-back matches are counted in its row. When a rule is held back while it
// answers data that came in within a second after one of our own replies, and at least
// half of its fires within that second did too, its replies bring back what it matches:
// automatic replies switch off, and one message says so.
//
// While an operation holds the channel (a file transfer, a programmer run, a file send)
// no reply goes out: what the rules match then is held back, said once per hold.
// A regular expression that takes too long on what arrives is switched off, said once.
//
// Settings keys 1180 (on, rate) and 1181..1196 (one rule a key). An entry that cannot be
// read is named at start-up and written back as it was, until its key is needed for a rule.
#include <QList>
#include <QWidget>

#include <functional>
#include <map>

#include "autoreply/ReplyRules.h"
#include "config/settingsowner.h"

class Channel;
class Language;
class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimer;

class AutoReply : public QWidget, public SettingsOwner {
    Q_OBJECT

public:
    struct Host {
        std::function<QByteArray(const QString&)> encode;   // text to bytes in the window's text encoding
        std::function<QWidget*()> dialogParent;
        std::function<void(const QByteArray&)> sent;        // a reply went out whole (may be empty)
        std::function<void(const QString&)> note;           // a line for the user in the receive window
    };

    static constexpr int kMaxRules = 16;
    static constexpr int kDefaultRate = 10;

    AutoReply(Channel& channel, Language& language, Host host, QWidget* parent = nullptr);

    // "自动应答..." at the end of `menu`.
    QAction* makeMenuItem(QMenu* menu);
    // The menu item: shows the window, or brings it to the front.
    void showWindow();

    // Every received chunk (the receive view's chunkReceived).
    void received(const QByteArray& chunk);

    void setRules(const QList<autoreply::Rule>& rules);
    const QList<autoreply::Rule>& rules() const { return rules_; }
    // The switch for all rules.
    void setRepliesOn(bool on);
    bool repliesOn() const;
    // Fires of one rule per second at most.
    void setRate(int perSecond);
    int rate() const;

    // Times rule i fired, and was held back by the rate limit, since the last reset.
    int firedCount(int i) const { return i >= 0 && i < fired_.size() ? fired_[i] : 0; }
    int heldBackCount(int i) const { return i >= 0 && i < heldBack_.size() ? heldBack_[i] : 0; }
    void resetCounts();
    // Replies waiting for their delay.
    int pendingReplies() const { return int(pending_.size()); }
    // Why rule i does nothing, or empty.
    QString ruleError(int i) const;

    void addRule();
    void removeCurrentRule();

    // ---- Settings entries: 1180 "Y/N,rate", 1181..1196 the rules ----
    void saveSettings(std::map<int, QString>& settings) const override;
    bool applySetting(const ini::Entry& entry) override;
    QStringList unreadableEntries(bool english) const override;

    // ---- Controls ----
    QAction* menuItem = nullptr;        // AutoReplyItem "自动应答...": shows the window
    QCheckBox* onBox = nullptr;         // autoReplyOn "启用自动应答": all rules on or off
    QLabel* rateLabel = nullptr;        // autoReplyRateLabel "每条规则每秒最多应答"
    QSpinBox* rateBox = nullptr;        // autoReplyRate: fires per second per rule
    QTableWidget* table = nullptr;      // autoReplyTable: one rule a row
    QPushButton* addButton = nullptr;   // autoReplyAdd "添加"
    QPushButton* removeButton = nullptr;  // autoReplyRemove "删除"
    QPushButton* resetButton = nullptr; // autoReplyReset "计数清零": counts back to 0
    QLabel* messageLabel = nullptr;     // autoReplyMessage: rules that cannot work

    // Table columns.
    enum Column { OnColumn, MatchColumn, PatternColumn, ReplyColumn, ResponseColumn, ChecksumColumn,
                  DelayColumn, CountColumn, ColumnCount };

private:
    void showCaptions();
    void fillTable();
    void fillRow(int row);
    void showCount(int row);
    void tableEdited();
    void rulesChanged();
    void showProblems();
    void fire(int rule);
    void sendReply(const QByteArray& bytes, int attempt);
    // Runs `action` after `ms` at the earliest, unless cancelPending comes first.
    void later(int ms, std::function<void()> action);
    void stopForLoop(int rule);
    void switchOff(int rule);
    void tell(const QString& text);
    void cancelPending();
    static qint64 nowMs();

    Channel& channel_;
    Language& language_;
    Host host_;
    autoreply::Matcher matcher_;
    autoreply::Guard guard_;
    QList<autoreply::Rule> rules_;
    QList<int> fired_;
    QList<int> heldBack_;
    QList<int> ruleKeys_;          // settings key of each rule as read
    std::map<int, UnreadableEntry> unreadable_;   // by key
    quint64 toldHold_ = 0;         // the channel's hold last said to hold replies back
    bool heldAtLastChunk_ = false;
    QList<QTimer*> pending_;
    qint64 lastReplyAt_ = -1;
    bool filling_ = false;
};
