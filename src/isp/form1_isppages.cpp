// The programmer pages of the right-hand panel and the menu commands that show them.
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/TForm1.h"
#include "isp/isptexts.h"

namespace {
// Sets the Qt object name and returns the same pointer, so it can wrap a `new` expression inside
// an assignment.
template <typename W>
W* named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}
} // namespace

// Builds the STM32/GD32 page on TabSheet2 and gives the STC page a layout that setupStcPage fills.
// It then connects the two menu actions that bring each page forward.
void TForm1::setupIsp()
{
    // STM32/GD32 page.
    auto* page = new QVBoxLayout(TabSheet2);
    page->setContentsMargins(4, 4, 4, 4);
    auto* buttons = new QHBoxLayout;
    isp255_stm32 = named(new QPushButton(QStringLiteral("开始下载STM/GD32"), TabSheet2), "isp255_stm32");
    BitBtn7 = named(new QPushButton(QStringLiteral("停止"), TabSheet2), "BitBtn7");
    buttons->addWidget(isp255_stm32, 1);
    buttons->addWidget(BitBtn7);
    page->addLayout(buttons);
    writelow = named(new QRadioButton(QStringLiteral("烧64K字节约10秒,稍慢(普通串口)"), TabSheet2), "writelow");
    writemiddle = named(new QRadioButton(QStringLiteral("烧64K字节约5秒,快速(CH340等USB串口)"), TabSheet2), "writemiddle");
    writemiddle->setChecked(true);
    page->addWidget(writelow);
    page->addWidget(writemiddle);
    stm32verify = named(new QCheckBox(QStringLiteral("写入后校验"), TabSheet2), "stm32verify");
    stm32verify->setToolTip(QStringLiteral("Read every written block back and compare it with the file"));
    page->addWidget(stm32verify);
    Memo_stm32help = named(new QPlainTextEdit(TabSheet2), "Memo_stm32help");
    Memo_stm32help->setReadOnly(true);
    Memo_stm32help->setPlainText(isptext::stm32Help(languageIsEnglish));
    page->addWidget(Memo_stm32help, 1);

    connect(isp255_stm32, &QPushButton::clicked, this, &TForm1::isp255_stm32Click);
    connect(BitBtn7, &QPushButton::clicked, this, &TForm1::Button8Click);
    // Every click of the verify box saves the configuration right away.
    connect(stm32verify, &QCheckBox::clicked, this, [this] { saveconfigClick(); });

    // STC/IAP15 page: its controls are added by the STC programmer.
    auto* stcPage = new QVBoxLayout(TabSheet3);
    stcPage->setObjectName(QStringLiteral("TabSheet3Layout"));
    stcPage->setContentsMargins(4, 4, 4, 4);
    setupStcPage(stcPage);

    connect(STM32ISP1, &QAction::triggered, this, &TForm1::STM32ISP1Click);
    connect(STC15ISP, &QAction::triggered, this, &TForm1::STC15ISPClick);
}

namespace {
// Shows the right-hand panel and selects `page`. Only when the panel was hidden are the splitter
// sizes reset, giving the panel at least 418 px and the left side at least 100. For example, a
// total of 1000 and a panel width of 300 give {582, 418]. Splitter1Moved runs last so that
// whatever follows the splitter position sees the new sizes.
void showProgrammerPage(TForm1* form, QWidget* page)
{
    const bool wasHidden = !form->Panel2->isVisible();
    form->Splitter1->show();
    form->Panel2->show();
    if (wasHidden) {
        const int total = form->Splitter1->width();
        const int w = qMax(form->Panel2->width(), 418);
        form->Splitter1->setSizes({qMax(100, total - w), w});
    }
    form->PageControl1->setCurrentWidget(page);
    // The panel is now visible, so the toggle button offers to hide it, in the window's current
    // language.
    form->Button5->setText(form->languageIsEnglish ? QStringLiteral("Hide") : QStringLiteral("隐藏"));
    form->Splitter1Moved();
}
} // namespace

void TForm1::STM32ISP1Click() { showProgrammerPage(this, TabSheet2); }
void TForm1::STC15ISPClick() { showProgrammerPage(this, TabSheet3); }
