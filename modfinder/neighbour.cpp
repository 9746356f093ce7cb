#include "neighbour.h"

#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Mac = std::array<unsigned char, 6>;

// Entry states that carry a usable link-layer address.
constexpr int kUsableStates =
    NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE | NUD_PERMANENT | NUD_NOARP;

// Looks the address up in the IPv4 neighbour table with one netlink dump.
bool ReadNeighbour(in_addr_t address, Mac& mac) {
  const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return false;
  // The kernel answers a dump at once; the time-out only guards against the unexpected.
  const timeval limit{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

  struct {
    nlmsghdr header;
    ndmsg body;
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg));
  request.header.nlmsg_type = RTM_GETNEIGH;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.body.ndm_family = AF_INET;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
             sizeof kernel) < 0) {
    close(fd);
    return false;
  }

  bool found = false;
  bool done = false;
  // Large enough for any dump part the kernel sends (it sizes them to the reader's buffer).
  std::vector<char> buffer(32768);
  while (!done) {
    ssize_t length = recv(fd, buffer.data(), buffer.size(), 0);
    if (length < 0 && errno == EINTR) continue;
    if (length <= 0) break;
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, length);
         header = NLMSG_NEXT(header, length)) {
      if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR) {
        done = true;
        break;
      }
      if (header->nlmsg_type != RTM_NEWNEIGH || found) continue;
      const auto* entry = static_cast<const ndmsg*>(NLMSG_DATA(header));
      if (entry->ndm_family != AF_INET || !(entry->ndm_state & kUsableStates)) continue;
      const unsigned char* destination = nullptr;
      const unsigned char* linkAddress = nullptr;
      int attributesLength = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof(ndmsg)));
      for (auto* attribute = reinterpret_cast<rtattr*>(static_cast<char*>(NLMSG_DATA(header)) +
                                                       NLMSG_ALIGN(sizeof(ndmsg)));
           RTA_OK(attribute, attributesLength);
           attribute = RTA_NEXT(attribute, attributesLength)) {
        const auto* data = static_cast<const unsigned char*>(RTA_DATA(attribute));
        if (attribute->rta_type == NDA_DST && RTA_PAYLOAD(attribute) == 4) destination = data;
        if (attribute->rta_type == NDA_LLADDR && RTA_PAYLOAD(attribute) == 6) linkAddress = data;
      }
      if (destination && linkAddress && std::memcmp(destination, &address, 4) == 0) {
        std::memcpy(mac.data(), linkAddress, mac.size());
        found = true;
      }
    }
  }
  close(fd);
  return found;
}

// An empty datagram to the discard port makes the kernel resolve the address, the same way
// any unicast would; a module that ignores it loses nothing.
void RequestResolution(in_addr_t address) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9);
  to.sin_addr.s_addr = address;
  sendto(fd, "", 0, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
  close(fd);
}

QString MacText(const Mac& mac) {
  return QString::asprintf("%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3],
                           mac[4], mac[5]);
}

}  // namespace

QString MacTextOf(in_addr_t address) {
  Mac mac{};
  if (ReadNeighbour(address, mac)) return MacText(mac);

  RequestResolution(address);
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(modfinder::kResolveBoundMs);
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ReadNeighbour(address, mac)) return MacText(mac);
  }
  return {};
}
