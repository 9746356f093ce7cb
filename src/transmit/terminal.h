#pragma once
// Terminal typing in the receive window: which characters a key press types, and the
// line typed so far with what each new character does to it.
#include <QString>

class QKeyEvent;

namespace terminal {

// The characters a key press types, in the codes a terminal sends: Enter 13, CTRL+Enter
// 10, Backspace 8, Tab 9, Escape 27, CTRL+A..CTRL+Z 1..26, otherwise the typed text.
// Empty for keys that type nothing (caret keys, Delete, function keys, Alt shortcuts).
QString typedText(const QKeyEvent* key);

// The four options of the terminal menu.
struct Options {
    bool lineMode = false;   // send the typed line on Enter
    bool keyMode = true;     // send every key at once
    bool showTyped = false;  // key mode: the key also appears in the window
    bool addLf = false;      // a CR typed goes out followed by LF
};

// What to do with one typed character.
struct Plan {
    enum Action {
        Show,     // the character appears in the window; nothing is sent
        Discard,  // the character disappears; nothing is sent
        Send,     // `data` goes out; then the character appears only if `showAfterSend`
    };
    Action action = Show;
    QString data;
    bool showAfterSend = false;
};

// The line typed so far. A character typed while the channel is not ready still
// counts for the line (it goes out with the next line in line mode).
class TypedLine {
public:
    // `c` is one character (a code point); `ready` tells whether the channel can carry data.
    Plan press(char32_t c, const Options& options, bool ready);
    // The data of the last Send plan went out: the line starts again.
    void sent() { line_.clear(); }
    const QString& text() const { return line_; }
    void clear() { line_.clear(); }

private:
    void dropLastCharacter();
    QString line_;
};

} // namespace terminal
