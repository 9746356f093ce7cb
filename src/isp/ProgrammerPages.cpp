// The programmer pages of the right-hand panel: building them, the menu commands that
// show them, their help texts and their settings entry.
#include "isp/ProgrammerPages.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "config/inifile.h"
#include "display/RxMemo.h"
#include "isp/isptexts.h"

// Parented to the STM32 page, so Qt deletes this object along with that page.
ProgrammerPages::ProgrammerPages(QWidget* stm32Page, QWidget* stcPage, Host host)
    : QObject(stm32Page), host_(std::move(host)), stm32Page_(stm32Page), stcPage_(stcPage)
{
    setObjectName(QStringLiteral("programmerPages"));
    buildStm32Page(stm32Page);
    buildStcPage(stcPage);
}

ProgrammerPages::~ProgrammerPages() = default;

void ProgrammerPages::setEnglish(bool en)
{
    stm32Help->setPlainText(isptext::stm32Help(en));
    stcHelp->setPlainText(isptext::stcHelp(en));
}

void ProgrammerPages::showStm32Page() { host_.showPage(stm32Page_); }
void ProgrammerPages::showStcPage() { host_.showPage(stcPage_); }

void ProgrammerPages::saveSettings(std::map<int, QString>& settings) const
{
    // Stored as "Y" or "N"; applySetting ticks the box only on "Y", so any other stored value
    // unticks it.
    settings[ini::Stm32VerifyKey] = stm32VerifyBox->isChecked() ? QStringLiteral("Y") : QStringLiteral("N");
}

bool ProgrammerPages::applySetting(const ini::Entry& entry)
{
    // Returns false for any other key and leaves it untouched.
    if (entry.key != ini::Stm32VerifyKey)
        return false;
    stm32VerifyBox->setChecked(entry.field[1] == QLatin1String("Y"));
    return true;
}

QWidget* ProgrammerPages::window() const
{
    // The top-level window of the receive window, used as the message boxes' parent and for the
    // paint gate.
    return host_.receiveWindow->window();
}
