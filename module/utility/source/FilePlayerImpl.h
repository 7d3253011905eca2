#pragma once

#include <cstdint>
#include <memory>

#include "common_audio/resampler/Resampler.h"
#include "module/interface/CodecInst.h"
#include "module/utility/source/AudioCoder.h"
#include "module/utility/source/FilePlayer.h"

namespace tessaromedia {

class MediaFile;

// The audio file player: reads through its own media file module, decodes through its own
// AudioCoder, resamples and scales. Raw PCM plays as L16 of the format's rate.
class FilePlayerImpl : public FilePlayer {
 public:
  FilePlayerImpl(uint32_t instanceId, MediaFileFormat fileFormat);
  ~FilePlayerImpl() override;

  FilePlayerImpl(const FilePlayerImpl&) = delete;
  FilePlayerImpl& operator=(const FilePlayerImpl&) = delete;

  int32_t Get10msAudioFromFile(int16_t* outBuffer, int32_t& lengthInSamples,
                               int32_t frequencyHz) override;
  int32_t RegisterFileCallback(FileCallback* callback) override;
  int32_t StartPlayingFile(const char* fileName, bool loop, uint32_t startPosition,
                           float volumeScaling, uint32_t notification, uint32_t stopPosition = 0,
                           const CodecInst* codecInst = nullptr) override;
  int32_t StartPlayingFile(InStream& sourceStream, uint32_t startPosition, float volumeScaling,
                           uint32_t notification, uint32_t stopPosition = 0,
                           const CodecInst* codecInst = nullptr) override;
  int32_t StopPlayingFile() override;
  bool IsPlayingFile() const override;
  int32_t PlayoutPosition(uint32_t& durationMs) override;
  int32_t FileCodec(CodecInst& codecInst) const override;
  int32_t Frequency() const override;
  int32_t SetAudioScaling(float scaleFactor) override;

 protected:
  MediaFile& FileModule() { return *fileModule_; }
  int32_t InstanceId() const { return static_cast<int32_t>(instanceId_); }
  // The codec of the file being played from the media file module, and its decoder.
  int32_t SetUpAudioDecoder();
  // One block of an L16 file, at most `bytes` long; `bytes` receives its length, 0 at the end.
  // -1 when the file cannot be read. The media file module's blocks are 10 ms long.
  virtual int32_t ReadL16Block(int8_t* buffer, uint32_t& bytes);

 private:
  bool IsRawPcm() const;
  // The L16 description the media file module reads a raw PCM file with.
  CodecInst RawPcmCodec() const;
  // SetUpAudioDecoder, stopping the file when it fails.
  int32_t StartDecoderOrStop();
  // Fills `audio` with the next 10 ms of the file as read or decoded; lengthInSamples 0 at the
  // end of an L16 file.
  int32_t ReadFileAudio(AudioFrame& audio, int32_t frequencyHz, int32_t& lengthInSamples);

  const uint32_t instanceId_;
  const MediaFileFormat fileFormat_;
  MediaFile* fileModule_;
  AudioCoder audioDecoder_;
  CodecInst codec_;
  int32_t decodedLengthInMs_ = 0;  // 10 ms blocks per codec frame
  int32_t numberOf10MsInDecoder_ = 0;
  Resampler resampler_;
  float scaling_ = 1.0f;
};

}  // namespace tessaromedia
