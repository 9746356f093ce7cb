#include "isp/ByteLink.h"

namespace isp {

LinkStatus resetPulse(ByteLink& link)
{
    LinkStatus s = link.setDtr(true);
    if (s == LinkStatus::Ok)
        s = link.setRts(true);
    if (s != LinkStatus::Ok)
        return s;
    link.pause(50);
    s = link.setDtr(true);
    if (s != LinkStatus::Ok)
        return s;
    link.pause(50);
    return link.setDtr(false);
}

} // namespace isp
