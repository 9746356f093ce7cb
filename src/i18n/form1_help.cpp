// The help and information commands of the menu.
#include "app/TForm1.h"

#include "display/ReceiveView.h"
#include "display/RxMemo.h"
#include "i18n/helptexts.h"

namespace {

// Title of every message box opened by the help commands here.
const QString kCaption = QStringLiteral("TARVIC");

} // namespace

void TForm1::MenuHelpClick()
{
    // The long texts replace the receive box's whole content, discarding what was shown there.
    receive->receiveBox->setPlainText(helptext::userHelp());
    receive->receiveBox->setFocus();
}

void TForm1::N20Click()
{
    receive->receiveBox->setPlainText(helptext::questionsAndAnswers());
}

void TForm1::N18Click()
{
    receive->receiveBox->setPlainText(helptext::versionHistory());
}

void TForm1::N33Click()
{
    receive->receiveBox->setPlainText(helptext::supportAuthor());
}

void TForm1::N19Click()
{
    // About and the two short help texts come in a message box over this window, leaving the
    // receive box as it is.
    dialogs().messageBox(this, helptext::about(), kCaption, Dialogs::OkOnly, Dialogs::Information);
}

void TForm1::N13Click()
{
    dialogs().messageBox(this, helptext::portSettingsHelp(), kCaption, Dialogs::OkOnly, Dialogs::Information);
}

void TForm1::N14Click()
{
    dialogs().messageBox(this, helptext::displayHelp(), kCaption, Dialogs::OkOnly, Dialogs::Information);
}
