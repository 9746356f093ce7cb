#pragma once
// Records every box the program shows and answers it from a queue, so that tests
// never run a modal loop. Unanswered message boxes get OK (or Cancel for input,
// file, font and colour dialogs).
#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include "services/Dialogs.h"

class RecordingDialogs : public Dialogs {
public:
    struct Shown {
        QString kind;     // "message", "input", "open", "font", "color"
        QString text;     // message text or prompt
        QString caption;
    };

    RecordingDialogs() { Dialogs::setInstance(this); }
    ~RecordingDialogs() override { Dialogs::setInstance(nullptr); }

    QList<Shown> shown;
    QList<int> messageAnswers;                 // Dialogs::Yes, No, Cancel, Ok
    QList<std::pair<bool, QString>> inputAnswers;  // ok?, text
    QStringList openAnswers;                   // file names ("" = cancel)
    QList<std::pair<bool, QFont>> fontAnswers;
    QList<std::pair<bool, QColor>> colorAnswers;
    // Called as a message box comes up (its text), to look at the window behind it.
    std::function<void(const QString&)> onMessage;

    QStringList messages() const;              // texts of the message boxes, in order
    QString lastMessage() const;
    int count(const QString& kind) const;
    void clear() { shown.clear(); }

    int messageBox(QWidget*, const QString& text, const QString& caption, Buttons, Icon) override;
    bool inputQuery(QWidget*, const QString& caption, const QString& prompt, QString& value) override;
    QString openFileName(QWidget*, const QString& caption, const QString& dir, const QString& filter) override;
    bool chooseFont(QWidget*, QFont& font, QColor& color) override;
    bool chooseColor(QWidget*, QColor& color) override;
};

// Records opened web addresses instead of starting a browser.
class RecordingUrlOpener : public UrlOpener {
public:
    RecordingUrlOpener() { UrlOpener::setInstance(this); }
    ~RecordingUrlOpener() override { UrlOpener::setInstance(nullptr); }
    QStringList opened;
    bool open(const QString& url) override
    {
        opened << url;
        return true;
    }
};
