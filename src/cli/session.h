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

class PortLink;

// kExitOk with the image, or kExitUsage after saying what is wrong with the file. The
// path "-" reads standard input to its end.
int loadImage(Console& console, const std::string& path, isp::HexFlavour flavour, isp::HexImage& image);
// A binary file as an image of its bytes (at most `limit`); kExitOk or kExitUsage.
int loadBinary(Console& console, const std::string& path, std::uint32_t limit, isp::HexImage& image);
// Writes bytes read from the part at `address` into the --read file, as Intel HEX with
// --format hex or by name (.hex, .ihex), else as they are; "-" is standard output. The
// file is replaced only once all of it is on the disk. False after saying why.
bool saveRead(Console& console, const Options& options, const std::vector<std::uint8_t>& bytes,
              std::uint32_t address);
// The same, by the file's name only.
bool saveRead(Console& console, const std::string& path, const std::vector<std::uint8_t>& bytes, std::uint32_t address);
// Checks before the port is opened that the file can be written; an existing one is
// left as it is.
bool canCreate(Console& console, const std::string& path);
// After a failed run: the line saying that an existing --read file kept its bytes
// (empty when there is no such file).
std::string readFileLeftNote(const Options& options);

// Opens the port at the rate with 8 data bits, even parity and one stop bit (stm32:
// as --mode says), no flow control, DTR and RTS off, in low-latency mode unless
// --no-low-latency (a port that refuses it gets a line saying so). Its settings as found
// are kept for releasePort(). False after saying why.
bool openPort(Console& console, TComPort& port, const Options& options);

// Sets the lines and waits as the steps say; Ok or the first failure. A line change the
// port refuses (a pty has no lines) is a warning, or with --reset an error before
// anything is sent.
isp::LinkStatus runLineSteps(Console& console, PortLink& link, const Options& options,
                             const std::vector<LineStep>& steps);

// Releases the lines the run drove (with the usual wiring RTS back off, so BOOT0 is low
// at the next reset) through the steps, waits included in full, then closes the port,
// which gives up its locks, and puts back its settings and latency mode as found.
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
