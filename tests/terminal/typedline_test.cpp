// What typed characters do to the terminal line, and which characters a key press types.
#include <QKeyEvent>
#include <gtest/gtest.h>

#include "transmit/terminal.h"

using terminal::Options;
using terminal::Plan;
using terminal::TypedLine;

namespace {

// This holds what one run of key presses produced.
struct Typed {
    QStringList sent;   // data of each Send, in order
    QString window;     // characters that reach the window ('<' for a Backspace)
};

// Types `keys` (one character each) and writes every Send successfully.
Typed type(TypedLine& line, const QString& keys, const Options& o, bool ready = true)
{
    Typed t;
    for (QChar k : keys) {
        const char32_t c = k.unicode();
        const Plan p = line.press(c, o, ready);
        bool show = p.action == Plan::Show;
        if (p.action == Plan::Send) {
            t.sent << p.data;
            line.sent();
            show = p.showAfterSend;
        }
        if (show)
            t.window += c == 8 ? QChar('<') : k;
    }
    return t;
}

// As these helpers fill it, Options holds line mode, key mode, show typed, and LF after CR, in
// that order.
Options keyMode(bool show = false, bool lf = false) { return {false, true, show, lf}; }
Options lineMode(bool lf = false) { return {true, false, false, lf}; }

} // namespace

TEST(TypedLine, ModesSendWhatTheyShould)
{
    struct Case {
        const char* name;
        Options options;
        QString keys;
        QStringList sent;
        QString window;
    } cases[] = {
        {"key mode sends each key, shows nothing", keyMode(), "A\r", {"A", "\r"}, ""},
        {"key mode with LF after CR", keyMode(false, true), "\rA", {"\r\n", "A"}, ""},
        {"key mode with echo", keyMode(true), "ab\r", {"a", "b", "\r"}, "ab\r"},
        {"key mode sends Backspace as a key", keyMode(), "a\bc", {"a", "\b", "c"}, ""},
        {"line mode: a b BS c Enter", lineMode(), "ab\bc\r", {"ac\r"}, "ab<c\r"},
        {"line mode with LF", lineMode(true), "x\r", {"x\r\n"}, "x\r"},
        {"line mode: two lines", lineMode(), "a\rb\r", {"a\r", "b\r"}, "a\rb\r"},
        {"line mode: Backspace on an empty line", lineMode(), "\b\bz\r", {"z\r"}, "<<z\r"},
        {"line mode: Backspaces past the start", lineMode(), "ab\b\b\bc\r", {"c\r"}, "ab<<<c\r"},
        {"line mode: Enter alone", lineMode(), "\r", {"\r"}, "\r"},
        {"no mode ticked: line kept, nothing sent", Options{false, false, false, false}, "ab\r", {}, "ab\r"},
        // Both ticked (only from an edited settings file): Enter sends the line, other keys go at once.
        {"both modes", Options{true, true, false, false}, "ab\r", {"a", "b", "\r"}, "\r"},
    };
    // A fresh TypedLine for each case keeps text from one case out of the next.
    for (const Case& c : cases) {
        TypedLine line;
        const Typed t = type(line, c.keys, c.options);
        EXPECT_EQ(t.sent, c.sent) << c.name;
        EXPECT_EQ(t.window, c.window) << c.name;
    }
}

TEST(TypedLine, KeysTypedWhileNotReadyAreDroppedFromTheWindowButStayInTheLine)
{
    TypedLine line;
    // Keys typed while not ready are neither sent nor shown, but in line mode they stay in the
    // line.
    Typed t = type(line, "ab", lineMode(), false);
    EXPECT_TRUE(t.sent.isEmpty());
    EXPECT_TRUE(t.window.isEmpty());
    // The next line carries them.
    t = type(line, "c\r", lineMode(), true);
    EXPECT_EQ(t.sent, QStringList{"abc\r"});

    // In key mode the next key replaces them.
    TypedLine keys;
    // In key mode the keys typed while not ready are discarded, so only 'z' goes out once ready.
    type(keys, "xy", keyMode(), false);
    EXPECT_EQ(type(keys, "z", keyMode(), true).sent, QStringList{"z"});
}

TEST(TypedLine, AFailedWriteKeepsTheLine)
{
    TypedLine line;
    type(line, "ab", lineMode());
    // sent() is not called here, so the line is not cleared.
    const Plan p = line.press(13, lineMode(), true);
    ASSERT_EQ(p.action, Plan::Send);
    // not sent(): the write failed; the line, with its CR, goes out at the next Enter
    const Plan again = line.press(13, lineMode(), true);
    EXPECT_EQ(again.data, QStringLiteral("ab\r\r"));
}

TEST(TypedLine, BackspaceTakesBackAWholeCharacterOutsideTheBasicPlane)
{
    TypedLine line;
    // This character needs two UTF-16 units in a QString.
    const QString emoji = QString::fromUcs4(U"\U0001F600", 1);
    line.press(U'a', lineMode(), true);
    line.press(U'\U0001F600', lineMode(), true);
    EXPECT_EQ(line.text(), "a" + emoji);
    // One Backspace removes both units, not just the second half.
    line.press(8, lineMode(), true);
    EXPECT_EQ(line.text(), QStringLiteral("a"));
}

TEST(TypedText, KeyPressesTypeTerminalCodes)
{
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QString text;
        QString typed;
    } cases[] = {
        {Qt::Key_A, Qt::NoModifier, "a", "a"},
        {Qt::Key_A, Qt::ShiftModifier, "A", "A"},
        {Qt::Key_Return, Qt::NoModifier, "\r", "\r"},
        {Qt::Key_Enter, Qt::KeypadModifier, "\r", "\r"},
        {Qt::Key_Return, Qt::ControlModifier, "", "\n"},
        {Qt::Key_Backspace, Qt::NoModifier, "\b", "\b"},
        {Qt::Key_Tab, Qt::NoModifier, "\t", "\t"},
        {Qt::Key_Backtab, Qt::ShiftModifier, "", ""},
        {Qt::Key_Escape, Qt::NoModifier, "\x1b", "\x1b"},
        {Qt::Key_A, Qt::ControlModifier, "\x01", "\x01"},
        {Qt::Key_C, Qt::ControlModifier, "\x03", "\x03"},
        {Qt::Key_V, Qt::ControlModifier, "", "\x16"},
        {Qt::Key_Z, Qt::ControlModifier, "\x1a", "\x1a"},
        {Qt::Key_1, Qt::ControlModifier, "1", ""},
        {Qt::Key_X, Qt::AltModifier, "x", ""},
        {Qt::Key_Left, Qt::NoModifier, "", ""},
        {Qt::Key_Delete, Qt::NoModifier, "\x7f", ""},
        {Qt::Key_F1, Qt::NoModifier, "", ""},
        {Qt::Key_unknown, Qt::NoModifier, QStringLiteral("中"), QStringLiteral("中")},
        {Qt::Key_A, Qt::NoModifier, "aaa", "aaa"},  // auto-repeat squeezed into one event
    };
    for (const Case& c : cases) {
        // The key code, modifiers and event text all matter. Ctrl+V and Ctrl+Return type codes
        // although their text is empty, while Delete, Alt and Ctrl+digit type nothing although
        // they have text.
        QKeyEvent e(QEvent::KeyPress, c.key, c.mods, c.text);
        EXPECT_EQ(terminal::typedText(&e), c.typed) << int(c.key) << " " << c.text.toStdString();
    }
}
