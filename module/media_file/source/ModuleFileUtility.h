#pragma once

#include <cstdint>
#include <memory>

#include "module/interface/CodecInst.h"
#include "module/interface/VideoCodec.h"
#include "module/media_file/source/MediaFileFormat.h"

namespace tessaromedia {

class AviFile;
class InStream;
class OutStream;

// The format work behind one playout or one recording of the media file module: WAV, raw PCM,
// pre-encoded and compressed files and the AVI glue. It parses and writes the formats, converts
// stereo WAV blocks, keeps the playout position, loops between a start and a stop point and
// derives the codec description of what it reads. Files are outside input: every length read
// from one is checked before it is used. Used under the media file module's lock; never owns
// the streams it is given.
class ModuleFileUtility {
 public:
  // Bytes of one stereo block at most (10 ms of 48 kHz 16-bit stereo).
  static constexpr int kConversionBufferSize = 1920;

  explicit ModuleFileUtility(int32_t id);
  ~ModuleFileUtility();

  ModuleFileUtility(const ModuleFileUtility&) = delete;
  ModuleFileUtility& operator=(const ModuleFileUtility&) = delete;

  // WAV. Reads answer the bytes delivered, 0 at the end of a file, -1 on failure.
  int32_t InitWavReading(InStream& wav, uint32_t start = 0, uint32_t stop = 0);
  int32_t ReadWavDataAsMono(InStream& wav, int8_t* outData, uint32_t bufSize);
  int32_t ReadWavDataAsStereo(InStream& wav, int8_t* outLeft, int8_t* outRight, uint32_t bufSize);
  int32_t InitWavWriting(OutStream& wav, const CodecInst& codecInst);
  int32_t WriteWavData(OutStream& out, const int8_t* buffer, uint32_t dataLength);
  int32_t UpdateWavHeader(OutStream& wav);

  // Raw 16-bit PCM at plfreq 8000, 16000 or 32000.
  int32_t InitPCMReading(InStream& pcm, uint32_t start, uint32_t stop, uint32_t freqInHz);
  int32_t ReadPCMData(InStream& pcm, int8_t* outData, uint32_t bufSize);
  int32_t InitPCMWriting(OutStream& out, uint32_t freqInHz);
  int32_t WritePCMData(OutStream& out, const int8_t* buffer, uint32_t bufferLength);

  // Pre-encoded: a codec byte, then frames each behind a 16-bit little-endian length.
  int32_t InitPreEncodedReading(InStream& in, const CodecInst& codecInst);
  int32_t ReadPreEncodedData(InStream& in, int8_t* outData, uint32_t bufferSize);
  int32_t InitPreEncodedWriting(OutStream& out, const CodecInst& codecInst);
  int32_t WritePreEncodedData(OutStream& out, const int8_t* buffer, uint32_t dataLength);

  // Compressed files name a codec this system does not know: always refused.
  int32_t InitCompressedReading(InStream& in, uint32_t start = 0, uint32_t stop = 0);
  int32_t ReadCompressedData(InStream& in, int8_t* outData, uint32_t bufferSize);
  int32_t InitCompressedWriting(OutStream& out, const CodecInst& codecInst);
  int32_t WriteCompressedData(OutStream& out, const int8_t* buffer, uint32_t dataLength);

  // AVI.
  int32_t InitAviReading(const char* fileName, bool videoOnly, bool loop);
  int32_t ReadAviAudioData(int8_t* outBuffer, uint32_t bufferLengthInBytes);
  int32_t ReadAviVideoData(int8_t* videoBuffer, uint32_t bufferLengthInBytes);
  int32_t InitAviWriting(const char* fileName, const CodecInst& audioCodecInst,
                         const VideoCodec& videoCodecInst, bool videoOnly);
  int32_t WriteAviAudioData(const int8_t* audioBuffer, uint32_t bufferLengthInBytes);
  int32_t WriteAviVideoData(const int8_t* videoBuffer, uint32_t bufferLengthInBytes);
  int32_t CloseAviFile();
  int32_t VideoCodecInst(VideoCodec& codecInst);

  int32_t codec_info(CodecInst& codecInst);
  uint32_t PlayoutPosition();
  // The length of a file in milliseconds, or -1.
  int32_t FileDurationMs(const char* fileName, MediaFileFormat fileFormat,
                         uint32_t freqInHz = 16000);

 private:
  struct WavFormat {
    int16_t formatTag = 0;
    int16_t nChannels = 0;
    int32_t nSamplesPerSec = 0;
    int32_t nAvgBytesPerSec = 0;
    int16_t nBlockAlign = 0;
    int16_t nBitsPerSample = 0;
  };

  int32_t ReadWavHeader(InStream& wav);
  int32_t SkipBytes(InStream& in, uint32_t count);
  int32_t ReadWavData(InStream& wav, uint8_t* buffer, uint32_t dataLengthInBytes);
  int32_t WriteWavHeader(OutStream& wav, uint32_t freqInHz, uint32_t bytesPerSample,
                         uint32_t channels, uint32_t format, uint32_t lengthInBytes);
  int32_t SetWavCodecInfo(int32_t sampleRate, int32_t channels, int32_t bitsPerSample,
                          int32_t formatTag);
  int32_t SetFileCodecNumber(const CodecInst& codecInst);
  void SetPcmCodecInfo(uint32_t freqInHz);
  int32_t RewindAndReinitWav(InStream& wav);

  WavFormat wavFormat_;
  uint32_t dataSize_ = 0;      // bytes in the "data" chunk
  uint64_t headerBytes_ = 0;   // bytes before the first data byte
  int32_t readSizeBytes_ = 0;  // one 10 ms block, all channels
  int32_t id_;
  uint32_t stopPointInMs_ = 0;
  uint32_t startPointInMs_ = 0;
  uint32_t playoutPositionMs_ = 0;
  uint32_t bytesWritten_ = 0;
  CodecInst codec_;
  int32_t codecId_ = 0;  // the file codec number
  int32_t bytesPerSample_ = 0;
  int32_t readPos_ = 0;  // bytes consumed from the data chunk
  bool reading_ = false;
  bool writing_ = false;
  uint8_t tempData_[kConversionBufferSize] = {};
  std::unique_ptr<AviFile> aviAudioInFile_;
  std::unique_ptr<AviFile> aviVideoInFile_;
  std::unique_ptr<AviFile> aviOutFile_;
  VideoCodec videoCodec_ = {};
};

}  // namespace tessaromedia
