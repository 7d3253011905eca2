/*
 * Writes packets to an rtpdump file as a text line, a 16-byte file header and then one record per
 * packet. Start opens the file and takes the time that DumpPacket subtracts from the clock for
 * each record; until a Start succeeds, and again after Stop, DumpPacket drops packets and reports
 * success. Start, Stop, IsActive and DumpPacket take the same lock, so the header and payload of a
 * record stay together in the file.
 */
#include "module/utility/source/RtpDumpImpl.h"

#include <sys/time.h>

#include <cstdio>

#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/FileWrapper.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

constexpr char kFirstLineFormat[] = "#!rtpplay%s \n";
constexpr char kVersion[] = "1.0";
constexpr int kFileHeaderSize = 16;
constexpr int kRecordHeaderSize = 8;
// The record length field has 16 bits and counts the record header.
constexpr uint32_t kMaxPacketLength = 0xFFFF - kRecordHeaderSize;
constexpr uint8_t kRtcpSenderReportMinus8 = 192;  // the old FIR packet type
constexpr uint8_t kFirstRtcpType = 200;
constexpr uint8_t kLastRtcpType = 207;

void PutBigEndian16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
}

void PutBigEndian32(uint8_t* at, uint32_t value) {
  PutBigEndian16(at, static_cast<uint16_t>(value >> 16));
  PutBigEndian16(at + 2, static_cast<uint16_t>(value));
}

}  // namespace

RtpDump* RtpDump::CreateRtpDump() { return std::make_unique<RtpDumpImpl>().release(); }

void RtpDump::DestroyRtpDump(RtpDump* object) { std::unique_ptr<RtpDump> doomed(object); }

RtpDumpImpl::RtpDumpImpl()
    : critSect_(CriticalSectionWrapper::CreateCriticalSection()), file_(FileWrapper::Create()) {
  Trace::Add(kLevelMemory, kModuleUtility, -1, "%s created", "RtpDumpImpl");
}

// Takes no lock, so no other call may still be running on the object.
RtpDumpImpl::~RtpDumpImpl() {
  file_->Flush();
  file_->CloseFile();
  Trace::Add(kLevelMemory, kModuleUtility, -1, "%s deleted", "~RtpDumpImpl");
}

int32_t RtpDumpImpl::Start(const char* fileNameUTF8) {
  if (fileNameUTF8 == nullptr) return -1;
  CriticalSectionScoped hold(critSect_.get());
  file_->Flush();
  file_->CloseFile();
  if (file_->OpenFile(fileNameUTF8, /*readOnly=*/false, /*loop=*/false, /*text=*/false) != 0) {
    Trace::Add(kLevelError, kModuleUtility, -1, "failed to open the specified file");
    return -1;
  }
  // Set under the lock and before any record can be written, since every record's time is an
  // offset from it.
  startTime_ = WallClockMilliseconds();
  // The formatted line has 14 characters, so it fits with its terminating null; only the 14 are
  // written.
  char firstLine[16];
  const int firstLineLength =
      std::snprintf(firstLine, sizeof(firstLine), kFirstLineFormat, kVersion);
  const uint8_t fileHeader[kFileHeaderSize] = {};
  if (!file_->Write(firstLine, firstLineLength) || !file_->Write(fileHeader, kFileHeaderSize)) {
    Trace::Add(kLevelError, kModuleUtility, -1, "error writing to file");
    file_->CloseFile();  // a failed start leaves no file open
    return -1;
  }
  return 0;
}

int32_t RtpDumpImpl::Stop() {
  CriticalSectionScoped hold(critSect_.get());
  file_->Flush();
  file_->CloseFile();
  return 0;
}

bool RtpDumpImpl::IsActive() const {
  CriticalSectionScoped hold(critSect_.get());
  return file_->Open();
}

int32_t RtpDumpImpl::DumpPacket(const uint8_t* packet, uint16_t packetLength) {
  CriticalSectionScoped hold(critSect_.get());
  // Checked before the arguments, so even a null packet gives 0 while no file is open.
  if (!file_->Open()) return 0;
  if (packet == nullptr || packetLength == 0) return -1;
  if (packetLength > kMaxPacketLength) {
    // Its record length would wrap and corrupt every record after it.
    Trace::Add(kLevelWarning, kModuleUtility, -1, "packet of %u bytes too long to dump",
               static_cast<unsigned>(packetLength));
    return -1;
  }
  uint8_t header[kRecordHeaderSize];
  // Counts the record header too: a 172-byte packet gives 180.
  PutBigEndian16(header, static_cast<uint16_t>(packetLength + kRecordHeaderSize));
  // The RTP length, or 0 to mark the record as RTCP; readers then take the size from the first
  // field.
  PutBigEndian16(header + 2, IsRtcp(packet, packetLength) ? 0 : packetLength);
  // Both times are cut to 32 bits, and unsigned subtraction still gives the right offset when the
  // clock value wraps between them.
  PutBigEndian32(header + 4, WallClockMilliseconds() - startTime_);
  if (!file_->Write(header, kRecordHeaderSize) || !file_->Write(packet, packetLength)) {
    Trace::Add(kLevelError, kModuleUtility, -1, "error writing to file");
    return -1;
  }
  return 0;
}

uint32_t RtpDumpImpl::WallClockMilliseconds() const {
  timeval now{};
  gettimeofday(&now, nullptr);
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000 + now.tv_usec / 1000);
}

// Goes by the second byte alone, which in RTP holds the marker bit and payload type: 200 to 207
// equal a set marker with types 72 to 79. A one-byte packet has no such byte and counts as RTP.
bool RtpDumpImpl::IsRtcp(const uint8_t* packet, uint16_t packetLength) {
  if (packetLength < 2) return false;
  const uint8_t packetType = packet[1];
  return packetType == kRtcpSenderReportMinus8 ||
         (packetType >= kFirstRtcpType && packetType <= kLastRtcpType);
}

}  // namespace tessaromedia
