// The pre-encoded and compressed formats of ModuleFileUtility.
#include <cstring>

#include "module/media_file/source/FileCodecNumber.h"
#include "module/media_file/source/ModuleFileUtility.h"
#include "system_wrappers/interface/InStream.h"
#include "system_wrappers/interface/OutStream.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

// Reads and writes a stream that opens with one codec byte and then carries frames, each behind a
// two-byte length with the low byte first, and turns down codec-compressed files. The init methods
// set the codec number and the reading or writing flag and move the stream past the codec byte, so
// they come before the frame calls. Frame calls return a byte count, or -1 on failure. In the
// compressed half both init methods end in -1, reading yields no data, and writing passes the
// bytes through without a length.
constexpr int kCompressedFirstLineMax = 64;

}  // namespace

// Consumes the codec byte, which leaves the stream at the first frame's length field. The stored
// codec and the reading flag change only after both checks have passed.
int32_t ModuleFileUtility::InitPreEncodedReading(InStream& in, const CodecInst& codecInst) {
  uint8_t preEncodedID = 0;
  if (in.Read(&preEncodedID, 1) != 1) {
    Trace::Add(kLevelError, kModuleFile, id_, "Pre-encoded file is empty!");
    return -1;
  }
  if (SetFileCodecNumber(codecInst) == -1) {
    Trace::Add(kLevelError, kModuleFile, id_, "Pre-encoded file send codec mismatch!");
    return -1;
  }
  // This check relies on SetFileCodecNumber having just put the number for codecInst into
  // codecId_. A file starting with 7 is accepted for PCMU and refused for PCMA.
  if (preEncodedID != codecId_) {
    Trace::Add(kLevelError, kModuleFile, id_, "Pre-encoded file format codec mismatch!");
    return -1;
  }
  codec_ = codecInst;
  reading_ = true;
  return 0;
}

// Returns the payload size without the two length bytes. The end of a stream that cannot rewind
// and a buffer that is too small both give -1, so only the trace tells them apart.
int32_t ModuleFileUtility::ReadPreEncodedData(InStream& in, int8_t* outData, uint32_t bufferSize) {
  Trace::Add(kLevelStream, kModuleFile, id_,
             "ModuleFileUtility::ReadPreEncodedData(in= 0x%p, outData= 0x%p, bufferSize= %u)",
             static_cast<void*>(&in), static_cast<void*>(outData), bufferSize);
  if (outData == nullptr) {
    Trace::Add(kLevelError, kModuleFile, id_, "output buffer NULL");
    return -1;
  }
  uint8_t lengthBytes[2];
  // Fewer than two bytes here means the end of the stream. After a rewind the codec byte must be
  // read past first, or it would be taken for the low byte of a length.
  if (in.Read(lengthBytes, 2) < 2) {
    if (in.Rewind() != 0) return -1;
    uint8_t codecByte;
    // A looping file holding only its codec byte has no frame to give: it ends.
    if (in.Read(&codecByte, 1) != 1 || in.Read(lengthBytes, 2) != 2) return -1;
  }
  // The bytes A0 00 give 160 and 50 01 give 80 + 256 = 336. The largest value is 65535, so the
  // cast to int below cannot overflow.
  const uint32_t frameLength = lengthBytes[0] + 256u * lengthBytes[1];
  if (bufferSize < frameLength) {
    Trace::Add(kLevelError, kModuleFile, id_,
               "buffer not large enough to read %u bytes of pre-encoded data!", frameLength);
    // Skip the frame so that the next read takes a length, not payload bytes.
    SkipBytes(in, frameLength);
    return -1;
  }
  return in.Read(outData, static_cast<int>(frameLength));
}

int32_t ModuleFileUtility::InitPreEncodedWriting(OutStream& out, const CodecInst& codecInst) {
  if (SetFileCodecNumber(codecInst) != 0) {
    Trace::Add(kLevelError, kModuleFile, id_, "CodecInst not recognized!");
    return -1;
  }
  writing_ = true;
  // Counts the codec byte written just below.
  bytesWritten_ = 1;
  const uint8_t codecByte = static_cast<uint8_t>(codecId_);
  if (!out.Write(&codecByte, 1)) {
    Trace::Add(kLevelError, kModuleFile, id_, "failed to write the codec byte");
    writing_ = false;
    return -1;
  }
  return 0;
}

// The return value includes the length field, so a frame of 160 bytes gives 162.
int32_t ModuleFileUtility::WritePreEncodedData(OutStream& out, const int8_t* buffer,
                                               uint32_t dataLength) {
  Trace::Add(kLevelStream, kModuleFile, id_,
             "ModuleFileUtility::WritePreEncodedData(out= 0x%p, inData= 0x%p, dataLen= %u)",
             static_cast<void*>(&out), static_cast<const void*>(buffer), dataLength);
  if (buffer == nullptr) {
    Trace::Add(kLevelError, kModuleFile, id_, "buffer NULL");
    return -1;
  }
  // The length field has 16 bits.
  if (dataLength > 0xFFFF) return -1;
  // The first cast keeps only the low eight bits: 300 is stored as 2C 01, which the reader turns
  // back into 44 + 256.
  const uint8_t lengthBytes[2] = {static_cast<uint8_t>(dataLength),
                                  static_cast<uint8_t>(dataLength >> 8)};
  if (!out.Write(lengthBytes, 2)) return -1;
  if (!out.Write(buffer, static_cast<int>(dataLength))) return -1;
  return static_cast<int32_t>(dataLength + 2);
}

// Stores the start and stop points and consumes the first line, but returns -1 on every path with
// the reading flag cleared.
int32_t ModuleFileUtility::InitCompressedReading(InStream& in, uint32_t start, uint32_t stop) {
  Trace::Add(kLevelDebug, kModuleFile, id_,
             "ModuleFileUtility::InitCompressedReading(in= 0x%p, start= %u, stop= %u)",
             static_cast<void*>(&in), start, stop);
  codecId_ = kCodecNoCodec;
  playoutPositionMs_ = 0;
  reading_ = false;
  startPointInMs_ = start;
  stopPointInMs_ = stop;
  int count = 0;
  char c = 0;
  // Stops at the newline or after 64 characters, so a file without line breaks is not read to its
  // end.
  while (c != '\n' && count < kCompressedFirstLineMax) {
    if (in.Read(&c, 1) != 1) return -1;
    ++count;
  }
  // No codec name of this system can stand in the first line.
  return -1;
}

int32_t ModuleFileUtility::ReadCompressedData(InStream& in, int8_t* outData, uint32_t bufferSize) {
  Trace::Add(kLevelStream, kModuleFile, id_,
             "ModuleFileUtility::ReadCompressedData(in=0x%p, outData=0x%p, bytes=%u)",
             static_cast<void*>(&in), static_cast<void*>(outData), bufferSize);
  // Both outcomes return -1; the flag only decides which message is traced.
  if (!reading_) {
    Trace::Add(kLevelError, kModuleFile, id_, "not currently reading!");
    return -1;
  }
  Trace::Add(kLevelError, kModuleFile, id_,
             "ReadCompressedData() no bytes read, codec not supported");
  return -1;
}

int32_t ModuleFileUtility::InitCompressedWriting(OutStream& out, const CodecInst& codecInst) {
  Trace::Add(kLevelDebug, kModuleFile, id_,
             "ModuleFileUtility::InitCompressedWriting(out= 0x%p, codecName= %.32s)",
             static_cast<void*>(&out), codecInst.plname);
  writing_ = false;
  Trace::Add(kLevelError, kModuleFile, id_, "codecInst defines unsupported compression codec!");
  return -1;
}

// Writes the bytes as they are, so the result is dataLength itself, without the two extra bytes of
// the pre-encoded variant.
int32_t ModuleFileUtility::WriteCompressedData(OutStream& out, const int8_t* buffer,
                                               uint32_t dataLength) {
  Trace::Add(kLevelStream, kModuleFile, id_,
             "ModuleFileUtility::WriteCompressedData(out= 0x%p, buf= 0x%p, dataLen= %u)",
             static_cast<void*>(&out), static_cast<const void*>(buffer), dataLength);
  if (buffer == nullptr) {
    Trace::Add(kLevelError, kModuleFile, id_, "buffer NULL");
    return -1;
  }
  if (!out.Write(buffer, static_cast<int>(dataLength))) return -1;
  return static_cast<int32_t>(dataLength);
}

}  // namespace tessaromedia
