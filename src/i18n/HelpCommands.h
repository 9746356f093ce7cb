#pragma once
// The help and information commands of the menu. Their texts are Chinese in both
// interface languages; the long ones replace the receive window's text, the short ones
// come in a message box over the window.
#include <QObject>
#include <QString>

#include <functional>

class QWidget;

class HelpCommands : public QObject {
    Q_OBJECT

public:
    struct Host {
        std::function<void(const QString& text)> showText;   // replaces the receive window's text
        std::function<void()> focusText;                     // gives the receive window the focus
    };

    // window: the window the message boxes belong to (also the owner of this object).
    HelpCommands(QWidget* window, Host host);

    void showUserHelp();            // N17 "使用帮助": receive window, which takes the focus
    void showQuestionsAndAnswers(); // N20 "问答集": receive window
    void showVersionHistory();      // N18 "更新历史": receive window
    void showSupportAuthor();       // N33 "回报作者": receive window
    void showAbout();               // N19 "关于": message box
    void showPortSettingsHelp();    // N13 port settings help: message box
    void showDisplayHelp();         // N14 display help: message box

private:
    QWidget* window_;
    Host host_;
};
