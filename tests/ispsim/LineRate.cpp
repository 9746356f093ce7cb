// The rate the program set on the pty, through termios2 (which <termios.h> must not see).
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "SimTarget.h"

namespace ispsim {

int SimTarget::lineRate() const
{
    struct termios2 t {};
    if (master_ < 0 || ::ioctl(master_, TCGETS2, &t) != 0)
        return 0;
    return int(t.c_ospeed);
}

} // namespace ispsim
