#pragma once

#include <cstdint>

namespace tessaromedia {

// Writes RTP and RTCP packets with their time since the start into an rtpdump file (the format
// of the rtptools suite), for replay or analysis. All operations take the dump's lock, so send
// and receive paths may dump from different threads without interleaving records. Dumps hold
// call media in the clear: a debugging aid, off unless asked for.
class RtpDump {
 public:
  // A new dump with no file; the caller owns it.
  static RtpDump* CreateRtpDump();
  // Deletes it (null is ignored), closing its file.
  static void DestroyRtpDump(RtpDump* object);

  // Closes an open file, then creates `fileNameUTF8` (truncating) and writes the file header;
  // 0, or -1 for a null name or when the file cannot be created or written.
  [[nodiscard]] virtual int32_t Start(const char* fileNameUTF8) = 0;
  // Closes the file; 0.
  virtual int32_t Stop() = 0;
  virtual bool IsActive() const = 0;
  // Appends one record; 0 also when no file is open; -1 for a null or empty packet, one too long
  // for a record, or a failed write.
  virtual int32_t DumpPacket(const uint8_t* packet, uint16_t packetLength) = 0;

  virtual ~RtpDump() = default;
};

}  // namespace tessaromedia
