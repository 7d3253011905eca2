/*
 * Parses and produces the RIFF chunk structure of AVI files over one stdio handle. Reading goes
 * from OpenAVIFile through ParseHeadersLocked, which leaves the file just behind "movi"; ReadAudio
 * and ReadVideo then walk the chunks from there through ReadMoviSubChunk. Writing needs
 * CreateVideoStream or CreateAudioStream first, then Create, then the chunk writers, and Close
 * last, because sizes and frame counts start as placeholders whose positions are kept in the
 * *Mark_ members. aviMode_ keeps the two uses apart until Close resets it. Public operations take
 * crit_, and the helpers they call rely on it being held.
 */
#include "module/media_file/source/AviFile.h"

#include <algorithm>
#include <cstring>

#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

// These compare directly with values from LE32, since both place the first character in the lowest
// byte: the bytes "RIFF" give 0x46464952 either way. The trailing blank in "AVI " is part of the
// code.
constexpr uint32_t kRiff = AviFile::MakeFourCc('R', 'I', 'F', 'F');
constexpr uint32_t kAvi = AviFile::MakeFourCc('A', 'V', 'I', ' ');
constexpr uint32_t kList = AviFile::MakeFourCc('L', 'I', 'S', 'T');
constexpr uint32_t kHdrl = AviFile::MakeFourCc('h', 'd', 'r', 'l');
constexpr uint32_t kAvih = AviFile::MakeFourCc('a', 'v', 'i', 'h');
constexpr uint32_t kStrl = AviFile::MakeFourCc('s', 't', 'r', 'l');
constexpr uint32_t kStrh = AviFile::MakeFourCc('s', 't', 'r', 'h');
constexpr uint32_t kStrf = AviFile::MakeFourCc('s', 't', 'r', 'f');
constexpr uint32_t kStrd = AviFile::MakeFourCc('s', 't', 'r', 'd');
constexpr uint32_t kStrn = AviFile::MakeFourCc('s', 't', 'r', 'n');
constexpr uint32_t kVids = AviFile::MakeFourCc('v', 'i', 'd', 's');
constexpr uint32_t kAuds = AviFile::MakeFourCc('a', 'u', 'd', 's');
constexpr uint32_t kJunk = AviFile::MakeFourCc('J', 'U', 'N', 'K');
constexpr uint32_t kMovi = AviFile::MakeFourCc('m', 'o', 'v', 'i');
constexpr uint32_t kIdx1 = AviFile::MakeFourCc('i', 'd', 'x', '1');
constexpr uint32_t kI420 = AviFile::MakeFourCc('I', '4', '2', '0');
constexpr uint32_t kM4s2 = AviFile::MakeFourCc('M', '4', 'S', '2');

// Body sizes in the file, not sizeof of the structs. They must match the offsets in the Parse
// functions and the byte totals of the matching serialisers, because the parsers index into
// buffers of these sizes and the writer announces them as chunk sizes.
constexpr uint32_t kMainHeaderSize = 56;
constexpr uint32_t kStreamHeaderSize = 56;
constexpr uint32_t kBitmapInfoSize = 40;
constexpr uint32_t kWaveFormatSize = 18;
constexpr uint32_t kWaveFormatMinSize = 16;  // common writers leave out the extra-size field
// Bits of the "avih" flags field. kAvifMustUseIndex makes the reader refuse a file; the others are
// set by WriteMainHeaderLocked.
constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kAvifMustUseIndex = 0x20;
constexpr uint32_t kAvifIsInterleaved = 0x100;
constexpr uint32_t kAvifTrustCkType = 0x800;
constexpr uint32_t kAvifWasCaptureFile = 0x10000;
// The header list and the JUNK chunk after it end at 2036, so that "movi" stands at 2044 and
// the first data chunk at 2048.
constexpr int64_t kHeaderListRoom = 2008;
// Eleven characters and the terminating zero make 12 bytes, an even size, so the "strn" chunk
// needs no pad byte.
constexpr char kStreamName[12] = "Engine.avi ";

// Each byte is widened to unsigned before the shift, since a byte of 0x80 or more shifted by 24
// would not fit a signed int. Assembling from bytes also makes the result independent of host byte
// order and alignment.
uint32_t LE32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}
uint16_t LE16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

// The pointer table follows the file layout: 14 fields of 4 bytes make the 56 of kMainHeaderSize.
// Reordering or adding an entry shifts what the later fields receive or reads past the caller's
// buffer.
void ParseMainHeader(const uint8_t* b, AviFile::AviMainHeader& h) {
  uint32_t* fields[] = {
      &h.microSecPerFrame, &h.maxBytesPerSec, &h.paddingGranularity,  &h.flags,      &h.totalFrames,
      &h.initialFrames,    &h.streams,        &h.suggestedBufferSize, &h.width,      &h.height,
      &h.reserved[0],      &h.reserved[1],    &h.reserved[2],         &h.reserved[3]};
  for (uint32_t* field : fields) {
    *field = LE32(b);
    b += 4;
  }
}

// Needs 56 readable bytes. StreamHeaderBytes writes the same layout, so the two must change
// together; WriteStreamHeader also depends on length standing at offset 32.
void ParseStreamHeader(const uint8_t* b, AviFile::AviStreamHeader& h) {
  h.fccType = LE32(b);
  h.fccHandler = LE32(b + 4);
  h.flags = LE32(b + 8);
  h.priority = LE16(b + 12);
  h.language = LE16(b + 14);
  h.initialFrames = LE32(b + 16);
  h.scale = LE32(b + 20);
  h.rate = LE32(b + 24);
  h.start = LE32(b + 28);
  h.length = LE32(b + 32);
  h.suggestedBufferSize = LE32(b + 36);
  h.quality = LE32(b + 40);
  h.sampleSize = LE32(b + 44);
  // The rectangle is signed 16-bit in the file, so the bytes 0xFF 0xFF must come out as -1 and not
  // 65535.
  h.left = static_cast<int16_t>(LE16(b + 48));
  h.top = static_cast<int16_t>(LE16(b + 50));
  h.right = static_cast<int16_t>(LE16(b + 52));
  h.bottom = static_cast<int16_t>(LE16(b + 54));
}

// Needs 40 readable bytes and mirrors BitmapInfoBytes. Width and height are signed, so a negative
// height keeps its sign.
void ParseBitmapInfo(const uint8_t* b, AviFile::BitmapInfoHeader& h) {
  h.size = LE32(b);
  h.width = static_cast<int32_t>(LE32(b + 4));
  h.height = static_cast<int32_t>(LE32(b + 8));
  h.planes = LE16(b + 12);
  h.bitCount = LE16(b + 14);
  h.compression = LE32(b + 16);
  h.sizeImage = LE32(b + 20);
  h.xPelsPerMeter = static_cast<int32_t>(LE32(b + 24));
  h.yPelsPerMeter = static_cast<int32_t>(LE32(b + 28));
  h.clrUsed = LE32(b + 32);
  h.clrImportant = LE32(b + 36);
}

// Needs at least 16 readable bytes. The size is passed because the last field exists only from 18
// bytes on; with 16 or 17 it is taken as 0 and the unfilled end of the buffer is not touched.
void ParseWaveFormat(const uint8_t* b, uint32_t size, AviFile::WaveFormat& h) {
  h.formatTag = LE16(b);
  h.channels = LE16(b + 2);
  h.samplesPerSec = LE32(b + 4);
  h.avgBytesPerSec = LE32(b + 8);
  h.blockAlign = LE16(b + 12);
  h.bitsPerSample = LE16(b + 14);
  h.cbSize = size >= kWaveFormatSize ? LE16(b + 16) : 0;
}

// Little-endian serialisation of the records, field by field.
class Bytes {
 public:
  // Lowest byte first: 0x01020304 is appended as 04 03 02 01 on any host.
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void U16(uint16_t v) {
    bytes_.push_back(static_cast<uint8_t>(v));
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
  }
  const std::vector<uint8_t>& data() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Yields 56 bytes: 12 for the first three fields, 4 for priority and language, 32 for the next
// eight and 8 for the rectangle. Writing the struct's memory instead would tie the file to the
// host's byte order and padding.
Bytes StreamHeaderBytes(const AviFile::AviStreamHeader& h) {
  Bytes b;
  for (uint32_t v : {h.fccType, h.fccHandler, h.flags}) b.U32(v);
  b.U16(h.priority);
  b.U16(h.language);
  for (uint32_t v : {h.initialFrames, h.scale, h.rate, h.start, h.length, h.suggestedBufferSize,
                     h.quality, h.sampleSize}) {
    b.U32(v);
  }
  for (int16_t v : {h.left, h.top, h.right, h.bottom}) b.U16(static_cast<uint16_t>(v));
  return b;
}

Bytes BitmapInfoBytes(const AviFile::BitmapInfoHeader& h) {
  Bytes b;
  b.U32(h.size);
  b.U32(static_cast<uint32_t>(h.width));
  b.U32(static_cast<uint32_t>(h.height));
  b.U16(h.planes);
  b.U16(h.bitCount);
  for (uint32_t v : {h.compression, h.sizeImage, static_cast<uint32_t>(h.xPelsPerMeter),
                     static_cast<uint32_t>(h.yPelsPerMeter), h.clrUsed, h.clrImportant}) {
    b.U32(v);
  }
  return b;
}

Bytes WaveFormatBytes(const AviFile::WaveFormat& h) {
  Bytes b;
  b.U16(h.formatTag);
  b.U16(h.channels);
  b.U32(h.samplesPerSec);
  b.U32(h.avgBytesPerSec);
  b.U16(h.blockAlign);
  b.U16(h.bitsPerSample);
  b.U16(h.cbSize);
  return b;
}

// The data chunk tag "0" + digit + kind for stream 0, 1 or 2 (other numbers use 0).
uint32_t StreamTag(int32_t streamNumber, char kind1, char kind2) {
  const char digit = streamNumber == 1 ? '1' : streamNumber == 2 ? '2' : '0';
  return AviFile::MakeFourCc('0', digit, kind1, kind2);
}

}  // namespace

AviFile::AviFile() : crit_(CriticalSectionWrapper::CreateCriticalSection()) {}

// The result of Close is lost here. A caller who must know whether a written file was finished has
// to call Close itself.
AviFile::~AviFile() { Close(); }

void AviFile::CloseFileLocked() {
  if (aviFile_ != nullptr) {
    // fclose flushes what stdio still buffers, so a full disk may show up only here. That is why a
    // failed close counts as a failed write.
    if (fclose(aviFile_) != 0) writeFailed_ = true;
    aviFile_ = nullptr;
  }
}

// Brings the members back to their initial values so that the object can be used again; a new
// member needs a line here too. The file handle is not touched, so it must be closed before this
// runs.
void AviFile::ResetLocked() {
  aviHeader_ = AviMainHeader();
  videoStreamHeader_ = AviStreamHeader();
  audioStreamHeader_ = AviStreamHeader();
  videoFormatHeader_ = BitmapInfoHeader();
  audioFormatHeader_ = WaveFormat();
  std::memset(videoConfigParameters_, 0, sizeof(videoConfigParameters_));
  std::memset(videoStreamName_, 0, sizeof(videoStreamName_));
  std::memset(audioConfigParameters_, 0, sizeof(audioConfigParameters_));
  std::memset(audioStreamName_, 0, sizeof(audioStreamName_));
  videoConfigLength_ = audioConfigLength_ = 0;
  videoStreamNumber_ = audioStreamNumber_ = -1;
  dataStartByte_ = fileEnd_ = 0;
  framesRead_ = videoFrames_ = audioFrames_ = 0;
  reading_ = loop_ = writeFailed_ = false;
  openedAs_ = AviStreamKind::Audio;
  riffSizeMark_ = moviSizeMark_ = totNumFramesMark_ = 0;
  videoStreamLengthMark_ = audioStreamLengthMark_ = moviListOffset_ = 0;
  writeAudioStream_ = writeVideoStream_ = created_ = false;
  aviMode_ = Mode::None;
  videoCodecConfigParams_.clear();
  videoStreamDataChunkPrefix_ = audioStreamDataChunkPrefix_ = 0;
  indexList_.clear();
}

// ---- Reading ----

bool AviFile::ReadBytes(void* buffer, uint32_t size) {
  // A size of 0 succeeds without touching the file, which lets callers pass an empty remainder. A
  // short read counts as failure, although some bytes may already be in the buffer.
  return size == 0 || fread(buffer, 1, size, aviFile_) == size;
}

bool AviFile::ReadFourCc(uint32_t& fourCc) {
  uint8_t b[4];
  if (!ReadBytes(b, 4)) return false;
  fourCc = LE32(b);
  return true;
}

// Seeking beyond the end of the file succeeds as well, so a true result does not mean that there
// are bytes to read at the new position.
bool AviFile::SeekTo(int64_t position) { return fseeko(aviFile_, position, SEEK_SET) == 0; }

// On success the file stands at the first body byte and the whole body lies before `limit`, the
// end of the enclosing list or of the file. Callers can therefore read up to chunk.size bytes
// without another bounds check. On failure the position may have moved by 8 bytes.
bool AviFile::ReadChunkHeader(ChunkHeader& chunk, int64_t limit) {
  const int64_t position = ftello(aviFile_);
  // A header needs 8 bytes: at position 100 with limit 107 nothing is read. Positions are 64-bit,
  // so adding a 32-bit chunk size below cannot wrap around.
  if (position < 0 || position + 8 > limit) return false;
  uint8_t b[8];
  if (!ReadBytes(b, 8)) return false;
  chunk.fourCc = LE32(b);
  chunk.size = LE32(b + 4);
  chunk.bodyStart = position + 8;
  // The pad byte of a last odd chunk may be missing; its body may not.
  return chunk.bodyStart + static_cast<int64_t>(chunk.size) <= limit;
}

bool AviFile::KeepPartOfChunk(const ChunkHeader& chunk, uint8_t* to, uint32_t room,
                              uint32_t& kept) {
  // Seeking to End() rather than reading on also steps over the pad byte. With 40 body bytes and
  // room for 32, 32 are kept and 8 are skipped.
  kept = std::min(chunk.size, room);
  return ReadBytes(to, kept) && SeekTo(chunk.End());
}

int32_t AviFile::OpenAVIFile(AviStreamKind kind, const char* fileName, bool loop) {
  CriticalSectionScoped hold(crit_.get());
  Trace::Add(kLevelStateInfo, kModuleVideo, -1, "OpenAVIFile(%s)",
             fileName != nullptr ? fileName : "");
  if (aviMode_ != Mode::None) return -1;
  // The mode is set before anything can fail, so a failed open also occupies the object until
  // Close is called.
  aviMode_ = Mode::Reading;
  if (fileName == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, -1, "\tfileName not valid!");
    return -1;
  }
  aviFile_ = fopen(fileName, "rb");
  if (aviFile_ == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, -1, "Could not open file!");
    return -1;
  }
  // The measured length, not the size in the RIFF header, becomes the outer limit for chunks; the
  // size in bytes 4 to 7 is read but not consulted.
  if (fseeko(aviFile_, 0, SEEK_END) != 0 || (fileEnd_ = ftello(aviFile_)) < 0 || !SeekTo(0)) {
    CloseFileLocked();
    Trace::Add(kLevelError, kModuleVideo, -1, "Could not open file!");
    return -1;
  }
  uint8_t riff[12];
  if (!ReadBytes(riff, 12) || LE32(riff) != kRiff) {
    CloseFileLocked();
    Trace::Add(kLevelError, kModuleVideo, -1, "Not a RIFF file!");
    return -1;
  }
  if (LE32(riff + 8) != kAvi) {
    CloseFileLocked();
    Trace::Add(kLevelError, kModuleVideo, -1, "Not an AVI file!");
    return -1;
  }
  if (ParseHeadersLocked() != 0) {
    CloseFileLocked();
    Trace::Add(kLevelError, kModuleVideo, -1, "Unsupported or corrupt AVI format");
    return -1;
  }
  // ParseHeadersLocked has just consumed the "movi" type, so this is the header of the first data
  // chunk and the place a looping read returns to.
  dataStartByte_ = ftello(aviFile_);
  reading_ = true;
  openedAs_ = kind;
  loop_ = loop;
  return 0;
}

// Expects the file at offset 12, behind "AVI ". Returns 0 with the file directly behind the "movi"
// type and -1 otherwise; members filled before a failure stay as they are until ResetLocked.
int32_t AviFile::ParseHeadersLocked() {
  ChunkHeader hdrl;
  uint32_t type = 0;
  if (!ReadChunkHeader(hdrl, fileEnd_) || hdrl.fourCc != kList || hdrl.size < 4 ||
      !ReadFourCc(type) || type != kHdrl) {
    return -1;
  }
  // ReadChunkHeader has checked this end against the file size. It bounds the chunks inside the
  // header list, so none of them can claim bytes beyond it.
  const int64_t hdrlEnd = hdrl.bodyStart + hdrl.size;
  ChunkHeader avih;
  uint8_t body[kMainHeaderSize];
  if (!ReadChunkHeader(avih, hdrlEnd) || avih.fourCc != kAvih || avih.size < kMainHeaderSize ||
      !ReadBytes(body, kMainHeaderSize) || !SeekTo(avih.End())) {
    return -1;
  }
  ParseMainHeader(body, aviHeader_);
  // Chunks are read in file order and the index is not consulted, so a file that demands playback
  // by index cannot be served.
  if ((aviHeader_.flags & kAvifMustUseIndex) != 0) return -1;

  for (uint32_t stream = 0; stream < aviHeader_.streams; ++stream) {
    ChunkHeader list;
    // Fewer stream lists than the main header announces are tolerated, and the check after the
    // loop still asks for at least one usable stream. The break also keeps a huge stream count
    // from running on past the list.
    if (!ReadChunkHeader(list, hdrlEnd)) break;
    if (list.fourCc != kList || list.size < 4 || !ReadFourCc(type) || type != kStrl) return -1;
    if (!ParseStreamListLocked(list, static_cast<int32_t>(stream))) return -1;
    // The seek is absolute, so it does not matter how much of the list the parser consumed.
    if (!SeekTo(list.End())) return -1;
  }
  if (videoStreamNumber_ < 0 && audioStreamNumber_ < 0) return -1;

  // Lists and chunks other than "LIST movi" ("JUNK", "INFO", "odml" and the like) are passed.
  if (!SeekTo(hdrl.End())) return -1;
  for (;;) {
    ChunkHeader chunk;
    if (!ReadChunkHeader(chunk, fileEnd_)) return -1;
    // A list shorter than 4 bytes has no type to read and is skipped like a plain chunk.
    if (chunk.fourCc == kList && chunk.size >= 4) {
      if (!ReadFourCc(type)) return -1;
      if (type == kMovi) return 0;
    }
    if (!SeekTo(chunk.End())) return -1;
  }
}

// Keeps the first video and the first audio stream. Later ones and other kinds return true without
// being stored, so they do not make the file unreadable, but they still count in the numbering
// that StreamTag uses.
bool AviFile::ParseStreamListLocked(const ChunkHeader& list, int32_t streamNumber) {
  const int64_t listEnd = list.bodyStart + list.size;
  ChunkHeader strh;
  uint8_t body[kStreamHeaderSize];
  if (!ReadChunkHeader(strh, listEnd) || strh.fourCc != kStrh || strh.size < kStreamHeaderSize ||
      !ReadBytes(body, kStreamHeaderSize) || !SeekTo(strh.End())) {
    return false;
  }
  AviStreamHeader header;
  ParseStreamHeader(body, header);
  if (header.fccType == kVids && videoStreamNumber_ < 0) {
    // A video stream that declares no frames makes the whole open fail; audio has no such check.
    if (header.length == 0) return false;
    videoStreamHeader_ = header;
    videoStreamNumber_ = streamNumber;
    return ReadStreamFormatLocked(list, /*video=*/true);
  }
  if (header.fccType == kAuds && audioStreamNumber_ < 0) {
    audioStreamHeader_ = header;
    audioStreamNumber_ = streamNumber;
    return ReadStreamFormatLocked(list, /*video=*/false);
  }
  return true;
}

// Expects the file just behind "strh", where the format chunk must follow at once. After it, names
// and codec data may come in any order.
bool AviFile::ReadStreamFormatLocked(const ChunkHeader& list, bool video) {
  const int64_t listEnd = list.bodyStart + list.size;
  ChunkHeader strf;
  if (!ReadChunkHeader(strf, listEnd) || strf.fourCc != kStrf) return false;
  uint8_t* config = video ? videoConfigParameters_ : audioConfigParameters_;
  uint32_t& configLength = video ? videoConfigLength_ : audioConfigLength_;
  if (video) {
    uint8_t body[kBitmapInfoSize];
    if (strf.size < kBitmapInfoSize || !ReadBytes(body, kBitmapInfoSize)) return false;
    ParseBitmapInfo(body, videoFormatHeader_);
    // Bytes behind the fixed header are codec configuration: a 56-byte "strf" leaves 16. At most
    // kCodecConfigMax are kept, and the seek after both branches skips the rest.
    const uint32_t extra = strf.size - kBitmapInfoSize;
    configLength = std::min(extra, kCodecConfigMax);
    if (!ReadBytes(config, configLength)) return false;
  } else {
    uint8_t body[kWaveFormatSize];
    // Accepts 16-byte and 18-byte headers alike: a size of 16 reads 16 and leaves no extra, while
    // 30 reads 18 and leaves 12.
    const uint32_t headerBytes = std::min(strf.size, kWaveFormatSize);
    if (strf.size < kWaveFormatMinSize || !ReadBytes(body, headerBytes)) return false;
    ParseWaveFormat(body, headerBytes, audioFormatHeader_);
    const uint32_t extra = strf.size - headerBytes;
    configLength = std::min(extra, kCodecConfigMax);
    if (!ReadBytes(config, configLength)) return false;
  }
  if (!SeekTo(strf.End())) return false;

  // A remainder of fewer than 8 bytes cannot hold another chunk header and is ignored instead of
  // failing the stream.
  while (ftello(aviFile_) + 8 <= listEnd) {
    ChunkHeader sub;
    if (!ReadChunkHeader(sub, listEnd)) return false;
    uint32_t kept = 0;
    if (sub.fourCc == kStrn) {
      if (!KeepPartOfChunk(sub, video ? videoStreamName_ : audioStreamName_, kStreamNameMax,
                           kept)) {
        return false;
      }
    } else if (sub.fourCc == kStrd) {
      // A "strd" chunk replaces configuration taken from "strf". Only configLength tells how many
      // bytes count, since older bytes may remain behind a shorter one.
      if (!KeepPartOfChunk(sub, config, kCodecConfigMax, kept)) return false;
      configLength = kept;
    } else if (!SeekTo(sub.End())) {
      return false;
    }
  }
  return true;
}

// The buffer's size is not passed, so it must have room for kCodecConfigMax (64) bytes;
// configLength is output only. Passing null fetches just the headers and the length. Both streams'
// headers are parsed whichever kind was opened, so this works on an object opened for audio too.
int32_t AviFile::GetVideoStreamInfo(AviStreamHeader& videoStreamHeader,
                                    BitmapInfoHeader& bitmapInfo, uint8_t* codecConfigParameters,
                                    int32_t& configLength) {
  CriticalSectionScoped hold(crit_.get());
  if (!reading_ && !created_) return -1;
  videoStreamHeader = videoStreamHeader_;
  bitmapInfo = videoFormatHeader_;
  if (codecConfigParameters != nullptr) {
    std::memcpy(codecConfigParameters, videoConfigParameters_, videoConfigLength_);
  }
  configLength = static_cast<int32_t>(videoConfigLength_);
  return 0;
}

int32_t AviFile::GetAudioStreamInfo(WaveFormat& waveHeader) {
  CriticalSectionScoped hold(crit_.get());
  // Answers for a file being read only, whereas GetVideoStreamInfo also answers once a file has
  // been created.
  if (aviMode_ != Mode::Reading || (!reading_ && !created_)) return -1;
  waveHeader = audioFormatHeader_;
  return 0;
}

int32_t AviFile::ReadAudio(uint8_t* data, int32_t& length) {
  CriticalSectionScoped hold(crit_.get());
  Trace::Add(kLevelDebug, kModuleVideo, -1, "AviFile::ReadAudio()");
  if (aviMode_ != Mode::Reading) return -1;
  if (openedAs_ != AviStreamKind::Audio) {
    length = 0;
    Trace::Add(kLevelDebug, kModuleVideo, -1, "File not open as audio!");
    return -1;
  }
  return ReadMoviSubChunk(data, length, StreamTag(audioStreamNumber_, 'w', 'b'));
}

int32_t AviFile::ReadVideo(uint8_t* data, int32_t& length) {
  CriticalSectionScoped hold(crit_.get());
  Trace::Add(kLevelDebug, kModuleVideo, -1, "AviFile::ReadVideo()");
  if (aviMode_ != Mode::Reading) return -1;
  if (openedAs_ != AviStreamKind::Video) {
    length = 0;
    Trace::Add(kLevelDebug, kModuleVideo, -1, "File not open as video!");
    return -1;
  }
  // Video chunks may be tagged "dc" or "db", so both are accepted and returned in file order.
  return ReadMoviSubChunk(data, length, StreamTag(videoStreamNumber_, 'd', 'c'),
                          StreamTag(videoStreamNumber_, 'd', 'b'));
}

// Moves forward from the current file position until a chunk with one of the tags turns up, so
// successive calls deliver successive chunks. The scan is bounded by the end of the file and not
// of the "movi" list; an "idx1" behind it is passed over as a chunk with a foreign tag.
int32_t AviFile::ReadMoviSubChunk(uint8_t* data, int32_t& length, uint32_t tag1, uint32_t tag2) {
  if (!reading_) {
    Trace::Add(kLevelDebug, kModuleVideo, -1, "AviFile::ReadMoviSubChunk(): File not open!");
    length = 0;
    return -1;
  }
  // A negative length counts as no room. As 64-bit values the room and the unsigned chunk size
  // compare correctly.
  const int64_t room = length > 0 ? length : 0;
  bool restarted = false;
  for (;;) {
    ChunkHeader chunk;
    if (!ReadChunkHeader(chunk, fileEnd_)) {
      clearerr(aviFile_);
      // A looping file without a chunk of this stream would otherwise never end.
      if (!loop_ || restarted) {
        Trace::Add(kLevelDebug, kModuleVideo, -1,
                   "AviFile::ReadMoviSubChunk(): Reached end of AVI%29sfile!", "");
        length = 0;
        return -1;
      }
      Trace::Add(kLevelDebug, kModuleVideo, -1,
                 "AviFile::ReadMoviSubChunk(): Reached end of AVI%30sdata file, starting from "
                 "the beginning.",
                 "");
      restarted = true;
      SeekTo(dataStartByte_);
      // framesRead_ thus counts chunks since the last start from the beginning, not since the file
      // was opened.
      framesRead_ = 0;
      continue;
    }
    // A tag2 of 0 means there is no second tag; without that test a chunk whose code is 0 would
    // match.
    if (chunk.fourCc == tag1 || (tag2 != 0 && chunk.fourCc == tag2)) {
      if (room < chunk.size) {
        Trace::Add(kLevelDebug, kModuleVideo, -1,
                   "AviFile::ReadMoviSubChunk(): AVI read buffer too small!");
        // The chunk is skipped, not kept for a retry: a second call with a larger buffer gets the
        // next chunk of the stream.
        SeekTo(chunk.End());
        length = 0;
        return -1;
      }
      if (!ReadBytes(data, chunk.size)) {
        length = 0;
        return -1;
      }
      SeekTo(chunk.End());
      // The cast cannot overflow, as the size was found to be no larger than the room, which came
      // from an int32_t.
      length = static_cast<int32_t>(chunk.size);
      ++framesRead_;
      return 0;
    }
    if (!SeekTo(chunk.End())) {
      length = 0;
      return -1;
    }
  }
}

// ---- Writing ----

int32_t AviFile::CreateVideoStream(const AviStreamHeader& videoStreamHeader,
                                   const BitmapInfoHeader& bitmapInfo,
                                   const uint8_t* codecConfigParams, int32_t length) {
  CriticalSectionScoped hold(crit_.get());
  if (aviMode_ == Mode::Reading || created_) return -1;
  aviMode_ = Mode::Writing;
  writeVideoStream_ = true;
  videoStreamHeader_ = videoStreamHeader;
  videoFormatHeader_ = bitmapInfo;
  if (codecConfigParams != nullptr && length > 0) {
    // The configuration is copied, so the caller's buffer need not outlive the call.
    videoCodecConfigParams_.assign(codecConfigParams, codecConfigParams + length);
  }
  return 0;
}

int32_t AviFile::CreateAudioStream(const AviStreamHeader& audioStreamHeader,
                                   const WaveFormat& waveFormatHeader) {
  CriticalSectionScoped hold(crit_.get());
  if (aviMode_ == Mode::Reading || created_) return -1;
  aviMode_ = Mode::Writing;
  writeAudioStream_ = true;
  audioStreamHeader_ = audioStreamHeader;
  audioFormatHeader_ = waveFormatHeader;
  return 0;
}

// The failure flag is sticky: after one short write this returns false until the flag is cleared.
// Callers can therefore issue a run of writes and test writeFailed_ once at the end.
bool AviFile::Put(const void* data, size_t size) {
  if (size > 0 && fwrite(data, 1, size, aviFile_) != size) writeFailed_ = true;
  return !writeFailed_;
}

bool AviFile::PutLE32(uint32_t value) {
  Bytes b;
  b.U32(value);
  return Put(b.data().data(), 4);
}

int64_t AviFile::Position() {
  const int64_t position = ftello(aviFile_);
  if (position < 0) writeFailed_ = true;
  return position;
}

// Fills in a placeholder and returns to where writing stood, so appending can go on afterwards. A
// failure to seek either way marks the file failed, since later bytes could land in the wrong
// place.
bool AviFile::PutLE32AtPos(int64_t position, uint32_t value) {
  const int64_t current = Position();
  if (current < 0 || !SeekTo(position)) {
    writeFailed_ = true;
    return false;
  }
  PutLE32(value);
  if (!SeekTo(current)) writeFailed_ = true;
  return !writeFailed_;
}

bool AviFile::WriteStreamHeader(const AviStreamHeader& header, int64_t& lengthPosition) {
  PutFourCc(kStrh);
  PutLE32(kStreamHeaderSize);
  // The length field lies 32 bytes into the body: 12 for three codes, 4 for priority and language,
  // 16 for the next four fields. The value written now is provisional, and CloseWriteLocked puts
  // the chunk count there.
  lengthPosition = Position() + 32;
  const Bytes bytes = StreamHeaderBytes(header);
  return Put(bytes.data().data(), bytes.data().size());
}

bool AviFile::WriteMainHeaderLocked() {
  const uint32_t streams = (writeVideoStream_ ? 1 : 0) + (writeAudioStream_ ? 1 : 0);
  uint32_t microSecPerFrame = 0;
  if (writeVideoStream_) {
    // A scale of 0 counts as 1 and a frame rate of 0 gives 0, so neither division can be by zero.
    // Rate 30 with scale 1 gives 1000000 / 30 = 33333 microseconds.
    const uint32_t scale = videoStreamHeader_.scale == 0 ? 1 : videoStreamHeader_.scale;
    const uint32_t frameRate = videoStreamHeader_.rate / scale;
    microSecPerFrame = frameRate == 0 ? 0 : 1000000 / frameRate;
  }
  uint32_t flags = kAvifHasIndex | kAvifTrustCkType | kAvifWasCaptureFile;
  if (streams == 2) flags |= kAvifIsInterleaved;
  PutFourCc(kAvih);
  PutLE32(kMainHeaderSize);
  PutLE32(microSecPerFrame);
  PutLE32(0);  // maximum bytes per second
  PutLE32(0);  // padding granularity
  PutLE32(flags);
  totNumFramesMark_ = Position();
  PutLE32(0);  // total frames, patched at close
  PutLE32(0);  // initial frames
  PutLE32(streams);
  if (writeVideoStream_) {
    PutLE32(videoStreamHeader_.suggestedBufferSize);
    // The picture size comes from the stream's rectangle, not from the bitmap header. The 16-bit
    // values are subtracted as int, so the difference cannot overflow.
    PutLE32(static_cast<uint32_t>(videoStreamHeader_.right - videoStreamHeader_.left));
    PutLE32(static_cast<uint32_t>(videoStreamHeader_.bottom - videoStreamHeader_.top));
  } else {
    PutLE32(0);
    PutLE32(0);
    PutLE32(0);
  }
  for (int i = 0; i < 4; ++i) PutLE32(0);
  return !writeFailed_;
}

bool AviFile::WriteVideoStreamListLocked() {
  PutFourCc(kList);
  const int64_t listSizeMark = Position();
  PutLE32(0);
  PutFourCc(kStrl);
  WriteStreamHeader(videoStreamHeader_, videoStreamLengthMark_);
  // The codec decides where the configuration goes: for "M4S2" behind the bitmap header inside
  // "strf", otherwise into a "strd" chunk of its own. ReadStreamFormatLocked understands both.
  // With 16 bytes, "strf" is 56 bytes long in the first case and 40 in the second.
  const bool configInFormat = videoStreamHeader_.fccHandler == kM4s2;
  const uint32_t configLength = static_cast<uint32_t>(videoCodecConfigParams_.size());
  PutFourCc(kStrf);
  PutLE32(kBitmapInfoSize + (configInFormat ? configLength : 0));
  const Bytes bitmap = BitmapInfoBytes(videoFormatHeader_);
  Put(bitmap.data().data(), bitmap.data().size());
  if (configInFormat) Put(videoCodecConfigParams_.data(), configLength);
  if (!configInFormat && configLength > 0) {
    PutFourCc(kStrd);
    PutLE32(configLength);
    Put(videoCodecConfigParams_.data(), configLength);
    // The pad byte is not counted in the chunk's size, but it does count in the size of the
    // enclosing list.
    if (configLength & 1u) Put("", 1);
  }
  PutFourCc(kStrn);
  PutLE32(sizeof(kStreamName));
  Put(kStreamName, sizeof(kStreamName));
  const int64_t end = Position();
  // A list's size excludes its own 4 bytes but includes the type code behind them. Without
  // configuration that is 4 + 64 + 48 + 20 = 136.
  return PutLE32AtPos(listSizeMark, static_cast<uint32_t>(end - listSizeMark - 4));
}

bool AviFile::WriteAudioStreamListLocked() {
  PutFourCc(kList);
  const int64_t listSizeMark = Position();
  PutLE32(0);
  PutFourCc(kStrl);
  WriteStreamHeader(audioStreamHeader_, audioStreamLengthMark_);
  PutFourCc(kStrf);
  PutLE32(kWaveFormatSize);
  const Bytes wave = WaveFormatBytes(audioFormatHeader_);
  Put(wave.data().data(), wave.data().size());
  PutFourCc(kStrn);
  PutLE32(sizeof(kStreamName));
  Put(kStreamName, sizeof(kStreamName));
  const int64_t end = Position();
  // The sum here is 4 for "strl", 64 for "strh", 26 for "strf" and 20 for "strn", which makes 114.
  return PutLE32AtPos(listSizeMark, static_cast<uint32_t>(end - listSizeMark - 4));
}

// Needs at least one described stream. Results of the single writes are ignored on the way and
// judged together through writeFailed_ before created_ is set, so the chunk writers stay refused
// after a failure.
int32_t AviFile::Create(const char* fileName) {
  CriticalSectionScoped hold(crit_.get());
  if (aviMode_ != Mode::Writing || (!writeAudioStream_ && !writeVideoStream_) || created_ ||
      fileName == nullptr) {
    return -1;
  }
  aviFile_ = fopen(fileName, "w+b");
  if (aviFile_ == nullptr) return -1;
  writeFailed_ = false;
  PutFourCc(kRiff);
  riffSizeMark_ = Position();
  PutLE32(0);
  PutFourCc(kAvi);
  PutFourCc(kList);
  const int64_t hdrlSizeMark = Position();
  PutLE32(0);
  PutFourCc(kHdrl);
  WriteMainHeaderLocked();
  // The order fixes the stream numbers: video is stream 0 when present and audio follows. The
  // chunk prefixes chosen below depend on it.
  if (writeVideoStream_) WriteVideoStreamListLocked();
  if (writeAudioStream_) WriteAudioStreamListLocked();
  const int64_t hdrlLength = Position() - hdrlSizeMark - 4;
  PutLE32AtPos(hdrlSizeMark, static_cast<uint32_t>(hdrlLength));
  // Must be tested before the subtraction below, where a negative result would turn into a huge
  // unsigned padding length.
  if (hdrlLength > kHeaderListRoom) {
    Trace::Add(kLevelError, kModuleVideo, -1, "AVI header list of %lld bytes does not fit",
               static_cast<long long>(hdrlLength));
    CloseFileLocked();
    return -1;
  }
  // One video stream without configuration and one audio stream make a header list of 334 bytes,
  // so 1674 bytes of padding follow. "JUNK" then starts at 354, its body at 362, and it ends at
  // 2036 as intended.
  const uint32_t junkLength = static_cast<uint32_t>(kHeaderListRoom - hdrlLength);
  PutFourCc(kJunk);
  PutLE32(junkLength);
  const std::vector<uint8_t> zeros(junkLength, 0);
  Put(zeros.data(), zeros.size());
  PutFourCc(kList);
  moviSizeMark_ = Position();
  PutLE32(0);
  // Index offsets are counted from the "movi" code itself, so the first chunk, at 2048, has offset
  // 4.
  moviListOffset_ = Position();
  PutFourCc(kMovi);
  if (writeFailed_) {
    CloseFileLocked();
    return -1;
  }
  created_ = true;
  if (writeVideoStream_) {
    // Stream 0 is video here. Raw I420 frames get the "db" tag and other codecs "dc", which are
    // the two tags ReadVideo looks for.
    videoStreamDataChunkPrefix_ = videoStreamHeader_.fccHandler == kI420
                                      ? MakeFourCc('0', '0', 'd', 'b')
                                      : MakeFourCc('0', '0', 'd', 'c');
    audioStreamDataChunkPrefix_ = MakeFourCc('0', '1', 'w', 'b');
  } else {
    audioStreamDataChunkPrefix_ = MakeFourCc('0', '0', 'w', 'b');
  }
  indexList_.clear();
  return 0;
}

// Returns the bytes added, including header and padding: a 5-byte chunk adds 8 + 5 + 1 = 14. The
// counter is the caller's frame count for its stream. A length of 0 is allowed and gives an empty
// chunk, but the data pointer must still not be null.
int32_t AviFile::WriteChunkLocked(uint32_t fourCc, const uint8_t* data, int32_t length,
                                  uint32_t& counter) {
  if (data == nullptr || length < 0) return -1;
  const int64_t position = Position();
  PutFourCc(fourCc);
  PutLE32(static_cast<uint32_t>(length));
  Put(data, static_cast<size_t>(length));
  const bool padded = (length & 1) != 0;
  // Keeps the next chunk at an even offset. The size field and the index entry hold the length
  // without the pad byte, so a reader must round up, as ChunkHeader::End does.
  if (padded) Put("", 1);
  // Index and counter change only after a successful write, so both describe chunks that stdio has
  // accepted. Since the flag is sticky, later calls fail here as well.
  if (writeFailed_) return -1;
  indexList_.push_back({fourCc, 0, static_cast<uint32_t>(position - moviListOffset_),
                        static_cast<uint32_t>(length)});
  ++counter;
  return 8 + length + (padded ? 1 : 0);
}

int32_t AviFile::WriteAudio(const uint8_t* data, int32_t length) {
  CriticalSectionScoped hold(crit_.get());
  if (aviMode_ != Mode::Writing || !created_ || !writeAudioStream_) return -1;
  return WriteChunkLocked(audioStreamDataChunkPrefix_, data, length, audioFrames_);
}

int32_t AviFile::WriteVideo(const uint8_t* data, int32_t length) {
  CriticalSectionScoped hold(crit_.get());
  if (aviMode_ != Mode::Writing || !created_ || !writeVideoStream_) return -1;
  return WriteChunkLocked(videoStreamDataChunkPrefix_, data, length, videoFrames_);
}

int32_t AviFile::CloseWriteLocked() {
  // Taken before the index is appended, because "idx1" stands behind the "movi" list and not in
  // it. With one 100-byte chunk the end is 2156 and the list size 112: 4 for "movi" and 108 for
  // the chunk.
  const int64_t end = Position();
  PutLE32AtPos(moviSizeMark_, static_cast<uint32_t>(end - moviSizeMark_ - 4));
  // The main header counts video frames only, so a file with audio alone gets 0 here.
  PutLE32AtPos(totNumFramesMark_, videoFrames_);
  if (writeVideoStream_) PutLE32AtPos(videoStreamLengthMark_, videoFrames_);
  if (writeAudioStream_) PutLE32AtPos(audioStreamLengthMark_, audioFrames_);
  PutFourCc(kIdx1);
  // An entry is four 32-bit values, hence 16 bytes: three chunks give an index of 48.
  PutLE32(static_cast<uint32_t>(indexList_.size() * 16));
  for (const IndexEntry& entry : indexList_) {
    PutLE32(entry.fourCc);
    PutLE32(entry.flags);
    PutLE32(entry.offset);
    PutLE32(entry.size);
  }
  const int64_t fileLength = Position();
  // Comes last, since the RIFF size covers the index too; it leaves out the 8 bytes of "RIFF" and
  // the size field itself.
  PutLE32AtPos(riffSizeMark_, static_cast<uint32_t>(fileLength - 8));
  CloseFileLocked();
  // Read after closing, so that an error in the final flush is reported as well.
  return writeFailed_ ? -1 : 0;
}

int32_t AviFile::Close() {
  CriticalSectionScoped hold(crit_.get());
  int32_t result = 0;
  // Only a file that Create completed has marks to patch. In other cases, such as reading, a
  // failed Create or nothing opened, the handle is just closed if there is one, and the result is
  // 0.
  if (aviMode_ == Mode::Writing && created_ && aviFile_ != nullptr) {
    result = CloseWriteLocked();
  } else {
    CloseFileLocked();
  }
  // Must follow the closing steps, which still need the marks, the counts and the index. The
  // result was taken beforehand because this clears writeFailed_.
  ResetLocked();
  return result;
}

}  // namespace tessaromedia
