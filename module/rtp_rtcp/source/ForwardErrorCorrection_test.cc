/*
 * Tests the FEC encoder and decoder on synthetic RTP groups built from fixed random seeds, so
 * every run sees the same bytes. The generation tests read the mask, header fields and parity
 * payload straight from the FEC packet and compare them with table rows or an XOR worked out by
 * hand. The recovery tests withhold media, feed the rest with the FEC packets into a receive
 * window, and compare rebuilt packets byte for byte with the originals. Encoder output is copied
 * into shared packets before use, because the window holds packets across calls while the
 * encoder's buffers last only until its next one.
 */
#include "module/rtp_rtcp/source/ForwardErrorCorrection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "module/rtp_rtcp/source/FecMaskTables.h"
#include "module/rtp_rtcp/source/RtpUtility.h"

namespace tessaromedia {
namespace {

using Packet = ForwardErrorCorrection::Packet;
using PacketPtr = ForwardErrorCorrection::PacketPtr;
using ModuleRTPUtility::ReadUInt16BigEndian;
using ModuleRTPUtility::ReadUInt32BigEndian;

// Goes both into the media headers and into each ReceivedPacket. A rebuilt packet takes its SSRC
// from the latter, so the byte comparisons with the originals fail if the two differ.
constexpr uint32_t kSsrc = 0x11223344;

// Media packets of one group: RTP headers with the given numbers, random payloads of random
// length, the last one with the marker bit.
std::vector<PacketPtr> MediaPackets(const std::vector<uint16_t>& numbers, std::mt19937& random,
                                    uint16_t maxLength = 1400) {
  std::vector<PacketPtr> packets;
  for (size_t i = 0; i < numbers.size(); ++i) {
    auto packet = std::make_shared<Packet>();
    // Gives 12 to maxLength bytes, so a packet may be a bare header with no payload. The default
    // of 1400 stays below the 1454 bytes that RefusesGroupsItCannotProtect treats as the longest
    // protectable packet.
    packet->length = static_cast<uint16_t>(12 + random() % (maxLength - 11));
    for (uint16_t b = 12; b < packet->length; ++b) packet->data[b] = static_cast<uint8_t>(random());
    packet->data[0] = 0x80;
    packet->data[1] = static_cast<uint8_t>(96 | (i + 1 == numbers.size() ? 0x80 : 0));
    ModuleRTPUtility::WriteUInt16BigEndian(packet->data + 2, numbers[i]);
    // Timestamps step by 3000 within a group, so the XOR over them depends on which packets a mask
    // covers. The sum wraps modulo 2^32 for high sequence numbers, which does no harm here.
    ModuleRTPUtility::WriteUInt32BigEndian(packet->data + 4, 90000u * numbers[0] + 3000u * i);
    ModuleRTPUtility::WriteUInt32BigEndian(packet->data + 8, kSsrc);
    packets.push_back(packet);
  }
  return packets;
}

// The cast wraps past 65535: 17 numbers from 65530 run 65530 to 65535, then 0 to 10.
std::vector<uint16_t> Numbers(uint16_t first, size_t count) {
  std::vector<uint16_t> numbers;
  for (size_t i = 0; i < count; ++i) numbers.push_back(static_cast<uint16_t>(first + i));
  return numbers;
}

// The list holds bare pointers, so the vector of packets must outlive every use of it.
ForwardErrorCorrection::PacketList List(const std::vector<PacketPtr>& packets) {
  ForwardErrorCorrection::PacketList list;
  for (const PacketPtr& packet : packets) list.push_back(packet.get());
  return list;
}

// Copies of what GenerateFEC made (its buffers are reused by the next call).
std::vector<PacketPtr> Generate(ForwardErrorCorrection& fec, const std::vector<PacketPtr>& media,
                                uint8_t factor, FecMaskType type = kFecMaskBursty) {
  ForwardErrorCorrection::PacketList out;
  EXPECT_EQ(fec.GenerateFEC(List(media), factor, 0, false, type, &out), 0);
  std::vector<PacketPtr> copies;
  for (const Packet* packet : out) copies.push_back(std::make_shared<Packet>(*packet));
  return copies;
}

// For media, `seq` must match the number in the RTP header; for FEC it is the FEC packet's own
// number, which its bytes do not carry. The packet is shared with the window rather than copied.
std::unique_ptr<ForwardErrorCorrection::ReceivedPacket> Received(const PacketPtr& packet,
                                                                 uint16_t seq, bool isFec) {
  auto received = std::make_unique<ForwardErrorCorrection::ReceivedPacket>();
  received->seqNum = seq;
  received->isFec = isFec;
  received->ssrc = kSsrc;
  received->pkt = packet;
  return received;
}

// Searches upward, so the result is the lowest factor that yields `m` packets. If none does, the
// failure recorded here is not fatal and 0 is returned, leaving the caller's check on the packet
// count to stop the test.
uint8_t FactorFor(int k, int m) {
  for (int factor = 0; factor < 256; ++factor) {
    if (ForwardErrorCorrection::GetNumberOfFecPackets(static_cast<uint16_t>(k),
                                                      static_cast<uint8_t>(factor)) == m) {
      return static_cast<uint8_t>(factor);
    }
  }
  ADD_FAILURE() << "no factor gives " << m << " FEC packets for " << k;
  return 0;
}

// Takes exactly `length` bytes, so comparing two results also compares the lengths and ignores
// whatever lies in the buffer beyond them.
std::vector<uint8_t> ForwardErrorCorrectionBytes(const Packet& packet) {
  return std::vector<uint8_t>(packet.data, packet.data + packet.length);
}

// Returns the mask left-aligned in 48 bits, with bit 47 standing for the SN base. The mask starts
// at byte 12, after the 10-byte FEC header and the 2-byte protection length. A short mask fills
// the top two bytes and the other four become zero: F000 reads as 0xF00000000000.
uint64_t MaskOf(const Packet& fecPacket) {
  const bool lBit = (fecPacket.data[0] & 0x40) != 0;
  uint64_t mask = 0;
  for (int b = 0; b < 6; ++b) mask = (mask << 8) | (b < (lBit ? 6 : 2) ? fecPacket.data[12 + b] : 0);
  return mask;
}

// ---- Generation ----

TEST(ForwardErrorCorrection, GeneratesMasksFromTheTablesAndAroundGaps) {
  struct Case {
    const char* what;
    std::vector<uint16_t> numbers;
    uint8_t factor;
    std::vector<uint64_t> masks;  // 48-bit rows
    bool lBit;
  };
  // Reads the rows from the mask tables themselves, so a case using it checks which table and row
  // were chosen, not the bits in the table.
  auto rows = [](FecMaskType type, int k, int m) {
    std::vector<uint64_t> masks;
    for (int j = 0; j < m; ++j) masks.push_back(fec_internal::PacketMaskRow(type, k, m, j));
    return masks;
  };
  // Mask bits follow sequence numbers, not positions in the group. Numbers 10, 11, 13 give 1101,
  // hence D000. Numbers 1 to 15 and 17 are just 16 packets but span 17 numbers, so the mask
  // outgrows its two-byte form and L is set: fifteen ones, a zero for 16, then a one, which is
  // FFFE8.
  const Case cases[] = {
      {"4 packets at 64: one FEC packet over all", Numbers(100, 4), 64, {0xF00000000000}, false},
      {"factor 1 with 10 packets still protects", Numbers(7, 10), 1, {0xFFC000000000}, false},
      {"13 packets use the random table", Numbers(200, 13), 30, rows(kFecMaskRandom, 13, 2),
       false},
      {"12 packets use the bursty table", Numbers(200, 12), 32, {0xAAA000000000, 0xD55000000000},
       false},
      {"gaps 10, 11, 13", {10, 11, 13}, 64, {0xD00000000000}, false},
      {"17 packets: L set", Numbers(65530, 17), 10, {0xFFFF80000000}, true},
      {"16 packets with one gap: L set", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17},
       10, {0xFFFE80000000}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937 random(5);
    ForwardErrorCorrection fec(1);
    const std::vector<PacketPtr> media = MediaPackets(c.numbers, random);
    const std::vector<PacketPtr> fecPackets = Generate(fec, media, c.factor);
    ASSERT_EQ(fecPackets.size(), c.masks.size());
    for (size_t j = 0; j < fecPackets.size(); ++j) {
      const Packet& packet = *fecPackets[j];
      EXPECT_EQ(MaskOf(packet), c.masks[j]);
      EXPECT_EQ((packet.data[0] & 0x40) != 0, c.lBit);
      EXPECT_EQ(packet.data[0] & 0x80, 0) << "E clear";
      EXPECT_EQ(ReadUInt16BigEndian(packet.data + 2), c.numbers.front()) << "SN base";
      // The 10-byte FEC header plus a ULP header of 8 bytes with L set, or 4 without. The
      // protection length must equal what follows it.
      const uint16_t headerSize = c.lBit ? 18 : 14;
      EXPECT_EQ(ReadUInt16BigEndian(packet.data + 10), packet.length - headerSize);
    }
  }
}

TEST(ForwardErrorCorrection, FecPacketIsTheXorOfItsPackets) {
  std::mt19937 random(9);
  ForwardErrorCorrection fec(1);
  const std::vector<PacketPtr> media = MediaPackets(Numbers(40000, 3), random);
  const std::vector<PacketPtr> fecPackets = Generate(fec, media, 255, kFecMaskRandom);
  ASSERT_EQ(fecPackets.size(), 3u);
  // Random (3, 3): C000 A000 6000.
  const std::vector<std::vector<int>> covered = {{0, 1}, {0, 2}, {1, 2}};
  for (size_t j = 0; j < 3; ++j) {
    SCOPED_TRACE(j);
    const Packet& packet = *fecPackets[j];
    uint8_t byte0 = 0, byte1 = 0;
    uint32_t timestamps = 0;
    uint16_t lengths = 0;
    // Zero-filled, so a packet shorter than the longest one contributes zeros past its end, just
    // as the parity payload expects.
    std::vector<uint8_t> payload(1500, 0);
    size_t longest = 0;
    for (int i : covered[j]) {
      const Packet& m = *media[static_cast<size_t>(i)];
      byte0 ^= m.data[0];
      byte1 ^= m.data[1];
      timestamps ^= ReadUInt32BigEndian(m.data + 4);
      // Length recovery covers the bytes after the 12-byte RTP header, not the whole packet.
      lengths ^= static_cast<uint16_t>(m.length - 12);
      for (size_t b = 12; b < m.length; ++b) payload[b - 12] ^= m.data[b];
      longest = std::max<size_t>(longest, m.length - 12);
    }
    // The top two bits are masked off because the FEC header puts its E and L flags where RTP has
    // its version. The other six bits carry the XOR of padding, extension and CSRC count.
    EXPECT_EQ(packet.data[0] & 0x3F, byte0 & 0x3F);
    EXPECT_EQ(packet.data[1], byte1);
    EXPECT_EQ(ReadUInt32BigEndian(packet.data + 4), timestamps);
    EXPECT_EQ(ReadUInt16BigEndian(packet.data + 8), lengths);
    EXPECT_EQ(packet.length, 14 + longest);
    EXPECT_EQ(std::vector<uint8_t>(packet.data + 14, packet.data + packet.length),
              std::vector<uint8_t>(payload.begin(), payload.begin() + longest));
  }
}

TEST(ForwardErrorCorrection, RefusesGroupsItCannotProtect) {
  std::mt19937 random(1);
  const std::vector<PacketPtr> fine = MediaPackets(Numbers(1, 4), random);
  std::vector<PacketPtr> tooMany = MediaPackets(Numbers(1, 49), random);
  std::vector<PacketPtr> shortPacket = MediaPackets(Numbers(1, 2), random);
  shortPacket[1]->length = 11;
  std::vector<PacketPtr> longPacket = MediaPackets(Numbers(1, 2), random);
  // 1500 less 18 bytes of FEC overhead and 28 of IP and UDP leaves 1454, so 1455 is the first
  // length refused.
  longPacket[0]->length = 1500 - 18 - 28 + 1;
  struct Case {
    const char* what;
    std::vector<PacketPtr> media;
    int important;
    bool fecListFilled;
  };
  const Case cases[] = {
      {"no media", {}, 0, false},
      {"49 packets", tooMany, 0, false},
      {"a packet shorter than its header", shortPacket, 0, false},
      {"a packet too long for the FEC overhead", longPacket, 0, false},
      {"more important packets than packets", fine, 5, false},
      {"negative important packets", fine, -1, false},
      {"an FEC list not empty", fine, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ForwardErrorCorrection fec(1);
    Packet stray;
    ForwardErrorCorrection::PacketList out;
    // Makes the output list non-empty on entry; it must come back with this one entry and nothing
    // added.
    if (c.fecListFilled) out.push_back(&stray);
    // At factor 128 a valid group of four would get FEC packets, so -1 comes from the flaw in the
    // case and not from a rate too low to produce any.
    EXPECT_EQ(fec.GenerateFEC(List(c.media), 128, c.important, false, kFecMaskBursty, &out), -1);
    EXPECT_EQ(out.size(), c.fecListFilled ? 1u : 0u);
  }
  ForwardErrorCorrection fec(1);
  ForwardErrorCorrection::PacketList out;
  EXPECT_EQ(fec.GenerateFEC(List(fine), 0, 0, false, kFecMaskBursty, &out), 0);
  EXPECT_TRUE(out.empty()) << "rate 0 makes nothing";
}

// ---- Recovery ----

// A receiver window fed packet by packet.
struct Receiver {
  // Runs one DecodeFEC call per packet while `recovered` persists, so a packet can complete an FEC
  // packet stored by an earlier call. A failed ASSERT here leaves just this function, and the
  // calling test goes on.
  void Feed(const PacketPtr& packet, bool isFec, uint16_t seq) {
    ForwardErrorCorrection::ReceivedPacketList received;
    received.push_back(Received(packet, seq, isFec));
    ASSERT_EQ(fec.DecodeFEC(&received, &recovered), 0);
    EXPECT_TRUE(received.empty());
  }
  void FeedMedia(const PacketPtr& packet) {
    Feed(packet, false, ReadUInt16BigEndian(packet->data + 2));
  }
  // The pointer belongs to the recovered list and dangles once a later Feed drops that entry from
  // the window.
  const ForwardErrorCorrection::RecoveredPacket* Find(uint16_t seq) const {
    for (const auto& packet : recovered) {
      if (packet->seqNum == seq) return packet.get();
    }
    return nullptr;
  }
  size_t Rebuilt() const {
    size_t count = 0;
    for (const auto& packet : recovered) count += packet->wasRecovered ? 1 : 0;
    return count;
  }
  ~Receiver() { fec.ResetState(&recovered); }

  ForwardErrorCorrection fec{2};
  ForwardErrorCorrection::RecoveredPacketList recovered;
};

// Covers both mask types, group sizes 1 to 48, every FEC count up to the group size and every lost
// position, 76048 decodes in all. It therefore also proves that no packet is left uncovered by the
// masks, since its loss could not be repaired.
TEST(ForwardErrorCorrection, EverySingleLossIsRebuiltByteForByte) {
  std::mt19937 random(3);
  for (FecMaskType type : {kFecMaskRandom, kFecMaskBursty}) {
    for (int k = 1; k <= ForwardErrorCorrection::kMaxMediaPackets; ++k) {
      // Starting at 65520 + k makes groups of 9 to 15 packets cross the 16-bit wrap, while groups
      // of 16 or more start at 0 or later. Payloads are kept short because of the number of
      // decodes.
      const std::vector<PacketPtr> media =
          MediaPackets(Numbers(static_cast<uint16_t>(65520 + k), static_cast<size_t>(k)), random,
                       200);
      for (int m = 1; m <= k; ++m) {
        ForwardErrorCorrection sender(1);
        const std::vector<PacketPtr> fecPackets = Generate(sender, media, FactorFor(k, m), type);
        ASSERT_EQ(fecPackets.size(), static_cast<size_t>(m));
        for (int lost = 0; lost < k; ++lost) {
          SCOPED_TRACE(testing::Message() << "type " << type << " k " << k << " m " << m
                                          << " lost " << lost);
          Receiver receiver;
          ForwardErrorCorrection::ReceivedPacketList received;
          for (int i = 0; i < k; ++i) {
            if (i == lost) continue;
            received.push_back(Received(
                media[static_cast<size_t>(i)],
                ReadUInt16BigEndian(media[static_cast<size_t>(i)]->data + 2), false));
          }
          for (int j = 0; j < m; ++j) {
            received.push_back(Received(fecPackets[static_cast<size_t>(j)],
                                        static_cast<uint16_t>(1000 + j), true));
          }
          // The whole group goes in with one call, media ahead of FEC, unlike the packet-by-packet
          // feeding of the tests below.
          receiver.fec.DecodeFEC(&received, &receiver.recovered);
          const uint16_t seq = ReadUInt16BigEndian(media[static_cast<size_t>(lost)]->data + 2);
          const auto* rebuilt = receiver.Find(seq);
          ASSERT_NE(rebuilt, nullptr);
          ASSERT_TRUE(rebuilt->wasRecovered);
          // A rebuilt packet has yet to be handed on to the receiver, so the flag must still be
          // clear.
          EXPECT_FALSE(rebuilt->returned);
          ASSERT_EQ(ForwardErrorCorrectionBytes(*rebuilt->pkt),
                    ForwardErrorCorrectionBytes(*media[static_cast<size_t>(lost)]));
        }
      }
    }
  }
}

// With 501 and 503 present, the first FEC packet lacks 500 and 502 and must wait. The second lacks
// just 500; rebuilding it leaves the first short of 502 alone, so that follows within the same
// DecodeFEC call.
TEST(ForwardErrorCorrection, TwoLossesUnderOnePacketResolveInAChain) {
  std::mt19937 random(4);
  ForwardErrorCorrection sender(1);
  const std::vector<PacketPtr> media = MediaPackets(Numbers(500, 4), random);
  // Bursty (4, 2): A000 D000, so packets 0 and 2 under the first, 0, 1 and 3 under the second.
  const std::vector<PacketPtr> fecPackets = Generate(sender, media, FactorFor(4, 2));
  ASSERT_EQ(fecPackets.size(), 2u);
  Receiver receiver;
  receiver.FeedMedia(media[1]);
  receiver.FeedMedia(media[3]);
  receiver.Feed(fecPackets[0], true, 504);
  EXPECT_EQ(receiver.Rebuilt(), 0u) << "the first FEC packet misses two";
  receiver.Feed(fecPackets[1], true, 505);
  ASSERT_EQ(receiver.Rebuilt(), 2u);
  EXPECT_EQ(ForwardErrorCorrectionBytes(*receiver.Find(500)->pkt),
            ForwardErrorCorrectionBytes(*media[0]));
  EXPECT_EQ(ForwardErrorCorrectionBytes(*receiver.Find(502)->pkt),
            ForwardErrorCorrectionBytes(*media[2]));
  // In sequence order, whatever order they were rebuilt in.
  std::vector<uint16_t> order;
  for (const auto& packet : receiver.recovered) order.push_back(packet->seqNum);
  EXPECT_EQ(order, (std::vector<uint16_t>{500, 501, 502, 503}));
}

TEST(ForwardErrorCorrection, WindowKeepsFortyEightOfEach) {
  std::mt19937 random(6);
  Receiver receiver;
  // 49 FEC packets over groups whose media never arrives: the oldest goes, so its group's
  // packet 1 is no longer rebuilt when packet 0 comes.
  std::vector<std::vector<PacketPtr>> groups;
  // Group g has media numbers 2g and 2g + 1 under one FEC packet numbered 1000 + g. Both are
  // absent, so nothing can be rebuilt and each FEC packet stays stored until pushed out.
  for (int g = 0; g < 49; ++g) {
    ForwardErrorCorrection sender(1);
    groups.push_back(MediaPackets(Numbers(static_cast<uint16_t>(2 * g), 2), random, 100));
    const std::vector<PacketPtr> fecPackets = Generate(sender, groups.back(), 128);
    ASSERT_EQ(fecPackets.size(), 1u);
    receiver.Feed(fecPackets[0], true, static_cast<uint16_t>(1000 + g));
  }
  receiver.FeedMedia(groups[0][0]);
  EXPECT_EQ(receiver.Find(1), nullptr) << "the 49th FEC packet pushed out the first";
  // Group 1 shows that just one FEC packet was dropped: number 2 arrives and number 3 is rebuilt
  // from the FEC packet that is now the oldest.
  receiver.FeedMedia(groups[1][0]);
  ASSERT_NE(receiver.Find(3), nullptr);
  EXPECT_TRUE(receiver.Find(3)->wasRecovered);
  // 48 more media packets: the window holds the newest 48.
  for (uint16_t seq = 200; seq < 248; ++seq) {
    receiver.FeedMedia(MediaPackets({seq}, random, 50)[0]);
  }
  // Numbers 0, 2 and 3 were already in the window, so the 48 new packets make 51 and the three
  // oldest must go, leaving 200 to 247.
  EXPECT_EQ(receiver.recovered.size(), 48u);
  EXPECT_EQ(receiver.recovered.front()->seqNum, 200);
}

TEST(ForwardErrorCorrection, HostileFecPacketsRebuildNothing) {
  std::mt19937 random(8);
  ForwardErrorCorrection sender(1);
  const std::vector<PacketPtr> media = MediaPackets(Numbers(10, 2), random, 300);
  const PacketPtr good = Generate(sender, media, 255, kFecMaskRandom)[0];  // covers both
  // Works on a copy, so `good` stays intact for the closing check that it does rebuild number 11.
  auto variant = [&](const std::function<void(Packet&)>& change) {
    auto packet = std::make_shared<Packet>(*good);
    change(*packet);
    return packet;
  };
  struct Case {
    const char* what;
    PacketPtr packet;
  };
  const Case cases[] = {
      {"protection length past its own length",
       variant([](Packet& p) {
         // With the 14-byte header the payload is length - 14 bytes, so this claims one byte more
         // than the packet holds.
         ModuleRTPUtility::WriteUInt16BigEndian(p.data + 10, static_cast<uint16_t>(p.length - 13));
       })},
      {"protection length past 1488 bytes",
       variant([](Packet& p) {
         // 1488 is what a 1500-byte buffer leaves after the 12-byte RTP header of a rebuilt
         // packet.
         p.length = 1500;
         ModuleRTPUtility::WriteUInt16BigEndian(p.data + 10, 1489);
       })},
      {"length recovery 65535", variant([](Packet& p) {
         // XORed with the payload length of the one known packet, at most 288, this gives a length
         // of at least 65247, far beyond a packet buffer.
         ModuleRTPUtility::WriteUInt16BigEndian(p.data + 8, 65535);
       })},
      {"zero mask", variant([](Packet& p) { p.data[12] = p.data[13] = 0; })},
      {"L set on a 17-byte packet",
       variant([](Packet& p) {
         p.data[0] |= 0x40;
         p.length = 17;
         // A zero protection length cannot itself run past the end, so the refusal has to come
         // from the 18-byte header not fitting in 17 bytes.
         ModuleRTPUtility::WriteUInt16BigEndian(p.data + 10, 0);
       })},
      {"no room for the mask", variant([](Packet& p) { p.length = 13; })},
      {"longer than a packet buffer", variant([](Packet& p) { p.length = 1501; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Receiver receiver;
    // Leaves number 11 as the single gap, so the unaltered FEC packet would rebuild it, and a
    // result of zero is due to the change in each case.
    receiver.FeedMedia(media[0]);
    receiver.Feed(c.packet, true, 12);
    EXPECT_EQ(receiver.Rebuilt(), 0u);
    EXPECT_EQ(receiver.recovered.size(), 1u);
  }
  // The untouched packet does rebuild, and media shorter than a header is not taken.
  Receiver receiver;
  // Keeps the header bytes and number of the real packet and shortens just the length. The full
  // packet with the same number must still be accepted afterwards.
  auto runt = std::make_shared<Packet>(*media[0]);
  runt->length = 11;
  receiver.Feed(runt, false, 10);
  EXPECT_TRUE(receiver.recovered.empty());
  receiver.FeedMedia(media[0]);
  receiver.Feed(good, true, 12);
  ASSERT_NE(receiver.Find(11), nullptr);
  EXPECT_EQ(ForwardErrorCorrectionBytes(*receiver.Find(11)->pkt),
            ForwardErrorCorrectionBytes(*media[1]));
}

}  // namespace
}  // namespace tessaromedia
