#pragma once
// What every target's run shares: the HEX file read and checked before the port is
// touched, the port opened at the run's settings, and the port put back at the end.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/options.h"
#include "isp/ByteLink.h"
#include "isp/HexImage.h"

class TComPort;

namespace cli {

// kExitOk with the image, or kExitUsage after saying what is wrong with the file.
int loadImage(Console& console, const std::string& path, isp::HexFlavour flavour, isp::HexImage& image);
// A binary file as an image of its bytes (at most `limit`); kExitOk or kExitUsage.
int loadBinary(Console& console, const std::string& path, std::uint32_t limit, isp::HexImage& image);
// Writes bytes read from the part at `address` into the file, as Intel HEX when its name
// ends in .hex or .ihex, else as they are. False after saying why.
bool saveRead(Console& console, const std::string& path, const std::vector<std::uint8_t>& bytes, std::uint32_t address);
// Checks before the port is opened that the file can be made (and leaves it empty).
bool canCreate(Console& console, const std::string& path);

// Opens the port at the rate with even parity, 8 data bits, one stop bit, no flow
// control, DTR and RTS off. False after saying why.
bool openPort(Console& console, TComPort& port, const Options& options);

// Sets the lines and waits as the steps say; Ok or the first failure.
isp::LinkStatus runLineSteps(isp::ByteLink& link, const std::vector<LineStep>& steps);

// Releases the lines the run drove (with the usual wiring RTS back off, so BOOT0 is low
// at the next reset) through the steps, then closes the port, which gives up its locks.
void releasePort(TComPort& port, bool linesDriven, const std::vector<LineStep>& steps);

// The block phase's notes as the progress line; false for any other note.
bool showBlockProgress(Console& console, const isp::Note& note, std::uint32_t blockSize);

// What a stop (or a failure) leaves on the part.
enum class Left { Nothing, PartlyErased, PartlyWritten, Written };

// The failure line every target words alike: no answer, stopped, the port failed (any
// other outcome reads as the port's failure). `step` says what the run was doing, `at`
// (may be empty) where, and a stop says what it left on the part.
std::string commonFailureText(isp::Outcome outcome, const char* step, const std::string& port, Left left,
                              const std::string& at = {});

} // namespace cli
