// The help and information commands of the menu.
#include "i18n/HelpCommands.h"

#include <QWidget>

#include "i18n/helptexts.h"
#include "services/Dialogs.h"

namespace {

// Title of every message box these commands open, whatever the interface language.
const QString kCaption = QStringLiteral("TARVIC");

} // namespace

// The window becomes the QObject parent, so this object is deleted with it; showUserHelp needs
// both host callbacks set and the other text commands need showText, as calling an empty
// std::function throws.
HelpCommands::HelpCommands(QWidget* window, Host host) : QObject(window), window_(window), host_(std::move(host)) {}

void HelpCommands::showUserHelp()
{
    host_.showText(helptext::userHelp());
    // Only the user help also moves the focus.
    host_.focusText();
}

void HelpCommands::showQuestionsAndAnswers()
{
    host_.showText(helptext::questionsAndAnswers());
}

void HelpCommands::showVersionHistory()
{
    host_.showText(helptext::versionHistory());
}

void HelpCommands::showSupportAuthor()
{
    host_.showText(helptext::supportAuthor());
}

void HelpCommands::showAbout()
{
    dialogs().messageBox(window_, helptext::about(), kCaption, Dialogs::OkOnly, Dialogs::Information);
}

void HelpCommands::showPortSettingsHelp()
{
    dialogs().messageBox(window_, helptext::portSettingsHelp(), kCaption, Dialogs::OkOnly, Dialogs::Information);
}

void HelpCommands::showDisplayHelp()
{
    dialogs().messageBox(window_, helptext::displayHelp(), kCaption, Dialogs::OkOnly, Dialogs::Information);
}
