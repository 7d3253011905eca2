#pragma once

#include <cstdint>
#include <memory>

#include "module/utility/source/RtpDump.h"

namespace tessaromedia {

class CriticalSectionWrapper;
class FileWrapper;

// The rtpdump writer. File: the line "#!rtpplay1.0 \n", a 16-byte header left zero, then per
// packet a record header (big-endian: record length = packet length + 8, RTP length = the packet
// length or 0 for RTCP, milliseconds since the start) followed by the packet.
class RtpDumpImpl : public RtpDump {
 public:
  RtpDumpImpl();
  ~RtpDumpImpl() override;

  int32_t Start(const char* fileNameUTF8) override;
  int32_t Stop() override;
  bool IsActive() const override;
  int32_t DumpPacket(const uint8_t* packet, uint16_t packetLength) override;

  RtpDumpImpl(const RtpDumpImpl&) = delete;
  RtpDumpImpl& operator=(const RtpDumpImpl&) = delete;

 protected:
  // Wall-clock milliseconds (seconds × 1000 + microseconds ÷ 1000), modulo 2^32.
  virtual uint32_t WallClockMilliseconds() const;

 private:
  // RTCP packets carry a packet type of 192 or 200-207 in their second byte.
  static bool IsRtcp(const uint8_t* packet, uint16_t packetLength);

  std::unique_ptr<CriticalSectionWrapper> critSect_;
  std::unique_ptr<FileWrapper> file_;  // Guarded by critSect_.
  uint32_t startTime_ = 0;             // Guarded by critSect_.
};

}  // namespace tessaromedia
