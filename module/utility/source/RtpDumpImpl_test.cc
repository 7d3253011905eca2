/*
 * Checks the rtpdump writer by reading its files back with a small parser of the test's own. A
 * subclass replaces the wall clock with a value the test sets, so record offsets can be compared
 * exactly. A test starts the dump on a path in a temporary folder, feeds it packets, stops or
 * destroys it, and then parses the file. Packets carry a byte pattern that shows lost, shifted or
 * mixed bytes.
 */
#include "module/utility/source/RtpDumpImpl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/testing/TemporaryFolder.h"

namespace tessaromedia {
namespace {

using Bytes = std::vector<uint8_t>;

// A dump whose wall clock the test sets.
class ClockedRtpDump : public RtpDumpImpl {
 public:
  // Atomic, so that DumpPacket may read it from several threads at once.
  std::atomic<uint32_t> nowMs{0};

 protected:
  uint32_t WallClockMilliseconds() const override { return nowMs.load(); }
};

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Record {
  uint16_t length;     // packet length + 8
  uint16_t rtpLength;  // packet length for RTP, 0 for RTCP
  uint32_t offsetMs;
  Bytes packet;
};

// Reads an rtpdump file as the rtptools format describes it: a "#!rtpplay" line ending in a
// newline, a 16-byte binary header, then records of a big-endian 8-byte header and a packet.
bool ReadRtpDump(const Bytes& file, std::vector<Record>& records) {
  const std::string magic = "#!rtpplay";
  if (file.size() < magic.size() || !std::equal(magic.begin(), magic.end(), file.begin())) {
    return false;
  }
  size_t at = 0;
  while (at < file.size() && file[at] != '\n') ++at;
  // Steps over the newline and the 16 header bytes. Without a newline `at` equals the file size
  // here, so the sum passes the end and the file is refused.
  at += 1 + 16;
  if (at > file.size()) return false;
  auto be16 = [&](size_t i) { return static_cast<uint16_t>(file[i] << 8 | file[i + 1]); };
  while (at < file.size()) {
    if (file.size() - at < 8) return false;
    Record record;
    record.length = be16(at);
    record.rtpLength = be16(at + 2);
    record.offsetMs = static_cast<uint32_t>(be16(at + 4)) << 16 | be16(at + 6);
    // The length counts its own 8-byte header: a smaller value would turn the packet's range
    // around, and 0 would keep the loop from advancing.
    if (record.length < 8 || file.size() - at < record.length) return false;
    record.packet.assign(file.begin() + static_cast<long>(at) + 8,
                         file.begin() + static_cast<long>(at) + record.length);
    records.push_back(record);
    at += record.length;
  }
  return true;
}

// A packet of `length` bytes with `secondByte` (the RTP payload or RTCP packet type) and a
// pattern that shows where its bytes went.
Bytes Packet(size_t length, uint8_t secondByte, uint8_t seed = 0) {
  Bytes packet(length);
  // Wraps modulo 256. Byte 2 is seed + 14, from which the two-thread test gets the seed back.
  for (size_t i = 0; i < length; ++i) packet[i] = static_cast<uint8_t>(seed + i * 7);
  // Byte 0 is written unconditionally, so length must be at least 1; 0x80 marks RTP version 2.
  packet[0] = 0x80;
  if (length > 1) packet[1] = secondByte;
  return packet;
}

class RtpDumpTest : public ::testing::Test {
 protected:
  // Declared before the dump and the path: the path is built from it, and the dump is destroyed
  // before the folder goes.
  platform::test::TemporaryFolder folder;
  ClockedRtpDump dump;
  const std::string path = folder.file("capture.rtp");
};

TEST_F(RtpDumpTest, StartedAndStoppedDumpHoldsTheFirstLineAndAZeroHeader) {
  ASSERT_EQ(dump.Start(path.c_str()), 0);
  EXPECT_TRUE(dump.IsActive());
  EXPECT_EQ(dump.Stop(), 0);
  EXPECT_FALSE(dump.IsActive());
  Bytes expected{'#', '!', 'r', 't', 'p', 'p', 'l', 'a', 'y', '1', '.', '0', ' ', '\n'};
  // 14 characters of text plus 16 header bytes make 30.
  expected.resize(30, 0);
  EXPECT_EQ(ReadFile(path), expected);
}

TEST_F(RtpDumpTest, RecordsReadBackAsWritten) {
  dump.nowMs = 0xFFFFFF00;  // the offset wraps with the clock
  ASSERT_EQ(dump.Start(path.c_str()), 0);
  struct Dumped {
    const char* what;
    uint32_t afterMs;
    Bytes packet;
    bool rtcp;
  };
  // The second bytes sit on both sides of the RTCP ranges: 192, 200 and 207 count as RTCP, while
  // 193, 195 and 208 are RTP with the marker bit, as in 0x80 + 65 = 193. A one-byte packet has no
  // type to look at and counts as RTP. The offset 70000 needs more than 16 bits.
  const Dumped dumped[] = {
      {"RTP, 172 bytes", 1500, Packet(172, 0x60), false},
      {"RTCP sender report", 1520, Packet(52, 200), true},
      {"RTCP packet type 192", 1520, Packet(20, 192), true},
      {"RTCP packet type 207", 1600, Packet(12, 207), true},
      {"RTP marker with payload type 65", 1700, Packet(40, 193), false},
      {"RTP marker with payload type 67", 1800, Packet(40, 195), false},
      {"RTP payload type 80 with marker", 1900, Packet(40, 208), false},
      {"one byte", 70000, Bytes{0x80}, false},
  };
  for (const Dumped& d : dumped) {
    // The clock starts 256 ms before it wraps, so the first packet sees 1500 - 256 = 1244, and
    // 1244 - 0xFFFFFF00 modulo 2^32 is 1500 again.
    dump.nowMs = 0xFFFFFF00 + d.afterMs;
    EXPECT_EQ(dump.DumpPacket(d.packet.data(), static_cast<uint16_t>(d.packet.size())), 0)
        << d.what;
  }
  ASSERT_EQ(dump.Stop(), 0);

  const Bytes file = ReadFile(path);
  // The first record starts after the 30 bytes of text and header: 0x00B4 is 172 + 8, 0x00AC is
  // 172 and 0x05DC is 1500.
  const Bytes firstRecordHeader(file.begin() + 30, file.begin() + 38);
  EXPECT_EQ(firstRecordHeader, (Bytes{0x00, 0xB4, 0x00, 0xAC, 0x00, 0x00, 0x05, 0xDC}));

  std::vector<Record> records;
  ASSERT_TRUE(ReadRtpDump(file, records));
  ASSERT_EQ(records.size(), std::size(dumped));
  for (size_t i = 0; i < records.size(); ++i) {
    const Dumped& d = dumped[i];
    SCOPED_TRACE(d.what);
    EXPECT_EQ(records[i].length, d.packet.size() + 8);
    EXPECT_EQ(records[i].rtpLength, d.rtcp ? 0 : d.packet.size());
    EXPECT_EQ(records[i].offsetMs, d.afterMs);
    EXPECT_EQ(records[i].packet, d.packet);
  }
}

TEST_F(RtpDumpTest, RefusalsAndIdleDumps) {
  const Bytes packet = Packet(20, 0x60);
  EXPECT_EQ(dump.DumpPacket(packet.data(), 20), 0);  // not started: nothing written
  EXPECT_EQ(dump.Start(nullptr), -1);
  EXPECT_EQ(dump.Start(folder.file("missing/capture.rtp").c_str()), -1);
  EXPECT_FALSE(dump.IsActive());

  ASSERT_EQ(dump.Start(path.c_str()), 0);
  EXPECT_EQ(dump.DumpPacket(packet.data(), 0), -1);
  EXPECT_EQ(dump.DumpPacket(nullptr, 20), -1);
  const Bytes huge(0xFFFF, 0);  // its record length would not fit 16 bits
  // 0xFFF8 + 8 is 0x10000, one too many for the field; 0xFFF7 + 8 is 0xFFFF, the largest length
  // that fits.
  EXPECT_EQ(dump.DumpPacket(huge.data(), 0xFFF8), -1);
  EXPECT_EQ(dump.DumpPacket(huge.data(), 0xFFF7), 0);
  ASSERT_EQ(dump.Stop(), 0);
  std::vector<Record> records;
  ASSERT_TRUE(ReadRtpDump(ReadFile(path), records));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].length, 0xFFFF);
}

TEST_F(RtpDumpTest, RestartBeginsANewFileWithANewStartTime) {
  const std::string second = folder.file("second.rtp");
  const Bytes packet = Packet(30, 0x60);
  dump.nowMs = 1000;
  ASSERT_EQ(dump.Start(path.c_str()), 0);
  ASSERT_EQ(dump.DumpPacket(packet.data(), 30), 0);
  dump.nowMs = 5000;
  // Started again without a Stop in between: the first file must keep its one record, and the
  // offset counts from this start, 5040 - 5000 = 40.
  ASSERT_EQ(dump.Start(second.c_str()), 0);
  dump.nowMs = 5040;
  ASSERT_EQ(dump.DumpPacket(packet.data(), 30), 0);
  ASSERT_EQ(dump.Stop(), 0);
  std::vector<Record> first, next;
  ASSERT_TRUE(ReadRtpDump(ReadFile(path), first));
  ASSERT_TRUE(ReadRtpDump(ReadFile(second), next));
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].offsetMs, 40u);
}

TEST_F(RtpDumpTest, PacketsFromTwoThreadsNeverInterleave) {
  ASSERT_EQ(dump.Start(path.c_str()), 0);
  constexpr int kPackets = 200;
  auto send = [&](uint8_t seed) {
    for (int i = 0; i < kPackets; ++i) {
      const Bytes packet = Packet(20 + i % 50, 0x60, seed);
      dump.DumpPacket(packet.data(), static_cast<uint16_t>(packet.size()));
    }
  };
  std::thread sender(send, 1);
  std::thread receiver(send, 2);
  sender.join();
  receiver.join();
  ASSERT_EQ(dump.Stop(), 0);
  std::vector<Record> records;
  ASSERT_TRUE(ReadRtpDump(ReadFile(path), records));
  // The senders ignore the results of DumpPacket, so a refused or lost packet shows up here.
  ASSERT_EQ(records.size(), 2u * kPackets);
  for (const Record& record : records) {
    // Byte 2 is the first to carry the seed, as seed + 2 * 7; rebuilding the packet from it
    // exposes bytes of the other thread.
    const uint8_t seed = static_cast<uint8_t>(record.packet[2] - 14);
    EXPECT_EQ(record.packet, Packet(record.packet.size(), 0x60, seed));
  }
}

TEST(RtpDump, CreateAndDestroyThroughTheInterface) {
  platform::test::TemporaryFolder folder;
  RtpDump* dump = RtpDump::CreateRtpDump();
  ASSERT_NE(dump, nullptr);
  const std::string path = folder.file("closed-on-destroy.rtp");
  ASSERT_EQ(dump->Start(path.c_str()), 0);
  const uint8_t packet[12] = {0x80, 0x00};
  ASSERT_EQ(dump->DumpPacket(packet, sizeof(packet)), 0);
  RtpDump::DestroyRtpDump(dump);  // flushes and closes
  RtpDump::DestroyRtpDump(nullptr);
  std::vector<Record> records;
  ASSERT_TRUE(ReadRtpDump(ReadFile(path), records));
  EXPECT_EQ(records.size(), 1u);
}

}  // namespace
}  // namespace tessaromedia
