#include "serial/ptyguard.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

bool isPseudoTerminalOrNoDevice(const QString& path)
{
    struct stat st {};
    if (::stat(path.toLocal8Bit().constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return true;
    // Unix98 pty slaves have the majors 136 to 143.
    return major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
}
