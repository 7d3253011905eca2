/*
 * Builds the click signal the voice call tests send, and reads back the audio device's cycle
 * length and recorded wave files.
 */
#include "tests/calls/CallAudio.h"

#include <algorithm>
#include <cmath>

#include "common_audio/test/AudioMeasures.h"
#include "platform/media/AudioSession.h"
#include "platform/media/SoundFile.h"

namespace callaudio {

std::vector<int16_t> ClickTrain(int clicks) {
  const std::vector<int16_t> click = testbed::Click();
  // Room for every full period after the lead: 3 clicks give 400 + 3 * 8000 = 24400 samples, with
  // clicks starting at 400, 8400 and 16400.
  std::vector<int16_t> train(kClickLead + static_cast<size_t>(clicks) * kClickPeriod, 0);
  for (int k = 0; k < clicks; ++k) {
    std::copy(click.begin(), click.end(),
              train.begin() + static_cast<long>(kClickLead + k * kClickPeriod));
  }
  return train;
}

uint32_t DeviceCycleFrames() {
  float seconds = 0;
  uint32_t size = sizeof(seconds);
  if (AudioSessionGetProperty(kAudioSessionProperty_CurrentHardwareIOBufferDuration, &size,
                              &seconds) != kAudioSessionNoError) {
    return 0;
  }
  // Rounded, since a float product can land just below the whole number.
  return static_cast<uint32_t>(std::lround(seconds * kDeviceRateHz));
}

std::vector<int16_t> ReadWave(const std::string& path) {
  const auto sound = platform::media::SoundFile::read(path);
  return sound ? sound->samples : std::vector<int16_t>();
}

}  // namespace callaudio
