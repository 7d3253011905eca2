/*
 * Carries 16-bit audio between a device and a registered AudioTransport, one block at a time.
 * Recording runs SetRecordedBuffer, then DeliverRecordedData; playout runs RequestPlayoutData,
 * where the transport fills playBuffer_, then GetPlayoutData, which copies it out. critSect_
 * guards the formats, block sizes and files. Each direction has a separate callback lock, taken
 * after critSect_ is released, so the transport is not called with critSect_ held. Both directions
 * can also be written to a file.
 */
#include "module/audio_device/main/source/AudioDeviceBuffer.h"

#include <cstring>

#include "module/audio_device/main/source/AudioTransport.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/FileWrapper.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {
constexpr uint32_t kHighDelayThresholdMs = 300;
}  // namespace

AudioDeviceBuffer::AudioDeviceBuffer()
    : critSect_(CriticalSectionWrapper::CreateCriticalSection()),
      critSectCbRec_(CriticalSectionWrapper::CreateCriticalSection()),
      critSectCbPlay_(CriticalSectionWrapper::CreateCriticalSection()),
      recFile_(FileWrapper::Create()),
      playFile_(FileWrapper::Create()) {
  Trace::Add(kLevelMemory, kModuleAudioDevice, id_, "%s created", "AudioDeviceBuffer");
}

AudioDeviceBuffer::~AudioDeviceBuffer() {
  Trace::Add(kLevelMemory, kModuleAudioDevice, id_, "%s destroyed", "~AudioDeviceBuffer");
  CriticalSectionScoped hold(critSect_.get());
  // Both files are flushed and closed whether or not a recording was started.
  for (auto* file : {recFile_.get(), playFile_.get()}) {
    file->Flush();
    file->CloseFile();
  }
}

int32_t AudioDeviceBuffer::SetId(uint32_t id) {
  Trace::Add(kLevelMemory, kModuleAudioDevice, static_cast<int32_t>(id),
             "AudioDeviceBuffer::SetId(id=%d)", static_cast<int32_t>(id));
  id_ = static_cast<int32_t>(id);
  return 0;
}

int32_t AudioDeviceBuffer::RegisterAudioCallback(AudioTransport* audioCallback) {
  // Holding both callback locks means the pointer cannot change while either direction is inside
  // the transport, and a replaced transport gets no further calls once this returns. Other code
  // that needs both locks must take them in this order.
  CriticalSectionScoped recording(critSectCbRec_.get());
  CriticalSectionScoped playout(critSectCbPlay_.get());
  ptrCbAudioTransport_ = audioCallback;
  return 0;
}

// Only logs; the playout format and buffer stay as they were.
int32_t AudioDeviceBuffer::InitPlayout() {
  CriticalSectionScoped hold(critSect_.get());
  Trace::Add(kLevelMemory, kModuleAudioDevice, id_, "%s", "InitPlayout");
  return 0;
}

int32_t AudioDeviceBuffer::InitRecording() {
  CriticalSectionScoped hold(critSect_.get());
  Trace::Add(kLevelMemory, kModuleAudioDevice, id_, "%s", "InitRecording");
  return 0;
}

int32_t AudioDeviceBuffer::SetRecordingSampleRate(uint32_t fsHz) {
  Trace::Add(kLevelMemory, kModuleAudioDevice, id_,
             "AudioDeviceBuffer::SetRecordingSampleRate(fsHz=%u)", fsHz);
  CriticalSectionScoped hold(critSect_.get());
  // The rate is stored unchecked; with 0, DeliverRecordedData returns -1.
  recSampleRate_ = fsHz;
  return 0;
}

int32_t AudioDeviceBuffer::SetPlayoutSampleRate(uint32_t fsHz) {
  Trace::Add(kLevelMemory, kModuleAudioDevice, id_,
             "AudioDeviceBuffer::SetPlayoutSampleRate(fsHz=%u)", fsHz);
  CriticalSectionScoped hold(critSect_.get());
  // A rate of 0 is accepted here, but RequestPlayoutData then returns -1.
  playSampleRate_ = fsHz;
  return 0;
}

uint32_t AudioDeviceBuffer::RecordingSampleRate() const {
  CriticalSectionScoped hold(critSect_.get());
  return recSampleRate_;
}

uint32_t AudioDeviceBuffer::PlayoutSampleRate() const {
  CriticalSectionScoped hold(critSect_.get());
  return playSampleRate_;
}

int32_t AudioDeviceBuffer::SetRecordingChannels(uint8_t channels) {
  Trace::Add(kLevelMemory, kModuleAudioDevice, id_,
             "AudioDeviceBuffer::SetRecordingChannels(channels=%u)", channels);
  CriticalSectionScoped hold(critSect_.get());
  recChannels_ = channels;
  // Two bytes for each channel's sample, so a sample count in this class means sample frames: 2
  // bytes each in mono, 4 in stereo.
  recBytesPerSample_ = static_cast<uint8_t>(2 * channels);
  return 0;
}

int32_t AudioDeviceBuffer::SetPlayoutChannels(uint8_t channels) {
  Trace::Add(kLevelMemory, kModuleAudioDevice, id_,
             "AudioDeviceBuffer::SetPlayoutChannels(channels=%u)", channels);
  CriticalSectionScoped hold(critSect_.get());
  playChannels_ = channels;
  // Zero channels gives a size of 0, which RequestPlayoutData refuses.
  playBytesPerSample_ = static_cast<uint8_t>(2 * channels);
  return 0;
}

uint8_t AudioDeviceBuffer::RecordingChannels() const {
  CriticalSectionScoped hold(critSect_.get());
  return recChannels_;
}

uint8_t AudioDeviceBuffer::PlayoutChannels() const {
  CriticalSectionScoped hold(critSect_.get());
  return playChannels_;
}

int32_t AudioDeviceBuffer::SetRecordingChannel(ChannelType channel) {
  CriticalSectionScoped hold(critSect_.get());
  // A mono recording has no channel to choose, so even kChannelBoth is refused.
  if (recChannels_ == 1) return -1;
  // Picking one side halves the frame from 4 bytes to 2, because SetRecordedBuffer stores that
  // side as mono.
  recBytesPerSample_ = channel == kChannelBoth ? 4 : 2;
  recChannel_ = channel;
  return 0;
}

int32_t AudioDeviceBuffer::RecordingChannel(ChannelType& channel) const {
  CriticalSectionScoped hold(critSect_.get());
  channel = recChannel_;
  return 0;
}

int32_t AudioDeviceBuffer::SetVQEData(uint32_t playDelayMS, uint32_t recDelayMS,
                                      int32_t clockDrift) {
  // A total of exactly 300 ms passes quietly and 301 is logged. The warning changes nothing else:
  // the values are stored either way, and DeliverRecordedData passes on their sum.
  if (playDelayMS + recDelayMS > kHighDelayThresholdMs) {
    Trace::Add(kLevelWarning, kModuleUtility, id_, "too long delay (play:%i rec:%i)",
               static_cast<int>(playDelayMS), static_cast<int>(recDelayMS));
  }
  playDelayMS_ = playDelayMS;
  recDelayMS_ = recDelayMS;
  clockDrift_ = clockDrift;
  return 0;
}

int32_t AudioDeviceBuffer::StartInputFileRecording(const char* fileName) {
  Trace::Add(kLevelMemory, kModuleAudioDevice, id_, "%s", "StartInputFileRecording");
  CriticalSectionScoped hold(critSect_.get());
  // An earlier recording is finished first, so starting again switches to the new file.
  recFile_->Flush();
  recFile_->CloseFile();
  return recFile_->OpenFile(fileName, /*readOnly=*/false, /*loop=*/false, /*text=*/false);
}

int32_t AudioDeviceBuffer::StopInputFileRecording() {
  Trace::Add(kLevelMemory, kModuleAudioDevice, id_, "%s", "StopInputFileRecording");
  CriticalSectionScoped hold(critSect_.get());
  // SetRecordedBuffer writes under the same lock, so the file cannot be closed in the middle of a
  // block.
  recFile_->Flush();
  recFile_->CloseFile();
  return 0;
}

int32_t AudioDeviceBuffer::StartOutputFileRecording(const char* fileName) {
  Trace::Add(kLevelMemory, kModuleAudioDevice, id_, "%s", "StartOutputFileRecording");
  CriticalSectionScoped hold(critSect_.get());
  // This file is fed by GetPlayoutData, so it holds the blocks handed out to the device, not those
  // merely requested.
  playFile_->Flush();
  playFile_->CloseFile();
  return playFile_->OpenFile(fileName, /*readOnly=*/false, /*loop=*/false, /*text=*/false);
}

int32_t AudioDeviceBuffer::StopOutputFileRecording() {
  Trace::Add(kLevelMemory, kModuleAudioDevice, id_, "%s", "StopOutputFileRecording");
  CriticalSectionScoped hold(critSect_.get());
  playFile_->Flush();
  playFile_->CloseFile();
  return 0;
}

// The block replaces the previous one, and a refused block leaves the stored data and sizes
// unchanged. When one side of a stereo recording is selected, audioBuffer must still hold both
// channels, 2 * nSamples values.
int32_t AudioDeviceBuffer::SetRecordedBuffer(const void* audioBuffer, uint32_t nSamples) {
  CriticalSectionScoped hold(critSect_.get());
  // Checked here, not asserted: an oversized block is refused, never copied.
  if (audioBuffer == nullptr || recBytesPerSample_ == 0 ||
      static_cast<uint64_t>(recBytesPerSample_) * nSamples > kMaxBufferSizeBytes) {
    // The size is computed in 64 bits, because a huge nSamples could wrap to a small 32-bit
    // product and pass the limit.
    return -1;
  }
  recSamples_ = nSamples;
  recSize_ = recBytesPerSample_ * nSamples;
  // Mono input is copied whole whatever recChannel_ says, since there is no second channel to
  // skip.
  if (recChannel_ == kChannelBoth || recChannels_ < 2) {
    std::memcpy(recBuffer_, audioBuffer, recSize_);
    recDeliveredChannels_ = recChannels_;
  } else {
    // One channel of interleaved stereo, delivered as mono.
    const int16_t* stereo = static_cast<const int16_t*>(audioBuffer);
    int16_t* mono = reinterpret_cast<int16_t*>(recBuffer_);
    const int offset = recChannel_ == kChannelRight ? 1 : 0;
    // The right channel takes input indices 1, 3, 5 and so on; the left takes 0, 2, 4.
    for (uint32_t i = 0; i < nSamples; ++i) mono[i] = stereo[2 * i + offset];
    // Set again because SetRecordingChannels may have put recBytesPerSample_ back to 4 while one
    // side stays selected; 480 frames of mono are 960 bytes.
    recSize_ = 2 * nSamples;
    recDeliveredChannels_ = 1;
  }
  // Written after the channel choice, so the file matches what the transport receives.
  if (recFile_->Open()) recFile_->Write(recBuffer_, static_cast<int>(recSize_));
  return 0;
}

int32_t AudioDeviceBuffer::DeliverRecordedData() {
  uint32_t samples;
  uint8_t bytesPerSample;
  uint8_t channels;
  uint32_t rate;
  {
    // The block's format is copied out so that critSect_ is free again before the transport runs.
    CriticalSectionScoped hold(critSect_.get());
    samples = recSamples_;
    // Derived from the stored block, not from the current setting, which may have changed since:
    // 960 bytes over 480 frames gives 2. The divisor of 1 avoids dividing by zero before the check
    // below rejects an empty block.
    bytesPerSample = static_cast<uint8_t>(recSize_ / (recSamples_ == 0 ? 1 : recSamples_));
    channels = recDeliveredChannels_;
    rate = recSampleRate_;
  }
  if (rate == 0 || samples == 0 || bytesPerSample == 0 || channels == 0) return -1;
  CriticalSectionScoped hold(critSectCbRec_.get());
  if (ptrCbAudioTransport_ == nullptr) {
    Trace::Add(kLevelWarning, kModuleAudioDevice, id_,
               "failed to deliver recorded data (AudioTransport does not exist)");
    // A missing transport is logged but does not count as a failure.
    return 0;
  }
  uint32_t newMicLevel = 0;
  // The transport reads recBuffer_ directly, outside critSect_, so the next SetRecordedBuffer must
  // wait until this returns.
  ptrCbAudioTransport_->RecordedDataIsAvailable(recBuffer_, samples, bytesPerSample, channels, rate,
                                                playDelayMS_ + recDelayMS_, clockDrift_,
                                                currentMicLevel_, newMicLevel);
  return 0;
}

int32_t AudioDeviceBuffer::RequestPlayoutData(uint32_t nSamples) {
  uint8_t bytesPerSample;
  uint8_t channels;
  uint32_t rate;
  {
    CriticalSectionScoped hold(critSect_.get());
    if (playBytesPerSample_ == 0 || playChannels_ == 0 || playSampleRate_ == 0 ||
        static_cast<uint64_t>(playBytesPerSample_) * nSamples > kMaxBufferSizeBytes) {
      return -1;
    }
    // GetPlayoutData uses these stored sizes, so a later format change does not alter how much of
    // this block it copies.
    playSamples_ = nSamples;
    playSize_ = playBytesPerSample_ * nSamples;
    bytesPerSample = playBytesPerSample_;
    channels = playChannels_;
    rate = playSampleRate_;
    // What the transport does not write plays as silence, not as the block before.
    std::memset(playBuffer_, 0, playSize_);
  }
  CriticalSectionScoped hold(critSectCbPlay_.get());
  if (ptrCbAudioTransport_ == nullptr) {
    Trace::Add(kLevelWarning, kModuleAudioDevice, id_,
               "failed to feed data to playout (AudioTransport does not exist)");
    // The buffer has already been cleared, so GetPlayoutData then yields silence.
    return 0;
  }
  uint32_t nSamplesOut = 0;
  if (ptrCbAudioTransport_->NeedMorePlayData(nSamples, bytesPerSample, channels, rate, playBuffer_,
                                             nSamplesOut) != 0) {
    // A failure is only logged; the return value is still whatever count the transport set, or 0
    // if it set none.
    Trace::Add(kLevelError, kModuleAudioDevice, id_, "NeedMorePlayData() failed");
  }
  return static_cast<int32_t>(nSamplesOut);
}

// audioBuffer must have room for the whole block last requested: 480 stereo frames need 1920
// bytes. The result is the requested frame count, even if the transport supplied fewer.
int32_t AudioDeviceBuffer::GetPlayoutData(void* audioBuffer) {
  CriticalSectionScoped hold(critSect_.get());
  if (audioBuffer == nullptr) return -1;
  std::memcpy(audioBuffer, playBuffer_, playSize_);
  if (playFile_->Open()) playFile_->Write(playBuffer_, static_cast<int>(playSize_));
  return static_cast<int32_t>(playSamples_);
}

}  // namespace tessaromedia
