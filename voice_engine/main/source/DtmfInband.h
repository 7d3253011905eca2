#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace tessaromedia {

class CriticalSectionWrapper;

// Generates DTMF tones as 16-bit audio, 10 ms at a time, at 8, 16 or 32 kHz: two recursive
// oscillators (the low group 3 dB below the high group) scaled by an attenuation of 0..36 dB.
// A tone is timed (AddTone, it runs out by itself) or continuous (StartTone until StopTone).
//
// Threads: the tone operations and Get10msTone take the generator's lock, so an API thread may
// add or stop a tone while one audio thread generates blocks. ResetGenerator, the rate and the
// delay operations take no lock and belong to that audio thread.
class DtmfInband {
 public:
  static constexpr int kMaxEvent = 15;
  static constexpr int kMaxAttenuationDb = 36;
  // Samples a 10 ms block holds at the highest rate.
  static constexpr int kMaxBlockSamples = 320;

  explicit DtmfInband(int32_t id);
  virtual ~DtmfInband();

  // Back to silence at the current rate; a continuous tone keeps its flag.
  void ResetGenerator();
  // 8000, 16000 or 32000; any other rate is refused with -1.
  int32_t SetSampleRate(uint16_t frequency);
  int32_t GetSampleRate(uint16_t& frequency);
  // Starts a timed tone of `lengthMs`; replaces a tone in progress. -1 for an event above 15 or
  // an attenuation outside 0..36 dB.
  int32_t AddTone(uint8_t eventCode, int32_t lengthMs, int32_t attenuationDb);
  // Restarts the current tone from its beginning at the current rate.
  int32_t ResetTone();
  // A continuous tone; -1 while a tone is being added, or for values outside the tables.
  int32_t StartTone(uint8_t eventCode, int32_t attenuationDb);
  int32_t StopTone();
  bool IsAddingTone();
  // The next 10 ms of tone into `output` (room for kMaxBlockSamples); -1 at an unsupported rate.
  int32_t Get10msTone(int16_t output[kMaxBlockSamples], uint16_t& outputSizeInSamples);
  uint32_t DelaySinceLastTone() const;
  void UpdateDelaySinceLastTone();

  DtmfInband(const DtmfInband&) = delete;
  DtmfInband& operator=(const DtmfInband&) = delete;

 private:
  void ReInitLocked();
  static bool ValidTone(uint8_t eventCode, int32_t attenuationDb);

  std::unique_ptr<CriticalSectionWrapper> critSect_;
  const int32_t id_;
  std::atomic<uint16_t> sampleRateHz_{8000};  // set by the audio thread
  int16_t lowState_[2] = {0, 0};   // Guarded by critSect_.
  int16_t highState_[2] = {0, 0};  // Guarded by critSect_.
  int16_t frameSamples_ = 0;       // Guarded by critSect_.
  int32_t remainingSamples_ = 0;   // Guarded by critSect_; may go negative.
  int16_t eventCode_ = 0;          // Guarded by critSect_.
  int16_t attenuationDb_ = 0;      // Guarded by critSect_.
  int32_t lengthMs_ = 0;           // Guarded by critSect_.
  bool restart_ = true;            // Guarded by critSect_.
  bool playing_ = false;           // Guarded by critSect_.
  std::atomic<uint32_t> msSinceLastTone_{1000};
};

}  // namespace tessaromedia
