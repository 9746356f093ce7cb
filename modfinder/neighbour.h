// MAC addresses of answering modules, from the kernel's neighbour (ARP) table.
#pragma once

#include <QString>

#include <netinet/in.h>

// "xx:xx:xx:xx:xx:xx" in lower case for an IPv4 address (network byte order), or an empty
// text when the address cannot be resolved. When the table has no entry yet, the kernel is
// made to resolve the address and the table is read again for at most kResolveBoundMs.
QString MacTextOf(in_addr_t address);

namespace modfinder {
constexpr int kResolveBoundMs = 300;
}
