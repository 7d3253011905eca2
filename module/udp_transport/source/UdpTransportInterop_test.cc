/*
 * Lets ffmpeg, a sender independent of this code, stream a tone to the transport and checks the
 * result with the RTP header parser. The same tone is first encoded to raw mu-law as the
 * reference. The transport records datagrams until the whole payload has arrived and is then
 * destroyed, after which the recorded packets are checked one by one and their payloads are joined
 * and compared with the reference.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "module/interface/ParsedRtpHeader.h"
#include "module/rtp_rtcp/source/RtpHeaderParser.h"
#include "module/udp_transport/source/UdpTransport.h"
#include "module/udp_transport/test/UdpTransportTestSupport.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "testing/media/CommandOutput.h"

namespace tessaromedia {
namespace {

using test::FreePorts;
using test::RecordingTransportData;

constexpr size_t kPacketSize = 172;  // 12 header bytes and 20 ms of 8 kHz mu-law
constexpr size_t kSamplesPerPacket = 160;

// ffmpeg streams one second of tone as RTP to the transport, with its RTCP on the next port.
TEST(UdpTransportInterop, FfmpegRtpStreamArrivesDatagramByDatagram) {
  if (!testbed::ProgramPresent("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  platform::test::TemporaryFolder folder;
  const std::string tone = folder.file("tone.wav");
  ASSERT_EQ(std::system(("ffmpeg -loglevel error -f lavfi -i "
                         "sine=frequency=440:sample_rate=8000:duration=1 -ac 1 " +
                         tone)
                            .c_str()),
            0);
  const auto output = testbed::CommandOutput("ffmpeg -loglevel error -i " + tone + " -f mulaw -");
  ASSERT_TRUE(output.has_value());
  const std::vector<uint8_t> expected(output->begin(), output->end());
  // 8000 samples at one byte each, so 50 packets of 160 are to be expected below.
  ASSERT_EQ(expected.size(), 8000u);

  // No RTCP port is passed below, so the transport takes the one after pair[0].
  const std::vector<uint16_t> pair = FreePorts(2, /*consecutive=*/true);
  uint8_t one = 1;
  UdpTransport* transport = UdpTransport::Create(1, one);
  RecordingTransportData data;
  ASSERT_EQ(transport->InitializeReceiveSockets(&data, pair[0], "127.0.0.1"), 0);
  ASSERT_EQ(transport->StartReceiving(0), 0);
  // ffmpeg cuts each decoded frame into payloads on its own, so the frames are made 160 samples
  // long for 20 ms packets.
  const std::string url = "rtp://127.0.0.1:" + std::to_string(pair[0]) + "?pkt_size=172";
  ASSERT_EQ(
      std::system(("ffmpeg -loglevel error -re -i " + tone +
                   " -af asetnsamples=n=160:p=0 -c:a pcm_mulaw -f rtp \"" + url + "\" > /dev/null")
                      .c_str()),
      0);
  // Waits for payload bytes, not packets: RTCP counts as 0 and 12 header bytes come off each RTP
  // packet, as 172 - 12 = 160.
  ASSERT_TRUE(data.WaitFor([&](const auto& packets) {
    size_t payload = 0;
    for (const auto& packet : packets) payload += packet.rtcp ? 0 : packet.bytes.size() - 12;
    return payload >= expected.size();
  }));
  UdpTransport::Destroy(transport);

  std::vector<uint8_t> joined;
  std::set<uint32_t> ssrcs;
  std::optional<ParsedRtpHeader> previous;
  int rtcpPackets = 0;
  for (const auto& packet : data.Packets()) {
    EXPECT_EQ(packet.fromIP, "127.0.0.1");
    RtpHeaderParser parser(packet.bytes.data(), static_cast<uint32_t>(packet.bytes.size()));
    if (packet.rtcp) {
      EXPECT_TRUE(parser.IsRtcp());
      ++rtcpPackets;
      continue;
    }
    EXPECT_EQ(packet.bytes.size(), kPacketSize);
    ParsedRtpHeader header;
    ASSERT_TRUE(parser.Parse(header));
    EXPECT_EQ(header.payloadType, 0) << "PCMU";
    if (previous) {
      // The cast keeps the check true across the wrap, where 65535 + 1 has to become 0.
      EXPECT_EQ(static_cast<uint16_t>(previous->sequenceNumber + 1), header.sequenceNumber);
      EXPECT_EQ(header.timestamp - previous->timestamp, kSamplesPerPacket);
    }
    previous = header;
    ssrcs.insert(header.ssrc);
    joined.insert(joined.end(), packet.bytes.begin() + header.headerLength, packet.bytes.end());
  }
  EXPECT_EQ(ssrcs.size(), 1u);
  EXPECT_GE(rtcpPackets, 1) << "its sender report on the RTCP port";
  // Equality of all bytes rules out loss, duplicates and reordering in one check.
  EXPECT_EQ(joined, expected);
}

}  // namespace
}  // namespace tessaromedia
