/*
 * A test double for the dialog service that never opens a window. Each override first appends a
 * Shown entry (kind, text, caption) to `shown`, then answers from the front of its own queue and
 * removes that answer. When a queue is empty the answer is the cancel-like one: Ok for message
 * boxes, false for input, font and colour, and an empty name for the file dialog. messages(),
 * lastMessage() and count() only read `shown` back, so a test can queue answers, act, and then
 * inspect what came up and in which order.
 */
#include "RecordingDialogs.h"

QStringList RecordingDialogs::messages() const
{
    QStringList out;
    // Only entries of kind "message" are kept, in the order they were shown.
    for (const Shown& s : shown)
        if (s.kind == QLatin1String("message"))
            out << s.text;
    return out;
}

QString RecordingDialogs::lastMessage() const
{
    const QStringList all = messages();
    // With no message box shown this gives a null QString, not an error.
    return all.isEmpty() ? QString() : all.last();
}

int RecordingDialogs::count(const QString& kind) const
{
    int n = 0;
    for (const Shown& s : shown)
        n += s.kind == kind;
    return n;
}

int RecordingDialogs::messageBox(QWidget*, const QString& text, const QString& caption, Buttons, Icon)
{
    shown.append({QStringLiteral("message"), text, caption});
    // The callback runs before the answer is taken, so it sees the program while its box is still
    // "up".
    if (onMessage)
        onMessage(text);
    return messageAnswers.isEmpty() ? int(Ok) : messageAnswers.takeFirst();
}

bool RecordingDialogs::inputQuery(QWidget*, const QString& caption, const QString& prompt, QString& value)
{
    shown.append({QStringLiteral("input"), prompt, caption});
    // With no queued answer the query is cancelled and `value` keeps what the program passed in.
    if (inputAnswers.isEmpty())
        return false;
    const auto answer = inputAnswers.takeFirst();
    // `value` is replaced only on an ok answer, so {false, "x"} cancels and leaves it untouched.
    if (answer.first)
        value = answer.second;
    return answer.first;
}

QString RecordingDialogs::openFileName(QWidget*, const QString& caption, const QString&, const QString& filter)
{
    // The filter goes into `text`, and the start folder is not recorded.
    shown.append({QStringLiteral("open"), filter, caption});
    return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
}

bool RecordingDialogs::chooseFont(QWidget*, QFont& font, QColor&)
{
    // The starting font's family is recorded, and `color` is never changed.
    shown.append({QStringLiteral("font"), font.family(), QString()});
    if (fontAnswers.isEmpty())
        return false;
    // A cancelled font dialog hands back the font it started with.
    const auto answer = fontAnswers.takeFirst();
    if (answer.first)
        font = answer.second;
    return answer.first;
}

bool RecordingDialogs::chooseColor(QWidget*, QColor& color)
{
    // name() records the starting colour as "#rrggbb".
    shown.append({QStringLiteral("color"), color.name(), QString()});
    if (colorAnswers.isEmpty())
        return false;
    const auto answer = colorAnswers.takeFirst();
    if (answer.first)
        color = answer.second;
    return answer.first;
}
