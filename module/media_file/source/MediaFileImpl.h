/*
 * Plays or records audio and AVI video through one module object, working on files named by path
 * or on streams handed in by the caller. A start call opens a session, the caller then pulls
 * blocks with the Playout methods or pushes them with the Incoming methods, and the session ends
 * through a stop call, the end of the data or a failed write. Session state sits in fields guarded
 * by crit_, while the registered callback has its own lock.
 */
#pragma once

#include <memory>

#include "module/media_file/source/MediaFile.h"

namespace tessaromedia {

// Forward declarations are enough because the members hold these types through unique_ptr, but the
// constructor and destructor must then be defined where the types are complete.
class CriticalSectionWrapper;
class FileWrapper;
class ModuleFileUtility;

// The media file module. Lock order: the callback lock may be held when the main lock is taken
// (a callback calling back into the module), never the other way round.
class MediaFileImpl final : public MediaFile {
 public:
  explicit MediaFileImpl(int32_t id);
  ~MediaFileImpl() override;

  // Module
  int32_t ChangeUniqueId(int32_t id) override;
  // The tests expect -1 from this and from Process; data moves in the caller's own Playout and
  // Incoming calls instead.
  int32_t TimeUntilNextProcess() override;
  int32_t Process() override;

  // MediaFile
  int32_t PlayoutAudioData(int8_t* audioBuffer, uint32_t& dataLengthInBytes) override;
  int32_t PlayoutAVIVideoData(int8_t* videoBuffer, uint32_t& dataLengthInBytes) override;
  // The length is per channel and works both ways: room in each buffer going in, bytes written to
  // each coming out. A mono file gives -1.
  int32_t PlayoutStereoData(int8_t* audioBufferLeft, int8_t* audioBufferRight,
                            uint32_t& dataLengthInBytes) override;
  int32_t StartPlayingAudioFile(const char* fileName, uint32_t notificationTimeMs, bool loop,
                                MediaFileFormat format, const CodecInst* codecInst,
                                uint32_t startPointMs, uint32_t stopPointMs) override;
  int32_t StartPlayingVideoFile(const char* fileName, bool loop, bool videoOnly,
                                MediaFileFormat format) override;
  int32_t StartPlayingAudioStream(InStream& stream, uint32_t notificationTimeMs,
                                  MediaFileFormat format, const CodecInst* codecInst,
                                  uint32_t startPointMs, uint32_t stopPointMs) override;
  int32_t StopPlaying() override;
  bool IsPlaying() override;
  int32_t PlayoutPositionMs(uint32_t& durationMs) const override;
  int32_t IncomingAudioData(const int8_t* audioBuffer, uint32_t bufferLength) override;
  int32_t IncomingAVIVideoData(const int8_t* videoBuffer, uint32_t bufferLength) override;
  // maxSizeBytes counts the WAV header too: 364 leaves room for 44 header bytes and one 320-byte
  // block, and the next block fails with -1.
  int32_t StartRecordingAudioFile(const char* fileName, MediaFileFormat format,
                                  const CodecInst& codecInst, uint32_t notificationTimeMs,
                                  uint32_t maxSizeBytes) override;
  int32_t StartRecordingVideoFile(const char* fileName, MediaFileFormat format,
                                  const CodecInst& codecInst, const VideoCodec& videoCodecInst,
                                  bool videoOnly) override;
  int32_t StartRecordingAudioStream(OutStream& stream, MediaFileFormat format,
                                    const CodecInst& codecInst,
                                    uint32_t notificationTimeMs) override;
  int32_t StopRecording() override;
  bool IsRecording() override;
  int32_t RecordDurationMs(uint32_t& durationMs) override;
  bool IsStereo() override;
  int32_t SetModuleFileCallback(FileCallback* callback) override;
  int32_t FileDurationMs(const char* fileName, uint32_t& durationMs, MediaFileFormat format,
                         uint32_t freqInHz) override;
  int32_t codec_info(CodecInst& codecInst) const override;
  int32_t VideoCodecInst(VideoCodec& codecInst) const override;

 private:
  static constexpr size_t kFileNameSize = 512;

  // A null codecInst has to be expected here, as a WAV file can be started without one while raw
  // PCM is refused.
  bool ValidFileFormat(MediaFileFormat format, const CodecInst* codecInst) const;
  // Positions 1000 to 1010 span 10 ms and are refused for being under the 20 ms minimum, yet 0 and
  // 0 are accepted, so a stop of 0 is not an ordinary end point.
  bool ValidFilePositions(uint32_t startPointMs, uint32_t stopPointMs) const;
  bool ValidFileName(const char* fileName) const;
  bool ValidFrequency(uint32_t frequency) const;
  // The parameters are the union of what the audio and video file starts accept, so a caller for
  // one kind has to pass neutral values for the other's.
  int32_t StartPlayingFile(const char* fileName, uint32_t notificationTimeMs, bool loop,
                           bool videoOnly, MediaFileFormat format, const CodecInst* codecInst,
                           uint32_t startPointMs, uint32_t stopPointMs);
  int32_t StartPlayingStream(InStream& stream, const char* fileName, bool loop,
                             uint32_t notificationTimeMs, MediaFileFormat format,
                             const CodecInst* codecInst, uint32_t startPointMs,
                             uint32_t stopPointMs, bool videoOnly);
  int32_t PlayoutData(int8_t* dataBuffer, uint32_t& dataLengthInBytes, bool video);
  // Reading ptrCallback_ needs callbackCrit_, which the lock order forbids taking while crit_ is
  // held. Whatever the notification needs from the session must therefore be copied out before
  // crit_ is released.
  void HandlePlayCallbacks(int32_t bytesRead);
  int32_t StartRecordingFile(const char* fileName, MediaFileFormat format,
                             const CodecInst& codecInst, const VideoCodec& videoCodecInst,
                             uint32_t notificationTimeMs, uint32_t maxSizeBytes, bool videoOnly);
  int32_t StartRecordingStream(OutStream& stream, const char* fileName, MediaFileFormat format,
                               const CodecInst& codecInst, const VideoCodec& videoCodecInst,
                               uint32_t notificationTimeMs, bool videoOnly);
  int32_t IncomingAudioVideoData(const int8_t* buffer, uint32_t bufferLength, bool video);
  void StopPlayingLocked();
  int32_t StopRecordingLocked();
  void CopyFileName(const char* fileName);

  int32_t id_;
  // Held by pointer, which also lets const methods such as PlayoutPositionMs enter the lock
  // without a mutable member.
  std::unique_ptr<CriticalSectionWrapper> crit_;
  std::unique_ptr<CriticalSectionWrapper> callbackCrit_;
  std::unique_ptr<ModuleFileUtility> ptrFileUtilityObj_;           // Guarded by crit_.
  CodecInst codec_;                                                // Guarded by crit_.
  // A raw pointer that owns nothing: a stream supplied by the caller must outlive the session, and
  // one held in ownedFile_ must not be used after that is reset.
  InStream* ptrInStream_ = nullptr;                                // Guarded by crit_.
  OutStream* ptrOutStream_ = nullptr;                              // Guarded by crit_.
  MediaFileFormat fileFormat_ = static_cast<MediaFileFormat>(-1);  // Guarded by crit_.
  // Grows with the data received, not with the clock: 320 bytes of 16 kHz mono L16 are 160
  // samples, so 10 ms.
  uint32_t recordDurationMs_ = 0;                                  // Guarded by crit_.
  uint32_t playoutPositionMs_ = 0;                                 // Guarded by crit_.
  // With 0 no notification is sent.
  uint32_t notificationMs_ = 0;                                    // Guarded by crit_.
  bool isPlaying_ = false;                                         // Guarded by crit_.
  bool isRecording_ = false;                                       // Guarded by crit_.
  bool isStereo_ = false;                                          // Guarded by crit_.
  std::unique_ptr<FileWrapper> ownedFile_;  // a stream the module opened; Guarded by crit_.
  // A copy of the name, so the caller's string may go away after the start call. The array fits
  // 511 characters and the terminator.
  char fileName_[kFileNameSize] = {};       // Guarded by crit_.
  FileCallback* ptrCallback_ = nullptr;     // Guarded by callbackCrit_.
};

}  // namespace tessaromedia
