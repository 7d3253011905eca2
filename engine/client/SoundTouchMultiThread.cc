/*
 * Turns one sound file into a voice-changed WAV file as a queued operation. The constructor loads
 * the source, so main() works from memory: it changes the samples, puts a header before them,
 * reserves a name and writes the file there. The action is posted to the main queue last, after
 * the write and the cancellation check.
 */
#include "engine/client/SoundTouchMultiThread.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>

#include "engine/client/AmrVoiceFiles.h"
#include "engine/client/VoiceChange.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"

namespace {

// Seconds between 1970-01-01 and 2001-01-01, both UTC.
constexpr double kReferenceDateSince1970 = 978307200.0;

}  // namespace

SoundTouchMultiThread::SoundTouchMultiThread(Action action, sountTouchConfig config,
                                             const std::string& soundFile)
    : action(std::move(action)), MysoundConfig(config), voicefileData_(readVoiceFile(soundFile)) {}

std::string SoundTouchMultiThread::createFileName() {
  const double seconds = platform::Date::now().timeIntervalSince1970() - kReferenceDateSince1970;
  // The cast drops the fraction: 10.9 seconds after the reference date gives "voiceFile10".
  return "voiceFile" + std::to_string(static_cast<long long>(seconds));
}

std::string SoundTouchMultiThread::createSavePath() {
  const std::string folder = platform::Folders::documents() + "/SoundTouch";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  const std::string name = createFileName();
  // 9 is the length of "voiceFile"; the prefix in createFileName, this offset and the path below
  // must change together.
  long long number = std::stoll(name.substr(9));
  // Exclusive creation reserves the name against operations running at the same second.
  for (;; ++number) {
    const std::string path = folder + "/voiceFile" + std::to_string(number) + ".wav";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Any other error, such as a folder that could not be made, would come back for the next
    // number too and the loop would not end. The path is returned unreserved, and the later write
    // succeeds or fails on its own.
    if (errno != EEXIST) return path;
  }
}

void SoundTouchMultiThread::main() {
  platform::Log::info("SoundTouch",
                      "tempoChangeValue:" + std::to_string(MysoundConfig.tempoChange) +
                          "  pitchSemiTones:" + std::to_string(MysoundConfig.pitch) +
                          "  rateChange:" + std::to_string(MysoundConfig.rate));
  std::vector<int16_t> changed;
  if (voicefileData_) {
    changed = changeVoiceSamples(soundFileSamples(*voicefileData_, nullptr), MysoundConfig);
  }
  const std::vector<uint8_t> samples = samplesToBytes(changed);
  // The header holds the byte count, so the samples are turned into bytes first.
  std::vector<uint8_t> result =
      makeWavHeader(static_cast<int32_t>(samples.size()), 1, MysoundConfig.sampleRate, 16);
  result.insert(result.end(), samples.begin(), samples.end());
  const std::string path = createSavePath();
  platform::Log::info("SoundTouch", "SoundTouch 保存路径 : " + path + " ");
  // The write replaces the empty file that reserved the name. It comes first in the condition, so
  // cancellation stops the hand-over but not the file.
  if (writeVoiceFile(path, result) && !isCancelled() && action) {
    // The block owns copies of the action and the path because it may run after the operation is
    // gone.
    platform::DispatchQueue::main().async([action = action, path] { action(path); });
  }
}
