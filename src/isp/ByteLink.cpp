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

} // namespace isp
