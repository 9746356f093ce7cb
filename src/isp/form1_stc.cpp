// The STC/IAP15 programmer's page, its start button and its lines in the receive window.
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/TForm1.h"
#include "display/RxMemo.h"
#include "isp/StcEngine.h"
#include "isp/isptexts.h"

void TForm1::setupStcPage(QVBoxLayout* page)
{
    QWidget* sheet = TabSheet3;
    auto named = [](auto* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    auto* buttons = new QHBoxLayout;
    isp_stc = named(new QPushButton(QStringLiteral("开始下载STC/IAP15（外部晶振)"), sheet), "isp_stc");
    BitBtn6 = named(new QPushButton(QStringLiteral("停止"), sheet), "BitBtn6");
    buttons->addWidget(isp_stc, 1);
    buttons->addWidget(BitBtn6);
    page->addLayout(buttons);
    stcslower = named(new QRadioButton(QStringLiteral("115200bps,烧64K字节约15秒,稍慢(普通串口)"), sheet), "stcslower");
    stcfaster = named(new QRadioButton(QStringLiteral("230400bps,烧64K字节约11秒,稍快(CH340等USB串口)"), sheet), "stcfaster");
    stcfastest = named(new QRadioButton(QStringLiteral("460800bps,烧64K字节约8.8秒,快速(CH340等USB串口)"), sheet), "stcfastest");
    stcslower->setChecked(true);
    page->addWidget(stcslower);
    page->addWidget(stcfaster);
    page->addWidget(stcfastest);
    Memo_stchelp = named(new QPlainTextEdit(sheet), "Memo_stchelp");
    Memo_stchelp->setReadOnly(true);
    Memo_stchelp->setPlainText(isptext::stcHelp(languageIsEnglish));
    page->addWidget(Memo_stchelp, 1);

    connect(isp_stc, &QPushButton::clicked, this, &TForm1::isp_stcClick);
    connect(BitBtn6, &QPushButton::clicked, this, &TForm1::Button8Click);
}

void TForm1::isp_stcClick()
{
    const int rate = stcfastest->isChecked() ? 460800 : stcfaster->isChecked() ? 230400 : 115200;
    const isp::stc::Speed* speed = isp::stc::speedFor(rate);
    isp::StcOptions options = stcOptions;
    options.speedByte = speed->speedByte;
    runProgrammer(kStcTarget, isp_stc, speed->baudIndex,
                  [options](isp::ByteLink& link, const isp::HexImage& image, isp::RunEvents& events) {
                      return isp::StcEngine(link, events, options).run(image);
                  },
                  [this, rowMark = qsizetype(0)](const isp::Note& n) mutable { showStcNote(n, rowMark); });
}

void TForm1::showStcNote(const isp::Note& n, qsizetype& rowMark)
{
    switch (n.kind) {
    case isp::NoteKind::SyncSent:
        winprint(QStringLiteral(">"));
        break;
    case isp::NoteKind::SyncNoise:
        winprint(isptext::stcFirstAckError());
        break;
    case isp::NoteKind::Frequency:
        winprint(isptext::stcFrequency(n.value));
        break;
    case isp::NoteKind::Connected:
        winprint(isptext::stcConnected(languageIsEnglish));
        Memo->moveCaretToEnd();
        break;
    case isp::NoteKind::Erased:
        winprint(isptext::stcErased());
        rowMark = Memo->textLength();
        break;
    case isp::NoteKind::BlockAnswered: {
        // The part's answer to the block stands at the end of the window: one "y" takes
        // its place (30 characters in HEX display, 12 in text), so the window shows a
        // growing row of them. An answer that shows as fewer characters (another text
        // encoding) must not take earlier "y"s or lines with it: only what arrived since
        // the last "y" goes.
        const qsizetype arrived = std::max<qsizetype>(0, Memo->textLength() - rowMark);
        Memo->removeLast(int(std::min<qsizetype>(CheckBox5->isChecked() ? 30 : 12, arrived)));
        Memo->appendText(QStringLiteral("y"));
        rowMark = Memo->textLength();
        break;
    }
    default:
        break;
    }
}
