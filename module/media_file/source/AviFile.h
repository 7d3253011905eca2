#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace tessaromedia {

class CriticalSectionWrapper;

// Reads and writes AVI files with at most one video and one audio stream. For reading, one
// object is opened per stream kind and hands out that stream's data chunks in order (starting
// again at the first one when looping). For writing, the streams are described, the file is
// created, frames and audio chunks are written in any order, and closing patches the lengths
// and appends the index. Files are outside input: no read passes the end a chunk declares, and
// sizes are computed in checked 64-bit arithmetic. Every public operation holds the object's
// lock, so any thread may call it.
class AviFile {
 public:
  enum class AviStreamKind : int32_t { Audio = 0, Video = 1 };

  // The "avih" body.
  struct AviMainHeader {
    uint32_t microSecPerFrame = 0;
    uint32_t maxBytesPerSec = 0;
    uint32_t paddingGranularity = 0;
    uint32_t flags = 0;
    uint32_t totalFrames = 0;
    uint32_t initialFrames = 0;
    uint32_t streams = 0;
    uint32_t suggestedBufferSize = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t reserved[4] = {};
  };
  // The "strh" body.
  struct AviStreamHeader {
    uint32_t fccType = 0;
    uint32_t fccHandler = 0;
    uint32_t flags = 0;
    uint16_t priority = 0;
    uint16_t language = 0;
    uint32_t initialFrames = 0;
    uint32_t scale = 0;
    uint32_t rate = 0;
    uint32_t start = 0;
    uint32_t length = 0;
    uint32_t suggestedBufferSize = 0;
    uint32_t quality = 0;
    uint32_t sampleSize = 0;
    int16_t left = 0, top = 0, right = 0, bottom = 0;
  };
  // The video "strf" body.
  struct BitmapInfoHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
  };
  // The audio "strf" body.
  struct WaveFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t cbSize = 0;
  };

  static constexpr uint32_t kCodecConfigMax = 64;
  static constexpr uint32_t kStreamNameMax = 32;

  // A FourCC from its four characters, the first in the lowest byte.
  static constexpr uint32_t MakeFourCc(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
           static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
  }

  AviFile();
  ~AviFile();
  AviFile(const AviFile&) = delete;
  AviFile& operator=(const AviFile&) = delete;

  // Opens and parses a file for reading the stream of `kind`; 0 or -1. An object opens once.
  int32_t OpenAVIFile(AviStreamKind kind, const char* fileName, bool loop = false);
  int32_t GetVideoStreamInfo(AviStreamHeader& videoStreamHeader, BitmapInfoHeader& bitmapInfo,
                             uint8_t* codecConfigParameters, int32_t& configLength);
  int32_t GetAudioStreamInfo(WaveFormat& waveHeader);
  // The next chunk of the stream into `data`; `length` gives the room and receives the bytes.
  int32_t ReadAudio(uint8_t* data, int32_t& length);
  int32_t ReadVideo(uint8_t* data, int32_t& length);

  int32_t CreateVideoStream(const AviStreamHeader& videoStreamHeader,
                            const BitmapInfoHeader& bitmapInfo,
                            const uint8_t* codecConfigParams = nullptr, int32_t length = 0);
  int32_t CreateAudioStream(const AviStreamHeader& audioStreamHeader,
                            const WaveFormat& waveFormatHeader);
  // Creates the file and writes everything up to the data; 0 or -1 (also when the header
  // lists do not fit before offset 2048, or a write fails).
  int32_t Create(const char* fileName);
  // The bytes added to the file, or -1.
  int32_t WriteAudio(const uint8_t* data, int32_t length);
  int32_t WriteVideo(const uint8_t* data, int32_t length);
  // Finishes a written file (lengths, counts, index) or closes a read one; the object is then
  // as new. -1 when finishing a written file failed.
  int32_t Close();

 private:
  enum class Mode { None, Reading, Writing };
  struct IndexEntry {
    uint32_t fourCc;
    uint32_t flags;
    uint32_t offset;
    uint32_t size;
  };
  struct ChunkHeader {
    uint32_t fourCc = 0;
    uint32_t size = 0;
    int64_t bodyStart = 0;  // file position of the first body byte
    int64_t End() const { return bodyStart + size + (size & 1u); }
  };

  void ResetLocked();
  void CloseFileLocked();
  // Reading helpers: false at the end of the file or past `limit`.
  bool ReadBytes(void* buffer, uint32_t size);
  bool ReadChunkHeader(ChunkHeader& chunk, int64_t limit);
  bool ReadFourCc(uint32_t& fourCc);
  bool SeekTo(int64_t position);
  int32_t ParseHeadersLocked();
  bool ParseStreamListLocked(const ChunkHeader& list, int32_t streamNumber);
  bool ReadStreamFormatLocked(const ChunkHeader& list, bool video);
  // Copies at most `room` bytes of a chunk body into `to`, skips the rest; false when the body
  // cannot be read.
  bool KeepPartOfChunk(const ChunkHeader& chunk, uint8_t* to, uint32_t room, uint32_t& kept);
  int32_t ReadMoviSubChunk(uint8_t* data, int32_t& length, uint32_t tag1, uint32_t tag2 = 0);

  // Writing helpers; each false (and the file marked failed) when a write or seek fails.
  bool Put(const void* data, size_t size);
  bool PutLE32(uint32_t value);
  bool PutFourCc(uint32_t fourCc) { return PutLE32(fourCc); }
  bool PutLE32AtPos(int64_t position, uint32_t value);
  int64_t Position();
  bool WriteStreamHeader(const AviStreamHeader& header, int64_t& lengthPosition);
  bool WriteMainHeaderLocked();
  bool WriteVideoStreamListLocked();
  bool WriteAudioStreamListLocked();
  int32_t WriteChunkLocked(uint32_t fourCc, const uint8_t* data, int32_t length, uint32_t& counter);
  int32_t CloseWriteLocked();

  std::unique_ptr<CriticalSectionWrapper> crit_;
  FILE* aviFile_ = nullptr;
  AviMainHeader aviHeader_;
  AviStreamHeader videoStreamHeader_;
  AviStreamHeader audioStreamHeader_;
  BitmapInfoHeader videoFormatHeader_;
  WaveFormat audioFormatHeader_;
  uint8_t videoConfigParameters_[kCodecConfigMax] = {};
  uint32_t videoConfigLength_ = 0;
  uint8_t videoStreamName_[kStreamNameMax] = {};
  uint8_t audioConfigParameters_[kCodecConfigMax] = {};
  uint32_t audioConfigLength_ = 0;
  uint8_t audioStreamName_[kStreamNameMax] = {};
  int32_t videoStreamNumber_ = -1;
  int32_t audioStreamNumber_ = -1;
  int64_t dataStartByte_ = 0;
  int64_t fileEnd_ = 0;  // size of a file read
  uint32_t framesRead_ = 0;
  uint32_t videoFrames_ = 0;
  uint32_t audioFrames_ = 0;
  bool reading_ = false;
  AviStreamKind openedAs_ = AviStreamKind::Audio;
  bool loop_ = false;
  bool writeFailed_ = false;
  int64_t riffSizeMark_ = 0;
  int64_t moviSizeMark_ = 0;
  int64_t totNumFramesMark_ = 0;
  int64_t videoStreamLengthMark_ = 0;
  int64_t audioStreamLengthMark_ = 0;
  int64_t moviListOffset_ = 0;
  bool writeAudioStream_ = false;
  bool writeVideoStream_ = false;
  Mode aviMode_ = Mode::None;
  std::vector<uint8_t> videoCodecConfigParams_;
  uint32_t videoStreamDataChunkPrefix_ = 0;
  uint32_t audioStreamDataChunkPrefix_ = 0;
  bool created_ = false;
  std::vector<IndexEntry> indexList_;
};

}  // namespace tessaromedia
