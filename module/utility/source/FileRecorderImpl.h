#pragma once

#include <cstdint>
#include <memory>

#include "common_audio/resampler/Resampler.h"
#include "module/interface/CodecInst.h"
#include "module/utility/source/AudioCoder.h"
#include "module/utility/source/FileRecorder.h"

namespace tessaromedia {

class CriticalSectionWrapper;
class MediaFile;

// The audio file recorder: matches channels, resamples L16 recordings or encodes through its own
// AudioCoder, and writes through its own media file module. Allocates nothing per frame.
// Any thread: its lock serialises starts, stops and frames, and is taken before the media file
// module's locks.
class FileRecorderImpl : public FileRecorder {
 public:
  FileRecorderImpl(uint32_t instanceId, MediaFileFormat fileFormat);
  ~FileRecorderImpl() override;

  FileRecorderImpl(const FileRecorderImpl&) = delete;
  FileRecorderImpl& operator=(const FileRecorderImpl&) = delete;

  int32_t RegisterFileCallback(FileCallback* callback) override;
  MediaFileFormat RecordingFileFormat() const override;
  int32_t StartRecording(const char* fileName, const CodecInst& codecInst, uint32_t notification,
                         int32_t amrFormat = 2) override;
  int32_t StartRecording(OutStream& destStream, const CodecInst& codecInst, uint32_t notification,
                         int32_t amrFormat = 2) override;
  int32_t StopRecording() override;
  bool IsRecording() const override;
  int32_t RecordingCodec(CodecInst& codecInst) const override;
  int32_t RecordAudioToFile(const AudioFrame& frame,
                            const TickTime* playoutTime = nullptr) override;

 protected:
  MediaFile& FileModule() { return *fileModule_; }
  int32_t InstanceId() const { return static_cast<int32_t>(instanceId_); }
  // The recorder's lock: recursive, held by every start, stop and write.
  CriticalSectionWrapper& RecorderLock() { return *lock_; }
  // The audio codec of a recording a subclass started in the media file module.
  void SetRecordingCodec(const CodecInst& codecInst);

  // Hands the bytes to the media file module; `millisecondsOfData` and `playoutTime` are not
  // used.
  virtual int32_t WriteToFile(const int8_t* audioBuffer, uint16_t bufferLength,
                              uint16_t millisecondsOfData, const TickTime* playoutTime);

 private:
  bool IsCodedRecording() const;
  int32_t SetUpAudioEncoder();
  // A failed start: the trace, the module stopped when it had started, and no recording codec.
  int32_t StartFailed(const char* format, const char* fileName);
  // The L16 bytes of `frame` at the codec's rate into the output buffer; -1 when the rate pair
  // cannot be resampled.
  int32_t Resample(const AudioFrame& frame, uint32_t& bytes);

  const uint32_t instanceId_;
  const MediaFileFormat fileFormat_;
  // A recursive section: a FileCallback may stop the recording from inside a frame's write.
  const std::unique_ptr<CriticalSectionWrapper> lock_;
  MediaFile* fileModule_;
  // Guarded by lock_.
  CodecInst codec_;
  int32_t amrFormat_ = 2;
  int16_t outputBuffer_[AudioCoder::kMaxPayloadBytes / 2];
  AudioCoder audioEncoder_;
  Resampler resampler_;
};

}  // namespace tessaromedia
