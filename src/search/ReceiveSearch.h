#pragma once
// Search and highlighting in the receive window.
//
// Ctrl+F (or F3) in the receive window shows the find bar over the window's top right
// corner: find next and previous, case, whole word, regular expression; the match is
// selected and scrolled into view. With "HEX显示" on, the pattern is a byte sequence
// ("0D 0A", "0d0a") looked up in the HEX form. Esc closes the bar. Closed, the bar takes
// no room: it lies over the window and the window's layout knows nothing of it.
//
// Highlight rules (pattern, plain or regular expression, colour) colour received text
// where it is painted; "高亮规则..." in the Display menu edits them. The rules and the
// find bar's options are this component's settings entries (keys 1150..1158).
//
// Patterns run under a step limit and a time budget: a highlight rule that takes too
// long on what is shown is switched off until the rules are edited, said once; the find
// bar says so when its pattern gives up. A rule entry of the settings file that cannot be
// read is named at start-up and written back as it was until its key is needed.
#include <QDialog>
#include <QFrame>
#include <QList>
#include <QObject>

#include <functional>
#include <map>

#include "config/settingsowner.h"
#include "search/TextMatcher.h"

class Language;
class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;
class QToolButton;
class RxMemo;

// The find bar: a small frame laid over the receive window.
class FindBar : public QFrame {
    Q_OBJECT

public:
    explicit FindBar(QWidget* parent);
    // Shows a message under the controls (wrapped, whole), or none.
    void showStatus(const QString& text);
    // The bar's width: that of its controls, whatever the message.
    int controlsWidth() const;
    QLineEdit* patternEdit = nullptr;      // findText: what to look for
    QToolButton* previousButton = nullptr; // findPrevious, "▲": the match before
    QToolButton* nextButton = nullptr;     // findNext, "▼": the match after
    QCheckBox* caseBox = nullptr;          // findCase, "Aa": match case
    QCheckBox* wordBox = nullptr;          // findWord, "全字": whole words only
    QCheckBox* regexBox = nullptr;         // findRegex, "正则": regular expression
    QLabel* statusLabel = nullptr;         // findStatus: not found, wrapped, pattern errors (own row)
    QToolButton* closeButton = nullptr;    // findClose, "×": close the bar (Esc)

private:
    QWidget* controls_ = nullptr;
};

// The highlight rules editor: a table of pattern, regular expression yes/no, colour.
class HighlightRulesDialog : public QDialog {
    Q_OBJECT

public:
    HighlightRulesDialog(const QList<HighlightRule>& rules, bool english, QWidget* parent);
    // The rules as the table holds them now (rows with an empty pattern left out).
    QList<HighlightRule> rules() const;
    void addRule(const HighlightRule& rule);
    void removeCurrent();
    void chooseColour(int row);
    // OK: checks every regular expression first; a bad one is named in the message
    // line and the dialog stays open.
    void accept() override;

    QTableWidget* table = nullptr;         // highlightTable: pattern, regular expression, colour
    QPushButton* addButton = nullptr;      // highlightAdd, "添加"
    QPushButton* removeButton = nullptr;   // highlightRemove, "删除"
    QPushButton* colourButton = nullptr;   // highlightColour, "颜色..."
    QLabel* messageLabel = nullptr;        // highlightMessage: why OK did not close

private:
    bool english_;
};

class ReceiveSearch : public QObject, public SettingsOwner {
    Q_OBJECT

public:
    struct Host {
        std::function<bool()> hexDisplay;  // the window shows received bytes as HEX
        std::function<void()> save;        // saves the settings file
        std::function<void(const QString&)> print;   // a line for the user in the receive window
    };
    ReceiveSearch(RxMemo* receiveWindow, Language& language, Host host, QObject* parent = nullptr);

    // "高亮规则..." in the Display menu, right after `after`.
    void makeMenuItem(QMenu* displayMenu, QAction* after);

    void openFindBar();
    void closeFindBar();
    // Looks for the find bar's pattern after (before) the selection or caret, going round
    // the end once; the match is selected and shown. False when nothing matches.
    bool findNext();
    bool findPrevious();

    void setRules(const QList<HighlightRule>& rules);
    const QList<HighlightRule>& rules() const { return highlighter_.rules(); }
    const Highlighter& highlighter() const { return highlighter_; }
    // "高亮规则...": opens the editor; OK takes its rules and saves the settings.
    void editRules();

    void showLanguage(bool english);

    // ---- Settings entries: the find options (1150, written once a box is ticked), the
    // rules (1151..1158, as many as there are) ----
    void saveSettings(std::map<int, QString>& settings) const override;
    bool applySetting(const ini::Entry& entry) override;
    QStringList unreadableEntries(bool english) const override;

    FindBar* findBar = nullptr;
    QAction* rulesItem = nullptr;          // HighlightRules, "高亮规则...": edit the highlight rules
    HighlightRulesDialog* rulesDialog = nullptr;  // while the editor is open

private:
    bool find(bool backward);
    void applyRules(const QList<HighlightRule>& rules);
    void placeFindBar();
    void ruleSwitchedOff(int rule);
    TextMatcher matcher() const;

    RxMemo* window_;
    Language& language_;
    Host host_;
    Highlighter highlighter_;
    QList<int> ruleKeys_;            // the settings key of each rule, as read (1151.. as saved)
    std::map<int, UnreadableEntry> unreadable_;   // by key
};
