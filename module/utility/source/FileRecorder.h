#pragma once

#include <cstdint>

#include "module/media_file/source/MediaFileFormat.h"

namespace tessaromedia {

class AudioFrame;
class FileCallback;
class OutStream;
class TickTime;
class VideoFrame;
struct CodecInst;
struct VideoCodec;

// Records 10 ms audio frames into a media file: raw 16-bit PCM (L16) at the codec's rate, or the
// payloads of a speech codec. Frames are matched to the file's channel count. Results are 0, or
// -1 for a refusal (traced with its reason). Any thread: a recording may be stopped and started
// again while another thread delivers frames; the FileCallback runs on the recording thread and
// may call back into the recorder.
class FileRecorder {
 public:
  // A recorder for WAV, compressed, pre-encoded, raw PCM and AVI files; null for any other number.
  // Only the AVI recorder records video. The caller deletes it with DestroyFileRecorder.
  static FileRecorder* CreateFileRecorder(uint32_t instanceId, MediaFileFormat fileFormat);
  // Null is ignored.
  static void DestroyFileRecorder(FileRecorder* recorder);

  // Record notifications and the end of a recording; the callback must outlive its registration.
  virtual int32_t RegisterFileCallback(FileCallback* callback) = 0;
  virtual MediaFileFormat RecordingFileFormat() const = 0;
  // Creates (truncating) the file; `amrFormat` is an AMR packing format, not used.
  virtual int32_t StartRecording(const char* fileName, const CodecInst& codecInst,
                                 uint32_t notification, int32_t amrFormat = 2) = 0;
  virtual int32_t StartRecording(OutStream& destStream, const CodecInst& codecInst,
                                 uint32_t notification, int32_t amrFormat = 2) = 0;
  virtual int32_t StopRecording() = 0;
  virtual bool IsRecording() const = 0;
  // The codec of the running recording; -1 when none.
  virtual int32_t RecordingCodec(CodecInst& codecInst) const = 0;
  // Writes one 10 ms frame, or buffers it until the codec's frame is complete. `playoutTime` is
  // not used.
  virtual int32_t RecordAudioToFile(const AudioFrame& frame,
                                    const TickTime* playoutTime = nullptr) = 0;

  // Video: recorded only by the AVI recorder; the others answer -1. The video codec names the
  // stream (VP8, H.264 or I420, its size and frame rate); the audio, unless `videoOnly`, is L16
  // mono, written in 10 ms blocks by RecordAudioToFile.
  virtual int32_t StartRecordingVideoFile(const char* /*fileName*/,
                                          const CodecInst& /*audioCodecInst*/,
                                          const VideoCodec& /*videoCodecInst*/,
                                          bool /*videoOnly*/ = false) {
    return -1;
  }
  virtual int32_t RecordVideoToFile(const int8_t* /*videoFrame*/, uint32_t /*lengthInBytes*/) {
    return -1;
  }
  // Encodes (or, for I420, copies) one I420 picture of the recording's size into the file.
  virtual int32_t RecordVideoToFile(const VideoFrame& /*videoFrame*/) { return -1; }

  virtual ~FileRecorder() = default;

 protected:
  FileRecorder() = default;
};

}  // namespace tessaromedia
