/*
 * Keeps at most one RtpDump object, made by Start and destroyed by Stop, a failed Start or the
 * destructor, so a non-null rtp_dump_ is what the calls go by.
 */
#include "video_engine/source/ViERtpDumpFile.h"

#include "module/utility/source/RtpDump.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

ViERtpDumpFile::~ViERtpDumpFile() {
  if (rtp_dump_ == nullptr) return;
  rtp_dump_->Stop();
  RtpDump::DestroyRtpDump(rtp_dump_);
}

int ViERtpDumpFile::Start(const char file_nameUTF8[1024]) {
  if (rtp_dump_ != nullptr) {
    // The object is reused for the new file, so the old recording has to end first.
    rtp_dump_->Stop();
  } else {
    rtp_dump_ = RtpDump::CreateRtpDump();
    if (rtp_dump_ == nullptr) {
      Trace::Add(kLevelError, kModuleVideo, id_, "%s", create_error_);
      return -1;
    }
  }
  // A failed start drops a reused object too: later packets are not dumped and Stop returns -1.
  if (rtp_dump_->Start(file_nameUTF8) != 0) {
    RtpDump::DestroyRtpDump(rtp_dump_);
    rtp_dump_ = nullptr;
    Trace::Add(kLevelError, kModuleVideo, id_, "StartRTPDump: Failed to start RTP dump");
    return -1;
  }
  return 0;
}

int ViERtpDumpFile::Stop() {
  if (rtp_dump_ == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, id_, "StopRTPDump: RTP dump not started");
    return -1;
  }
  // A dump that is no longer active is traced as an error, but the object still goes and the
  // result is 0.
  if (rtp_dump_->IsActive()) {
    rtp_dump_->Stop();
  } else {
    Trace::Add(kLevelError, kModuleVideo, id_, "StopRTPDump: Dump not active");
  }
  RtpDump::DestroyRtpDump(rtp_dump_);
  rtp_dump_ = nullptr;
  return 0;
}

void ViERtpDumpFile::Dump(const uint8_t* packet, int length) {
  if (rtp_dump_ != nullptr) rtp_dump_->DumpPacket(packet, static_cast<uint16_t>(length));
}

}  // namespace tessaromedia
