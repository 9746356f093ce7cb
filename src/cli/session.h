#pragma once
// What every target's run shares: the HEX file read and checked before the port is
// touched, the port opened at the run's settings, and the port put back at the end.
#include <string>

#include "cli/console.h"
#include "cli/options.h"
#include "isp/ByteLink.h"
#include "isp/HexImage.h"

class TComPort;

namespace cli {

// kExitOk with the image, or kExitUsage after saying what is wrong with the file.
int loadImage(Console& console, const std::string& path, isp::HexFlavour flavour, isp::HexImage& image);

// Opens the port at the rate with even parity, 8 data bits, one stop bit, no flow
// control, DTR and RTS off. False after saying why.
bool openPort(Console& console, TComPort& port, const Options& options);

// Releases the lines the run drove (RTS back off, so BOOT0 is low at the next reset)
// and closes the port, which gives up its locks.
void releasePort(TComPort& port, bool linesDriven);

// The block phase's notes as the progress line; false for any other note.
bool showBlockProgress(Console& console, const isp::Note& note, std::uint32_t blockSize);

// The failure line every target words alike: no answer, stopped, the port failed (any
// other outcome reads as the port's failure). `step` says what the run was doing.
std::string commonFailureText(isp::Outcome outcome, const char* step, const std::string& port);

} // namespace cli
