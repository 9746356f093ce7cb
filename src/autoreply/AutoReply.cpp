/*
 * Answers received data by rules kept in a table window: each rule matches text, hex or a regular
 * expression and replies with text or hex, with an optional checksum and delay. tableEdited reads
 * edits back into rules_, and rulesChanged then refreshes the matcher, the rule keys and the
 * per-rule counters. received feeds each chunk to the matcher and holds replies back while an
 * operation holds the line. The guard then decides whether each match fires, is held back or stops
 * all replies as a loop. Fired replies go out through single-shot timers that wait out the delay
 * and retry while the line is busy.
 */
#include "autoreply/AutoReply.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

#include "services/Channel.h"
#include "services/Dialogs.h"
#include "services/Language.h"
#include "services/named.h"
#include "transmit/checksum.h"

using autoreply::Guard;
using autoreply::MatchKind;
using autoreply::ReplyKind;
using autoreply::Rule;

namespace {

// A busy serial line (a held write) is tried again this often, this many times.
constexpr int kBusyRetryMs = 20;
// A reply that keeps finding the line busy is dropped after 50 retries, about one second (50 × 20
// ms).
constexpr int kBusyRetries = 50;

} // namespace

// Builds the window with the on and rate boxes on top, the rule table in the middle and the
// buttons with a message line below. The guard starts at kDefaultRate to agree with the rate box.
AutoReply::AutoReply(Channel& channel, Language& language, Host host, QWidget* parent)
    : QWidget(parent, Qt::Window), channel_(channel), language_(language), host_(std::move(host))
{
    setObjectName(QStringLiteral("AutoReply"));
    resize(760, 360);
    auto* v = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    onBox = named(new QCheckBox(this), "autoReplyOn");
    rateLabel = named(new QLabel(this), "autoReplyRateLabel");
    rateBox = named(new QSpinBox(this), "autoReplyRate");
    // The rate is the guard's limit of replies per rule per second, from 1 to 1000.
    rateBox->setRange(1, 1000);
    rateBox->setValue(kDefaultRate);
    top->addWidget(onBox);
    top->addSpacing(20);
    top->addWidget(rateLabel);
    top->addWidget(rateBox);
    top->addStretch(1);
    v->addLayout(top);

    table = named(new QTableWidget(0, ColumnCount, this), "autoReplyTable");
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->verticalHeader()->setVisible(true);
    // The pattern and the reply take what the fixed columns leave.
    const int widths[ColumnCount] = {40, 70, 0, 70, 0, 120, 70, 90};
    for (int c = 0; c < ColumnCount; ++c) {
        if (widths[c] > 0)
            table->setColumnWidth(c, widths[c]);
        else
            table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Stretch);
    }
    v->addWidget(table, 1);

    auto* buttons = new QHBoxLayout;
    addButton = named(new QPushButton(this), "autoReplyAdd");
    removeButton = named(new QPushButton(this), "autoReplyRemove");
    resetButton = named(new QPushButton(this), "autoReplyReset");
    messageLabel = named(new QLabel(this), "autoReplyMessage");
    messageLabel->setStyleSheet(QStringLiteral("color: #b00000"));
    buttons->addWidget(addButton);
    buttons->addWidget(removeButton);
    buttons->addWidget(resetButton);
    buttons->addWidget(messageLabel, 1);
    v->addLayout(buttons);

    guard_.setLimit(kDefaultRate);
    connect(onBox, &QCheckBox::toggled, this, [this](bool on) {
        // Nothing received while off matches once on again.
        matcher_.reset();
        guard_.clear();
        // Turning off also drops every reply still waiting on a timer, whether for its delay or
        // for a busy line.
        if (!on)
            cancelPending();
    });
    connect(rateBox, &QSpinBox::valueChanged, this, [this](int value) { guard_.setLimit(value); });
    connect(addButton, &QPushButton::clicked, this, &AutoReply::addRule);
    connect(removeButton, &QPushButton::clicked, this, &AutoReply::removeCurrentRule);
    connect(resetButton, &QPushButton::clicked, this, &AutoReply::resetCounts);
    // Every item edit goes to tableEdited; filling_ keeps the table's own updates from being read
    // back as edits.
    connect(table, &QTableWidget::itemChanged, this, [this] { tableEdited(); });
    connect(&language_, &Language::changed, this, &AutoReply::showCaptions);
    showCaptions();
}

// Steady-clock milliseconds, which do not jump when the wall clock is changed; used for the guard
// and the echo window.
qint64 AutoReply::nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QAction* AutoReply::makeMenuItem(QMenu* menu)
{
    // The caption is set here too, because showCaptions skips the menu item until it exists.
    menuItem = new QAction(menu);
    menuItem->setObjectName(QStringLiteral("AutoReplyItem"));
    menu->addAction(menuItem);
    connect(menuItem, &QAction::triggered, this, &AutoReply::showWindow);
    showCaptions();
    return menuItem;
}

void AutoReply::showWindow()
{
    show();
    raise();
    activateWindow();
}

void AutoReply::showCaptions()
{
    const auto tr = [this](const char* english, const char* chinese) { return language_.pick(english, chinese); };
    setWindowTitle(tr("Automatic replies", "自动应答"));
    if (menuItem)
        menuItem->setText(tr("Automatic replies...", "自动应答..."));
    onBox->setText(tr("Automatic replies on", "启用自动应答"));
    rateLabel->setText(tr("Replies of one rule per second at most:", "每条规则每秒最多应答:"));
    addButton->setText(tr("Add", "添加"));
    removeButton->setText(tr("Remove", "删除"));
    resetButton->setText(tr("Reset counts", "计数清零"));
    table->setHorizontalHeaderLabels({tr("On", "启用"), tr("Match", "匹配方式"), tr("Pattern", "匹配内容"),
                                      tr("Reply as", "应答方式"), tr("Reply", "应答内容"), tr("Checksum", "加校验"),
                                      tr("Delay ms", "延时ms"), tr("Fired", "次数")});
    // filling_ is raised while combo texts and counts change, so these changes are not taken as
    // edits. Only items 0 and 2 of the match box and item 0 of the reply box change with the
    // language; HEX stays as it is.
    filling_ = true;
    for (int row = 0; row < table->rowCount(); ++row) {
        if (auto* match = qobject_cast<QComboBox*>(table->cellWidget(row, MatchColumn))) {
            match->setItemText(0, tr("Text", "文字"));
            match->setItemText(2, tr("Regex", "正则"));
        }
        if (auto* reply = qobject_cast<QComboBox*>(table->cellWidget(row, ReplyColumn)))
            reply->setItemText(0, tr("Text", "文字"));
        showCount(row);
    }
    filling_ = false;
    showProblems();
}

// ---- The table ----

void AutoReply::fillTable()
{
    // Rebuilds every row from rules_, then relabels them in the current language and refreshes the
    // derived state.
    filling_ = true;
    table->setRowCount(int(rules_.size()));
    for (int row = 0; row < rules_.size(); ++row)
        fillRow(row);
    filling_ = false;
    showCaptions();
    rulesChanged();
}

void AutoReply::fillRow(int row)
{
    const Rule& r = rules_[row];
    auto* on = new QTableWidgetItem;
    on->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    on->setCheckState(r.on ? Qt::Checked : Qt::Unchecked);
    table->setItem(row, OnColumn, on);

    auto* match = new QComboBox;
    match->addItems({language_.pick("Text", "文字"), QStringLiteral("HEX"), language_.pick("Regex", "正则")});
    // The combo index is the enum value, in the order the items are added: MatchKind 0..2 and
    // ReplyKind 0..1.
    match->setCurrentIndex(int(r.match));
    table->setCellWidget(row, MatchColumn, match);
    connect(match, &QComboBox::currentIndexChanged, this, [this] { tableEdited(); });

    table->setItem(row, PatternColumn, new QTableWidgetItem(r.pattern));

    auto* reply = new QComboBox;
    reply->addItems({language_.pick("Text", "文字"), QStringLiteral("HEX")});
    reply->setCurrentIndex(int(r.reply));
    table->setCellWidget(row, ReplyColumn, reply);
    connect(reply, &QComboBox::currentIndexChanged, this, [this] { tableEdited(); });

    table->setItem(row, ResponseColumn, new QTableWidgetItem(r.response));

    auto* chk = new QComboBox;
    chk->addItems(checksum::kindNames());
    // The checksum kind is an index into checksum::kindNames.
    chk->setCurrentIndex(r.checksumKind);
    table->setCellWidget(row, ChecksumColumn, chk);
    connect(chk, &QComboBox::currentIndexChanged, this, [this] { tableEdited(); });

    auto* delay = new QSpinBox;
    delay->setRange(0, autoreply::kMaxDelayMs);
    delay->setValue(r.delayMs);
    table->setCellWidget(row, DelayColumn, delay);
    connect(delay, &QSpinBox::valueChanged, this, [this] { tableEdited(); });

    auto* count = new QTableWidgetItem;
    // No editable flag, so the count cell can be selected but not typed into.
    count->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    table->setItem(row, CountColumn, count);
    showCount(row);
}

void AutoReply::showCount(int row)
{
    QTableWidgetItem* item = table->item(row, CountColumn);
    if (!item)
        return;
    // The flag is saved and restored rather than cleared, because showCount also runs inside fills
    // that already have it set.
    const bool wasFilling = filling_;
    filling_ = true;
    const int held = heldBackCount(row);
    QString text = QString::number(firedCount(row));
    // A row that fired 7 times and was held back twice shows "7 (2 held back)".
    if (held > 0)
        text += language_.english() ? QStringLiteral(" (%1 held back)").arg(held)
                                    : QStringLiteral(" (%1次被限制)").arg(held);
    item->setText(text);
    filling_ = wasFilling;
}

void AutoReply::tableEdited()
{
    if (filling_)
        return;
    // Any edit rebuilds the whole list from the table. A cell without its widget leaves that field
    // at Rule's default, and combo indexes are clamped to the enum ranges.
    QList<Rule> list;
    for (int row = 0; row < table->rowCount(); ++row) {
        Rule r;
        if (QTableWidgetItem* on = table->item(row, OnColumn))
            r.on = on->checkState() == Qt::Checked;
        if (auto* match = qobject_cast<QComboBox*>(table->cellWidget(row, MatchColumn)))
            r.match = MatchKind(qBound(0, match->currentIndex(), 2));
        if (QTableWidgetItem* pattern = table->item(row, PatternColumn))
            r.pattern = pattern->text();
        if (auto* reply = qobject_cast<QComboBox*>(table->cellWidget(row, ReplyColumn)))
            r.reply = ReplyKind(qBound(0, reply->currentIndex(), 1));
        if (QTableWidgetItem* response = table->item(row, ResponseColumn))
            r.response = response->text();
        if (auto* chk = qobject_cast<QComboBox*>(table->cellWidget(row, ChecksumColumn)))
            r.checksumKind = qMax(0, chk->currentIndex());
        if (auto* delay = qobject_cast<QSpinBox*>(table->cellWidget(row, DelayColumn)))
            r.delayMs = delay->value();
        list << r;
    }
    rules_ = list;
    rulesChanged();
}

void AutoReply::rulesChanged()
{
    // Rules as edited are saved in table order.
    ruleKeys_.clear();
    // The keys are renumbered in row order from the first rule key, replacing any keys read from
    // the file.
    for (int i = 0; i < rules_.size(); ++i)
        ruleKeys_ << ini::AutoReplyRuleFirstKey + i;
    // resize keeps the counts of rows that still exist and adds zeros for new rows.
    fired_.resize(rules_.size());
    heldBack_.resize(rules_.size());
    matcher_.setRules(rules_, host_.encode);
    showProblems();
    addButton->setEnabled(rules_.size() < kMaxRules);
}

void AutoReply::showProblems()
{
    QStringList problems;
    for (int i = 0; i < rules_.size(); ++i) {
        const QString why = ruleError(i);
        // Only rules that are on are reported, so an unfinished rule that is off shows no message.
        if (!why.isEmpty() && rules_[i].on)
            problems << (language_.english() ? QStringLiteral("rule %1: %2") : QStringLiteral("规则%1: %2"))
                            .arg(i + 1)
                            .arg(why);
    }
    messageLabel->setText(problems.join(QStringLiteral("; ")));
}

QString AutoReply::ruleError(int i) const
{
    // An index out of range gives an empty string, which showProblems takes as no problem.
    if (i < 0 || i >= rules_.size())
        return {};
    return autoreply::ruleError(rules_[i], host_.encode);
}

void AutoReply::setRules(const QList<Rule>& rules)
{
    // Rules past kMaxRules are dropped, and the counters and the guard all start again from zero.
    rules_ = rules.mid(0, kMaxRules);
    fired_ = QList<int>(rules_.size(), 0);
    heldBack_ = QList<int>(rules_.size(), 0);
    guard_.clear();
    fillTable();
}

void AutoReply::addRule()
{
    if (rules_.size() >= kMaxRules)
        return;
    Rule r;
    r.pattern = QString();
    rules_ << r;
    fired_ << 0;
    heldBack_ << 0;
    filling_ = true;
    table->setRowCount(int(rules_.size()));
    fillRow(int(rules_.size()) - 1);
    filling_ = false;
    // The new row's pattern cell is made current, ready to be typed into.
    table->setCurrentCell(int(rules_.size()) - 1, PatternColumn);
    rulesChanged();
}

void AutoReply::removeCurrentRule()
{
    const int row = table->currentRow();
    if (row < 0 || row >= rules_.size())
        return;
    rules_.removeAt(row);
    fired_.removeAt(row);
    heldBack_.removeAt(row);
    // The guard counts by position: the rules after the removed one start afresh.
    guard_.clear();
    filling_ = true;
    table->removeRow(row);
    filling_ = false;
    rulesChanged();
}

void AutoReply::resetCounts()
{
    fired_.fill(0);
    heldBack_.fill(0);
    for (int row = 0; row < table->rowCount(); ++row)
        showCount(row);
}

void AutoReply::setRepliesOn(bool on)
{
    onBox->setChecked(on);
}

bool AutoReply::repliesOn() const
{
    return onBox->isChecked();
}

void AutoReply::setRate(int perSecond)
{
    rateBox->setValue(perSecond);
}

int AutoReply::rate() const
{
    return rateBox->value();
}

// ---- Replying ----

void AutoReply::received(const QByteArray& chunk)
{
    // Such chunks are never fed to the matcher, so no part of them can complete a later match.
    if (!repliesOn() || !channel_.ready() || rules_.isEmpty())
        return;
    const QString holder = channel_.heldBy();
    // What arrived during a hold belongs to it: nothing of it completes a match after.
    if (holder.isEmpty() && heldAtLastChunk_)
        matcher_.reset();
    // Records whether this chunk arrived during a hold, so the matcher is reset once, on the first
    // chunk after the hold ends.
    heldAtLastChunk_ = !holder.isEmpty();
    const QList<int> matched = matcher_.feed(chunk);
    // Rules the matcher gives up on are switched off before any reply is considered.
    for (int rule : matcher_.takeSwitchedOff())
        switchOff(rule);
    if (!holder.isEmpty()) {
        // The bytes belong to the operation that holds the line (a file with "login:" in
        // it): answering would corrupt it. Said once per hold.
        if (!matched.isEmpty() && toldHold_ != channel_.holds()) {
            toldHold_ = channel_.holds();
            const int rule = matched.first();
            tell(language_.english()
                     ? QStringLiteral("Automatic replies are held back while %1 uses the line: rule %2 (\"%3\") "
                                      "matched and did not reply.")
                           .arg(holder)
                           .arg(rule + 1)
                           .arg(rules_[rule].pattern)
                     : QStringLiteral("%1占用线路期间自动应答暂停: 规则%2(“%3”)匹配到数据, 未应答.")
                           .arg(holder)
                           .arg(rule + 1)
                           .arg(rules_[rule].pattern));
        }
        return;
    }
    const qint64 now = nowMs();
    // True when a reply was written no more than Guard::kEchoWindowMs before this chunk; a
    // negative lastReplyAt_ means no reply yet. It is passed with each check.
    const bool afterReply = lastReplyAt_ >= 0 && now - lastReplyAt_ <= Guard::kEchoWindowMs;
    QList<int> counted;   // rows whose count changed, shown once per chunk
    for (int rule : matched) {
        if (!counted.contains(rule))
            counted << rule;
        // A rule may appear several times in matched; each appearance is checked, but its row is
        // redrawn only once.
        const Guard::Verdict verdict = guard_.check(rule, now, afterReply);
        if (verdict == Guard::Fire) {
            ++fired_[rule];
            fire(rule);
            continue;
        }
        ++heldBack_[rule];
        if (verdict == Guard::Loop) {
            // A loop verdict turns replies off, so the rest of this chunk's matches are not
            // checked.
            stopForLoop(rule);
            break;
        }
    }
    for (int row : std::as_const(counted))
        showCount(row);
}

void AutoReply::fire(int rule)
{
    const QByteArray bytes = autoreply::replyBytes(rules_[rule], host_.encode);
    // A rule whose reply encodes to nothing starts no timer, though its fired count has already
    // been raised.
    if (bytes.isEmpty())
        return;
    // The bytes are captured by value, so the reply sent is the one built at match time even if
    // the rule is edited during the delay.
    later(rules_[rule].delayMs, [this, bytes] { sendReply(bytes, 0); });
}

void AutoReply::later(int ms, std::function<void()> action)
{
    // Each timer is a child of this window and stays in pending_ until it fires or cancelPending
    // stops it. Its handler leaves the list before running the action, so a busy retry that
    // schedules again adds a fresh entry.
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    // A coarse timer may end a few percent early; a delay is a lower bound.
    timer->setTimerType(Qt::PreciseTimer);
    pending_ << timer;
    connect(timer, &QTimer::timeout, this, [this, timer, action = std::move(action)] {
        pending_.removeOne(timer);
        timer->deleteLater();
        action();
    });
    timer->start(ms);
}

void AutoReply::sendReply(const QByteArray& bytes, int attempt)
{
    // A reply whose delay ends while an operation holds the line is dropped.
    if (!repliesOn() || !channel_.ready() || !channel_.heldBy().isEmpty())
        return;
    if (channel_.busy()) {
        // A write still waits for the line; this one follows it.
        if (attempt >= kBusyRetries)
            return;
        // attempt 0 is the first try; the reply is dropped once attempt reaches kBusyRetries.
        later(kBusyRetryMs, [this, bytes, attempt] { sendReply(bytes, attempt + 1); });
        return;
    }
    const Channel::Written written = channel_.write(bytes);
    // Set after every write, whole or not, and used for the next chunk's afterReply.
    lastReplyAt_ = nowMs();
    // Only a whole write that sent at least one byte is passed to host_.sent.
    if (written.result == Channel::Written::Whole && written.count > 0 && host_.sent)
        host_.sent(bytes);
}

void AutoReply::cancelPending()
{
    // A stopped timer never reaches its timeout, so its handler never removes it; the list is
    // cleared here instead.
    for (QTimer* t : std::as_const(pending_)) {
        t->stop();
        t->deleteLater();
    }
    pending_.clear();
}

void AutoReply::stopForLoop(int rule)
{
    // Unchecking the box runs its toggled handler, which resets the matcher, clears the guard and
    // drops pending replies.
    setRepliesOn(false);
    const bool en = language_.english();
    const QString text =
        en ? QStringLiteral("Automatic replies are off: the replies of rule %1 (\"%2\") seem to bring back what it "
                            "matches (a reply loop), more than %3 times a second.")
                 .arg(rule + 1)
                 .arg(rules_[rule].pattern)
                 .arg(rate())
           : QStringLiteral("自动应答已关闭: 规则%1(“%2”)的应答似乎又引来它自己匹配的数据(应答循环), 每秒超过%3次.")
                 .arg(rule + 1)
                 .arg(rules_[rule].pattern)
                 .arg(rate());
    // Off first, then the box: nothing fires while it is shown.
    QMetaObject::invokeMethod(this, [this, text] { dialogs().messageBox(host_.dialogParent(), text); },
                              Qt::QueuedConnection);
}

void AutoReply::switchOff(int rule)
{
    if (rule < 0 || rule >= rules_.size())
        return;
    // The check box is unchecked with filling_ set, so tableEdited does not rebuild the rules;
    // only rules_ changes.
    rules_[rule].on = false;
    filling_ = true;
    if (QTableWidgetItem* on = table->item(rule, OnColumn))
        on->setCheckState(Qt::Unchecked);
    filling_ = false;
    tell(language_.english()
             ? QStringLiteral("Automatic reply rule %1 (\"%2\") is switched off: its regular expression takes too long "
                              "on the received data (over %3 ms within %4 ms, or more than %5 steps for one match).")
                   .arg(rule + 1)
                   .arg(rules_[rule].pattern)
                   .arg(autoreply::Matcher::kBudgetMs)
                   .arg(autoreply::Matcher::kStretchMs)
                   .arg(TextMatcher::kMatchLimit)
             : QStringLiteral("自动应答规则%1(“%2”)已关闭: 其正则表达式匹配接收数据耗时过长(%4ms内超过%3ms, "
                              "或一次匹配超过%5步).")
                   .arg(rule + 1)
                   .arg(rules_[rule].pattern)
                   .arg(autoreply::Matcher::kBudgetMs)
                   .arg(autoreply::Matcher::kStretchMs)
                   .arg(TextMatcher::kMatchLimit));
}

void AutoReply::tell(const QString& text)
{
    messageLabel->setText(text);
    // Not from within the chunk's handling: the receive window is being appended to.
    if (host_.note)
        QMetaObject::invokeMethod(this, [this, text] { host_.note(QStringLiteral("\r\n") + text + QStringLiteral("\r\n")); },
                                  Qt::QueuedConnection);
}

// ---- Settings ----

void AutoReply::saveSettings(std::map<int, QString>& settings) const
{
    // An entry is "N<key>=," and the value: the value's own fields are the entry's
    // second and third.
    settings[ini::AutoReplyOnKey] = (repliesOn() ? QStringLiteral("Y,") : QStringLiteral("N,")) + QString::number(rate());
    // Entries that could not be read go back as they were; the rules, in table order, take
    // the keys those leave free, and one of theirs only when they need it.
    for (const auto& [key, entry] : unreadable_)
        settings[key] = entry.value;
    // Rules with an empty pattern are not saved.
    QList<Rule> list;
    for (const Rule& r : rules_)
        if (!r.pattern.isEmpty())
            list << r;
    const QList<int> keys = keysAround(ini::AutoReplyRuleFirstKey, ini::AutoReplyRuleCount, list.size(), unreadable_);
    // Rule i of the saved list goes under keys[i].
    for (int i = 0; i < keys.size(); ++i)
        settings[keys[i]] = autoreply::encodeRule(list[i]);
}

QStringList AutoReply::unreadableEntries(bool english) const
{
    QStringList out;
    // Each entry is named by its key and by its slot counted from 1: the first rule key plus 2 is
    // rule 3.
    for (const auto& [key, entry] : unreadable_)
        out << (english ? QStringLiteral("N%1 (automatic reply rule %2: %3)")
                        : QStringLiteral("N%1 (自动应答规则%2: %3)"))
                   .arg(key)
                   .arg(key - ini::AutoReplyRuleFirstKey + 1)
                   .arg(entry.why);
    return out;
}

bool AutoReply::applySetting(const ini::Entry& e)
{
    if (e.key == ini::AutoReplyOnKey) {
        // The rate comes from the third field, with kDefaultRate passed to toInt as its default,
        // and is kept within 1..1000. Only a second field of "Y" after trimming turns replies on.
        setRate(qBound(1, ini::toInt(e.field[2], kDefaultRate), 1000));
        setRepliesOn(e.field[1].trimmed() == QStringLiteral("Y"));
        return true;
    }
    const int slot = e.key - ini::AutoReplyRuleFirstKey;
    // Keys outside the rule range are left for the other owners.
    if (slot < 0 || slot >= ini::AutoReplyRuleCount)
        return false;
    QString why;
    const std::optional<Rule> r = autoreply::decodeRule(e.field[1], e.field[2], &why);
    // Rules are kept in key order; a key read again replaces its rule.
    QList<Rule> list = rules_;
    QList<int> keys = ruleKeys_;
    const qsizetype at = keys.indexOf(e.key);
    // An entry that cannot be decoded is kept for saving and removes any rule read earlier under
    // the same key.
    if (!r) {
        keepUnreadable(unreadable_, e, why);
        if (at >= 0) {
            list.removeAt(at);
            keys.removeAt(at);
            // setRules renumbers ruleKeys_ through rulesChanged, so the keys as read are put back
            // right after.
            setRules(list);
            ruleKeys_ = keys;
        }
        return true;
    }
    unreadable_.erase(e.key);
    if (at >= 0) {
        list[at] = *r;
    } else {
        qsizetype pos = 0;
        // A new key goes in key order: with slots 0 and 5 read, slot 3 goes between them.
        while (pos < keys.size() && keys[pos] < e.key)
            ++pos;
        keys.insert(pos, e.key);
        list.insert(pos, *r);
    }
    // Each rule entry read resets the fired and held-back counts and the guard, because setRules
    // does.
    setRules(list);
    ruleKeys_ = keys;   // as read, until the table is edited
    return true;
}
