// The send box and its switches: key filter, CTRL+Enter, HEX/text texts, the start
// field of the checksum, the help box, and the event-loop wait.
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <ctime>

#include "FormFixture.h"
#include "PtyPair.h"
#include "services/appfolders.h"

namespace {

// Each test gets a fresh window, shown and made active, with the keyboard focus in the send box,
// so QTest key clicks and the focus checks act on that box.
class SendBoxTest : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        // Program-wide values outlive a window; start each test from their first-start values.
        hexModeText = QStringLiteral("12 FF 00 30");
        textModeText = QStringLiteral("abcdefg");
        // The two texts are set before createForm so that the new send box starts from them; text
        // mode shows first, which is why the HEX switch test first expects "abcdefg".
        createForm();
        form->show();
        // Qt gives a widget keyboard focus only while its window is active, so without this the
        // hasFocus checks and the Tab move could not work.
        QApplication::setActiveWindow(form.get());
        form->sendPanel->sendBox->setFocus();
    }
};

} // namespace

TEST_F(SendBoxTest, HexModeKeyFilterSwallowsOtherKeysWithItsMessage)
{
    form->sendPanel->hexSendBox->setChecked(true);
    form->sendPanel->sendBox->clear();
    // The expected messages must match the filter's text exactly, CR LF included; the second one
    // is expected once the language is switched away from English.
    const QString en = QStringLiteral("Input valid HEX data(\"0-9\",\"A-F\",\"a-f\",\" \")!\r\nFor Example: FF 81 55 Aa");
    const QString zh = QStringLiteral("不是有效HEX字符组合(\"0-9\",\"A-F\",\"a-f\",\" \")!\r\n每两个字符之间空一个空格.");
    // Digits, A-F in either case and spaces pass the filter; Return followed by Backspace leaves
    // the typed text as it was, and neither key raises the HEX message.
    QTest::keyClicks(form->sendPanel->sendBox, QStringLiteral("0aF 9"));
    QTest::keyClick(form->sendPanel->sendBox, Qt::Key_Return);
    QTest::keyClick(form->sendPanel->sendBox, Qt::Key_Backspace);
    EXPECT_EQ(form->sendPanel->sendBox->toPlainText(), QStringLiteral("0aF 9"));
    EXPECT_TRUE(dialogs.shown.isEmpty());

    for (bool english : {true, false}) {
        form->language->setEnglish(english);
        for (QChar bad : {u'g', u'x', u',', u'-', u'中'}) {
            dialogs.clear();
            // The event carries key code 0 and only a text, so the filter has to judge by the
            // character itself; each of the five is refused with exactly one message in the
            // current language.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(bad));
            QCoreApplication::sendEvent(form->sendPanel->sendBox, &press);
            EXPECT_EQ(dialogs.messages(), QStringList{english ? en : zh}) << QString(bad).toStdString();
        }
        dialogs.clear();
        QTest::keyClick(form->sendPanel->sendBox, Qt::Key_Y, Qt::ControlModifier);  // CTRL+Y is no allowed control key
        // Only one message is expected for the CTRL+Y press; its text is not checked here.
        EXPECT_EQ(dialogs.count(QStringLiteral("message")), 1);
    }
    // None of the refused keys changed the text, and the focus is still in the send box after all
    // the messages.
    EXPECT_EQ(form->sendPanel->sendBox->toPlainText(), QStringLiteral("0aF 9"));
    EXPECT_TRUE(form->sendPanel->sendBox->hasFocus());

    // Text mode takes anything.
    form->sendPanel->hexSendBox->setChecked(false);
    form->sendPanel->sendBox->clear();
    dialogs.clear();
    QTest::keyClicks(form->sendPanel->sendBox, QStringLiteral("x,g"));
    EXPECT_EQ(form->sendPanel->sendBox->toPlainText(), QStringLiteral("x,g"));
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(SendBoxTest, TabMovesTheFocusInBothModes)
{
    for (bool hex : {true, false}) {
        form->sendPanel->hexSendBox->setChecked(hex);
        form->sendPanel->sendBox->setPlainText(QStringLiteral("12"));
        form->sendPanel->sendBox->setFocus();
        dialogs.clear();
        // Tab moves the focus on instead of inserting a tab character, leaves the text untouched
        // and raises no HEX message in either mode.
        QTest::keyClick(form->sendPanel->sendBox, Qt::Key_Tab);
        EXPECT_EQ(form->sendPanel->sendBox->toPlainText(), QStringLiteral("12")) << hex;
        EXPECT_TRUE(dialogs.shown.isEmpty()) << hex;
        EXPECT_FALSE(form->sendPanel->sendBox->hasFocus()) << hex;
    }
}

TEST_F(SendBoxTest, CtrlEnterSendsAndCtrlASelectsAll)
{
    PtyPair pty;
    // The peer end of the pseudo-terminal stands in for the device; opening it must leave the
    // window's port connected before anything is sent.
    form->port->portList->setEditText(pty.devicePath());
    form->port->openOrClose();
    ASSERT_TRUE(form->ComPort->Connected());
    form->sendPanel->hexSendBox->setChecked(true);
    // In HEX mode the line break between the two bytes is not sent, so the peer reads 0x31 0x32,
    // the two bytes "12".
    form->sendPanel->sendBox->setPlainText(QStringLiteral("31\n32"));
    QTest::keyClick(form->sendPanel->sendBox, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(pty.readPeer(2, 3000), QByteArray("12"));
    EXPECT_EQ(form->sendPanel->sendBox->toPlainText(), QStringLiteral("31\n32"));  // no line break added

    form->sendPanel->hexSendBox->setChecked(false);
    // In text mode each line break goes out as CR LF, so "ab\ncd" becomes the 6 bytes ab CR LF cd.
    form->sendPanel->sendBox->setPlainText(QStringLiteral("ab\ncd"));
    QTest::keyClick(form->sendPanel->sendBox, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(pty.readPeer(6, 3000), QByteArray("ab\r\ncd"));
    // The counter adds up both sends: 2 HEX bytes plus 6 text bytes makes 8.
    EXPECT_EQ(form->sentByteCount, 8);

    QTest::keyClick(form->sendPanel->sendBox, Qt::Key_A, Qt::ControlModifier);
    // Qt reports a line break inside a selection as U+2029, the paragraph separator, so the whole
    // two-line text selected reads ab U+2029 cd.
    EXPECT_EQ(form->sendPanel->sendBox->textCursor().selectedText(), QStringLiteral("ab\u2029cd"));
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(SendBoxTest, HexSwitchBringsBackTheTextOfEachMode)
{
    EXPECT_EQ(form->sendPanel->sendBox->toPlainText(), QStringLiteral("abcdefg"));
    form->sendPanel->newLineBox->setChecked(true);
    form->sendPanel->hexSendBox->setChecked(true);
    EXPECT_EQ(form->sendPanel->sendBox->toPlainText(), QStringLiteral("12 FF 00 30"));
    // The new-line box is disabled while HEX is checked and enabled again in text mode.
    EXPECT_FALSE(form->sendPanel->newLineBox->isEnabled());
    // Each mode keeps its own text: the edited HEX text "01 02" is kept while text mode shows
    // "abcdefg", and comes back at the next switch to HEX.
    form->sendPanel->sendBox->setPlainText(QStringLiteral("01 02"));
    form->sendPanel->hexSendBox->setChecked(false);
    EXPECT_EQ(form->sendPanel->sendBox->toPlainText(), QStringLiteral("abcdefg"));
    EXPECT_TRUE(form->sendPanel->newLineBox->isEnabled());
    form->sendPanel->sendBox->setPlainText(QStringLiteral("hello"));
    form->sendPanel->hexSendBox->setChecked(true);
    EXPECT_EQ(form->sendPanel->sendBox->toPlainText(), QStringLiteral("01 02"));
    form->sendPanel->hexSendBox->setChecked(false);
    EXPECT_EQ(form->sendPanel->sendBox->toPlainText(), QStringLiteral("hello"));

    form->sendPanel->clearSendBoxButton->click();
    EXPECT_TRUE(form->sendPanel->sendBox->toPlainText().isEmpty());
    // The flag is cleared first so that the check proves the stop click set it.
    form->stopRequested = false;
    form->buttons.stopButton->click();
    EXPECT_TRUE(form->stopRequested);
}

TEST_F(SendBoxTest, StartFieldIsTidied)
{
    // Each case gives the send box text, the start field before, the field after leaving it and
    // the field after a new tail choice. Leaving turns empty or 0 into 1; both clamp a number
    // above the data length to that length (50 with ten digits gives 10); a non-number stays; an
    // empty box gives 0 either way.
    struct Case {
        const char* box;
        const char* before;
        const char* onExit;
        const char* onTailChange;
    } cases[] = {
        {"0123456789", "", "1", ""},
        {"0123456789", "0", "1", "0"},
        {"0123456789", "50", "10", "10"},
        {"0123456789", "10", "10", "10"},
        {"0123456789", "abc", "abc", "abc"},
        {"", "5", "0", "0"},
        {"", "", "0", "0"},
        {"ab\ncd", "9", "6", "6"},  // a line break counts as CR LF
    };
    for (const auto& c : cases) {
        form->sendPanel->sendBox->setPlainText(QString::fromLatin1(c.box));
        form->sendPanel->checksumStartEdit->setText(QString::fromLatin1(c.before));
        form->sendPanel->checksumStartLeft();
        EXPECT_EQ(form->sendPanel->checksumStartEdit->text(), QString::fromLatin1(c.onExit)) << c.box << "|" << c.before;
        // The field is set back to its starting value so that the tail-change tidy is checked on
        // its own, not on the result of the exit tidy.
        form->sendPanel->checksumStartEdit->setText(QString::fromLatin1(c.before));
        form->sendPanel->checksumEndChosen();
        EXPECT_EQ(form->sendPanel->checksumStartEdit->text(), QString::fromLatin1(c.onTailChange)) << c.box << "|" << c.before;
    }
    // The length is counted in bytes of the text encoding in use, as the data goes out.
    const struct {
        int encoding;
        const char* box;
        const char* clamped;
    } encoded[] = {
        {ReceiveView::EncodingGBK, "中文ab", "6"},
        {ReceiveView::EncodingUTF8, "中文ab", "8"},
        {ReceiveView::EncodingGBK, "中\n", "4"},
    };
    // Worked counts: 中文ab is 2+2+1+1 = 6 bytes in GBK and 3+3+1+1 = 8 in UTF-8; 中 and a line break
    // is 2 plus CR LF = 4 in GBK. A value equal to the length stays, and 50 is clamped down to it.
    for (const auto& c : encoded) {
        // The byte length follows the encoding chosen on the receive view, so it is set there.
        form->receive->setTextEncoding(c.encoding);
        form->sendPanel->sendBox->setPlainText(QString::fromUtf8(c.box));
        form->sendPanel->checksumStartEdit->setText(QString::fromLatin1(c.clamped));
        form->sendPanel->checksumEndChosen();
        EXPECT_EQ(form->sendPanel->checksumStartEdit->text(), QString::fromLatin1(c.clamped)) << c.box << " " << c.encoding;
        form->sendPanel->checksumStartEdit->setText(QStringLiteral("50"));
        form->sendPanel->checksumEndChosen();
        EXPECT_EQ(form->sendPanel->checksumStartEdit->text(), QString::fromLatin1(c.clamped)) << c.box << " " << c.encoding;
    }
    // Leaving the field by focus runs the same tidy.
    form->sendPanel->sendBox->setPlainText(QStringLiteral("0123456789"));
    // The focus has to be in the start field first; moving it to the send box must clamp 50 to 10,
    // just as checksumStartLeft does.
    form->sendPanel->checksumStartEdit->setFocus();
    form->sendPanel->checksumStartEdit->setText(QStringLiteral("50"));
    form->sendPanel->sendBox->setFocus();
    EXPECT_EQ(form->sendPanel->checksumStartEdit->text(), QStringLiteral("10"));
}

TEST_F(SendBoxTest, ChecksumListsAndHelp)
{
    EXPECT_EQ(form->sendPanel->checksumKindBox->count(), 8);
    EXPECT_EQ(form->sendPanel->checksumKindBox->itemText(0), QStringLiteral("None"));
    EXPECT_EQ(form->sendPanel->checksumKindBox->itemText(7), QStringLiteral("ADD16"));
    EXPECT_EQ(form->sendPanel->checksumEndBox->count(), 5);
    EXPECT_EQ(form->sendPanel->checksumEndBox->itemText(2), QStringLiteral("第-2 (最后2个字节是帧尾,校验插在帧尾前面)"));
    QStringList shown;
    for (bool english : {true, false}) {
        form->language->setEnglish(english);
        dialogs.clear();
        // The help button and the menu item must show the same message in each language.
        form->sendPanel->checksumHelpButton->click();
        form->menus.checksumHelpItem->trigger();
        ASSERT_EQ(dialogs.messages().size(), 2);
        EXPECT_EQ(dialogs.messages()[0], dialogs.messages()[1]);
        // The example frame is the one the send panel tests use: XOR8 from byte 3 up to a one-byte
        // tail inserts 73 before EE.
        EXPECT_TRUE(dialogs.lastMessage().contains(QStringLiteral("AA 55 06 FF 00 30 88 99 AB 73 EE")));
        shown << dialogs.lastMessage();
    }
    // The help text is Chinese in both languages.
    EXPECT_EQ(shown[0], shown[1]);
}

TEST(DelayMs, WaitsWithEventsRunningAndWithoutSpinning)
{
    // Config and data go to a temporary folder; both settings are reset at the end so later tests
    // do not use it.
    QTemporaryDir dir;
    setAppConfigFolder(dir.path());
    setAppDataFolder(dir.path());
    RecordingDialogs dialogs;
    auto form = std::make_unique<TForm1>();
    // The timer is stopped so that only the test's own timers run during the waits.
    form->getNEWSTimer->stop();

    bool ran = false;
    // The 20 ms single shot has to fire inside the 300 ms wait, proving events run; CPU time under
    // half the wait shows that the wait sleeps.
    QTimer::singleShot(20, [&] { ran = true; });
    const std::clock_t cpu0 = std::clock();
    const quint32 elapsed = form->delayMs(300);
    const double cpuMs = double(std::clock() - cpu0) * 1000.0 / CLOCKS_PER_SEC;
    EXPECT_TRUE(ran);
    EXPECT_GE(elapsed, 300u);
    EXPECT_LT(cpuMs, 150.0) << "the wait must sleep, not spin";
    // A zero wait returns 0 at once.
    EXPECT_EQ(form->delayMs(0), 0u);

    // The window deleted by a handler inside the wait ends the wait.
    TForm1* raw = form.get();
    // Resetting the unique_ptr deletes the window from inside its own wait; the call goes through
    // raw because form is null by then, and it must return long before the 20 s asked for.
    QTimer::singleShot(20, [&] { form.reset(); });
    EXPECT_LT(raw->delayMs(20000), 10000u);
    EXPECT_FALSE(form);
    setAppConfigFolder(QString());
    setAppDataFolder(QString());
}
