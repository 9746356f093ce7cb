// The discovery protocol: one "ZAQ" probe to the directed broadcast address of every
// interface, then every datagram that comes back until the line stays quiet.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/types.h>

namespace modfinder {

constexpr std::uint16_t kProbePort = 988;
constexpr char kProbe[3] = {'Z', 'A', 'Q'};
// Answers must be shorter than this buffer; one that fills it is dropped.
constexpr int kAnswerBufferSize = 100;
// Collection ends once this long passes without a datagram (3 s + 200 000 us).
constexpr int kQuietMs = 3200;
// While the window stays alive during a wait, it is looked after this often.
constexpr int kKeepAliveSliceMs = 40;

// One IPv4 address of an interface, host byte order.
struct AddressRow {
  std::uint32_t address = 0;
  std::uint32_t mask = 0;
};

// The IPv4 addresses of all interfaces in the kernel's order. False if they cannot be read.
bool ReadAddressTable(std::vector<AddressRow>& rows);

// Directed broadcast address (address OR NOT mask) of every row in table order;
// 0.0.0.0 and loopback addresses get none.
std::vector<std::uint32_t> ProbeTargets(const std::vector<AddressRow>& rows);

// The text of a received datagram of `length` bytes (negative: receive error), or nothing
// when the datagram is not a usable answer (empty, error, or kAnswerBufferSize bytes or more).
// The text ends at the first zero byte.
std::optional<QByteArray> AnswerText(const char* data, ssize_t length);

struct Answer {
  in_addr_t from = 0;  // sender, network byte order
  QByteArray text;
};

// Where the answers of a run go.
class AnswerSink {
 public:
  virtual ~AnswerSink() = default;
  // Called once, after the probes went out and before the first wait.
  virtual void clearAnswers() = 0;
  virtual void addAnswer(const Answer& answer) = 0;
};

struct DiscoveryHooks {
  // Readiness wait; ::poll unless replaced (tests make it fail).
  std::function<int(pollfd*, nfds_t, int)> poll;
  // When set, waits are cut into short slices and this runs between them, so a window
  // can repaint itself while a run blocks its input.
  std::function<void()> keepAlive;
};

// Sends the probes and collects the answers. Returns when kQuietMs pass without a datagram,
// or at once, silently, when the socket cannot be made or waiting for it fails.
void ProbeAndCollect(AnswerSink& sink, const DiscoveryHooks& hooks = {});

}  // namespace modfinder
