#include "discovery.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace modfinder {

namespace {

std::uint32_t HostOrderOf(const sockaddr* address) {
  if (!address || address->sa_family != AF_INET) return 0;
  return ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
}

enum class Wait { Readable, Quiet, Failed };

// Waits up to timeoutMs for the socket to become readable. An interrupted wait goes on
// with the time that is left, so signals can neither end a collection early nor stretch it.
Wait WaitReadable(int fd, int timeoutMs, const DiscoveryHooks& hooks) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return Wait::Quiet;
    const int slice = static_cast<int>(
        hooks.keepAlive ? std::min<long long>(left, kKeepAliveSliceMs) : left);
    pollfd entry{fd, POLLIN, 0};
    const int ready = hooks.poll ? hooks.poll(&entry, 1, slice) : ::poll(&entry, 1, slice);
    if (ready > 0) return (entry.revents & POLLNVAL) ? Wait::Failed : Wait::Readable;
    if (ready < 0 && errno != EINTR) return Wait::Failed;
    if (hooks.keepAlive) hooks.keepAlive();
  }
}

}  // namespace

bool ReadAddressTable(std::vector<AddressRow>& rows) {
  rows.clear();
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    rows.push_back({HostOrderOf(entry->ifa_addr), HostOrderOf(entry->ifa_netmask)});
  }
  freeifaddrs(list);
  return true;
}

std::vector<std::uint32_t> ProbeTargets(const std::vector<AddressRow>& rows) {
  std::vector<std::uint32_t> targets;
  for (const AddressRow& row : rows) {
    if (row.address == 0 || (row.address >> 24) == 127) continue;
    targets.push_back(row.address | ~row.mask);
  }
  return targets;
}

std::optional<QByteArray> AnswerText(const char* data, ssize_t length) {
  if (length < 1 || length >= kAnswerBufferSize) return std::nullopt;
  return QByteArray(data, static_cast<qsizetype>(strnlen(data, static_cast<size_t>(length))));
}

void ProbeAndCollect(AnswerSink& sink, const DiscoveryHooks& hooks) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  // Linux refuses to send to a broadcast address without this permission.
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);

  std::vector<AddressRow> table;
  if (ReadAddressTable(table)) {
    for (const std::uint32_t target : ProbeTargets(table)) {
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(kProbePort);
      to.sin_addr.s_addr = htonl(target);
      // A probe that cannot go out (interface down, no route) is simply not answered.
      sendto(fd, kProbe, sizeof kProbe, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
             sizeof to);
    }
  }

  sink.clearAnswers();
  while (WaitReadable(fd, kQuietMs, hooks) == Wait::Readable) {
    char buffer[kAnswerBufferSize];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    // Never block here: a datagram that poll announced may be gone (bad checksum).
    const ssize_t length = recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT,
                                    reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (auto text = AnswerText(buffer, length)) sink.addAnswer({from.sin_addr.s_addr, *text});
  }
  close(fd);
}

}  // namespace modfinder
