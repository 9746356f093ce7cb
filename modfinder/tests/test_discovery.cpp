// The probe targets and the answer rule, without a network.
#include "discovery.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace {

// Parses a dotted address into host byte order, so the table rows and the expected targets compare
// as plain integers.
std::uint32_t Ip(const char* dotted) {
  in_addr address{};
  inet_pton(AF_INET, dotted, &address);
  return ntohl(address.s_addr);
}

TEST(ProbeTargets, DirectedBroadcastPerInterfaceInTableOrder) {
  const std::vector<modfinder::AddressRow> table = {
      {Ip("127.0.0.1"), Ip("255.0.0.0")},      // loopback: no probe
      {Ip("192.168.1.10"), Ip("255.255.255.0")},
      {Ip("0.0.0.0"), Ip("0.0.0.0")},          // unconfigured: no probe
      {Ip("10.0.0.5"), Ip("255.0.0.0")},
      {Ip("172.20.3.4"), Ip("0.0.0.0")},       // mask 0: limited broadcast
      {Ip("127.0.1.1"), Ip("255.0.0.0")},      // another loopback address: no probe
      {Ip("10.62.0.1"), Ip("255.255.0.0")},
  };
  const std::vector<std::uint32_t> expected = {Ip("192.168.1.255"), Ip("10.255.255.255"),
                                               Ip("255.255.255.255"), Ip("10.62.255.255")};
  EXPECT_EQ(modfinder::ProbeTargets(table), expected);
}

TEST(AnswerText, LengthRuleAndZeroByte) {
  const QByteArray longest(99, 'x');
  const QByteArray tooLong(100, 'x');
  const QByteArray withZero("mod\0tail", 8);
  const QByteArray leadingZero("\0abc", 4);
  struct Case {
    const char* name;
    QByteArray data;
    ssize_t length;
    std::optional<QByteArray> expected;
  };
  // A length of 99 bytes is kept and 100 is rejected. A negative or zero length gives no answer.
  // Text stops at the first zero byte, so a leading zero gives an empty but present answer.
  const Case cases[] = {
      {"receive error", QByteArray(), -1, std::nullopt},
      {"empty datagram", QByteArray(), 0, std::nullopt},
      {"one byte", QByteArray("A"), 1, QByteArray("A")},
      {"99 bytes in full", longest, 99, longest},
      {"100 bytes dropped", tooLong, 100, std::nullopt},
      {"cut at the zero byte", withZero, 8, QByteArray("mod")},
      {"zero byte first: a row with no text", leadingZero, 4, QByteArray()},
  };
  for (const Case& c : cases) {
    // Labels any failure with the case name, because every case runs in the same loop.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(modfinder::AnswerText(c.data.constData(), c.length), c.expected);
  }
}

}  // namespace
