#include "module/rtp_rtcp/source/ProducerFec.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "module/rtp_rtcp/source/RtpUtility.h"

namespace tessaromedia {
namespace {

using ProducerFecBytes = std::vector<uint8_t>;

constexpr int32_t kProducerFecRedPayloadType = 116;
constexpr int32_t kFecPayloadType = 117;

// An RTP packet of 100 payload bytes with the given number; `marker` ends a frame.
ProducerFecBytes MediaPacket(uint16_t seq, bool marker, uint16_t headerLength = 12) {
  ProducerFecBytes packet(headerLength + 100u, static_cast<uint8_t>(seq));
  packet[0] = headerLength > 12 ? 0x90 : 0x80;  // a longer header carries an extension
  packet[1] = static_cast<uint8_t>(120 | (marker ? 0x80 : 0));
  ModuleRTPUtility::WriteUInt16BigEndian(packet.data() + 2, seq);
  ModuleRTPUtility::WriteUInt32BigEndian(packet.data() + 4, 90000u + seq / 4);
  ModuleRTPUtility::WriteUInt32BigEndian(packet.data() + 8, 0xCAFE);
  return packet;
}

struct Producer {
  explicit Producer(int32_t rate, int32_t maxFrames) {
    const FecParameters params{rate, false, maxFrames};
    producer.SetFecParameters(&params, 0);
  }
  // Adds frames of the given packet counts; the number of FEC packets after each frame.
  std::vector<size_t> Frames(const std::vector<int>& packetsPerFrame) {
    std::vector<size_t> fecCounts;
    for (int packets : packetsPerFrame) {
      size_t fec = 0;
      for (int i = 0; i < packets; ++i) {
        const ProducerFecBytes packet = MediaPacket(seq++, i + 1 == packets);
        EXPECT_EQ(producer.AddRtpPacketAndGenerateFec(packet.data(), 100, 12), 0);
        while (producer.FecAvailable()) {
          EXPECT_NE(producer.GetFecPacket(kProducerFecRedPayloadType, kFecPayloadType, seq++), nullptr);
          ++fec;
        }
      }
      fecCounts.push_back(fec);
    }
    return fecCounts;
  }

  ForwardErrorCorrection fec{1};
  ProducerFec producer{&fec};
  uint16_t seq = 1000;
};

TEST(ProducerFec, GroupsCloseByFrameCountOrByOverheadAndSize) {
  struct Case {
    const char* what;
    int32_t rate;
    int32_t maxFrames;
    std::vector<int> frames;
    std::vector<size_t> fecAfterEachFrame;
  };
  const Case cases[] = {
      {"rate 0 closes every frame and makes nothing", 0, 1, {3, 2}, {0, 0}},
      {"rate 51, five packets: overhead 51 closes after one frame", 51, 3, {5}, {1}},
      {"rate 100 needs 4 packets: a frame of 3 waits", 100, 3, {3, 3}, {0, 2}},
      {"rate 100 with two or more a frame needs 5", 100, 5, {2, 2, 2}, {0, 0, 2}},
      {"max frames 1 closes a frame of 3 at rate 100", 100, 1, {3}, {1}},
      {"max frames 0: only overhead and size close", 26, 0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
       {0, 0, 0, 1, 0, 0, 0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Producer p(c.rate, c.maxFrames);
    EXPECT_EQ(p.Frames(c.frames), c.fecAfterEachFrame);
  }
}

TEST(ProducerFec, FecPacketsCarryTheLastMediaHeaderAndFollowEachOther) {
  ForwardErrorCorrection fec(1);
  ProducerFec producer(&fec);
  const FecParameters params{255, false, 1};
  producer.SetFecParameters(&params, 0);
  // Media with a 16-byte header (an extension): FEC packets still carry a plain 12-byte one.
  const ProducerFecBytes first = MediaPacket(7, false, 16);
  const ProducerFecBytes last = MediaPacket(8, true, 16);
  ASSERT_EQ(producer.AddRtpPacketAndGenerateFec(first.data(), 100, 16), 0);
  ASSERT_FALSE(producer.FecAvailable());
  ASSERT_EQ(producer.AddRtpPacketAndGenerateFec(last.data(), 100, 16), 0);
  std::vector<std::unique_ptr<RedPacket>> packets;
  uint16_t seq = 9;
  while (producer.FecAvailable()) {
    packets.push_back(producer.GetFecPacket(kProducerFecRedPayloadType, kFecPayloadType, seq++));
  }
  ASSERT_EQ(packets.size(), 2u);
  for (size_t i = 0; i < packets.size(); ++i) {
    SCOPED_TRACE(i);
    const uint8_t* data = packets[i]->data();
    EXPECT_EQ(data[0], 0x80) << "no extension, padding or CSRCs announced";
    EXPECT_EQ(data[1], kProducerFecRedPayloadType) << "marker cleared";
    EXPECT_EQ(ModuleRTPUtility::ReadUInt16BigEndian(data + 2), 9 + i);
    EXPECT_EQ(ProducerFecBytes(data + 4, data + 12),
              ProducerFecBytes(last.begin() + 4, last.begin() + 12));
    EXPECT_EQ(data[12], kFecPayloadType) << "one RED block";
    EXPECT_EQ(packets[i]->length(), 12 + 1 + 14 + 104);  // FEC header over the 104 bytes after 12
  }
  EXPECT_EQ(producer.GetFecPacket(kProducerFecRedPayloadType, kFecPayloadType, seq), nullptr);
}

// The receiver counts an FEC packet, and the numbers between a frame's last media packet and it,
// to the frame whose timestamp it carries. A group closes only at the end of a frame, its FEC
// packets sent right after that frame's last packet: they carry its timestamp, whatever frames the
// group spans and however many media packets the frame has beyond the 48 a group protects.
TEST(ProducerFec, FecPacketsFollowTheFrameThatClosesTheirGroupAndCarryItsTimestamp) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int32_t> rates(1, 255);
  std::uniform_int_distribution<int32_t> maxFrames(0, 6);  // 0: no bound
  // Frames of a few packets, of some, and of about one group's worth or more.
  std::uniform_int_distribution<uint32_t> sizes[] = {
      std::uniform_int_distribution<uint32_t>(1, 3), std::uniform_int_distribution<uint32_t>(4, 23),
      std::uniform_int_distribution<uint32_t>(40, 99)};
  std::uniform_int_distribution<size_t> kinds(0, 2);
  size_t spanning = 0;
  size_t large = 0;
  for (int run = 0; run < 300; ++run) {
    Producer p(rates(random), maxFrames(random));
    int framesInGroup = 0;
    int packetsInGroup = 0;
    for (uint32_t frame = 0; frame < 20; ++frame) {
      const uint32_t packets = sizes[kinds(random)](random);
      const uint32_t timestamp = 3000 * (frame + 1);
      ++framesInGroup;
      for (uint32_t i = 0; i < packets; ++i) {
        ProducerFecBytes packet = MediaPacket(p.seq, i + 1 == packets);
        ModuleRTPUtility::WriteUInt32BigEndian(packet.data() + 4, timestamp);
        ++p.seq;
        ++packetsInGroup;
        ASSERT_EQ(p.producer.AddRtpPacketAndGenerateFec(packet.data(), 100, 12), 0);
        if (!p.producer.FecAvailable()) continue;
        ASSERT_EQ(i + 1, packets) << "FEC packets inside a frame";
        spanning += framesInGroup > 1 ? 1 : 0;
        large += packetsInGroup > ForwardErrorCorrection::kMaxMediaPackets ? 1 : 0;
        framesInGroup = 0;
        packetsInGroup = 0;
        while (p.producer.FecAvailable()) {
          const std::unique_ptr<RedPacket> fec =
              p.producer.GetFecPacket(kProducerFecRedPayloadType, kFecPayloadType, p.seq++);
          ASSERT_NE(fec, nullptr);
          EXPECT_EQ(ModuleRTPUtility::ReadUInt32BigEndian(fec->data() + 4), timestamp)
              << "frame " << frame << " of " << packets << " packets";
        }
      }
    }
  }
  EXPECT_GT(spanning, 100u);
  EXPECT_GT(large, 100u);
}

TEST(ProducerFec, RedPacketWrapsOneBlockAndKeepsTheMarker) {
  const ProducerFecBytes media = MediaPacket(300, true);
  const std::unique_ptr<RedPacket> red = ProducerFec::BuildRedPacket(media.data(), 100, 12, 116);
  ASSERT_EQ(red->length(), 12 + 1 + 100);
  EXPECT_EQ(red->data()[1], 0x80 | 116);
  EXPECT_EQ(red->data()[12], 120) << "F clear, the media payload type";
  EXPECT_EQ(ProducerFecBytes(red->data() + 13, red->data() + red->length()),
            ProducerFecBytes(media.begin() + 12, media.end()));
  EXPECT_EQ(ProducerFecBytes(red->data() + 2, red->data() + 12),
            ProducerFecBytes(media.begin() + 2, media.begin() + 12));
}

}  // namespace
}  // namespace tessaromedia
