#pragma once

#include <cstdint>
#include <memory>

#include "module/interface/CodecInst.h"
#include "module/media_file/source/MediaFileFormat.h"
#include "system_wrappers/interface/OutStream.h"
#include "video_engine/source/ViEFile.h"

namespace tessaromedia {

class CriticalSectionWrapper;
class FileRecorder;
class VideoFrame;
class VoEFile;
class VoiceEngine;
struct VideoCodec;

// The recorder of one direction of a video channel (the encoder's outgoing video, the channel's
// incoming video) into a media file, with the microphone or a voice channel's playout as audio,
// which the voice engine writes into it as an output stream in 10 ms blocks of L16. Frames come on
// the delivering thread, audio on the voice engine's threads, start and stop on the file
// interface's caller; the recorder lock (recursive) serialises them. The voice engine writes under
// its own lock, so StartRecording and StopRecording call it without the recorder lock.
class ViEFileRecorder : public OutStream {
 public:
  explicit ViEFileRecorder(int instance_id);
  ~ViEFileRecorder() override;

  // 0, or -1 (traced) when a recording runs already, the media file cannot be made or started,
  // the audio source is not one of ViEFile::AudioSource, or the voice engine refuses to record.
  int StartRecording(const char* file_nameUTF8, const VideoCodec& codec_inst,
                     AudioSource audio_source, int audio_channel, const CodecInst& audio_codec_inst,
                     VoiceEngine* voe_ptr, MediaFileFormat file_format);
  // 0; -1 when the media file refused to stop (it is kept).
  int StopRecording();
  bool IsRecordingActive();
  bool HasFileFormat(MediaFileFormat file_format);
  void SetCaptureDelay(int delay);
  // Records the frame while an AVI recording runs, its times moved back by the capture delay;
  // leaves the frame as it was.
  void RecordVideoFrame(const VideoFrame& video_frame);

  // OutStream: the voice engine's recorded audio.
  bool Write(const void* buf, int len) override;
  int Rewind() override;

  ViEFileRecorder(const ViEFileRecorder&) = delete;
  ViEFileRecorder& operator=(const ViEFileRecorder&) = delete;

 private:
  // StartRecording's checks, the media file's start and the voice engine's file interface.
  int StartFileLocked(const char* file_nameUTF8, const VideoCodec& codec_inst,
                      AudioSource audio_source, int audio_channel,
                      const CodecInst& audio_codec_inst, VoiceEngine* voe_ptr,
                      MediaFileFormat file_format);
  void DestroyRecorderLocked();

  std::unique_ptr<CriticalSectionWrapper> recorder_cs_;
  const int instance_id_;
  // Guarded by recorder_cs_.
  FileRecorder* file_recorder_ = nullptr;  // owned
  bool is_out_stream_started_ = false;
  int capture_delay_ = 0;
  int audio_channel_ = -1;
  AudioSource audio_source_ = kNoAudio;
  VoEFile* voe_file_interface_ = nullptr;  // a reference while audio is recorded
};

}  // namespace tessaromedia
