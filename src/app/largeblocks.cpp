#include "app/largeblocks.h"

#include <malloc.h>

void keepLargeBlocksMapped()
{
    // Setting the thresholds also switches off their raising. 8 MiB: above the 1 MiB
    // blocks the port reads into, wake-up after wake-up, which the heap reuses without a
    // system call; below the histories of the larger display limits. The heap keeps up
    // to twice that free at its top rather than giving it back and faulting it in again.
    mallopt(M_MMAP_THRESHOLD, 8 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 16 * 1024 * 1024);
}
