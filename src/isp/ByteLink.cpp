/*
 * Two helpers over the ByteLink interface: the DTR/RTS reset pulse, which stops at the first
 * failed line setting, and the mapping of a link status to a run outcome.
 */
#include "isp/ByteLink.h"

namespace isp {

LinkStatus resetPulse(ByteLink& link, int holdMs)
{
    LinkStatus s = link.setDtr(true);
    if (s == LinkStatus::Ok)
        s = link.setRts(true);
    if (s != LinkStatus::Ok)
        return s;
    link.pause(holdMs);
    s = link.setDtr(true);
    if (s != LinkStatus::Ok)
        return s;
    link.pause(holdMs);
    return link.setDtr(false);
}

std::optional<Outcome> fromStatus(LinkStatus status)
{
    switch (status) {
    case LinkStatus::Ok: return std::nullopt;
    case LinkStatus::TimedOut: return Outcome::NoAnswer;
    case LinkStatus::Stopped: return Outcome::UserAbort;
    case LinkStatus::Failed: return Outcome::SerialError;
    }
    // Only for a value outside the enum.
    return Outcome::SerialError;
}

} // namespace isp
