/*
 * Turns a media file or stream into 10 ms mono blocks at the caller's rate. A start opens the file
 * in the media file module, then SetUpAudioDecoder fills codec_, whose zero plfreq marks a player
 * that has not been started. Get10msAudioFromFile reads through ReadFileAudio, which takes L16
 * blocks as they are and sends others through the decoder; the result is resampled, scaled and
 * copied out. StopPlayingFile clears codec_ and the frame counters, but the volume factor stays
 * for the next start.
 */
#include "module/utility/source/FilePlayerImpl.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "module/interface/AudioFrame.h"
#include "module/media_file/source/MediaFile.h"
#include "module/utility/source/AudioFileFormat.h"
#include "module/utility/source/AudioFrameOperations.h"
#include "module/utility/source/VideoFilePlayerImpl.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {
namespace {

// The largest 10 ms block the player asks the media file module for.
constexpr uint32_t kMaxL16BlockBytes = 2 * AudioFrame::kMaxDataSizeSamples;
// The room announced to the resampler: 10 ms at up to 192 kHz.
constexpr int32_t kMaxOutSamples = 1920;

// Comparing four characters includes the terminating null, so a longer name beginning with L16
// does not match.
bool IsL16(const CodecInst& codec) { return strncasecmp(codec.plname, "L16", 4) == 0; }

}  // namespace

FilePlayer* FilePlayer::CreateFilePlayer(uint32_t instanceId, MediaFileFormat fileFormat) {
  // AVI must be tested first, because IsAudioFileFormat answers false for it.
  if (fileFormat == MediaFileFormat::Avi) return new VideoFilePlayerImpl(instanceId);
  if (!utility_internal::IsAudioFileFormat(fileFormat)) return nullptr;
  return new FilePlayerImpl(instanceId, fileFormat);
}

void FilePlayer::DestroyFilePlayer(FilePlayer* player) { delete player; }

// The player owns the media file module created here and gives it back in the destructor. The
// zeroed codec_ makes requests for audio fail until a start succeeds.
FilePlayerImpl::FilePlayerImpl(uint32_t instanceId, MediaFileFormat fileFormat)
    : instanceId_(instanceId),
      fileFormat_(fileFormat),
      fileModule_(MediaFile::CreateMediaFile(static_cast<int32_t>(instanceId))),
      audioDecoder_(instanceId),
      codec_{0, {}, 0, 0, 0, 0} {}

FilePlayerImpl::~FilePlayerImpl() { MediaFile::DestroyMediaFile(fileModule_); }

// Maps some codec rates to the one reported, for example 44000 to 32000; rates not listed, such as
// 8000, are returned unchanged.
int32_t FilePlayerImpl::Frequency() const {
  switch (codec_.plfreq) {
    case 0:
      return -1;
    case 11000:
      return 16000;
    case 22000:
    case 44000:
    case 48000:
      return 32000;
    default:
      return codec_.plfreq;
  }
}

int32_t FilePlayerImpl::FileCodec(CodecInst& codecInst) const {
  codecInst = codec_;
  return 0;
}

int32_t FilePlayerImpl::Get10msAudioFromFile(int16_t* outBuffer, int32_t& lengthInSamples,
                                             int32_t frequencyHz) {
  if (codec_.plfreq == 0) {
    Trace::Add(kLevelWarning, kModuleVoice, static_cast<int32_t>(instanceId_),
               "FilePlayerImpl::Get10msAudioFromFile() playing not started! codecFreq = %d, "
               "wantedFreq = %d",
               codec_.plfreq, frequencyHz);
    return -1;
  }
  AudioFrame unresampled;
  if (ReadFileAudio(unresampled, frequencyHz, lengthInSamples) == -1) return -1;
  // When an L16 file has no bytes left, ReadFileAudio has already set lengthInSamples to 0, so
  // this answers the end of the file without touching the resampler.
  if (unresampled.samples_per_channel_ == 0 && IsL16(codec_)) return 0;

  if (resampler_.ResetIfNeeded(unresampled.sample_rate_hz_, frequencyHz, kResamplerSynchronous) ==
      -1) {
    Trace::Add(kLevelWarning, kModuleVoice, static_cast<int32_t>(instanceId_),
               "FilePlayerImpl::Get10msAudioFromFile() unexpected codec");
    // A rate pair the resampler refuses gives silence of the proper length, 441 zeros at 44100 Hz,
    // so the caller's output keeps its pace. The file has still moved on by one block.
    lengthInSamples = frequencyHz / 100;
    std::fill_n(outBuffer, std::max(lengthInSamples, 0), int16_t{0});
    return 0;
  }
  AudioFrame resampled;
  int32_t outLength = 0;
  if (resampler_.Push(unresampled.data_, unresampled.samples_per_channel_, resampled.data_,
                      kMaxOutSamples, outLength) == -1) {
    outLength = 0;
  }
  // ScaleWithSat takes its sample count from the frame, so the length must be set first; a new
  // frame is already mono.
  resampled.samples_per_channel_ = outLength;
  if (scaling_ != 1.0f) AudioFrameOperations::ScaleWithSat(scaling_, resampled);
  std::copy_n(resampled.data_, outLength, outBuffer);
  lengthInSamples = outLength;
  return 0;
}

int32_t FilePlayerImpl::ReadFileAudio(AudioFrame& audio, int32_t frequencyHz,
                                      int32_t& lengthInSamples) {
  if (IsL16(codec_)) {
    audio.sample_rate_hz_ = codec_.plfreq;
    // Going in, this is the room in the frame's array; coming back, it is the length read. 320
    // bytes make 160 samples.
    uint32_t bytes = kMaxL16BlockBytes;
    if (ReadL16Block(reinterpret_cast<int8_t*>(audio.data_), bytes) == -1) return -1;
    audio.samples_per_channel_ = static_cast<int32_t>(bytes / 2);
    if (bytes == 0) lengthInSamples = 0;
    return 0;
  }
  int8_t payload[AudioCoder::kMaxPayloadBytes];
  uint32_t payloadBytes = 0;
  // One codec frame can hold several 10 ms blocks. With 20 ms frames decodedLengthInMs_ is 2, so
  // the first call reads nothing and the second reads a frame. A value of 0 or 1 means a read on
  // every call.
  if (++numberOf10MsInDecoder_ >= decodedLengthInMs_) {
    numberOf10MsInDecoder_ = 0;
    payloadBytes = sizeof(payload);
    if (fileModule_->PlayoutAudioData(payload, payloadBytes) == -1) return -1;
  }
  // With no payload bytes the decoder is asked to continue from what it already holds. Results
  // other than -1 are reduced to 0.
  return audioDecoder_.Decode(audio, static_cast<uint32_t>(frequencyHz), payload,
                              static_cast<int32_t>(payloadBytes)) == -1
             ? -1
             : 0;
}

int32_t FilePlayerImpl::ReadL16Block(int8_t* buffer, uint32_t& bytes) {
  return fileModule_->PlayoutAudioData(buffer, bytes);
}

int32_t FilePlayerImpl::SetAudioScaling(float scaleFactor) {
  // Both comparisons are false for NaN, so it is refused too, and the previous factor stays in
  // force.
  if (scaleFactor >= 0.0f && scaleFactor <= 2.0f) {
    scaling_ = scaleFactor;
    return 0;
  }
  Trace::Add(kLevelWarning, kModuleVoice, static_cast<int32_t>(instanceId_),
             "FilePlayerImpl::SetAudioScaling() not allowed scale factor");
  return -1;
}

int32_t FilePlayerImpl::RegisterFileCallback(FileCallback* callback) {
  return fileModule_->SetModuleFileCallback(callback);
}

bool FilePlayerImpl::IsRawPcm() const {
  return fileFormat_ == MediaFileFormat::Pcm8kHz || fileFormat_ == MediaFileFormat::Pcm16kHz ||
         fileFormat_ == MediaFileFormat::Pcm32kHz;
}

CodecInst FilePlayerImpl::RawPcmCodec() const {
  // The bit rate is the sample rate times 16 bits, so 16000 Hz gives 256000 and 8000 Hz gives
  // 128000. For formats that are not raw PCM the callers build this description but pass null
  // instead.
  CodecInst codec{93, "L16", 16000, 160, 1, 256000};
  if (fileFormat_ == MediaFileFormat::Pcm8kHz) {
    codec.plfreq = 8000;
    codec.pacsize = 80;
    codec.rate = 128000;
  } else if (fileFormat_ == MediaFileFormat::Pcm32kHz) {
    codec.plfreq = 32000;
    codec.rate = 512000;
  }
  return codec;
}

int32_t FilePlayerImpl::StartPlayingFile(const char* fileName, bool loop, uint32_t startPosition,
                                         float volumeScaling, uint32_t notification,
                                         uint32_t stopPosition, const CodecInst* codecInst) {
  const int32_t id = static_cast<int32_t>(instanceId_);
  if (fileFormat_ == MediaFileFormat::PreEncoded) {
    // Start and stop positions are passed as 0, since they do not apply to pre-encoded files.
    if (fileModule_->StartPlayingAudioFile(fileName, notification, loop, fileFormat_, codecInst, 0,
                                           0) == -1) {
      Trace::Add(kLevelWarning, kModuleVoice, id,
                 "FilePlayerImpl::StartPlayingPreEncodedFile() failed to initialize pre-encoded "
                 "file %s playout.",
                 fileName);
      return -1;
    }
  } else {
    const CodecInst l16 = RawPcmCodec();
    if (fileModule_->StartPlayingAudioFile(fileName, notification, loop, fileFormat_,
                                           IsRawPcm() ? &l16 : nullptr, startPosition,
                                           stopPosition) == -1) {
      Trace::Add(kLevelWarning, kModuleVoice, id,
                 "FilePlayerImpl::StartPlayingFile() failed to initialize file %s playout.",
                 fileName);
      return -1;
    }
    // The result is ignored on purpose of the flow: a refused factor is traced, the earlier one
    // remains, and playing starts anyway.
    SetAudioScaling(volumeScaling);
  }
  return StartDecoderOrStop();
}

int32_t FilePlayerImpl::StartPlayingFile(InStream& sourceStream, uint32_t startPosition,
                                         float volumeScaling, uint32_t notification,
                                         uint32_t stopPosition, const CodecInst* codecInst) {
  const int32_t id = static_cast<int32_t>(instanceId_);
  const CodecInst l16 = RawPcmCodec();
  const int32_t started = fileFormat_ == MediaFileFormat::PreEncoded
                              ? fileModule_->StartPlayingAudioStream(sourceStream, notification,
                                                                     fileFormat_, codecInst, 0, 0)
                              : fileModule_->StartPlayingAudioStream(
                                    sourceStream, notification, fileFormat_,
                                    IsRawPcm() ? &l16 : nullptr, startPosition, stopPosition);
  if (started == -1) {
    Trace::Add(fileFormat_ == MediaFileFormat::PreEncoded ? kLevelWarning : kLevelError,
               kModuleVoice, id,
               "FilePlayerImpl::StartPlayingFile() failed to initialize stream playout.");
    return -1;
  }
  SetAudioScaling(volumeScaling);
  return StartDecoderOrStop();
}

// By now the module has the file open. If the decoder cannot be set up, stopping closes it again
// and clears codec_, so a failed start leaves the player stopped.
int32_t FilePlayerImpl::StartDecoderOrStop() {
  if (SetUpAudioDecoder() == -1) {
    StopPlayingFile();
    return -1;
  }
  return 0;
}

// The player's own state is cleared whatever the module answers, so a result of -1, as after a
// file that has already ended, still leaves Frequency at -1.
int32_t FilePlayerImpl::StopPlayingFile() {
  codec_ = CodecInst{0, {}, 0, 0, 0, 0};
  numberOf10MsInDecoder_ = 0;
  decodedLengthInMs_ = 0;
  return fileModule_->StopPlaying();
}

// This asks the module, not codec_: after a file ends by itself codec_ still describes it until
// StopPlayingFile is called.
bool FilePlayerImpl::IsPlayingFile() const { return fileModule_->IsPlaying(); }

int32_t FilePlayerImpl::PlayoutPosition(uint32_t& durationMs) {
  return fileModule_->PlayoutPositionMs(durationMs);
}

// A failure can leave codec_ filled in, so the caller has to stop the file on -1.
int32_t FilePlayerImpl::SetUpAudioDecoder() {
  const int32_t id = static_cast<int32_t>(instanceId_);
  if (fileModule_->codec_info(codec_) == -1) {
    Trace::Add(kLevelWarning, kModuleVoice, id,
               "FilePlayerImpl::StartPlayingFile() failed to retrieve Codec info of file data.");
    return -1;
  }
  // L16 samples need no decoding, so the decoder is not set up for them.
  if (!IsL16(codec_) && audioDecoder_.SetReceiveCodec(codec_, 2) == -1) {
    Trace::Add(kLevelWarning, kModuleVoice, id,
               "FilePlayerImpl::StartPlayingFile() codec %s not supported", codec_.plname);
    return -1;
  }
  // plfreq / 100 is the number of samples in 10 ms, so 160 samples at 8000 Hz give 160 / 80 = 2
  // blocks. Rates under 100 would make that divisor 0.
  decodedLengthInMs_ = codec_.plfreq < 100 ? 0 : codec_.pacsize / (codec_.plfreq / 100);
  numberOf10MsInDecoder_ = 0;
  return 0;
}

}  // namespace tessaromedia
