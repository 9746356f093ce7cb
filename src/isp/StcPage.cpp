// The STC/IAP15 programmer's page, its start button and its lines in the receive window.
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

#include "display/RxMemo.h"
#include "isp/ProgrammerPages.h"
#include "isp/StcEngine.h"
#include "isp/isptexts.h"

// Builds the STC page: start and stop buttons, three speed choices with 115200 checked, and a
// read-only help text. Start reads the checked rate and looks up its speed row. It passes
// runProgrammer that row's baud index and a closure that runs StcEngine with the row's speed byte,
// while stop calls host_.stop(). The run's notes go to showStcNote, which prints progress and
// turns each block answer in the receive window into one "y". A rowMark shared by all notes of one
// run tracks where the window's text stood after the last "y".
void ProgrammerPages::buildStcPage(QWidget* sheet)
{
    auto* page = new QVBoxLayout(sheet);
    page->setObjectName(QStringLiteral("TabSheet3Layout"));
    page->setContentsMargins(4, 4, 4, 4);
    auto named = [](auto* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    auto* buttons = new QHBoxLayout;
    stcStartButton = named(new QPushButton(QStringLiteral("开始下载STC/IAP15（外部晶振)"), sheet), "isp_stc");
    stcStopButton = named(new QPushButton(QStringLiteral("停止"), sheet), "BitBtn6");
    buttons->addWidget(stcStartButton, 1);
    buttons->addWidget(stcStopButton);
    page->addLayout(buttons);
    stcSpeed115200 = named(new QRadioButton(QStringLiteral("115200bps,烧64K字节约15秒,稍慢(普通串口)"), sheet), "stcslower");
    stcSpeed230400 = named(new QRadioButton(QStringLiteral("230400bps,烧64K字节约11秒,稍快(CH340等USB串口)"), sheet), "stcfaster");
    stcSpeed460800 = named(new QRadioButton(QStringLiteral("460800bps,烧64K字节约8.8秒,快速(CH340等USB串口)"), sheet), "stcfastest");
    // One button is always checked, and a state with none checked still falls back to 115200 in
    // startStc.
    stcSpeed115200->setChecked(true);
    page->addWidget(stcSpeed115200);
    page->addWidget(stcSpeed230400);
    page->addWidget(stcSpeed460800);
    stcHelp = named(new QPlainTextEdit(sheet), "Memo_stchelp");
    stcHelp->setReadOnly(true);
    stcHelp->setPlainText(isptext::stcHelp(english()));
    page->addWidget(stcHelp, 1);

    connect(stcStartButton, &QPushButton::clicked, this, &ProgrammerPages::startStc);
    connect(stcStopButton, &QPushButton::clicked, this, [this] { host_.stop(); });
}

void ProgrammerPages::startStc()
{
    // Each rate picked here is one that kSpeeds lists, so speedFor finds a row and speed is not
    // null.
    const int rate = stcSpeed460800->isChecked() ? 460800 : stcSpeed230400->isChecked() ? 230400 : 115200;
    const isp::stc::Speed* speed = isp::stc::speedFor(rate);
    // The page's stcOptions stays as it is; only this run's copy carries the chosen speed byte,
    // and the closure captures that copy by value.
    isp::StcOptions options = stcOptions;
    options.speedByte = speed->speedByte;
    // rowMark is kept in the mutable note closure, so it starts at 0 for each run and carries over
    // between that run's notes.
    runProgrammer(kStcTarget, stcStartButton, speed->baudIndex,
                  [options](isp::ByteLink& link, const isp::HexImage& image, isp::RunEvents& events) {
                      return isp::StcEngine(link, events, options).run(image);
                  },
                  [this, rowMark = qsizetype(0)](const isp::Note& n) mutable { showStcNote(n, rowMark); });
}

void ProgrammerPages::showStcNote(const isp::Note& n, qsizetype& rowMark)
{
    RxMemo* memo = host_.receiveWindow;
    switch (n.kind) {
    case isp::NoteKind::SyncSent:
        host_.print(QStringLiteral(">"));
        break;
    case isp::NoteKind::SyncNoise:
        host_.print(isptext::stcFirstAckError());
        break;
    case isp::NoteKind::Frequency:
        host_.print(isptext::stcFrequency(n.value));
        break;
    case isp::NoteKind::FrameEndWrong:
        host_.print(isptext::stcFrameEndWrong(english(), int(n.value)));
        break;
    case isp::NoteKind::FrameCut:
        host_.print(isptext::stcFrameCut(english(), n.value, n.value2));
        break;
    case isp::NoteKind::Connected:
        host_.print(isptext::stcConnected(english()));
        memo->moveCaretToEnd();
        break;
    case isp::NoteKind::Erased:
        host_.print(isptext::stcErased());
        // The first block answer is measured from the window's length right after the erase line.
        rowMark = memo->textLength();
        break;
    case isp::NoteKind::BlockAnswered: {
        // The part's answer to the block stands at the end of the window: one "y" takes
        // its place (30 characters in HEX display, 12 in text), so the window shows a
        // growing row of them. An answer that shows as fewer characters (another text
        // encoding) must not take earlier "y"s or lines with it: only what arrived since
        // the last "y" goes.
        const qsizetype arrived = std::max<qsizetype>(0, memo->textLength() - rowMark);
        // In HEX display with 40 characters since rowMark, 30 are removed; with only 8 since
        // rowMark, just those 8 go.
        memo->removeLast(int(std::min<qsizetype>(host_.hexDisplay() ? 30 : 12, arrived)));
        memo->appendText(QStringLiteral("y"));
        // The next answer is measured from just after this "y".
        rowMark = memo->textLength();
        break;
    }
    default:
        break;
    }
}
