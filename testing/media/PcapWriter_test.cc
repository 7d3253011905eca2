/*
 * Writes one IPv4 and one IPv6 datagram with PcapWriter, then compares what tshark decodes from
 * the file, so that an independent reader judges the headers and checksums.
 */
#include "testing/media/PcapWriter.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/testing/TemporaryFolder.h"
#include "testing/media/CommandOutput.h"

namespace testbed {
namespace {

TEST(PcapWriter, TsharkReadsAddressesPortsDscpAndBytes) {
  if (!ProgramPresent("tshark")) GTEST_SKIP() << "tshark is not installed";
  platform::test::TemporaryFolder folder;
  const std::string path = folder.path() + "/datagrams.pcap";
  const uint8_t payload[] = {0xCA, 0xFE, 0x01};
  {
    PcapWriter writer(path);
    ASSERT_TRUE(writer.ok());
    // The DSCP is the upper six bits of the TOS byte, so 184 >> 2 gives the 46 expected below.
    ASSERT_TRUE(writer.Write("127.0.0.1", 5004, "127.0.0.2", 6004, payload, sizeof(payload), 184));
    ASSERT_TRUE(writer.Write("::1", 5006, "fd00::2", 6006, payload, sizeof(payload), 184));
    EXPECT_FALSE(writer.Write("127.0.0.1", 1, "::1", 2, payload, sizeof(payload)));
  }
  const auto fields = CommandOutput(
      "tshark -r " + path +
      " -o udp.check_checksum:TRUE -T fields -E separator=, -e ip.src -e ipv6.src -e udp.srcport"
      " -e udp.dstport -e ip.dsfield.dscp -e ipv6.tclass.dscp -e udp.checksum.status -e data"
      " 2>/dev/null");
  ASSERT_TRUE(fields.has_value());
  // Each row leaves the other family's columns empty, and checksum status 1 means good. The
  // refused mixed-family datagram must add no third row.
  EXPECT_EQ(*fields,
            "127.0.0.1,,5004,6004,46,,1,cafe01\n"
            ",::1,5006,6006,,46,1,cafe01\n");
}

}  // namespace
}  // namespace testbed
