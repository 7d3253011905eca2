/*
 * Stores UDP payloads as packets in a pcap file, making up the IP and UDP headers around each. The
 * constructor opens the file and writes its header, and each Write appends one record. A null
 * file_ stands for both a failed opening and a closed file, and Write then answers false.
 */
#include "testing/media/PcapWriter.h"

#include <arpa/inet.h>

#include <cstring>
#include <vector>

namespace testbed {

namespace {

constexpr uint32_t kPcapMagic = 0xA1B2C3D4;  // microsecond timestamps, host byte order
constexpr uint16_t kPcapMajor = 2;
constexpr uint16_t kPcapMinor = 4;
constexpr uint32_t kSnapLength = 65535;
constexpr uint32_t kLinkTypeRaw = 101;  // packets begin with their IP header
constexpr uint8_t kUdpProtocol = 17;
constexpr uint8_t kTtl = 64;
constexpr size_t kIpV4HeaderLength = 20;
constexpr size_t kIpV6HeaderLength = 40;
constexpr size_t kUdpHeaderLength = 8;

// Network byte order. The vector must already reach past `at` + 1.
void Put16(std::vector<uint8_t>& out, size_t at, uint16_t value) {
  out[at] = static_cast<uint8_t>(value >> 8);
  out[at + 1] = static_cast<uint8_t>(value);
}

// The Internet checksum (ones' complement sum of 16-bit words) of `length` bytes, added to `sum`.
uint32_t SumWords(const uint8_t* bytes, size_t length, uint32_t sum) {
  for (size_t i = 0; i + 1 < length; i += 2) sum += (bytes[i] << 8) | bytes[i + 1];
  // An odd last byte counts as the high half of a word, so only the last stretch of a chained sum
  // may have an odd length.
  if (length % 2 != 0) sum += bytes[length - 1] << 8;
  return sum;
}

// Folding can carry again, hence the loop: 0x1FFFF gives 0x10000, then 1, and the result is
// 0xFFFE.
uint16_t Fold(uint32_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

}  // namespace

PcapWriter::PcapWriter(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {
  if (file_ == nullptr) return;
  struct {
    uint32_t magic;
    uint16_t major, minor;
    int32_t zone;
    uint32_t sigfigs, snapLength, linkType;
  } header = {kPcapMagic, kPcapMajor, kPcapMinor, 0, 0, kSnapLength, kLinkTypeRaw};
  // A file without a whole header is of no use, so it is closed and later writes are refused.
  if (std::fwrite(&header, sizeof(header), 1, file_) != 1) Close();
}

PcapWriter::~PcapWriter() { Close(); }

void PcapWriter::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

bool PcapWriter::Write(const std::string& sourceIp, uint16_t sourcePort,
                       const std::string& destinationIp, uint16_t destinationPort,
                       const uint8_t* payload, size_t length, uint8_t tos,
                       std::chrono::system_clock::time_point when) {
  if (file_ == nullptr) return false;
  uint8_t source[16];
  uint8_t destination[16];
  // Both addresses must be of one family; a mixed pair is refused before anything is written.
  const bool v4 = inet_pton(AF_INET, sourceIp.c_str(), source) == 1 &&
                  inet_pton(AF_INET, destinationIp.c_str(), destination) == 1;
  const bool v6 = !v4 && inet_pton(AF_INET6, sourceIp.c_str(), source) == 1 &&
                  inet_pton(AF_INET6, destinationIp.c_str(), destination) == 1;
  if (!v4 && !v6) return false;
  const size_t addressLength = v4 ? 4 : 16;
  const size_t ipHeaderLength = v4 ? kIpV4HeaderLength : kIpV6HeaderLength;
  const size_t udpLength = kUdpHeaderLength + length;
  std::vector<uint8_t> packet(ipHeaderLength + udpLength, 0);
  if (v4) {
    packet[0] = 0x45;
    packet[1] = tos;
    Put16(packet, 2, static_cast<uint16_t>(packet.size()));
    packet[8] = kTtl;
    packet[9] = kUdpProtocol;
    std::memcpy(&packet[12], source, 4);
    std::memcpy(&packet[16], destination, 4);
    // Computed last, over the finished header with its checksum field still zero.
    Put16(packet, 10, Fold(SumWords(packet.data(), kIpV4HeaderLength, 0)));
  } else {
    // The traffic class straddles two bytes: a `tos` of 0xB8 gives 0x6B and 0x80.
    packet[0] = static_cast<uint8_t>(0x60 | (tos >> 4));
    packet[1] = static_cast<uint8_t>((tos & 0x0F) << 4);
    // Unlike the IPv4 total length, this leaves out the IP header.
    Put16(packet, 4, static_cast<uint16_t>(udpLength));
    packet[6] = kUdpProtocol;
    packet[7] = kTtl;
    std::memcpy(&packet[8], source, 16);
    std::memcpy(&packet[24], destination, 16);
  }
  const size_t udp = ipHeaderLength;
  Put16(packet, udp, sourcePort);
  Put16(packet, udp + 2, destinationPort);
  Put16(packet, udp + 4, static_cast<uint16_t>(udpLength));
  // With an empty payload the index would lie one past the end of the packet.
  if (length > 0) std::memcpy(&packet[udp + kUdpHeaderLength], payload, length);
  // The checksum covers a pseudo-header of both addresses, the protocol and the UDP length.
  uint32_t sum = SumWords(source, addressLength, 0);
  sum = SumWords(destination, addressLength, sum);
  sum += kUdpProtocol + static_cast<uint32_t>(udpLength);
  uint16_t checksum = Fold(SumWords(&packet[udp], udpLength, sum));
  // In UDP a checksum of 0 means none was computed, so a computed 0 is sent as 0xFFFF.
  Put16(packet, udp + 6, checksum == 0 ? 0xFFFF : checksum);

  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
  // Seconds, microseconds, stored length and original length; the last two agree because packets
  // are stored whole.
  const uint32_t record[4] = {
      static_cast<uint32_t>(micros / 1000000), static_cast<uint32_t>(micros % 1000000),
      static_cast<uint32_t>(packet.size()), static_cast<uint32_t>(packet.size())};
  // Flushed after each record, so the file can be read while the writer is still open.
  return std::fwrite(record, sizeof(record), 1, file_) == 1 &&
         std::fwrite(packet.data(), packet.size(), 1, file_) == 1 && std::fflush(file_) == 0;
}

}  // namespace testbed
