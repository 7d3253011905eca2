#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace testbed {

// Writes UDP datagrams into a pcap file (raw IP link type) with real IPv4 or IPv6 and UDP headers,
// so that tshark can read them as if captured. The test supplies what it observed: addresses,
// ports, bytes and the type-of-service (IPv6: traffic class) byte the kernel reported.
class PcapWriter {
 public:
  explicit PcapWriter(const std::string& path);
  ~PcapWriter();

  // False when the file could not be made.
  bool ok() const { return file_ != nullptr; }

  // One datagram; the family follows the address texts (both of one family). False for an
  // invalid address, mixed families or a failed write.
  bool Write(const std::string& sourceIp, uint16_t sourcePort, const std::string& destinationIp,
             uint16_t destinationPort, const uint8_t* payload, size_t length, uint8_t tos = 0,
             std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

  void Close();

  PcapWriter(const PcapWriter&) = delete;
  PcapWriter& operator=(const PcapWriter&) = delete;

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace testbed
