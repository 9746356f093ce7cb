#include "transmit/terminal.h"

#include <QKeyEvent>

namespace terminal {

QString typedText(const QKeyEvent* key)
{
    const Qt::KeyboardModifiers mods = key->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    // Alt shortcuts belong to the menus, they type nothing.
    if ((mods & Qt::AltModifier) && !ctrl)
        return {};
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QString(QChar(ctrl ? 10 : 13));
    case Qt::Key_Backspace:
        return QString(QChar(8));
    case Qt::Key_Tab:
        return ctrl ? QString() : QString(QChar(9));
    case Qt::Key_Backtab:
        return {};  // leaves the window
    case Qt::Key_Escape:
        return QString(QChar(27));
    default:
        break;
    }
    if (ctrl) {
        if (key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z)
            return QString(QChar(key->key() - Qt::Key_A + 1));
        return {};
    }
    // Keep what was typed, without the control codes some keys carry as text (Delete).
    QString text;
    for (QChar c : key->text()) {
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F)
            text += c;
    }
    return text;
}

void TypedLine::dropLastCharacter()
{
    if (line_.isEmpty())
        return;
    qsizetype n = 1;
    if (line_.size() >= 2 && line_.back().isLowSurrogate() && line_.at(line_.size() - 2).isHighSurrogate())
        n = 2;
    line_.chop(n);
}

Plan TypedLine::press(char32_t c, const Options& options, bool ready)
{
    const QString typed = QString::fromUcs4(&c, 1);
    if (c == 8) {
        // Backspace takes back the character before it and is not kept itself.
        dropLastCharacter();
    } else {
        line_ += typed;
    }

    if (!ready)
        return {Plan::Discard, {}, false};

    if (options.lineMode && c == 13) {
        if (options.addLf)
            line_ += QChar(10);
        return {Plan::Send, line_, true};
    }
    if (options.keyMode) {
        line_ = typed;
        if (c == 13 && options.addLf)
            line_ += QChar(10);
        return {Plan::Send, line_, options.showTyped};
    }
    return {Plan::Show, {}, false};
}

} // namespace terminal
