#pragma once

#include <cstdint>

#include "module/media_file/source/MediaFileFormat.h"

namespace tessaromedia {

class FileCallback;
class InStream;
class VideoFrame;
struct CodecInst;
struct VideoCodec;

// Plays the audio of a media file as 10 ms mono blocks at whatever rate the caller asks for,
// decoding coded files and applying a volume factor. Results are 0, or -1 for a refusal (traced
// with its reason). No lock: the owner calls it from one thread at a time or guards it; the
// FileCallback runs on the thread that asks for audio.
class FilePlayer {
 public:
  // A player for WAV, compressed, pre-encoded, raw PCM and AVI files; null for any other number.
  // Only the AVI player plays video. The caller deletes it with DestroyFilePlayer.
  static FilePlayer* CreateFilePlayer(uint32_t instanceId, MediaFileFormat fileFormat);
  // Null is ignored.
  static void DestroyFilePlayer(FilePlayer* player);

  // The next 10 ms at `frequencyHz` into `outBuffer`, which holds frequencyHz / 100 samples;
  // `lengthInSamples` receives the count (0 at the end of a file). -1 when not playing or when the
  // file cannot be read further.
  virtual int32_t Get10msAudioFromFile(int16_t* outBuffer, int32_t& lengthInSamples,
                                       int32_t frequencyHz) = 0;
  // Play notifications and the end of the file; the callback must outlive its registration.
  virtual int32_t RegisterFileCallback(FileCallback* callback) = 0;
  // `codec` describes a pre-encoded file and is ignored for the others; start and stop positions
  // apply to all but pre-encoded files. `volumeScaling` as SetAudioScaling.
  virtual int32_t StartPlayingFile(const char* fileName, bool loop, uint32_t startPosition,
                                   float volumeScaling, uint32_t notification,
                                   uint32_t stopPosition = 0,
                                   const CodecInst* codecInst = nullptr) = 0;
  virtual int32_t StartPlayingFile(InStream& sourceStream, uint32_t startPosition,
                                   float volumeScaling, uint32_t notification,
                                   uint32_t stopPosition = 0,
                                   const CodecInst* codecInst = nullptr) = 0;
  virtual int32_t StopPlayingFile() = 0;
  virtual bool IsPlayingFile() const = 0;
  virtual int32_t PlayoutPosition(uint32_t& durationMs) = 0;
  // The codec of the file being played, all zero when none; 0.
  virtual int32_t FileCodec(CodecInst& codecInst) const = 0;
  // The rate the file's audio is handed to the resampler at; -1 when not playing.
  virtual int32_t Frequency() const = 0;
  // A volume factor from 0 to 2.0; the scaled samples saturate.
  virtual int32_t SetAudioScaling(float scaleFactor) = 0;

  // Video: played only by the AVI player; the others answer -1.
  // Milliseconds until the next frame of the file is due (negative when late).
  virtual int32_t TimeUntilNextVideoFrame() { return -1; }
  // Starts the file with its audio, or its video alone; -1 when it has no video, or no L16 audio
  // when `videoOnly` is false.
  virtual int32_t StartPlayingVideoFile(const char* /*fileName*/, bool /*loop*/,
                                        bool /*videoOnly*/) {
    return -1;
  }
  virtual int32_t StopPlayingVideo() { return -1; }
  virtual int32_t GetVideoFromFile(int8_t* /*videoBuffer*/, uint32_t& /*lengthInBytes*/) {
    return -1;
  }
  // The next frame of the file as an I420 picture with its render time (and a 90 kHz timestamp
  // from it). -1 at the end of the file or when the frame cannot be read or decoded; the frame's
  // length is then 0.
  virtual int32_t GetVideoFromFile(VideoFrame& /*videoFrame*/) { return -1; }
  virtual int32_t video_codec_info(VideoCodec& /*videoCodec*/) const { return -1; }

  virtual ~FilePlayer() = default;

 protected:
  FilePlayer() = default;
};

}  // namespace tessaromedia
