#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the script runner's sound steps measure and make: the pitch and level of a stretch of
// playout, a text spoken into 16-bit samples, and a WAV file of samples; and the camera clips of
// its video step. Any thread; `speak` and `filmClip` block while their programs run.
class ScriptAudio {
 public:
  // A level below every sound (the level of digital silence).
  static constexpr double kSilentDbfs = -120;

  // Stretches of this length are the blocks whose quietest one shows a gap.
  static constexpr int kBlocksPerSecond = 10;

  struct Measure {
    double pitchHz = 0;                 // 0 when the stretch has no repeating waveform
    double levelDbfs = kSilentDbfs;     // RMS level against full scale
    double quietestDbfs = kSilentDbfs;  // the level of the quietest whole block
  };

  // The pitch (from the waveform's rising zero crossings, with hysteresis so that noise near
  // zero adds none), the RMS level of `count` samples at `sampleRate` and that of their quietest
  // tenth of a second.
  static Measure measure(const int16_t* samples, size_t count, int sampleRate);

  // A sine component of a stretch: its frequency and its RMS level against full scale.
  struct Tone {
    double hz = 0;
    double levelDbfs = kSilentDbfs;
  };
  // The strongest sine component within `span` (a share of `hz`) either side of `hz`, its
  // frequency found to 0.05 Hz, from the Hann-windowed spectrum of `count` samples: several tones
  // mixed in one stretch are measured one by one.
  static Tone toneNear(const int16_t* samples, size_t count, int sampleRate, double hz,
                       double span);

  // `text` spoken by espeak-ng and made mono 16-bit at `sampleRate` by sox. The text goes to the
  // speech program through a file, never through a shell or as an option. None (and `problem`
  // set) when a program is missing or fails.
  static std::optional<std::vector<int16_t>> speak(const std::string& text, int sampleRate,
                                                   std::string* problem);

  // A camera clip for the movie pickers: `seconds` of ffmpeg's moving test pattern at 800x600
  // and 15 frames a second, H.264, written to `path`. False (and `problem` set) when ffmpeg is
  // missing or fails.
  static bool filmClip(const std::string& path, double seconds, std::string* problem);

  // Writes `samples` as a mono 16-bit WAV file at `sampleRate`; false when it cannot.
  static bool writeWav(const std::string& path, const std::vector<int16_t>& samples,
                       int sampleRate);
};
