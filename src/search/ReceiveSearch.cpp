/*
 * Adds find and highlighting to the receive window. FindBar is a frame that floats over the top
 * right of the window's text area, with the pattern field, direction buttons, option boxes and a
 * wrapped message row below them. HighlightRulesDialog edits the rule list in a three-column table
 * and will not close on OK while a regular expression fails to compile. ReceiveSearch wires
 * shortcuts and buttons to find(), which builds a TextMatcher from the bar's current options and
 * searches the window's plain text from the selection or caret, wrapping round once. Rules reach
 * it from settings entries or the dialog and pass through applyRules into a Highlighter whose runs
 * become the window's colourer, while ruleKeys_ records which settings key each rule came from.
 */
#include "search/ReceiveSearch.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

#include "display/RxMemo.h"
#include "services/Dialogs.h"
#include "services/EventHook.h"
#include "services/Language.h"
#include "services/named.h"

namespace {

// Picks the English or the Chinese literal. Both are stored as UTF-8, so fromUtf8 reads the
// Chinese text correctly.
QString tr2(bool english, const char* en, const char* zh)
{
    return QString::fromUtf8(english ? en : zh);
}

// One letter per flag. saveSettings joins three of them in the order case, word, regex, for
// example "YNY", and applySetting reads them back by position.
QString yesNo(bool on) { return on ? QStringLiteral("Y") : QStringLiteral("N"); }

} // namespace

// ---- FindBar ----

FindBar::FindBar(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("FindBar"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 2, 4, 2);
    column->setSpacing(2);
    // controls_ holds only the row of controls, so controlsWidth can measure that row without the
    // wrapped status text.
    controls_ = new QWidget(this);
    column->addWidget(controls_);
    auto* row = new QHBoxLayout(controls_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    // The edit is created with the bar as parent, but adding it to the row layout reparents it
    // into controls_.
    patternEdit = named(new QLineEdit(this), "findText");
    patternEdit->setMinimumWidth(140);
    previousButton = named(new QToolButton(this), "findPrevious");
    previousButton->setText(QStringLiteral("▲"));
    nextButton = named(new QToolButton(this), "findNext");
    nextButton->setText(QStringLiteral("▼"));
    caseBox = named(new QCheckBox(QStringLiteral("Aa"), this), "findCase");
    // These captions are placeholders; showLanguage replaces them for the current language.
    wordBox = named(new QCheckBox(QStringLiteral("全字"), this), "findWord");
    regexBox = named(new QCheckBox(QStringLiteral("正则"), this), "findRegex");
    closeButton = named(new QToolButton(this), "findClose");
    closeButton->setText(QStringLiteral("×"));
    closeButton->setAutoRaise(true);
    for (QWidget* w : std::initializer_list<QWidget*>{patternEdit, previousButton, nextButton, caseBox, wordBox,
                                                      regexBox, closeButton})
        row->addWidget(w);
    // Messages get a row of their own under the controls, wrapped to the bar's width:
    // read whole, and the controls stay where they are whatever the message.
    statusLabel = named(new QLabel(this), "findStatus");
    statusLabel->setWordWrap(true);
    statusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Stays hidden until showStatus is given non-empty text.
    statusLabel->hide();
    column->addWidget(statusLabel);
    // The bar starts hidden; openFindBar shows it.
    hide();
}

void FindBar::showStatus(const QString& text)
{
    statusLabel->setText(text);
    // Empty text hides the row, so the bar's height falls back to that of the controls alone.
    statusLabel->setVisible(!text.isEmpty());
}

int FindBar::controlsWidth() const
{
    // The controls' hint plus the column's left and right margins (4 + 4). A long message
    // therefore never widens the bar; placeFindBar uses this width.
    const QMargins m = layout()->contentsMargins();
    return controls_->sizeHint().width() + m.left() + m.right();
}

// ---- HighlightRulesDialog ----

HighlightRulesDialog::HighlightRulesDialog(const QList<HighlightRule>& rules, bool english, QWidget* parent)
    : QDialog(parent), english_(english)
{
    setObjectName(QStringLiteral("HighlightRulesDialog"));
    setWindowTitle(tr2(english, "Highlight rules", "高亮规则"));
    auto* v = new QVBoxLayout(this);
    // Column 0 holds the editable pattern, column 1 the regex check box, and column 2 the colour's
    // name, with the QColor itself kept under UserRole.
    table = named(new QTableWidget(0, 3, this), "highlightTable");
    table->setHorizontalHeaderLabels({tr2(english, "Pattern", "匹配内容"), tr2(english, "Regex", "正则"),
                                      tr2(english, "Colour", "颜色")});
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->verticalHeader()->hide();
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // With one selected row at a time, Remove and Colour... act on currentRow.
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    v->addWidget(table);
    messageLabel = named(new QLabel(this), "highlightMessage");
    messageLabel->setWordWrap(true);
    v->addWidget(messageLabel);
    auto* buttons = new QHBoxLayout;
    addButton = named(new QPushButton(tr2(english, "Add", "添加"), this), "highlightAdd");
    removeButton = named(new QPushButton(tr2(english, "Remove", "删除"), this), "highlightRemove");
    colourButton = named(new QPushButton(tr2(english, "Colour...", "颜色..."), this), "highlightColour");
    auto* ok = named(new QPushButton(tr2(english, "OK", "确定"), this), "highlightOk");
    auto* cancel = named(new QPushButton(tr2(english, "Cancel", "取消"), this), "highlightCancel");
    for (QPushButton* b : {addButton, removeButton, colourButton})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    v->addLayout(buttons);
    ok->setDefault(true);
    // Add appends a blank rule and starts editing its pattern. If the pattern is left empty,
    // rules() drops that row.
    connect(addButton, &QPushButton::clicked, this, [this] {
        addRule(HighlightRule{});
        table->setCurrentCell(table->rowCount() - 1, 0);
        table->editItem(table->item(table->rowCount() - 1, 0));
    });
    connect(removeButton, &QPushButton::clicked, this, &HighlightRulesDialog::removeCurrent);
    connect(colourButton, &QPushButton::clicked, this, [this] { chooseColour(table->currentRow()); });
    // A double-click on the colour column opens the chooser; the other columns keep their default
    // editing.
    connect(table, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        if (column == 2)
            chooseColour(row);
    });
    connect(ok, &QPushButton::clicked, this, &HighlightRulesDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &HighlightRulesDialog::reject);
    // Rows are loaded after the buttons exist, because addRule enables or disables addButton.
    for (const HighlightRule& r : rules)
        addRule(r);
    resize(460, 300);
}

void HighlightRulesDialog::addRule(const HighlightRule& rule)
{
    const int row = table->rowCount();
    table->insertRow(row);
    table->setItem(row, 0, new QTableWidgetItem(rule.pattern));
    auto* regex = new QTableWidgetItem;
    // There is no ItemIsEditable flag here, so the check box is the only way to change this cell.
    regex->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    regex->setCheckState(rule.regex ? Qt::Checked : Qt::Unchecked);
    table->setItem(row, 1, regex);
    auto* colour = new QTableWidgetItem(rule.colour.name());
    colour->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // rules() reads the colour from UserRole. The cell text is only its name, for example
    // "#ff0000".
    colour->setData(Qt::UserRole, rule.colour);
    colour->setForeground(rule.colour);
    table->setItem(row, 2, colour);
    // Add is disabled once the table reaches ini::HighlightRuleCount rows, so the dialog never
    // holds more rules than there are setting keys.
    addButton->setEnabled(table->rowCount() < ini::HighlightRuleCount);
}

void HighlightRulesDialog::removeCurrent()
{
    const int row = table->currentRow();
    // With no current row nothing is removed, but Add is still re-enabled when room is left.
    if (row >= 0)
        table->removeRow(row);
    addButton->setEnabled(table->rowCount() < ini::HighlightRuleCount);
}

void HighlightRulesDialog::chooseColour(int row)
{
    // currentRow() is -1 when no row is selected, so the Colour... button does nothing then.
    if (row < 0 || row >= table->rowCount())
        return;
    QTableWidgetItem* item = table->item(row, 2);
    QColor colour = item->data(Qt::UserRole).value<QColor>();
    // On false the cell keeps its old colour.
    if (!dialogs().chooseColor(this, colour))
        return;
    item->setData(Qt::UserRole, colour);
    item->setText(colour.name());
    item->setForeground(colour);
}

QList<HighlightRule> HighlightRulesDialog::rules() const
{
    QList<HighlightRule> out;
    for (int row = 0; row < table->rowCount(); ++row) {
        HighlightRule r;
        r.pattern = table->item(row, 0)->text();
        // Empty patterns are skipped, so an index in the returned list can differ from its table
        // row.
        if (r.pattern.isEmpty())
            continue;
        r.regex = table->item(row, 1)->checkState() == Qt::Checked;
        r.colour = table->item(row, 2)->data(Qt::UserRole).value<QColor>();
        out.append(r);
    }
    return out;
}

void HighlightRulesDialog::accept()
{
    // A throwaway Highlighter compiles the rules exactly as the window would. ruleError(i) indexes
    // that list, which has the empty rows already dropped.
    Highlighter check;
    const QList<HighlightRule> list = rules();
    check.setRules(list);
    for (int i = 0; i < list.size(); ++i) {
        // Stops at the first rule that fails. The dialog stays open and names the pattern and the
        // error.
        if (!check.ruleError(i).isEmpty()) {
            messageLabel->setText(
                tr2(english_, "Pattern \"%1\" is not a valid regular expression: %2", "“%1”不是有效的正则表达式: %2")
                    .arg(list[i].pattern, check.ruleError(i)));
            return;
        }
    }
    // Only when every rule compiles does the dialog close; editRules then handles the accepted
    // signal.
    QDialog::accept();
}

// ---- ReceiveSearch ----

ReceiveSearch::ReceiveSearch(RxMemo* receiveWindow, Language& language, Host host, QObject* parent)
    : QObject(parent), window_(receiveWindow), language_(language), host_(std::move(host))
{
    // As a child of the receive window the bar floats over its text; placeFindBar positions it.
    findBar = new FindBar(window_);

    // WidgetWithChildrenShortcut limits these keys to when focus is in the receive window or one
    // of its children, the bar included.
    auto* findKey = new QShortcut(QKeySequence::Find, window_, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(findKey, &QShortcut::activated, this, &ReceiveSearch::openFindBar);
    auto* again = new QShortcut(QKeySequence::FindNext, window_, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(again, &QShortcut::activated, this, &ReceiveSearch::findNext);
    auto* back = new QShortcut(QKeySequence::FindPrevious, window_, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(back, &QShortcut::activated, this, &ReceiveSearch::findPrevious);
    // Escape is scoped to the bar, so it closes the bar only while focus is inside it.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), findBar, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &ReceiveSearch::closeFindBar);

    connect(findBar->nextButton, &QToolButton::clicked, this, &ReceiveSearch::findNext);
    connect(findBar->previousButton, &QToolButton::clicked, this, &ReceiveSearch::findPrevious);
    connect(findBar->closeButton, &QToolButton::clicked, this, &ReceiveSearch::closeFindBar);
    // Only Return and Enter trigger a search here, with Shift choosing backward.
    EventHook::onKeyPress(findBar->patternEdit, [this](QKeyEvent* e) {
        if (e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter)
            return false;
        find(e->modifiers() & Qt::ShiftModifier);
        return true;
    });
    // Typing clears the last message. The bar is re-placed because its height shrinks once the
    // message row hides.
    connect(findBar->patternEdit, &QLineEdit::textEdited, this, [this] {
        findBar->showStatus({});
        placeFindBar();
    });
    // The highlighter reports a rule it stops using by the rule's index.
    highlighter_.onSwitchedOff = [this](int rule) { ruleSwitchedOff(rule); };
    // The bar keeps to the top right corner of the window's text area.
    EventHook::install(window_, [this](QEvent* e) {
        if (e->type() == QEvent::Resize)
            placeFindBar();
        return false;
    });
    connect(&language_, &Language::changed, this, &ReceiveSearch::showLanguage);
    // Sets the captions once for the current language.
    showLanguage(language_.english());
}

void ReceiveSearch::makeMenuItem(QMenu* displayMenu, QAction* after)
{
    const QList<QAction*> items = displayMenu->actions();
    const qsizetype at = items.indexOf(after);
    // The new item goes right after `after`. When `after` is last or not in the menu, before is
    // null and the item is appended.
    QAction* before = at >= 0 && at + 1 < items.size() ? items[at + 1] : nullptr;
    rulesItem = new QAction(displayMenu);
    rulesItem->setObjectName(QStringLiteral("HighlightRules"));
    displayMenu->insertAction(before, rulesItem);
    connect(rulesItem, &QAction::triggered, this, &ReceiveSearch::editRules);
    // Called again because rulesItem did not yet exist when the constructor set the captions.
    showLanguage(language_.english());
}

void ReceiveSearch::showLanguage(bool en)
{
    if (rulesItem)
        rulesItem->setText(tr2(en, "Highlight rules...", "高亮规则..."));
    findBar->wordBox->setText(tr2(en, "Word", "全字"));
    findBar->regexBox->setText(tr2(en, "Regex", "正则"));
    // The case box keeps its "Aa" text and only gets a tooltip.
    findBar->caseBox->setToolTip(tr2(en, "Match case", "区分大小写"));
    findBar->previousButton->setToolTip(tr2(en, "Find previous (Shift+F3)", "查找上一个 (Shift+F3)"));
    findBar->nextButton->setToolTip(tr2(en, "Find next (F3)", "查找下一个 (F3)"));
    findBar->closeButton->setToolTip(tr2(en, "Close (Esc)", "关闭 (Esc)"));
    // New captions change the controls' width, so the bar is re-placed.
    placeFindBar();
}

void ReceiveSearch::placeFindBar()
{
    const QRect area = window_->viewport()->geometry();
    // The width is that of the controls, capped at the text area and at least 1. For example,
    // controls of 420 in an area 300 wide give 300.
    const int width = std::max(1, std::min(findBar->controlsWidth(), area.width()));
    // Height for that width lets a wrapped message grow the bar downward.
    const int height = findBar->hasHeightForWidth() ? findBar->heightForWidth(width) : findBar->sizeHint().height();
    // QRect::right() is left + width - 1. For an area at x 0 and 800 wide, the right edge is 799,
    // so a 300-wide bar starts at 800 - 300 = 500.
    findBar->setGeometry(area.right() + 1 - width, area.top(), width, height);
}

void ReceiveSearch::openFindBar()
{
    // hexDisplay may be unset, which counts as text mode. In hex mode the pattern is bytes, and
    // the case, word and regex boxes are disabled.
    const bool hex = host_.hexDisplay && host_.hexDisplay();
    findBar->patternEdit->setPlaceholderText(hex ? tr2(language_.english(), "bytes, e.g. 0D 0A", "字节,如 0D 0A")
                                                 : QString());
    for (QCheckBox* b : {findBar->caseBox, findBar->wordBox, findBar->regexBox})
        b->setEnabled(!hex);
    // A short selection on one line is what the user wants to look for.
    const QString selected = window_->selectedText();
    // Longer or multi-line selections leave the previous pattern in place.
    if (!selected.isEmpty() && selected.size() <= 200 && !selected.contains(QLatin1Char('\n')))
        findBar->patternEdit->setText(selected);
    findBar->showStatus({});
    placeFindBar();
    findBar->show();
    findBar->raise();
    findBar->patternEdit->setFocus(Qt::ShortcutFocusReason);
    // The whole pattern is selected, so typing replaces it.
    findBar->patternEdit->selectAll();
}

void ReceiveSearch::closeFindBar()
{
    findBar->hide();
    // Focus returns to the window, where the F3 and Shift+F3 shortcuts still apply.
    window_->setFocus(Qt::OtherFocusReason);
}

TextMatcher ReceiveSearch::matcher() const
{
    FindOptions o;
    o.hexBytes = host_.hexDisplay && host_.hexDisplay();
    o.matchCase = findBar->caseBox->isChecked();
    o.wholeWord = findBar->wordBox->isChecked();
    o.regex = findBar->regexBox->isChecked();
    // A new matcher is built on every search, so option changes take effect on the next one.
    return TextMatcher(findBar->patternEdit->text(), o);
}

bool ReceiveSearch::findNext() { return find(false); }
bool ReceiveSearch::findPrevious() { return find(true); }

bool ReceiveSearch::find(bool backward)
{
    const bool en = language_.english();
    const auto say = [this](const QString& text) {
        findBar->showStatus(text);
        // The bar is re-placed because a message changes its height.
        placeFindBar();
    };
    const TextMatcher m = matcher();
    if (!m.valid()) {
        // The matcher's own error is shown, for example for a regex that does not compile.
        say(m.error());
        return false;
    }
    const QString text = window_->toPlainText();
    // Backward searches start at the selection's start and forward ones at its end, so searching
    // again moves past the current match. Without a selection the search starts at the caret.
    const qsizetype from = window_->hasSelection() ? (backward ? window_->selectionStart() : window_->selectionEnd())
                                                   : window_->caretPosition();
    bool overrun = false;
    TextMatch hit = m.find(text, from, backward, &overrun);
    bool wrapped = false;
    // One wrap: backward from the end, or forward from 0. There is no second pass after an
    // overrun, since the step limit was hit.
    if (!hit.found() && !overrun) {
        hit = m.find(text, backward ? text.size() : 0, backward, &overrun);
        wrapped = hit.found();
    }
    // An overrun in either pass ends the search without moving.
    if (overrun) {
        say(en ? QStringLiteral("The search gave up: the pattern needs more than %1 steps for one match here. "
                                "Make it more specific (nested repeats such as (a+)+ are the usual cause).")
                     .arg(TextMatcher::kMatchLimit)
               : QStringLiteral("查找已放弃: 此处一次匹配需要超过%1步. 请把表达式写得更具体(通常是 (a+)+ 这类嵌套重复所致).")
                     .arg(TextMatcher::kMatchLimit));
        return false;
    }
    if (!hit.found()) {
        say(tr2(en, "Not found", "未找到"));
        return false;
    }
    // An empty message clears any earlier one.
    say(wrapped ? tr2(en, "Wrapped", "已从头开始") : QString());
    window_->showMatch(hit.start, hit.length);
    return true;
}

void ReceiveSearch::setRules(const QList<HighlightRule>& rules)
{
    // Rules beyond HighlightRuleCount are dropped. The rest get consecutive keys, so three rules
    // take First, First+1 and First+2.
    ruleKeys_.clear();
    for (int i = 0; i < std::min<int>(int(rules.size()), ini::HighlightRuleCount); ++i)
        ruleKeys_ << ini::HighlightRuleFirstKey + i;
    applyRules(rules.mid(0, ini::HighlightRuleCount));
}

void ReceiveSearch::ruleSwitchedOff(int rule)
{
    // The index is checked against the current list, which may have changed since the highlighter
    // reported it.
    if (rule < 0 || rule >= rules().size())
        return;
    const bool en = language_.english();
    const QString text =
        en ? QStringLiteral("Highlight rule %1 (\"%2\") is switched off: it takes too long on the received text "
                            "(over %3 ms within %4 ms, or more than %5 steps for one match). Edit the rules to "
                            "switch it on again.")
                 .arg(rule + 1)
                 .arg(rules()[rule].pattern)
                 .arg(Highlighter::kBudgetMs)
                 .arg(Highlighter::kStretchMs)
                 .arg(TextMatcher::kMatchLimit)
           : QStringLiteral("高亮规则%1(“%2”)已关闭: 匹配接收文本耗时过长(%4ms内超过%3ms, 或一次匹配超过%5步). "
                            "编辑高亮规则后重新启用.")
                 .arg(rule + 1)
                 .arg(rules()[rule].pattern)
                 .arg(Highlighter::kBudgetMs)
                 .arg(Highlighter::kStretchMs)
                 .arg(TextMatcher::kMatchLimit);
    // An open rules dialog shows the message too.
    if (rulesDialog)
        rulesDialog->messageLabel->setText(text);
    // Found while the window paints: the rows' kept colours are dropped and the line said
    // once the paint is over.
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            // host_.print may be unset; the colours are dropped all the same.
            window_->recolour();
            if (host_.print)
                host_.print(QStringLiteral("\r\n") + text + QStringLiteral("\r\n"));
        },
        Qt::QueuedConnection);
}

void ReceiveSearch::applyRules(const QList<HighlightRule>& rules)
{
    // The colourer lambda captures this; the window calls it for the text it colours.
    highlighter_.setRules(rules);
    // Without a rule that works the window paints as if there were no highlighting.
    if (highlighter_.empty())
        window_->colourer = nullptr;
    else
        window_->colourer = [this](QStringView text) { return highlighter_.runs(text); };
    // Rows already shown are recoloured with the new rules.
    window_->recolour();
}

void ReceiveSearch::editRules()
{
    // Deleting an earlier dialog fires its destroyed handler, which nulls rulesDialog before the
    // new one is assigned.
    delete rulesDialog;
    rulesDialog = new HighlightRulesDialog(rules(), language_.english(), window_->window());
    rulesDialog->setAttribute(Qt::WA_DeleteOnClose);
    QStringList off;
    // Collects 1-based rule numbers, for example "2, 5".
    for (int i = 0; i < rules().size(); ++i)
        if (highlighter_.switchedOff(i))
            off << QString::number(i + 1);
    if (!off.isEmpty())
        rulesDialog->messageLabel->setText(
            tr2(language_.english(), "Switched off for taking too long (OK switches them on again): rule %1",
                "因耗时过长已关闭(确定后重新启用): 规则%1")
                .arg(off.join(QStringLiteral(", "))));
    connect(rulesDialog, &QDialog::accepted, this, [this] {
        // setRules renumbers the keys from HighlightRuleFirstKey; host_.save may be unset.
        setRules(rulesDialog->rules());
        if (host_.save)
            host_.save();
    });
    // The dialog deletes itself on close. Clearing the pointer keeps ruleSwitchedOff and the next
    // editRules away from a deleted dialog.
    connect(rulesDialog, &QObject::destroyed, this, [this] { rulesDialog = nullptr; });
    // open() returns at once; the result arrives through accepted.
    rulesDialog->open();
}

// ---- Settings ----

void ReceiveSearch::saveSettings(std::map<int, QString>& settings) const
{
    // An entry is "N<key>=," and the value: the value's own fields are the entry's second
    // and third.
    if (findBar->caseBox->isChecked() || findBar->wordBox->isChecked() || findBar->regexBox->isChecked())
        settings[ini::HighlightFindKey] = yesNo(findBar->caseBox->isChecked()) + yesNo(findBar->wordBox->isChecked())
                                          + yesNo(findBar->regexBox->isChecked());
    // Entries that could not be read go back as they were; the rules, in list order, take
    // the keys those leave free, and one of theirs only when they need it.
    for (const auto& [key, entry] : unreadable_)
        settings[key] = entry.value;
    const QList<HighlightRule>& list = rules();
    const QList<int> keys = keysAround(ini::HighlightRuleFirstKey, ini::HighlightRuleCount, list.size(), unreadable_);
    for (int i = 0; i < keys.size(); ++i) {
        // A NUL would end the entry early; the format escapes commas and line breaks.
        QString pattern = list[i].pattern;
        pattern.remove(QChar(0));
        // The value is the escaped pattern, a comma, then R or P directly followed by the colour
        // number. applySetting splits that last field at its first character.
        settings[keys[i]] = ini::escape(pattern) + QLatin1Char(',')
                                                   + (list[i].regex ? QLatin1Char('R') : QLatin1Char('P'))
                                                   + QString::number(ini::colorValue(list[i].colour));
    }
}

bool ReceiveSearch::applySetting(const ini::Entry& e)
{
    if (e.key == ini::HighlightFindKey) {
        // field[1] is the flags string, such as "YNY".
        const QString flags = e.field[1];
        // Missing letters count as N, so "Y" checks only case.
        auto flag = [&](int i) { return i < flags.size() && flags[i] == QLatin1Char('Y'); };
        findBar->caseBox->setChecked(flag(0));
        findBar->wordBox->setChecked(flag(1));
        findBar->regexBox->setChecked(flag(2));
        return true;
    }
    const int slot = e.key - ini::HighlightRuleFirstKey;
    // Keys outside the rule range do not belong to this object, so false is returned.
    if (slot < 0 || slot >= ini::HighlightRuleCount)
        return false;
    HighlightRule r;
    r.pattern = ini::unescape(e.field[1]);
    const QString kindAndColour = e.field[2];
    // Negative values are system colours; anything that is no number is unreadable.
    constexpr int kNoNumber = std::numeric_limits<int>::min();
    // The colour is parsed from the second character on, and any non-number gives kNoNumber.
    const int colour = ini::toInt(QStringView(kindAndColour).mid(1), kNoNumber);
    QString why;
    // The checks run in order and only the first reason found is kept. Negative colours pass, but
    // values above 0xFFFFFF do not.
    if (r.pattern.isEmpty())
        why = QStringLiteral("no pattern");
    else if (!kindAndColour.startsWith(QLatin1Char('R')) && !kindAndColour.startsWith(QLatin1Char('P')))
        why = QStringLiteral("not R (regular expression) or P (plain text)");
    else if (colour == kNoNumber || colour > 0xFFFFFF)
        why = QStringLiteral("the colour is not a number up to 16777215");
    // These fields are filled even when why is set, but they are used only on success.
    r.regex = kindAndColour.startsWith(QLatin1Char('R'));
    r.colour = ini::colorFromValue(colour, Qt::red);
    // Rules are kept in key order; a key read again replaces its rule. A pattern that
    // does not compile stays in the list (the editor names it) and colours nothing.
    QList<HighlightRule> list = rules();
    QList<int> keys = ruleKeys_;
    // ruleKeys_ is kept in step with the list given to applyRules, so at is also the rule's index
    // in that list.
    const qsizetype at = keys.indexOf(e.key);
    // An unreadable entry for a key that already holds a rule removes that rule; the raw entry is
    // kept to be written back.
    if (!why.isEmpty()) {
        keepUnreadable(unreadable_, e, why);
        if (at >= 0) {
            list.removeAt(at);
            keys.removeAt(at);
            ruleKeys_ = keys;
            applyRules(list);
        }
        // True even when unreadable: the key is recognised and its text kept.
        return true;
    }
    // Once the key reads correctly, it is no longer kept raw.
    unreadable_.erase(e.key);
    if (at >= 0) {
        list[at] = r;
    } else {
        // Inserts in ascending key order. With keys First and First+3 and a new First+1, pos
        // becomes 1.
        qsizetype pos = 0;
        while (pos < keys.size() && keys[pos] < e.key)
            ++pos;
        keys.insert(pos, e.key);
        list.insert(pos, r);
    }
    ruleKeys_ = keys;
    applyRules(list);
    return true;
}

QStringList ReceiveSearch::unreadableEntries(bool english) const
{
    QStringList out;
    // Shows the rule number counted from 1, for example "N<key> (highlight rule 3: no pattern)".
    for (const auto& [key, entry] : unreadable_)
        out << tr2(english, "N%1 (highlight rule %2: %3)", "N%1 (高亮规则%2: %3)")
                   .arg(key)
                   .arg(key - ini::HighlightRuleFirstKey + 1)
                   .arg(entry.why);
    return out;
}
