// Search and highlighting through the whole window: rules colouring text that arrives
// in two reads over a pty, the find bar in text and HEX display, the rules editor and
// the rules' settings entries.
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include "FormFixture.h"
#include "PtyPair.h"
#include "display/RxMemo.h"
#include "search/ReceiveSearch.h"

namespace {

class SearchTest : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        createForm();
        form->receive->timeStampsBox->setChecked(false);
        form->receive->clearWindow();
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    RxMemo* memo() const { return form->receive->receiveBox; }
    FindBar* bar() const { return form->search->findBar; }
    void rx(const QByteArray& bytes) { form->receive->displayCOMdata(bytes, int(bytes.size())); }
    // The row holding `text`, or -1.
    int rowWith(const QString& text)
    {
        for (int row = 0; row < memo()->rowCount(); ++row)
            if (memo()->rowText(row).contains(text))
                return row;
        return -1;
    }
    void type(const QString& pattern, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        bar()->patternEdit->setText(pattern);
        QTest::keyClick(bar()->patternEdit, Qt::Key_Return, modifiers);
    }
    // Pixels of the receive window's text area in about this colour.
    int pixelsLike(QColor colour)
    {
        memo()->viewport()->repaint();
        const QImage image = memo()->viewport()->grab().toImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                n += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green())
                         + std::abs(c.blue() - colour.blue()) < 60;
            }
        return n;
    }
};

} // namespace

// "err" and "or\r\n" arrive in two reads; the whole word is coloured once the second
// part is there, and painted in the rule's colour.
TEST_F(SearchTest, RuleColoursAWordSplitBetweenTwoReads)
{
    form->search->setRules({{QStringLiteral("error"), false, QColor(255, 0, 0)}});
    PtyPair pty;
    form->ComPort->setPort(pty.devicePath());
    form->ComPort->Open();
    pty.writePeer("line one\nerr");
    ASSERT_TRUE(waitFor([&] { return form->rx.rxRawHistory.endsWith("err"); }, 10000));
    pump(50);   // painted as it is now
    const int row = rowWith(QStringLiteral("err"));
    ASSERT_GE(row, 0);
    EXPECT_TRUE(memo()->rowColours(row).isEmpty());
    EXPECT_EQ(pixelsLike(Qt::red), 0);

    pty.writePeer("or\r\n");
    ASSERT_TRUE(waitFor([&] { return form->rx.rxRawHistory.endsWith("or\r\n"); }, 10000));
    pump(50);
    ASSERT_EQ(memo()->rowText(row), QStringLiteral("error"));
    const QList<ColourRun> runs = memo()->rowColours(row);
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].start, 0);
    EXPECT_EQ(runs[0].length, 5);
    EXPECT_EQ(runs[0].colour, QColor(255, 0, 0));
    EXPECT_GT(pixelsLike(Qt::red), 5);
    EXPECT_TRUE(memo()->rowColours(rowWith(QStringLiteral("line one"))).isEmpty());

    // Without rules nothing is red any more.
    form->search->setRules({});
    EXPECT_TRUE(memo()->rowColours(row).isEmpty());
    EXPECT_EQ(pixelsLike(Qt::red), 0);
    form->ComPort->Close();
}

// A match wrapped over two rows is coloured on both.
TEST_F(SearchTest, RuleColoursAMatchWrappedOverTwoRows)
{
    form->search->setRules({{QStringLiteral("ABCDEFGH"), false, Qt::blue}});
    const QString filler(2000, QLatin1Char('x'));
    rx(filler.toLatin1() + "ABCDEFGH\n");
    memo()->flushLayout();
    const QString all = memo()->toPlainText();
    const qsizetype at = all.indexOf(QLatin1String("ABCDEFGH"));
    int covered = 0;
    for (int row = 0; row < memo()->rowCount(); ++row)
        for (const ColourRun& r : memo()->rowColours(row))
            covered += int(r.length);
    EXPECT_EQ(covered, 8) << at;
}

TEST_F(SearchTest, FindBarFindsTextBothWaysWithItsOptions)
{
    rx("alpha error beta\r\nERROR gamma errors\r\n");
    const QString text = memo()->toPlainText();
    EXPECT_FALSE(bar()->isVisible());
    memo()->setFocus();
    QTest::keyClick(memo(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(bar()->isVisible());
    EXPECT_TRUE(bar()->patternEdit->hasFocus());

    type(QStringLiteral("error"));
    EXPECT_EQ(memo()->selectionStart(), text.indexOf(QLatin1String("error")));
    EXPECT_EQ(memo()->selectedText(), QStringLiteral("error"));
    type(QStringLiteral("error"));
    EXPECT_EQ(memo()->selectedText(), QStringLiteral("ERROR"));
    type(QStringLiteral("error"), Qt::ShiftModifier);   // back to the first
    EXPECT_EQ(memo()->selectionStart(), text.indexOf(QLatin1String("error")));

    bar()->caseBox->setChecked(true);
    bar()->wordBox->setChecked(true);
    type(QStringLiteral("error"));   // not "errors", not "ERROR": round to the first
    EXPECT_EQ(memo()->selectionStart(), text.indexOf(QLatin1String("error")));
    EXPECT_FALSE(bar()->statusLabel->text().isEmpty());   // went round the end
    bar()->wordBox->setChecked(false);
    bar()->caseBox->setChecked(false);

    bar()->regexBox->setChecked(true);
    type(QStringLiteral("g\\w+a"));
    EXPECT_EQ(memo()->selectedText(), QStringLiteral("gamma"));
    type(QStringLiteral("(broken"));
    EXPECT_TRUE(bar()->statusLabel->text().contains(QLatin1String("(at ")));
    EXPECT_EQ(memo()->selectedText(), QStringLiteral("gamma"));   // unchanged
    bar()->regexBox->setChecked(false);

    type(QStringLiteral("nowhere"));
    EXPECT_EQ(bar()->statusLabel->text(), QStringLiteral("未找到"));

    // F3 finds on from the window itself; Esc closes the bar.
    bar()->patternEdit->setText(QStringLiteral("beta"));
    memo()->setFocus();
    QTest::keyClick(memo(), Qt::Key_F3);
    EXPECT_EQ(memo()->selectedText(), QStringLiteral("beta"));
    QTest::keyClick(memo(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(bar()->patternEdit->text(), QStringLiteral("beta"));   // the selection
    QTest::keyClick(bar()->patternEdit, Qt::Key_Escape);
    EXPECT_FALSE(bar()->isVisible());
    EXPECT_TRUE(memo()->hasFocus());
}

// A match far up is scrolled into view.
TEST_F(SearchTest, FoundTextIsScrolledIntoView)
{
    QByteArray lines = "needle\n";
    for (int i = 0; i < 500; ++i)
        lines += "row " + QByteArray::number(i) + "\n";
    rx(lines);
    memo()->flushLayout();
    ASSERT_GT(memo()->firstVisibleRow(), 100);
    form->search->openFindBar();
    type(QStringLiteral("needle"));
    EXPECT_EQ(memo()->selectionStart(), 0);
    EXPECT_EQ(memo()->firstVisibleRow(), 0);
}

TEST_F(SearchTest, HexDisplayFindsByteSequences)
{
    form->receive->hexDisplayBox->setChecked(true);
    QByteArray bytes;
    for (int i = 0; i < 300; ++i)
        bytes += char(i & 0x7F);
    bytes += "\r\nOK\r\n";
    rx(bytes);
    memo()->flushLayout();
    ASSERT_GT(memo()->rowCount(), 3);   // the HEX form is wrapped into several rows
    form->search->openFindBar();
    EXPECT_FALSE(bar()->regexBox->isEnabled());
    type(QStringLiteral("0d0a4f4b"));
    EXPECT_EQ(memo()->selectedText().simplified(), QStringLiteral("0D 0A 4F 4B"));
    // Every byte pair of a wrapped run is found, wherever the rows break.
    for (int i = 20; i < 120; i += 7) {
        const QString pattern = QString::fromLatin1(QByteArray(bytes.mid(i, 4)).toHex());
        type(pattern, Qt::NoModifier);
        EXPECT_EQ(memo()->selectedText().simplified().remove(QLatin1Char(' ')).toLower(), pattern) << i;
    }
    type(QStringLiteral("0D 0"));
    EXPECT_TRUE(bar()->statusLabel->text().contains(QLatin1String("bytes")));
}

TEST_F(SearchTest, RulesEditorChecksPatternsAndSavesTheRules)
{
    QAction* item = form->findChild<QAction*>(QStringLiteral("HighlightRules"));
    ASSERT_TRUE(item);
    EXPECT_TRUE(form->menus.displayMenu->actions().contains(item));
    EXPECT_EQ(item->text(), QStringLiteral("高亮规则..."));
    item->trigger();
    HighlightRulesDialog* dialog = form->search->rulesDialog;
    ASSERT_TRUE(dialog);
    dialog->addRule({QStringLiteral("warn, \"x\"\r\nnext"), false, QColor(0, 128, 0)});
    dialog->addRule({QStringLiteral("err(or"), true, Qt::red});
    dialog->accept();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->messageLabel->text().contains(QLatin1String("err(or")));
    dialog->table->item(1, 0)->setText(QStringLiteral("err(or)?"));
    dialog->accept();
    pump(20);
    EXPECT_FALSE(form->search->rulesDialog);
    ASSERT_EQ(form->search->rules().size(), 2);
    EXPECT_EQ(form->search->rules()[1].pattern, QStringLiteral("err(or)?"));

    // Saved: a new window reads the same rules and find options back.
    const QList<HighlightRule> before = form->search->rules();
    bar()->caseBox->setChecked(true);
    bar()->regexBox->setChecked(true);
    form->settings->save();
    form.reset();
    createForm();
    const QList<HighlightRule> after = form->search->rules();
    ASSERT_EQ(after.size(), before.size());
    for (int i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].pattern, before[i].pattern);
        EXPECT_EQ(after[i].regex, before[i].regex);
        EXPECT_EQ(after[i].colour, before[i].colour);
    }
    EXPECT_TRUE(bar()->caseBox->isChecked());
    EXPECT_FALSE(bar()->wordBox->isChecked());
    EXPECT_TRUE(bar()->regexBox->isChecked());
}

// A bad regular expression in the file starts the window all the same; it colours
// nothing, the good rules work, and it is saved back as it was.
TEST_F(SearchTest, BadSavedPatternDoesNotStopStartUp)
{
    form->search->setRules({{QStringLiteral("ok"), false, Qt::blue}, {QStringLiteral("[bad"), true, Qt::red}});
    form->settings->save();
    form.reset();
    createForm();
    ASSERT_EQ(form->search->rules().size(), 2);
    EXPECT_FALSE(form->search->highlighter().ruleError(1).isEmpty());
    rx("ok [bad\n");
    memo()->flushLayout();
    const QList<ColourRun> runs = memo()->rowColours(0);
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].colour, QColor(Qt::blue));
    QFile file(form->settings->path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("N1152=,[bad,R255"));
}
