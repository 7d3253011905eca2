#pragma once

#include <cstdint>
#include <memory>

namespace tessaromedia {

class AudioTransport;
class CriticalSectionWrapper;
class FileWrapper;

// Which channels of a stereo recording the buffer keeps.
enum ChannelType : int32_t { kChannelLeft = 0, kChannelRight = 1, kChannelBoth = 2 };

// The hand-over point between a platform audio device and the voice engine: the device copies
// each recorded block in and has it delivered to the AudioTransport, and has each block to play
// fetched from it and copied out; both can also go to raw 16-bit files. The buffer lock (formats,
// arrays, files) is never held with a callback lock. Each direction has its own callback lock,
// held across its calls into the transport, so that the render thread never waits while the
// capture thread delivers a block (processing, encoding and sending it); a change of transport
// takes both. Capture thread: SetRecordedBuffer, SetVQEData, DeliverRecordedData; render thread:
// RequestPlayoutData, GetPlayoutData; any thread: the rest.
class AudioDeviceBuffer {
 public:
  static constexpr uint32_t kMaxBufferSizeBytes = 3840;

  AudioDeviceBuffer();
  ~AudioDeviceBuffer();
  AudioDeviceBuffer(const AudioDeviceBuffer&) = delete;
  AudioDeviceBuffer& operator=(const AudioDeviceBuffer&) = delete;

  int32_t SetId(uint32_t id);
  int32_t RegisterAudioCallback(AudioTransport* audioCallback);
  int32_t InitPlayout();
  int32_t InitRecording();
  int32_t SetRecordingSampleRate(uint32_t fsHz);
  int32_t SetPlayoutSampleRate(uint32_t fsHz);
  uint32_t RecordingSampleRate() const;
  uint32_t PlayoutSampleRate() const;
  int32_t SetRecordingChannels(uint8_t channels);
  int32_t SetPlayoutChannels(uint8_t channels);
  uint8_t RecordingChannels() const;
  uint8_t PlayoutChannels() const;
  // -1 for a mono recording.
  int32_t SetRecordingChannel(ChannelType channel);
  int32_t RecordingChannel(ChannelType& channel) const;
  int32_t SetVQEData(uint32_t playDelayMS, uint32_t recDelayMS, int32_t clockDrift);
  int32_t StartInputFileRecording(const char* fileName);
  int32_t StopInputFileRecording();
  int32_t StartOutputFileRecording(const char* fileName);
  int32_t StopOutputFileRecording();

  // Stores one recorded block of `nSamples` frames; -1 (nothing copied) without a recording
  // format or for a block over 3840 bytes.
  int32_t SetRecordedBuffer(const void* audioBuffer, uint32_t nSamples);
  // Hands the stored block to the transport; -1 without a recording format.
  int32_t DeliverRecordedData();
  // Asks the transport for `nSamples` frames; the frames it reported, or -1 without a playout
  // format or for a block over 3840 bytes. Frames it did not write are silence.
  int32_t RequestPlayoutData(uint32_t nSamples);
  // Copies the block last requested; answers its frame count.
  int32_t GetPlayoutData(void* audioBuffer);

 private:
  std::unique_ptr<CriticalSectionWrapper> critSect_;
  std::unique_ptr<CriticalSectionWrapper> critSectCbRec_;  // taken before critSectCbPlay_
  std::unique_ptr<CriticalSectionWrapper> critSectCbPlay_;
  int32_t id_ = -1;
  // Written under both callback locks; read under either.
  AudioTransport* ptrCbAudioTransport_ = nullptr;
  uint32_t recSampleRate_ = 0;                                    // Guarded by critSect_.
  uint32_t playSampleRate_ = 0;                                   // Guarded by critSect_.
  uint8_t recChannels_ = 0;                                       // Guarded by critSect_.
  uint8_t playChannels_ = 0;                                      // Guarded by critSect_.
  ChannelType recChannel_ = kChannelBoth;                         // Guarded by critSect_.
  uint8_t recBytesPerSample_ = 0;                                 // Guarded by critSect_.
  uint8_t playBytesPerSample_ = 0;                                // Guarded by critSect_.
  alignas(int16_t) int8_t recBuffer_[kMaxBufferSizeBytes] = {};   // capture thread; 16-bit samples
  uint32_t recSamples_ = 0;                                       // Guarded by critSect_.
  uint32_t recSize_ = 0;                                          // Guarded by critSect_.
  uint8_t recDeliveredChannels_ = 0;                              // channels of the stored block
  alignas(int16_t) int8_t playBuffer_[kMaxBufferSizeBytes] = {};  // render thread; 16-bit samples
  uint32_t playSamples_ = 0;                                      // Guarded by critSect_.
  uint32_t playSize_ = 0;                                         // Guarded by critSect_.
  std::unique_ptr<FileWrapper> recFile_;                          // Guarded by critSect_.
  std::unique_ptr<FileWrapper> playFile_;                         // Guarded by critSect_.
  uint32_t currentMicLevel_ = 0;
  uint32_t playDelayMS_ = 0;  // capture thread
  uint32_t recDelayMS_ = 0;   // capture thread
  int32_t clockDrift_ = 0;    // capture thread
};

}  // namespace tessaromedia
