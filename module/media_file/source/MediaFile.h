#pragma once

#include <cstdint>

#include "module/interface/CodecInst.h"
#include "module/interface/VideoCodec.h"
#include "module/interface/module.h"
#include "module/media_file/source/MediaFileFormat.h"

namespace tessaromedia {

class FileCallback;
class InStream;
class OutStream;

// Plays audio (and AVI video) out of a file or stream, or records into one, 10 ms at a time:
// one playout or one recording at once. Results are 0, or -1 for a refusal (traced with its
// reason). Called from the audio threads of its user and from the thread that starts and stops
// it; the FileCallback runs on the reading or writing thread after the module's lock is
// released. File names come from the program, never from a peer: recording truncates the file.
class MediaFile : public Module {
 public:
  static MediaFile* CreateMediaFile(int32_t id);
  static void DestroyMediaFile(MediaFile* module);

  // Module: not used (warnings, -1).
  int32_t ChangeUniqueId(int32_t id) override = 0;
  int32_t TimeUntilNextProcess() override = 0;
  int32_t Process() override = 0;
  ~MediaFile() override = default;

  // One 10 ms block (or AVI chunk) into `buffer`; `dataLengthInBytes` gives its size and
  // receives the bytes. At the end of a file: 0 with length 0, and PlayFileEnded follows.
  virtual int32_t PlayoutAudioData(int8_t* audioBuffer, uint32_t& dataLengthInBytes) = 0;
  virtual int32_t PlayoutAVIVideoData(int8_t* videoBuffer, uint32_t& dataLengthInBytes) = 0;
  virtual int32_t PlayoutStereoData(int8_t* audioBufferLeft, int8_t* audioBufferRight,
                                    uint32_t& dataLengthInBytes) = 0;
  virtual int32_t StartPlayingAudioFile(const char* fileName, uint32_t notificationTimeMs = 0,
                                        bool loop = false,
                                        MediaFileFormat format = MediaFileFormat::Pcm16kHz,
                                        const CodecInst* codecInst = nullptr,
                                        uint32_t startPointMs = 0, uint32_t stopPointMs = 0) = 0;
  virtual int32_t StartPlayingVideoFile(const char* fileName, bool loop, bool videoOnly,
                                        MediaFileFormat format) = 0;
  virtual int32_t StartPlayingAudioStream(InStream& stream, uint32_t notificationTimeMs = 0,
                                          MediaFileFormat format = MediaFileFormat::Pcm16kHz,
                                          const CodecInst* codecInst = nullptr,
                                          uint32_t startPointMs = 0, uint32_t stopPointMs = 0) = 0;
  virtual int32_t StopPlaying() = 0;
  virtual bool IsPlaying() = 0;
  virtual int32_t PlayoutPositionMs(uint32_t& durationMs) const = 0;

  // Appends encoded or linear audio (or an AVI video frame); -1 after RecordFileEnded when the
  // write failed.
  virtual int32_t IncomingAudioData(const int8_t* audioBuffer, uint32_t bufferLength) = 0;
  virtual int32_t IncomingAVIVideoData(const int8_t* videoBuffer, uint32_t bufferLength) = 0;
  virtual int32_t StartRecordingAudioFile(const char* fileName, MediaFileFormat format,
                                          const CodecInst& codecInst,
                                          uint32_t notificationTimeMs = 0,
                                          uint32_t maxSizeBytes = 0) = 0;
  virtual int32_t StartRecordingVideoFile(const char* fileName, MediaFileFormat format,
                                          const CodecInst& codecInst,
                                          const VideoCodec& videoCodecInst,
                                          bool videoOnly = false) = 0;
  virtual int32_t StartRecordingAudioStream(OutStream& stream, MediaFileFormat format,
                                            const CodecInst& codecInst,
                                            uint32_t notificationTimeMs = 0) = 0;
  virtual int32_t StopRecording() = 0;
  virtual bool IsRecording() = 0;
  virtual int32_t RecordDurationMs(uint32_t& durationMs) = 0;

  virtual bool IsStereo() = 0;
  virtual int32_t SetModuleFileCallback(FileCallback* callback) = 0;
  // The length of a file; the frequency must be 8000, 16000 or 32000 for every format.
  virtual int32_t FileDurationMs(const char* fileName, uint32_t& durationMs, MediaFileFormat format,
                                 uint32_t freqInHz = 16000) = 0;
  virtual int32_t codec_info(CodecInst& codecInst) const = 0;
  virtual int32_t VideoCodecInst(VideoCodec& codecInst) const = 0;

 protected:
  MediaFile() = default;
};

}  // namespace tessaromedia
