/*
 * Measures pitch and level in 16-bit samples and makes speech, clips and WAV files. `measure` and
 * `toneNear` both subtract the mean first and turn amplitudes into levels through `dbfs`, so a
 * constant offset counts as no sound. `speak` runs espeak-ng, then sox on its output, and reads
 * the result back into memory. It shares `runQuietly` with `filmClip`, which waits for the program
 * and turns a failed start or a bad exit into false.
 */
#include "apps/palvor/ScriptAudio.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "module/media_file/source/WavRecordingWriter.h"
#include "platform/foundation/Folders.h"
#include "platform/media/SoundFile.h"

extern char** environ;

namespace {

constexpr double kFullScale = 32768.0;
// A crossing counts only after the wave went this far below zero (as a share of its RMS): noise
// around zero then makes no extra crossings.
constexpr double kHysteresis = 0.3;

// Zero is handled apart because its logarithm is minus infinity. An RMS of 5657, that of a sine of
// amplitude 8000, gives 20 * log10(5657 / 32768), about -15.26.
double dbfs(double rms) {
  return rms > 0 ? std::max(ScriptAudio::kSilentDbfs, 20 * std::log10(rms / kFullScale))
                 : ScriptAudio::kSilentDbfs;
}

// Runs `argv` with no input and its output dropped; true when it exited with 0.
bool runQuietly(const std::vector<std::string>& argv) {
  // The pointers refer to the strings in `argv`, which outlive the call. The list must end with a
  // null pointer, as exec-style calls require.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  // A signal can interrupt the wait. Giving up then would leave the child unreaped and its files
  // perhaps half written, so the wait is repeated.
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  // WEXITSTATUS has a meaning only after a normal exit, so a program killed by a signal is sorted
  // out first.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

ScriptAudio::Measure ScriptAudio::measure(const int16_t* samples, size_t count, int sampleRate) {
  Measure result;
  if (count == 0 || sampleRate <= 0) return result;
  double sum = 0;
  for (size_t i = 0; i < count; ++i) sum += samples[i];
  const double mean = sum / static_cast<double>(count);
  double energy = 0;
  for (size_t i = 0; i < count; ++i) energy += (samples[i] - mean) * (samples[i] - mean);
  const double rms = std::sqrt(energy / static_cast<double>(count));
  // Samples that are all equal have no energy once the mean is gone, so a pure offset reports
  // silence and no pitch.
  if (rms <= 0) return result;
  result.levelDbfs = dbfs(rms);
  const size_t block = static_cast<size_t>(sampleRate / kBlocksPerSecond);
  if (block > 0 && count >= block) {
    result.quietestDbfs = result.levelDbfs;
    // Only whole blocks count: at 16000 Hz they are 1600 samples, and a shorter tail is skipped.
    // Blocks start at fixed multiples, so a gap lying across two of them shows only partly in
    // each.
    for (size_t start = 0; start + block <= count; start += block) {
      double blockEnergy = 0;
      for (size_t i = start; i < start + block; ++i) {
        blockEnergy += (samples[i] - mean) * (samples[i] - mean);
      }
      result.quietestDbfs =
          std::min(result.quietestDbfs, dbfs(std::sqrt(blockEnergy / static_cast<double>(block))));
    }
  }

  const double low = -kHysteresis * rms;
  // Starts unarmed, so a stretch that begins in the middle of a rise gives no crossing until the
  // wave has once dipped below `low`.
  bool armed = false;
  double first = -1;
  double last = -1;
  size_t crossings = 0;
  for (size_t i = 1; i < count; ++i) {
    const double before = samples[i - 1] - mean;
    const double now = samples[i] - mean;
    if (now < low) armed = true;
    if (!armed || before >= 0 || now < 0) continue;
    // Where the wave passes zero between the two samples.
    const double at = static_cast<double>(i - 1) + before / (before - now);
    // The fraction keeps the pitch finer than a whole sample: going from -300 to 100 puts the
    // crossing at 300 / 400, or 0.75, of the way.
    if (first < 0) first = at;
    last = at;
    ++crossings;
    armed = false;
  }
  if (crossings >= 2 && last > first) {
    // N crossings enclose N - 1 periods. One second of 440 Hz at 16000 Hz gives 439 crossings
    // about 15927.3 samples apart end to end, and 438 * 16000 / 15927.3 is 440.
    result.pitchHz = static_cast<double>(crossings - 1) * sampleRate / (last - first);
  }
  return result;
}

ScriptAudio::Tone ScriptAudio::toneNear(const int16_t* samples, size_t count, int sampleRate,
                                        double hz, double span) {
  Tone found;
  if (count < 2 || sampleRate <= 0 || hz <= 0) return found;
  double sum = 0;
  for (size_t i = 0; i < count; ++i) sum += samples[i];
  const double mean = sum / static_cast<double>(count);
  std::vector<double> windowed(count);
  double windowSum = 0;
  for (size_t i = 0; i < count; ++i) {
    // The Hann weight fades both ends to zero, so a loud tone leaks less into the bands of its
    // neighbours.
    const double weight =
        0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(count - 1));
    windowed[i] = (samples[i] - mean) * weight;
    windowSum += weight;
  }
  // The amplitude of the component at `at` Hz (Goertzel's recurrence).
  const auto amplitude = [&](double at) {
    const double coefficient = 2 * std::cos(2 * M_PI * at / sampleRate);
    double previous = 0;
    double beforePrevious = 0;
    for (double value : windowed) {
      const double next = value + coefficient * previous - beforePrevious;
      beforePrevious = previous;
      previous = next;
    }
    // Rounding can leave this slightly below zero when there is next to no signal, hence the clamp
    // before the root.
    const double power = previous * previous + beforePrevious * beforePrevious -
                         coefficient * previous * beforePrevious;
    // Dividing by the sum of the weights undoes the window's loss, and the 2 adds the half of a
    // real sine that lies at the negative frequency.
    return 2 * std::sqrt(std::max(0.0, power)) / windowSum;
  };
  // Whole hertz over the span, then twentieths of a hertz around the best.
  const auto strongest = [&](double from, double to, double step) {
    double best = from;
    double bestAmplitude = -1;
    // The extra half step keeps the end point in when repeated additions of 0.05 drift a little
    // past it.
    for (double at = from; at <= to + step / 2; at += step) {
      const double here = amplitude(at);
      if (here > bestAmplitude) {
        bestAmplitude = here;
        best = at;
      }
    }
    return std::make_pair(best, bestAmplitude);
  };
  const double low = std::max(1.0, hz * (1 - span));
  // Stays 1 Hz below half the sample rate, above which frequencies fold back. A range left empty
  // by the limits returns the default Tone.
  const double high = std::min(sampleRate / 2.0 - 1, hz * (1 + span));
  if (high < low) return found;
  const double coarse = strongest(low, high, 1.0).first;
  // Each candidate costs a pass over all samples. For 1100 Hz and a span of 0.01, the range 1089
  // to 1111 takes 23 coarse and at most 41 fine passes, against 441 at 0.05 Hz throughout.
  const auto [fine, peak] = strongest(std::max(low, coarse - 1), std::min(high, coarse + 1), 0.05);
  // Silence gives a frequency too, the low end of the range, so a caller has to judge by the level
  // whether a tone is there.
  found.hz = fine;
  found.levelDbfs = dbfs(peak / std::sqrt(2.0));
  return found;
}

std::optional<std::vector<int16_t>> ScriptAudio::speak(const std::string& text, int sampleRate,
                                                       std::string* problem) {
  // The process id keeps names apart between processes, and this counter between calls and threads
  // of one process.
  static std::atomic<unsigned> serial{0};
  const std::filesystem::path folder = platform::Folders::temporary();
  const std::string stem = "speech-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
  const std::string textFile = (folder / (stem + ".txt")).string();
  const std::string spoken = (folder / (stem + "-spoken.wav")).string();
  const std::string converted = (folder / (stem + ".wav")).string();
  auto cleanUp = [&] {
    // With an error code `remove` does not throw, and files that an early failure never created
    // are passed over.
    std::error_code ignored;
    for (const std::string& file : {textFile, spoken, converted}) {
      std::filesystem::remove(file, ignored);
    }
  };
  auto fail = [&](const std::string& why) -> std::optional<std::vector<int16_t>> {
    cleanUp();
    if (problem) *problem = why;
    return std::nullopt;
  };
  std::filesystem::create_directories(folder);
  {
    // The inner scope closes the stream, which flushes the text to disk before espeak-ng opens the
    // file.
    std::ofstream out(textFile, std::ios::binary | std::ios::trunc);
    out << text << "\n";
    if (!out) return fail("cannot write " + textFile);
  }
  if (!runQuietly({"espeak-ng", "-f", textFile, "-w", spoken})) {
    return fail("espeak-ng did not speak the text");
  }
  if (!runQuietly({"sox", spoken, "-r", std::to_string(sampleRate), "-c", "1", "-b", "16", "-e",
                   "signed-integer", converted})) {
    return fail("sox did not convert the speech");
  }
  std::optional<platform::media::SoundFile> sound = platform::media::SoundFile::read(converted);
  if (!sound || sound->sampleRate != static_cast<uint32_t>(sampleRate) || sound->samples.empty()) {
    return fail("the speech file cannot be read");
  }
  cleanUp();
  // The samples are already in memory, so the files could go first. The move avoids copying the
  // vector out of `sound`.
  return std::move(sound->samples);
}

bool ScriptAudio::filmClip(const std::string& path, double seconds, std::string* problem) {
  // The test source has no end of its own, so `-t` sets the length. `-f mov` fixes the container
  // whatever extension `path` has, and `-y` replaces an existing file without asking.
  if (runQuietly({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                  "testsrc=size=800x600:rate=15", "-t", std::to_string(seconds), "-pix_fmt",
                  "yuv420p", "-c:v", "libx264", "-f", "mov", path})) {
    return true;
  }
  if (problem) *problem = "ffmpeg did not film the clip";
  return false;
}

bool ScriptAudio::writeWav(const std::string& path, const std::vector<int16_t>& samples,
                           int sampleRate) {
  tessaromedia::WavRecordingWriter writer;
  if (!writer.open(path, sampleRate, /*channels=*/1)) return false;
  const bool written = samples.empty() || writer.write(samples.data(), samples.size());
  // `close` stands first so that it runs even after a failed write; the other order would skip it.
  return writer.close() && written;
}
