// Switching the window between Chinese and English captions.
#include "app/TForm1.h"
#include "network/NetworkChannels.h"
#include "multistring/MultiStringPage.h"

#include <QAbstractButton>

#include "i18n/captions.h"
#include "isp/ProgrammerPages.h"
#include "waveform/TForm2.h"

namespace {

// A control of the main window by name; the waveform window, itself a child of the
// main window, has controls of the same names and is left out.
template <typename T>
T* ownChild(TForm1* form, const QString& name)
{
    for (QObject* child : form->children()) {
        if (child == form->Form2)
            continue;
        if (child->objectName() == name)
            if (auto* t = qobject_cast<T*>(child))
                return t;
        if (auto* t = child->findChild<T*>(name))
            return t;
    }
    return nullptr;
}

// Sets the caption of a control, menu or menu item found by its name; names that
// do not exist (yet) are passed over.
void setCaption(TForm1* form, const QString& name, const QString& text)
{
    if (name == QLatin1String("TabSheet1")) {
        form->PageControl1->setTabText(form->PageControl1->indexOf(form->TabSheet1), text);
        return;
    }
    // Menus are reached through their menu actions, which carry the menu's name.
    if (QAction* a = ownChild<QAction>(form, name)) {
        a->setText(text);
        return;
    }
    QWidget* w = ownChild<QWidget>(form, name);
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(text);
}

} // namespace

void TForm1::setupLanguage()
{
    connect(buttons.englishBox, &QCheckBox::toggled, this, &TForm1::languageChange);
    connect(menus.allHelpItem, &QAction::triggered, this, &TForm1::MenuHelpClick);
    connect(menus.multiHelpItem, &QAction::triggered, multi, &MultiStringPage::showHelp);
    connect(menus.questionsItem, &QAction::triggered, this, &TForm1::N20Click);
    connect(menus.historyItem, &QAction::triggered, this, &TForm1::N18Click);
    connect(menus.supportItem, &QAction::triggered, this, &TForm1::N33Click);
    connect(menus.aboutItem, &QAction::triggered, this, &TForm1::N19Click);
    connect(menus.portHelpItem, &QAction::triggered, this, &TForm1::N13Click);
    connect(menus.displayHelpItem, &QAction::triggered, this, &TForm1::N14Click);
}

void TForm1::languageChange()
{
    languageIsEnglish = buttons.englishBox->isChecked();
    const bool en = languageIsEnglish;
    for (const Caption& c : captionTable())
        setCaption(this, QLatin1String(c.name), QString::fromUtf8(en ? c.english : c.chinese));

    port->setEnglish(en);
    if (ChannelMode == ChannelTcpClient || ChannelMode == ChannelUdp)
        network->Connect->setText(en ? QStringLiteral("Connect") : QStringLiteral("连接"));
    else if (ChannelMode == ChannelTcpServer)
        network->Connect->setText(en ? QStringLiteral("listen") : QStringLiteral("侦听"));
    setWindowTitle(QStringLiteral("TARVIC V") + appVersion
                   + (en ? QStringLiteral(" Serial/Net data debugger, by the tarvic developers")
                         : QStringLiteral(" 串口/网络数据调试器")));

    // The programmer pages' help boxes, once the pages exist.
    if (programmer)
        programmer->setEnglish(en);
}
