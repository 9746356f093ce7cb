#pragma once
// Every modal box the program shows goes through this seam, so that tests can
// answer and record boxes instead of running a modal loop.
#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

class Dialogs {
public:
    enum Button { Ok = 1, Cancel = 2, Yes = 6, No = 7 };
    enum Buttons { OkOnly, OkCancel, YesNo, YesNoCancel };
    enum Icon { NoIcon, Information, Warning, Critical, Question };

    virtual ~Dialogs() = default;

    // A message box with the given buttons; returns the button pressed.
    virtual int messageBox(QWidget* parent, const QString& text, const QString& caption = QString(),
                           Buttons buttons = OkOnly, Icon icon = NoIcon) = 0;
    // One-line input box: true on OK, `value` holds the text; on Cancel `value` is untouched.
    virtual bool inputQuery(QWidget* parent, const QString& caption, const QString& prompt,
                            QString& value) = 0;
    // The file types the window's one open dialog offers (file send, settings import).
    static QString openFileFilter()
    {
        return QStringLiteral("*.* (*);;hex (*.hex);;hex,bin,txt (*.hex *.bin *.txt);;ini (*.ini)");
    }
    // File open dialog; empty result means cancelled.
    virtual QString openFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) = 0;
    // Font dialog starting from font/colour; true when confirmed. On cancel the values stay.
    virtual bool chooseFont(QWidget* parent, QFont& font, QColor& color) = 0;
    // Colour dialog; true when confirmed.
    virtual bool chooseColor(QWidget* parent, QColor& color) = 0;

    // Convenience: a plain message with an OK button.
    void showMessage(QWidget* parent, const QString& text) { messageBox(parent, text); }

    static Dialogs& instance();
    // Replaces the dialogs in use (tests); nullptr restores the real ones. Not owned.
    static void setInstance(Dialogs* dialogs);
};

inline Dialogs& dialogs() { return Dialogs::instance(); }

// Opens a web address in the user's browser (http and https only). Tests replace it.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual bool open(const QString& url) = 0;
    static UrlOpener& instance();
    static void setInstance(UrlOpener* opener);
};
