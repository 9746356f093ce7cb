// The protection commands of the STM32/GD32 boot loader. Both answer twice: an ACK
// that takes the command, and a second one once the option bytes are rewritten (after
// the mass erase, for Readout Unprotect). Then the part resets itself.
#include "isp/Stm32Engine.h"

namespace isp {

std::optional<Outcome> Stm32Engine::unprotect(std::uint8_t command)
{
    link_.discardInput();
    if (auto end = sendCommand(command))
        return end;
    if (auto end = expectAck(options_.answerTimeoutMs))
        return end;
    // Rewriting the option bytes (and erasing the whole flash) takes as long as an erase.
    return expectAck(options_.eraseTimeoutMs);
}

std::optional<Outcome> Stm32Engine::readoutUnprotect()
{
    return unprotect(stm32::kReadoutUnprotect);
}

std::optional<Outcome> Stm32Engine::writeUnprotect()
{
    return unprotect(stm32::kWriteUnprotect);
}

} // namespace isp

namespace isp {

std::optional<Outcome> Stm32Engine::readoutProtect()
{
    return unprotect(stm32::kReadoutProtect);
}

} // namespace isp
