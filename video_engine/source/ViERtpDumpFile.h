#pragma once

#include <cstdint>

namespace tessaromedia {

class RtpDump;

// The RTP dump of one direction of a channel, as the sender and the receiver keep it under their
// own locks: starting restarts a running dump on the new file; stopping removes the dump.
// Not locked; the owner's lock guards it.
class ViERtpDumpFile {
 public:
  // `id` names the owner in the trace lines; `create_error` is its line for a dump that cannot
  // be made.
  ViERtpDumpFile(int32_t id, const char* create_error) : id_(id), create_error_(create_error) {}
  ~ViERtpDumpFile();

  int Start(const char file_nameUTF8[1024]);
  // -1 when no dump runs.
  int Stop();
  // Writes the packet while a dump exists.
  void Dump(const uint8_t* packet, int length);

  ViERtpDumpFile(const ViERtpDumpFile&) = delete;
  ViERtpDumpFile& operator=(const ViERtpDumpFile&) = delete;

 private:
  const int32_t id_;
  const char* const create_error_;
  RtpDump* rtp_dump_ = nullptr;
};

}  // namespace tessaromedia
