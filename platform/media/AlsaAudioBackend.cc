/*
 * Runs mono 16-bit audio through one ALSA device, with a thread that reads a block, hands it to
 * the cycle callback and writes the block the callback filled. Open gets both handles, Start
 * configures them and launches the thread, Stop joins it, and Close releases the handles. The
 * thread uses the handles, buffers and callback without a lock, so these may change only while it
 * is not running.
 */
#include "platform/media/AlsaAudioBackend.h"

#include <alsa/asoundlib.h>
#include <pthread.h>

#include <cmath>
#include <system_error>

namespace platform::media {

namespace {

constexpr unsigned kPeriodsPerBuffer = 4;

void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

std::string Describe(const std::string& device, const char* what, int error) {
  return "ALSA device \"" + device + "\" " + what + ": " + snd_strerror(error);
}

}  // namespace

AlsaAudioBackend::AlsaAudioBackend(std::string device) : device_(std::move(device)) {}

AlsaAudioBackend::~AlsaAudioBackend() {
  Stop();
  Close();
}

void AlsaAudioBackend::Close() {
  if (capture_ != nullptr) snd_pcm_close(capture_);
  if (playback_ != nullptr) snd_pcm_close(playback_);
  capture_ = playback_ = nullptr;
}

bool AlsaAudioBackend::Open(double sampleRate) {
  // ALSA's own messages would go to standard error; the reason is kept in lastAudioError().
  snd_lib_error_set_handler(&IgnoreAlsaMessage);
  // Lets go of handles from an earlier Open, which the calls below would otherwise overwrite and
  // leak.
  Close();
  int error = snd_pcm_open(&capture_, device_.c_str(), SND_PCM_STREAM_CAPTURE, 0);
  if (error < 0) {
    capture_ = nullptr;
    setLastAudioError(Describe(device_, "cannot be opened for capture", error));
    return false;
  }
  error = snd_pcm_open(&playback_, device_.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
  if (error < 0) {
    playback_ = nullptr;
    // Closes the capture side opened above, so that after a failure neither handle is left.
    Close();
    setLastAudioError(Describe(device_, "cannot be opened for playback", error));
    return false;
  }
  (void)sampleRate;
  return true;
}

// Asks for a buffer of four blocks: 480 frames at 48000 Hz last 10 ms, so the latency passed is
// 40000 microseconds. A rate of zero must not get here, as it is the divisor.
bool AlsaAudioBackend::Configure(snd_pcm_t* pcm, const char* direction, uint32_t rate,
                                 uint32_t frames) {
  // Latency in microseconds for one buffer of several periods; ALSA converts and resamples.
  const unsigned latencyUs =
      static_cast<unsigned>(std::lround(1e6 * frames * kPeriodsPerBuffer / rate));
  const int error = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                                       rate, /*soft_resample=*/1, latencyUs);
  if (error < 0) {
    setLastAudioError(Describe(device_, direction, error));
    return false;
  }
  return true;
}

bool AlsaAudioBackend::Start(double sampleRate, uint32_t frames, Cycle cycle, void* unit) {
  Stop();
  if (capture_ == nullptr || playback_ == nullptr) {
    setLastAudioError("ALSA device \"" + device_ + "\" is not open");
    return false;
  }
  const uint32_t rate = static_cast<uint32_t>(sampleRate);
  if (!Configure(capture_, "refuses 16-bit mono capture", rate, frames) ||
      !Configure(playback_, "refuses 16-bit mono playback", rate, frames)) {
    return false;
  }
  snd_pcm_uframes_t bufferSize = 0;
  snd_pcm_uframes_t periodSize = 0;
  // ALSA may grant another buffer size than requested, so the output latency comes from the actual
  // one. With 480 frames at 48000 Hz and a buffer of 1920, input latency is 0.01 s and output
  // latency 0.04 s.
  snd_pcm_get_params(playback_, &bufferSize, &periodSize);
  setSessionHardwareLatencies(static_cast<float>(frames) / rate,
                              static_cast<float>(bufferSize) / rate);
  setSessionIoBufferDuration(static_cast<float>(frames) / rate);
  frames_ = frames;
  cycle_ = cycle;
  unit_ = unit;
  captured_.assign(frames, 0);
  played_.assign(frames, 0);
  // Stop above left this set; without the reset the new thread would leave its loop at once.
  stop_ = false;
  snd_pcm_prepare(capture_);
  snd_pcm_prepare(playback_);
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    setLastAudioError("the ALSA I/O thread cannot be started");
    return false;
  }
  return true;
}

// The thread sees the flag only between blocks, so the join can last until the current read, cycle
// and write are over. The streams are dropped after that, when no other thread uses them. Calling
// this from the cycle callback would make the thread join itself.
void AlsaAudioBackend::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (capture_ != nullptr) snd_pcm_drop(capture_);
  if (playback_ != nullptr) snd_pcm_drop(playback_);
}

void AlsaAudioBackend::Run() {
  pthread_setname_np(pthread_self(), "AlsaAudioIO");
  while (!stop_) {
    // Blocks until a full block is captured, which sets the pace of the loop.
    snd_pcm_sframes_t got = snd_pcm_readi(capture_, captured_.data(), frames_);
    if (got < 0) {
      snd_pcm_recover(capture_, static_cast<int>(got), /*silent=*/1);
      // After an overrun or a suspend there is no input, so the cycle is skipped and reading
      // starts over.
      continue;
    }
    if (static_cast<uint32_t>(got) < frames_) {
      // The callback is promised frames_ samples: if 300 of 480 arrive, the last 180 become
      // silence instead of leftovers from the previous block.
      std::fill(captured_.begin() + got, captured_.end(), 0);
    }
    cycle_(unit_, captured_.data(), played_.data(), frames_);
    snd_pcm_sframes_t put = snd_pcm_writei(playback_, played_.data(), frames_);
    // Recovery readies the stream for the next block; the one that failed is not written again.
    if (put < 0) snd_pcm_recover(playback_, static_cast<int>(put), /*silent=*/1);
  }
}

}  // namespace platform::media
