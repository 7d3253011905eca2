/*
 * Turns 10 ms audio frames into the bytes of a media file. A start stores the codec, opens the
 * media file module and, for coded recordings, readies the encoder. An accepted frame then gets
 * the file's channel count, is encoded or resampled into the one output buffer and goes out
 * through WriteToFile. A codec_ with plfreq 0 marks the idle state: stops and failed starts set
 * it, and RecordAudioToFile tests it first. Starts, stops and frames share this state under one
 * lock.
 */
#include "module/utility/source/FileRecorderImpl.h"

#include <strings.h>

#include "module/interface/AudioFrame.h"
#include "module/media_file/source/MediaFile.h"
#include "module/utility/source/AudioFileFormat.h"
#include "module/utility/source/VideoFileRecorderImpl.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {
namespace {

// Counts 16-bit samples, not bytes: it is the limit Resample gives the resampler for
// outputBuffer_, which the encoder fills as bytes instead.
constexpr int32_t kOutputBufferSamples = AudioCoder::kMaxPayloadBytes / 2;

// `frame` in the file's channel count in `converted`, or `frame` itself when they agree.
const AudioFrame& MatchChannels(const AudioFrame& frame, bool stereoFile, AudioFrame& converted) {
  const int32_t n = frame.samples_per_channel_;
  if (frame.num_channels_ == 2 && !stereoFile) {
    converted.UpdateFrame(frame.id_, frame.timestamp_, nullptr, n, frame.sample_rate_hz_,
                          frame.speech_type_, frame.vad_activity_, 1);
    for (int32_t i = 0; i < converted.samples_per_channel_; ++i) {
      // Adding 1 before the shift rounds halves up: 1 and 2 give 4 >> 1 = 2, while -1 and -2 give
      // -2 >> 1 = -1. The 32-bit sum cannot overflow, and the mean of two samples fits 16 bits
      // again.
      const int32_t sum = frame.data_[2 * i] + frame.data_[2 * i + 1] + 1;
      converted.data_[i] = static_cast<int16_t>(sum >> 1);
    }
  } else if (frame.num_channels_ == 1 && stereoFile) {
    converted.UpdateFrame(frame.id_, frame.timestamp_, nullptr, n, frame.sample_rate_hz_,
                          frame.speech_type_, frame.vad_activity_, 2);
    for (int32_t i = 0; i < converted.samples_per_channel_; ++i) {
      converted.data_[2 * i] = frame.data_[i];
      converted.data_[2 * i + 1] = frame.data_[i];
    }
  } else {
    return frame;
  }
  // A conversion left without samples is dropped, and the incoming frame goes on with its own
  // channel count.
  return converted.samples_per_channel_ > 0 ? converted : frame;
}

}  // namespace

FileRecorder* FileRecorder::CreateFileRecorder(uint32_t instanceId, MediaFileFormat fileFormat) {
  if (fileFormat == MediaFileFormat::Avi) return new VideoFileRecorderImpl(instanceId);
  if (!utility_internal::IsAudioFileFormat(fileFormat)) return nullptr;
  return new FileRecorderImpl(instanceId, fileFormat);
}

void FileRecorder::DestroyFileRecorder(FileRecorder* recorder) { delete recorder; }

FileRecorderImpl::FileRecorderImpl(uint32_t instanceId, MediaFileFormat fileFormat)
    : instanceId_(instanceId),
      fileFormat_(fileFormat),
      lock_(CriticalSectionWrapper::CreateCriticalSection()),
      fileModule_(MediaFile::CreateMediaFile(static_cast<int32_t>(instanceId))),
      codec_{0, {}, 0, 0, 0, 0},
      outputBuffer_{},
      audioEncoder_(instanceId) {}

FileRecorderImpl::~FileRecorderImpl() { MediaFile::DestroyMediaFile(fileModule_); }

MediaFileFormat FileRecorderImpl::RecordingFileFormat() const { return fileFormat_; }

int32_t FileRecorderImpl::RegisterFileCallback(FileCallback* callback) {
  if (fileModule_ == nullptr) return -1;
  return fileModule_->SetModuleFileCallback(callback);
}

int32_t FileRecorderImpl::StartRecording(const char* fileName, const CodecInst& codecInst,
                                         uint32_t notification, int32_t amrFormat) {
  if (fileModule_ == nullptr) return -1;
  CriticalSectionScoped hold(*lock_);
  // Set before both steps below, since SetUpAudioEncoder reads codec_. The encoder is set up only
  // once the file has been opened, and the lock keeps frames out until both are done.
  codec_ = codecInst;
  amrFormat_ = amrFormat;
  if (fileModule_->StartRecordingAudioFile(fileName, fileFormat_, codecInst, notification, 0) ==
          -1 ||
      SetUpAudioEncoder() == -1) {
    return StartFailed("FileRecorder::StartRecording() failed to initialize file %s for recording.",
                       fileName);
  }
  return 0;
}

int32_t FileRecorderImpl::StartRecording(OutStream& destStream, const CodecInst& codecInst,
                                         uint32_t notification, int32_t amrFormat) {
  if (fileModule_ == nullptr) return -1;
  CriticalSectionScoped hold(*lock_);
  codec_ = codecInst;
  amrFormat_ = amrFormat;
  if (fileModule_->StartRecordingAudioStream(destStream, fileFormat_, codecInst, notification) ==
          -1 ||
      SetUpAudioEncoder() == -1) {
    return StartFailed(
        "FileRecorder::StartRecording() failed to initialize outStream for "
        "recording.",
        nullptr);
  }
  return 0;
}

void FileRecorderImpl::SetRecordingCodec(const CodecInst& codecInst) {
  CriticalSectionScoped hold(*lock_);
  // A non-zero plfreq is what makes RecordAudioToFile accept frames. The encoder is not set up
  // here, which fits L16, written without it.
  codec_ = codecInst;
}

int32_t FileRecorderImpl::StartFailed(const char* format, const char* fileName) {
  Trace::Add(kLevelWarning, kModuleVoice, static_cast<int32_t>(instanceId_), format, fileName);
  // Both callers hold lock_, and StopRecording takes it again, which the recursive section allows.
  // When it was the encoder that refused the codec, the module is already recording and has to be
  // stopped here.
  if (fileModule_->IsRecording()) StopRecording();
  codec_ = CodecInst{0, {}, 0, 0, 0, 0};
  return -1;
}

int32_t FileRecorderImpl::StopRecording() {
  CriticalSectionScoped hold(*lock_);
  codec_ = CodecInst{0, {}, 0, 0, 0, 0};
  return fileModule_->StopRecording();
}

// Asks the module, not codec_, so a recording that the module ended itself after a failed write
// already counts as over here.
bool FileRecorderImpl::IsRecording() const { return fileModule_->IsRecording(); }

int32_t FileRecorderImpl::RecordingCodec(CodecInst& codecInst) const {
  CriticalSectionScoped hold(*lock_);
  if (codec_.plfreq == 0) return -1;
  codecInst = codec_;
  return 0;
}

bool FileRecorderImpl::IsCodedRecording() const {
  // Comparing 4 characters includes the terminating zero, so "l16" matches but "L16A" does not. A
  // pre-encoded file goes through the encoder even for L16.
  return fileFormat_ == MediaFileFormat::PreEncoded || strncasecmp(codec_.plname, "L16", 4) != 0;
}

int32_t FileRecorderImpl::SetUpAudioEncoder() {
  if (!IsCodedRecording()) return 0;
  if (audioEncoder_.SetSendCodec(codec_, amrFormat_) == -1) {
    Trace::Add(kLevelError, kModuleVoice, static_cast<int32_t>(instanceId_),
               "FileRecorder::StartRecording() codec %s not supported", codec_.plname);
    return -1;
  }
  return 0;
}

int32_t FileRecorderImpl::RecordAudioToFile(const AudioFrame& incomingAudioFrame,
                                            const TickTime* playoutTime) {
  const int32_t id = static_cast<int32_t>(instanceId_);
  // Held through the write, so that a frame encoded for one recording never reaches the file of
  // the next.
  CriticalSectionScoped hold(*lock_);
  if (codec_.plfreq == 0) {
    Trace::Add(kLevelWarning, kModuleVoice, id,
               "FileRecorder::RecordAudioToFile() recording audio is not turned on");
    return -1;
  }
  AudioFrame converted;
  const AudioFrame& frame = MatchChannels(incomingAudioFrame, fileModule_->IsStereo(), converted);

  uint32_t bytes = 0;
  if (IsCodedRecording()) {
    if (audioEncoder_.Encode(frame, reinterpret_cast<int8_t*>(outputBuffer_), bytes) == -1) {
      Trace::Add(kLevelWarning, kModuleVoice, id,
                 "FileRecorder::RecordAudioToFile() codec %s not supported or failed to encode "
                 "stream",
                 codec_.plname);
      return -1;
    }
  } else if (Resample(frame, bytes) == -1) {
    Trace::Add(kLevelWarning, kModuleVoice, id,
               "FileRecorder::RecordAudioToFile() failed to resample from %d Hz to %d Hz",
               frame.sample_rate_hz_, codec_.plfreq);
    return -1;
  }
  // Zero bytes is no error: the encoder is still collecting, as after the first 10 ms of a 20 ms
  // PCMU packet.
  if (bytes != 0 && WriteToFile(reinterpret_cast<const int8_t*>(outputBuffer_),
                                static_cast<uint16_t>(bytes), 10, playoutTime) == -1) {
    return -1;
  }
  return 0;
}

int32_t FileRecorderImpl::Resample(const AudioFrame& frame, uint32_t& bytes) {
  const bool stereo = frame.num_channels_ == 2;
  const int32_t type = stereo ? kResamplerSynchronousStereo : kResamplerSynchronous;
  int32_t length = 0;
  if (resampler_.ResetIfNeeded(frame.sample_rate_hz_, codec_.plfreq, type) == -1 ||
      resampler_.Push(frame.data_, frame.samples_per_channel_ * frame.num_channels_, outputBuffer_,
                      kOutputBufferSamples, length) == -1) {
    return -1;
  }
  // The length counts the samples of both channels: 10 ms of 8 kHz stereo, 160 samples, becomes
  // 640 samples at 32 kHz and so 1280 bytes.
  bytes = static_cast<uint32_t>(length) * 2;
  return 0;
}

int32_t FileRecorderImpl::WriteToFile(const int8_t* audioBuffer, uint16_t bufferLength,
                                      uint16_t /*millisecondsOfData*/,
                                      const TickTime* /*playoutTime*/) {
  return fileModule_->IncomingAudioData(audioBuffer, bufferLength);
}

}  // namespace tessaromedia
