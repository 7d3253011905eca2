/*
 * Turns video frames and 10 ms PCM blocks that arrive on different threads into one media file. A
 * start opens the file under the lock, asks the voice engine for audio with the lock released, and
 * raises is_out_stream_started_ last, which lets Write pass blocks on. A stop goes the other way:
 * the voice engine first, again unlocked, then its interface reference, then the file. A stop, and
 * a start that fails, look at the members again after retaking the lock, since the other may have
 * run in between. A non-null file_recorder_ marks the recorder as busy.
 */
#include "video_engine/source/ViEFileRecorder.h"

#include <cstring>

#include "module/interface/AudioFrame.h"
#include "module/interface/VideoCodec.h"
#include "module/interface/VideoFrame.h"
#include "module/utility/source/FileRecorder.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/TickTime.h"
#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/VoEFile.h"

namespace tessaromedia {
namespace {

constexpr int32_t kL16PayloadType = 96;
// The voice engine hands audio in 10 ms blocks of whole 16-bit samples at 8 kHz or more.
constexpr int kAudioBlockMultiple = 160;
constexpr int kBlocksPerSecond = 100;
constexpr uint32_t kRtpTicksPerMs = 90;

// The raw 16-bit PCM the voice engine is asked to deliver: mono at the caller's rate, 10 ms per
// packet.
CodecInst L16At(int32_t frequency) {
  CodecInst codec{};
  codec.pltype = kL16PayloadType;
  // codec was zeroed and the copy stops one byte short, so plname stays terminated.
  std::strncpy(codec.plname, "L16", sizeof(codec.plname) - 1);
  codec.plfreq = frequency;
  // One packet is 10 ms: 16000 Hz gives 16000 / 100 = 160 samples, and below 16000 x 16 = 256000
  // bits per second.
  codec.pacsize = frequency / kBlocksPerSecond;
  codec.channels = 1;
  codec.rate = frequency * 16;
  return codec;
}

}  // namespace

ViEFileRecorder::ViEFileRecorder(int instance_id)
    : recorder_cs_(CriticalSectionWrapper::CreateCriticalSection()), instance_id_(instance_id) {}

// Makes the voice engine stop writing into this object before it goes; the result is dropped.
ViEFileRecorder::~ViEFileRecorder() { StopRecording(); }

int ViEFileRecorder::StartRecording(const char* file_nameUTF8, const VideoCodec& codec_inst,
                                    AudioSource audio_source, int audio_channel,
                                    const CodecInst& audio_codec_inst, VoiceEngine* voe_ptr,
                                    MediaFileFormat file_format) {
  VoEFile* voe_file = nullptr;
  {
    CriticalSectionScoped lock(recorder_cs_.get());
    if (StartFileLocked(file_nameUTF8, codec_inst, audio_source, audio_channel, audio_codec_inst,
                        voe_ptr, file_format) != 0) {
      return -1;
    }
    voe_file = voe_file_interface_;
  }
  // No interface means video only, or no voice engine given: the file runs alone and
  // is_out_stream_started_ stays false.
  if (voe_file == nullptr) return 0;
  // The voice engine writes into this recorder under its own lock, so it is started without the
  // recorder lock; Write ignores its blocks until the start is done.
  CodecInst l16 = L16At(audio_codec_inst.plfreq);
  const int started = audio_source == kMicrophone
                          ? voe_file->StartRecordingMicrophone(this, &l16)
                          : voe_file->StartRecordingPlayout(audio_channel, this, &l16);
  CriticalSectionScoped lock(recorder_cs_.get());
  if (started != 0) {
    Trace::Add(kLevelError, kModuleVideo, instance_id_,
               "ViEFileRecorder::StartRecording() failed to start recording audio");
    // A StopRecording meanwhile has given the interface back already.
    if (voe_file_interface_ == voe_file) {
      // Undoes StartFileLocked in full, so the recorder is ready for another start.
      voe_file->Release();
      voe_file_interface_ = nullptr;
      audio_channel_ = -1;
      DestroyRecorderLocked();
    }
    return -1;
  }
  is_out_stream_started_ = true;
  return 0;
}

int ViEFileRecorder::StartFileLocked(const char* file_nameUTF8, const VideoCodec& codec_inst,
                                     AudioSource audio_source, int audio_channel,
                                     const CodecInst& audio_codec_inst, VoiceEngine* voe_ptr,
                                     MediaFileFormat file_format) {
  // A recorder kept by a failed StopRecording counts as running too and blocks new starts until a
  // stop succeeds.
  if (file_recorder_ != nullptr) {
    Trace::Add(kLevelError, kModuleVideo, instance_id_,
               "ViEFileRecorder::StartRecording() - already recording.");
    return -1;
  }
  // Neither a microphone nor a playout recording could serve another source.
  if (audio_source != kNoAudio && audio_source != kMicrophone && audio_source != kPlayout) {
    Trace::Add(kLevelError, kModuleVideo, instance_id_,
               "ViEFileRecorder::StartRecording() audio source %d not supported",
               static_cast<int>(audio_source));
    return -1;
  }
  file_recorder_ = FileRecorder::CreateFileRecorder(static_cast<uint32_t>(instance_id_),
                                                    file_format);
  if (file_recorder_ == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, instance_id_,
               "ViEFileRecorder::StartRecording() failed to create recoder.");
    return -1;
  }
  const bool video_only = audio_source == kNoAudio;
  if (file_recorder_->StartRecordingVideoFile(file_nameUTF8, audio_codec_inst, codec_inst,
                                              video_only) != 0) {
    Trace::Add(kLevelError, kModuleVideo, instance_id_,
               "ViEFileRecorder::StartRecording() failed to StartRecordingVideoFile.");
    DestroyRecorderLocked();
    return -1;
  }
  // StopRecording picks the matching stop call by this value.
  audio_source_ = audio_source;
  // With a null voe_ptr a microphone or playout start still succeeds: the file was started with
  // video_only false, but no audio block reaches it.
  if (voe_ptr == nullptr || audio_source == kNoAudio) return 0;
  voe_file_interface_ = VoEFile::GetInterface(voe_ptr);
  if (voe_file_interface_ == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, instance_id_,
               "ViEFileRecorder::StartRecording() failed to get VEFile interface");
    DestroyRecorderLocked();
    return -1;
  }
  audio_channel_ = audio_channel;
  return 0;
}

// Called with the lock held. The voice engine's interface is left to the callers.
void ViEFileRecorder::DestroyRecorderLocked() {
  FileRecorder::DestroyFileRecorder(file_recorder_);
  file_recorder_ = nullptr;
  audio_source_ = kNoAudio;
}

int ViEFileRecorder::StopRecording() {
  VoEFile* voe_file = nullptr;
  AudioSource audio_source = kNoAudio;
  int audio_channel = -1;
  {
    CriticalSectionScoped lock(recorder_cs_.get());
    voe_file = voe_file_interface_;
    audio_source = audio_source_;
    audio_channel = audio_channel_;
  }
  // The voice engine may be writing into this recorder: it stops outside the lock.
  if (voe_file != nullptr) {
    const int stopped = audio_source == kMicrophone ? voe_file->StopRecordingMicrophone()
                                                    : voe_file->StopRecordingPlayout(audio_channel);
    if (stopped != 0) {
      Trace::Add(kLevelError, kModuleVideo, instance_id_,
                 "ViEFileRecorder::StopRecording() failed to stop recording audio");
    }
  }
  CriticalSectionScoped lock(recorder_cs_.get());
  // Looked up again rather than taken from voe_file: a failed start may have released it while the
  // lock was free, and a second Release would give back a reference no longer held.
  if (voe_file_interface_ != nullptr) {
    voe_file_interface_->Release();
    voe_file_interface_ = nullptr;
  }
  if (file_recorder_ != nullptr) {
    // A refusal returns before the clean-up, so the recorder stays for another try; the interface
    // is gone by then, and that try skips the audio part.
    if (file_recorder_->IsRecording() && file_recorder_->StopRecording() != 0) return -1;
    DestroyRecorderLocked();
  }
  is_out_stream_started_ = false;
  audio_channel_ = -1;
  return 0;
}

bool ViEFileRecorder::IsRecordingActive() {
  CriticalSectionScoped lock(recorder_cs_.get());
  return file_recorder_ != nullptr && file_recorder_->IsRecording();
}

// False without a recorder. RecordVideoFrame calls it with the lock already held, which works
// because the lock is recursive.
bool ViEFileRecorder::HasFileFormat(MediaFileFormat file_format) {
  CriticalSectionScoped lock(recorder_cs_.get());
  return file_recorder_ != nullptr && file_recorder_->RecordingFileFormat() == file_format;
}

void ViEFileRecorder::SetCaptureDelay(int delay) {
  CriticalSectionScoped lock(recorder_cs_.get());
  capture_delay_ = delay;
}

void ViEFileRecorder::RecordVideoFrame(const VideoFrame& video_frame) {
  CriticalSectionScoped lock(recorder_cs_.get());
  if (file_recorder_ == nullptr || !file_recorder_->IsRecording() ||
      !HasFileFormat(MediaFileFormat::Avi)) {
    return;
  }
  // The frame left the camera a capture delay before it was stamped. The frame is the caller's
  // and shared with other consumers: its times are moved for the write and put back.
  auto& frame = const_cast<VideoFrame&>(video_frame);
  const uint32_t time_stamp = frame.TimeStamp();
  const int64_t render_time_ms = frame.RenderTimeMs();
  // A 50 ms delay moves the stamp back 50 x 90 = 4500 ticks. Unsigned arithmetic wraps as RTP time
  // does: a stamp of 1000 becomes 2^32 - 3500.
  frame.SetTimeStamp(time_stamp - kRtpTicksPerMs * static_cast<uint32_t>(capture_delay_));
  frame.SetRenderTime(render_time_ms - capture_delay_);
  file_recorder_->RecordVideoToFile(frame);
  frame.SetTimeStamp(time_stamp);
  frame.SetRenderTime(render_time_ms);
}

// Returns true on every path, dropped blocks included.
bool ViEFileRecorder::Write(const void* buf, int len) {
  int audio_channel = -1;
  {
    CriticalSectionScoped lock(recorder_cs_.get());
    if (!is_out_stream_started_) return true;
    audio_channel = audio_channel_;
  }
  // The shortest block is 10 ms at 8 kHz: 80 samples, 160 bytes. 320 bytes pass, 100 do not.
  if (buf == nullptr || len <= 0 || len % kAudioBlockMultiple != 0) {
    Trace::Add(kLevelError, kModuleVideo, audio_channel, "Audio length not supported: %d.", len);
    return true;
  }
  AudioFrame audio_frame;
  // The rate is derived from the block's length, not from the codec: 320 bytes are 160 samples,
  // and 160 x 100 blocks a second gives 16000 Hz. This holds only for blocks of 10 ms.
  const int32_t samples = len / 2;
  audio_frame.UpdateFrame(audio_channel, 0, static_cast<const int16_t*>(buf), samples,
                          samples * kBlocksPerSecond, AudioFrame::kUndefined,
                          AudioFrame::kVadUnknown, 1, AudioFrame::kEnergyUnknown);
  // The lock was free while the frame was built, so a stop may have destroyed the recorder: it is
  // checked anew.
  CriticalSectionScoped lock(recorder_cs_.get());
  if (file_recorder_ != nullptr && file_recorder_->IsRecording()) {
    const TickTime now = TickTime::Now();
    file_recorder_->RecordAudioToFile(audio_frame, &now);
  }
  return true;
}

int ViEFileRecorder::Rewind() { return -1; }

}  // namespace tessaromedia
