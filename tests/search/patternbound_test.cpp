// Patterns users type run on what devices send: a pathological highlight rule is found out
// and switched off with one message while rows stream in through a pty, the window's
// longest wait staying short; the find bar says so for such a pattern and shows every
// message whole without moving its controls; highlight rule entries of the settings file
// that cannot be read are named at start-up and written back as they were.
#include <QAbstractEventDispatcher>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <cstdio>

#include "LongestWait.h"
#include "FormFixture.h"
#include "PtyPair.h"
#include "SavedSetting.h"
#include "display/RxMemo.h"
#include "search/ReceiveSearch.h"
#include "serial/PortPanel.h"

namespace {

const QString kRow = QString(60, QLatin1Char('a')) + QLatin1Char('!');

TEST(PatternBound, PathologicalPatternsGiveUpAtTheStepLimitOrdinaryOnesDoNot)
{
    const QString longRow = QString(4000, QLatin1Char('a')) + QLatin1Char('!');
    struct Case {
        const char* pattern;
        QString text;
        bool overruns;
    } cases[] = {
        {"^(\\w+\\s?)*$", kRow, true},
        {"(a+)+$", kRow, true},
        {"(a|aa)*[!c]$", QString(40, QLatin1Char('a')) + QStringLiteral("!x"), true},
        {"(\\w+\\s*)+=", QStringLiteral("temp=23.5 status ok ").repeated(200), false},
        {".*foo.*bar", longRow, false},
        {"a+!", longRow, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        const TextMatcher m(QString::fromLatin1(c.pattern), FindOptions{true, false, true, false});
        ASSERT_TRUE(m.valid()) << m.error().toStdString();
        bool overrun = !c.overruns;
        QElapsedTimer t;
        t.start();
        m.all(c.text, &overrun);
        const double ms = t.nsecsElapsed() / 1e6;
        EXPECT_EQ(overrun, c.overruns);
        std::printf("pattern %-14s on %5lld chars: %.3f ms%s\n", c.pattern, (long long)c.text.size(), ms,
                    overrun ? " (step limit)" : "");
        overrun = !c.overruns;
        m.find(c.text, 0, false, &overrun);
        EXPECT_EQ(overrun, c.overruns);
        m.find(c.text, c.text.size(), true, &overrun);
        EXPECT_EQ(overrun, c.overruns);
    }
    // A pattern may not lift the limit; error offsets still count in the user's pattern.
    for (const char* lifting : {"(*LIMIT_MATCH=100000000)(a+)+$", "(*NO_JIT)(a+)+$", "(*UTF)(*LIMIT_MATCH=9)a"}) {
        const TextMatcher m(QString::fromLatin1(lifting), FindOptions{true, false, true, false});
        EXPECT_FALSE(m.valid()) << lifting;
        EXPECT_TRUE(m.error().contains(QLatin1String("not allowed"))) << m.error().toStdString();
    }
    EXPECT_TRUE(TextMatcher(QStringLiteral("(*UTF)ab"), FindOptions{true, false, true, false}).valid());
    const TextMatcher bad(QStringLiteral("ab(c"), FindOptions{true, false, true, false});
    EXPECT_TRUE(bad.error().endsWith(QLatin1String("(at 4)"))) << bad.error().toStdString();
}

TEST(PatternBound, HighlighterSwitchesOffTheRuleThatOverrunsOnceAndKeepsTheOthers)
{
    Highlighter h;
    QList<int> off;
    h.onSwitchedOff = [&](int rule) { off << rule; };
    h.setRules({{QStringLiteral("ok"), false, Qt::green}, {QStringLiteral("(a+)+$"), true, Qt::red},
                {QStringLiteral("a!"), false, Qt::blue}});
    const QString text = QStringLiteral("ok ") + kRow;
    for (int i = 0; i < 3; ++i) {
        const QList<ColourRun> runs = h.runs(text);
        ASSERT_EQ(runs.size(), 2);
        EXPECT_EQ(runs[0].colour, QColor(Qt::green));
        EXPECT_EQ(runs[1].start, text.size() - 2);
        EXPECT_EQ(runs[1].colour, QColor(Qt::blue));
    }
    EXPECT_EQ(off, QList<int>{1});
    EXPECT_TRUE(h.switchedOff(1));
    EXPECT_FALSE(h.switchedOff(0));
    // Setting the rules again switches it on again.
    h.setRules(h.rules());
    EXPECT_FALSE(h.switchedOff(1));
}

// A budget over many calls: the rule that took most is named once the total passes it.
TEST(PatternBound, WorkBudgetNamesTheCostliestRuleOncePastTheBudget)
{
    WorkBudget b(60000, 10);
    EXPECT_EQ(b.spend(0, 4'000'000), -1);
    EXPECT_EQ(b.spend(1, 1'000'000), -1);
    EXPECT_EQ(b.spend(0, 4'000'000), -1);
    EXPECT_EQ(b.spend(1, 2'000'000), 0);   // 11 ms in all: rule 0 took 8
    EXPECT_EQ(b.spend(1, 1'000'000), -1);  // rule 0 no longer counts
}

class PatternWindow : public PtyFormFixture {
protected:
    void SetUp() override
    {
        PtyFormFixture::SetUp();
        form->receive->timeStampsBox->setChecked(false);
        form->receive->clearWindow();
        form->resize(900, 700);
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    RxMemo* memo() const { return form->receive->receiveBox; }
    FindBar* bar() const { return form->search->findBar; }
};

// 50 rows a second of 60 "a" and "!" through the pty, the rule "^(\w+\s?)*$" and a plain
// one: the window never waits long, the bad rule is switched off with one message naming
// it, the plain rule still colours.
TEST_F(PatternWindow, APathologicalRuleIsSwitchedOffWithOneMessageAndTheWindowKeepsGoing)
{
    form->port->openButton->click();
    ASSERT_TRUE(form->ComPort->Connected());
    form->search->setRules({{QStringLiteral("^(\\w+\\s?)*$"), true, Qt::red}, {QStringLiteral("a!"), false, Qt::blue}});

    LongestWait longest;
    const QByteArray row = kRow.toLatin1() + "\r\n";
    QElapsedTimer run;
    run.start();
    int sent = 0;
    while (run.elapsed() < 3000) {
        if (sent < run.elapsed() / 20) {
            pty->writePeer(row);
            ++sent;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        memo()->viewport()->repaint();
    }
    pump(100);
    longest.stop();
    std::printf("rows sent %d, longest event-loop wait %lld ms\n", sent, (long long)longest.ms());
    EXPECT_LT(longest.ms(), 500);
    EXPECT_TRUE(form->search->highlighter().switchedOff(0));
    EXPECT_FALSE(form->search->highlighter().switchedOff(1));
    const QString shown = memo()->toPlainText();
    EXPECT_EQ(shown.count(QStringLiteral("高亮规则1(“^(\\w+\\s?)*$”)已关闭")), 1) << shown.right(400).toStdString();
    EXPECT_EQ(shown.count(QStringLiteral("已关闭")), 1);
    EXPECT_FALSE(form->search->highlighter().runs(kRow).isEmpty());

    // The editor says which rule is off; OK switches it on again.
    form->search->editRules();
    ASSERT_NE(form->search->rulesDialog, nullptr);
    EXPECT_TRUE(form->search->rulesDialog->messageLabel->text().contains(QStringLiteral("规则1")));
    form->search->rulesDialog->accept();
    EXPECT_FALSE(form->search->highlighter().switchedOff(0));
}

// Ordinary rules are never taken for slow ones, even when every frame finds them again
// for every row of a full window (the worst case; rows normally keep their colours).
TEST_F(PatternWindow, OrdinaryRulesRepaintedEveryFrameStayOn)
{
    form->search->setRules({{QStringLiteral("ok"), false, Qt::darkGreen},
                            {QStringLiteral("ADC=\\d+"), true, Qt::blue},
                            {QStringLiteral("(?i)err(or)?|温度=\\d+\\.\\d"), true, Qt::red}});
    QByteArray lines;
    for (int n = 0; lines.size() < 256 * 1024; ++n)
        lines += QStringLiteral("T=%1 ADC=%2 温度=%3.%4℃ 状态 OK error\r\n")
                     .arg(n, 6, 10, QLatin1Char('0'))
                     .arg((n * 37) % 4096)
                     .arg(20 + n % 15)
                     .arg(n % 10)
                     .toUtf8();
    form->receive->displayCOMdata(lines, int(lines.size()));
    pump(50);
    constexpr int frames = 300;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < frames; ++i) {
        memo()->recolour();
        memo()->viewport()->repaint();
    }
    std::printf("rules=3 rows=%d us_per_frame=%.1f\n", memo()->visibleRowCount(), clock.nsecsElapsed() / 1e3 / frames);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(form->search->highlighter().switchedOff(i)) << i;
    pump(50);
    EXPECT_FALSE(memo()->toPlainText().contains(QStringLiteral("已关闭")));
}

// The find bar: a pattern that overruns says so; errors and notes are shown whole in a
// row of their own; the check boxes stay where they are whatever the message.
TEST_F(PatternWindow, FindBarShowsMessagesWholeAndItsControlsStayPut)
{
    form->receive->displayCOMdata((kRow + QStringLiteral("\r\n")).toLatin1().repeated(20), 20 * (kRow.size() + 2));
    form->search->openFindBar();
    ASSERT_TRUE(bar()->isVisible());
    const auto boxesAt = [&] {
        return QList<int>{bar()->caseBox->mapTo(memo(), QPoint()).x(), bar()->wordBox->mapTo(memo(), QPoint()).x(),
                          bar()->regexBox->mapTo(memo(), QPoint()).x()};
    };
    QList<int> before;
    const auto type = [&](const QString& pattern) {
        bar()->patternEdit->setText(pattern);
        QTest::keyClick(bar()->patternEdit, Qt::Key_Return);
        QCoreApplication::processEvents();
    };
    const auto shownWhole = [&] {
        QLabel* l = bar()->statusLabel;
        return l->isVisible() && l->height() >= l->heightForWidth(l->width())
               && bar()->geometry().bottom() >= l->mapTo(bar(), QPoint(0, l->height() - 1)).y();
    };
    bar()->regexBox->setChecked(true);
    for (bool english : {false, true}) {
        form->language->setEnglish(english);
        QCoreApplication::processEvents();
        before = boxesAt();
        type(QStringLiteral("(a+)+$"));
        EXPECT_TRUE(bar()->statusLabel->text().contains(QString::number(TextMatcher::kMatchLimit)));
        EXPECT_TRUE(shownWhole());
        EXPECT_EQ(boxesAt(), before);
        type(QStringLiteral("(abc"));
        EXPECT_TRUE(bar()->statusLabel->text().contains(QLatin1String("missing closing parenthesis")))
            << bar()->statusLabel->text().toStdString();
        EXPECT_TRUE(shownWhole());
        EXPECT_EQ(boxesAt(), before);
        type(QStringLiteral("zzz"));
        EXPECT_EQ(bar()->statusLabel->text(), english ? QStringLiteral("Not found") : QStringLiteral("未找到"));
        EXPECT_TRUE(shownWhole());
        EXPECT_EQ(boxesAt(), before);
        type(QStringLiteral("a!"));
        type(QStringLiteral("a!"));
        EXPECT_EQ(boxesAt(), before);
    }
    bar()->patternEdit->setText(QString());
    QTest::keyClick(bar()->patternEdit, Qt::Key_X);
    EXPECT_FALSE(bar()->statusLabel->isVisible());
    EXPECT_EQ(boxesAt(), before);
}

// Highlight rule entries that cannot be read: named once at start-up, written back as
// they were while the rules around them are saved, until a rule needs the key.
TEST_F(PatternWindow, UnreadableRuleEntriesAreNamedAndKeptAsTheyWere)
{
    form.reset();
    const QByteArray nulStart("N1152=,\0abc,P255", 16);
    QFile file(folder.path() + QStringLiteral("/tarvic51.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("N1151=,ok,P255\r\n" + nulStart + "\r\nN1153=,x,Q12\r\nN1154=,ERR,R99999999999999999999\r\n"
               "N1155=,warn,R65280\r\n;end");
    file.close();
    createForm();
    const QList<HighlightRule> rules = form->search->rules();
    ASSERT_EQ(rules.size(), 2);
    EXPECT_EQ(rules[0].pattern, QStringLiteral("ok"));
    EXPECT_EQ(rules[1].pattern, QStringLiteral("warn"));
    const QString shown = form->receive->receiveBox->toPlainText();
    EXPECT_EQ(shown.count(QStringLiteral("无法读取")), 1) << shown.toStdString();
    for (const char* key : {"N1152 (高亮规则2", "N1153 (高亮规则3", "N1154 (高亮规则4"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(key))) << key;
    EXPECT_FALSE(shown.contains(QStringLiteral("N1151")));

    const QString path = folder.path() + QStringLiteral("/tarvic51.ini");
    form->settings->save();
    EXPECT_EQ(savedSetting(path, "1151"), QByteArray("ok,P255"));
    EXPECT_EQ(savedSetting(path, "1152"), nulStart.mid(7));
    EXPECT_EQ(savedSetting(path, "1153"), QByteArray("x,Q12"));
    EXPECT_EQ(savedSetting(path, "1154"), QByteArray("ERR,R99999999999999999999"));
    EXPECT_EQ(savedSetting(path, "1155"), QByteArray("warn,R65280"));

    // The user's rules go round the kept entries; the next needs one of their keys.
    QList<HighlightRule> more = rules;
    for (const char* p : {"r3", "r4", "r5", "r6"})
        more << HighlightRule{QString::fromLatin1(p), false, Qt::red};
    form->search->setRules(more);
    form->settings->save();
    EXPECT_EQ(savedSetting(path, "1151"), QByteArray("ok,P255"));
    EXPECT_EQ(savedSetting(path, "1152"), nulStart.mid(7));
    EXPECT_EQ(savedSetting(path, "1153"), QByteArray("x,Q12"));
    EXPECT_EQ(savedSetting(path, "1154"), QByteArray("warn,R65280"));
    EXPECT_EQ(savedSetting(path, "1155"), QByteArray("r3,P255"));
    EXPECT_EQ(savedSetting(path, "1158"), QByteArray("r6,P255"));
}

} // namespace
