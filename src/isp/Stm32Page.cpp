// The STM32/GD32 programmer's page, its start button and its lines in the receive window.
#include <QCheckBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "display/RxMemo.h"
#include "isp/ProgrammerPages.h"
#include "isp/Stm32Engine.h"
#include "isp/isptexts.h"
#include "services/named.h"

namespace {
// Formats a byte as two upper-case hex digits, padded with a leading zero, so 0x0A prints as "0A"
// and 0xFF as "FF".
QString hex2(std::uint8_t b)
{
    return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
}
} // namespace

// Lays out the page top to bottom on `sheet`: a row with the start button (stretch 1) and the stop
// button, the two speed choices, the verify box, and the read-only help text, which takes the
// spare height. Each click of the verify box saves the settings at once.
void ProgrammerPages::buildStm32Page(QWidget* sheet)
{
    auto* page = new QVBoxLayout(sheet);
    page->setContentsMargins(4, 4, 4, 4);
    auto* buttons = new QHBoxLayout;
    stm32StartButton = named(new QPushButton(QStringLiteral("开始下载STM/GD32"), sheet), "isp255_stm32");
    stm32StopButton = named(new QPushButton(QStringLiteral("停止"), sheet), "BitBtn7");
    buttons->addWidget(stm32StartButton, 1);
    buttons->addWidget(stm32StopButton);
    page->addLayout(buttons);
    stm32Speed115200 = named(new QRadioButton(QStringLiteral("烧64K字节约10秒,稍慢(普通串口)"), sheet), "writelow");
    stm32Speed460800 = named(new QRadioButton(QStringLiteral("烧64K字节约5秒,快速(CH340等USB串口)"), sheet), "writemiddle");
    // The two radio buttons share the same parent widget, so Qt keeps exactly one of them checked.
    // The faster choice starts out selected.
    stm32Speed460800->setChecked(true);
    page->addWidget(stm32Speed115200);
    page->addWidget(stm32Speed460800);
    stm32VerifyBox = named(new QCheckBox(QStringLiteral("写入后校验"), sheet), "stm32verify");
    stm32VerifyBox->setToolTip(QStringLiteral("Read every written block back and compare it with the file"));
    page->addWidget(stm32VerifyBox);
    stm32Help = named(new QPlainTextEdit(sheet), "Memo_stm32help");
    stm32Help->setReadOnly(true);
    stm32Help->setPlainText(isptext::stm32Help(english()));
    page->addWidget(stm32Help, 1);

    connect(stm32StartButton, &QPushButton::clicked, this, &ProgrammerPages::startStm32);
    connect(stm32StopButton, &QPushButton::clicked, this, [this] { host_.stop(); });
    connect(stm32VerifyBox, &QCheckBox::clicked, this, [this] { host_.saveSettings(); });
}

// Reads the controls at the moment of the click. The lambda captures `options` by value, so the
// engine runs with this snapshot even if the boxes change during the run.
void ProgrammerPages::startStm32()
{
    isp::Stm32Options options = stm32Options;
    options.verify = stm32VerifyBox->isChecked();
    // The speed index and the line rate below both follow the same radio button, so they always
    // change as a pair.
    const int speed = stm32Speed460800->isChecked() ? 17 : 13;
    options.lineRate = stm32Speed460800->isChecked() ? 460800 : 115200;
    // The engine callable is built per run from the link, the parsed image and the run's events.
    // Notes go to showStm32Note, and its return value becomes the run's outcome.
    runProgrammer(kStm32Target, stm32StartButton, speed,
                  [options](isp::ByteLink& link, const isp::HexImage& image, isp::RunEvents& events) {
                      return isp::Stm32Engine(link, events, options).run(image);
                  },
                  [this](const isp::Note& n) { showStm32Note(n); });
}

// Prints one line in the receive window for each note kind this page knows. Kinds not listed fall
// to `default` and print nothing here.
void ProgrammerPages::showStm32Note(const isp::Note& n)
{
    const bool en = english();
    // A byte the note lacks reads as 0, so a short note prints "00" instead of indexing past the
    // end of `bytes`.
    auto byte = [&n](std::size_t i) { return i < n.bytes.size() ? n.bytes[i] : std::uint8_t(0); };
    switch (n.kind) {
    case isp::NoteKind::SyncSent:
        host_.print(QStringLiteral("7F "));
        break;
    case isp::NoteKind::Connected:
        host_.print(isptext::stm32Connected(en));
        host_.receiveWindow->moveCaretToEnd();
        break;
    case isp::NoteKind::BootVersion:
        // After "Version:V" this prints byte 0, then bytes 1 and 2 under the protection-state
        // label.
        host_.print(QStringLiteral("\r\nVersion:V") + hex2(byte(0)) + QStringLiteral(",Protection state:") + hex2(byte(1))
                    + QStringLiteral(" ") + hex2(byte(2)) + QStringLiteral("  |"));
        break;
    case isp::NoteKind::ChipId:
        host_.print(QStringLiteral("\r\nMCU TYPE:") + hex2(byte(0)) + QStringLiteral(" ,MCUID:") + hex2(byte(1))
                    + QStringLiteral(" ") + hex2(byte(2)) + QStringLiteral("  |"));
        break;
    case isp::NoteKind::Capacity:
        // With fewer than four bytes the capacity is reported as unknown. Otherwise every byte is
        // printed, each followed by a space, so {0x40,0x00,0x00,0x00} prints "Capacity:40 00 00 00
        // |".
        if (n.bytes.size() < 4) {
            host_.print(isptext::capacityUnknown(en));
        } else {
            QString line = QStringLiteral("\r\nCapacity:");
            for (std::uint8_t b : n.bytes)
                line += hex2(b) + QLatin1Char(' ');
            host_.print(line + QLatin1Char('|'));
        }
        break;
    case isp::NoteKind::ImageTooLarge:
        host_.print(isptext::stm32ImageTooLarge(en, n.value, n.value2));
        break;
    case isp::NoteKind::EraseUsed:
        host_.print(isptext::stm32EraseUsed(en, int(n.value)));
        break;
    case isp::NoteKind::Erased:
        host_.print(isptext::stm32Erased(en));
        break;
    case isp::NoteKind::VerifyStart:
        host_.print(isptext::verifying(en));
        break;
    case isp::NoteKind::VerifyDone:
        host_.print(isptext::verified(en));
        break;
    case isp::NoteKind::Mismatch:
        host_.print(isptext::verifyMismatch(en, n.value));
        break;
    default:
        break;
    }
}
