// The STM32/GD32 programmer's start button and its lines in the receive window.
#include "app/TForm1.h"
#include "display/RxMemo.h"
#include "isp/Stm32Engine.h"
#include "isp/isptexts.h"

namespace {
// Formats a byte as two uppercase hexadecimal digits with a leading zero, so 10 prints as "0A" and
// 255 as "FF".
QString hex2(std::uint8_t b)
{
    return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
}
} // namespace

void TForm1::isp255_stm32Click()
{
    // The options are copied and captured by value in the engine lambda, so the run keeps the
    // verify and speed choices read at the click.
    isp::Stm32Options options = stm32Options;
    options.verify = stm32verify->isChecked();
    // The speed index and the line rate follow the same checkbox: ticked gives 17 and 460800,
    // unticked gives 13 and 115200.
    const int speed = writemiddle->isChecked() ? 17 : 13;
    options.lineRate = writemiddle->isChecked() ? 460800 : 115200;
    runProgrammer(kStm32Target, isp255_stm32, speed,
                  [options](isp::ByteLink& link, const isp::HexImage& image, isp::RunEvents& events) {
                      return isp::Stm32Engine(link, events, options).run(image);
                  },
                  [this](const isp::Note& n) { showStm32Note(n); });
}

void TForm1::showStm32Note(const isp::Note& n)
{
    const bool en = languageIsEnglish;
    // When a note has fewer bytes than a line reads, each missing byte prints as 00 instead of
    // indexing past the end of n.bytes.
    auto byte = [&n](std::size_t i) { return i < n.bytes.size() ? n.bytes[i] : std::uint8_t(0); };
    switch (n.kind) {
    case isp::NoteKind::SyncSent:
        winprint(QStringLiteral("7F "));
        break;
    case isp::NoteKind::Connected:
        winprint(isptext::stm32Connected(en));
        Memo->moveCaretToEnd();
        break;
    case isp::NoteKind::BootVersion:
        winprint(QStringLiteral("\r\nVersion:V") + hex2(byte(0)) + QStringLiteral(",Protection state:") + hex2(byte(1))
                 + QStringLiteral(" ") + hex2(byte(2)) + QStringLiteral("  |"));
        break;
    case isp::NoteKind::ChipId:
        winprint(QStringLiteral("\r\nMCU TYPE:") + hex2(byte(0)) + QStringLiteral(" ,MCUID:") + hex2(byte(1))
                 + QStringLiteral(" ") + hex2(byte(2)) + QStringLiteral("  |"));
        break;
    case isp::NoteKind::Capacity:
        // With four or more bytes every one of them is printed, each followed by a space: bytes 00
        // 04 00 08 give "Capacity:00 04 00 08 |".
        if (n.bytes.size() < 4) {
            winprint(isptext::capacityUnknown(en));
        } else {
            QString line = QStringLiteral("\r\nCapacity:");
            for (std::uint8_t b : n.bytes)
                line += hex2(b) + QLatin1Char(' ');
            winprint(line + QLatin1Char('|'));
        }
        break;
    case isp::NoteKind::ImageTooLarge:
        winprint(isptext::stm32ImageTooLarge(en, n.value, n.value2));
        break;
    case isp::NoteKind::EraseUsed:
        winprint(isptext::stm32EraseUsed(en, int(n.value)));
        break;
    case isp::NoteKind::Erased:
        winprint(isptext::stm32Erased(en));
        break;
    case isp::NoteKind::VerifyStart:
        winprint(isptext::verifying(en));
        break;
    case isp::NoteKind::VerifyDone:
        winprint(isptext::verified(en));
        break;
    case isp::NoteKind::Mismatch:
        winprint(isptext::verifyMismatch(en, n.value));
        break;
    default:
        break;
    }
}
