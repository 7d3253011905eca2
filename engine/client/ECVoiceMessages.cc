/*
 * Records a voice to a file, plays a voice file and writes an altered copy of one. Recording and
 * playback keep the caller's completion in an ECInnerSendMsg, and the step that later ends the
 * operation reads it from there. A recording ends by a stop or by the 60 s timer: both halt the
 * timers, end the recorder and leave a delayed step to measure the file, whose size gives the
 * duration. Playback decodes the AMR file to a WAV file and ends through the player's delegate.
 * The voice change touches no member, so its work can run on a background queue.
 */
#include "engine/client/ECVoiceMessages.h"

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "engine/client/AmrVoiceFiles.h"
#include "engine/client/CAXException.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECDeviceDelegate.h"
#include "engine/client/ECErrorCodes.h"
#include "engine/client/ECInnerSendMsg.h"
#include "engine/client/ECMainThread.h"
#include "engine/client/ECMessageBody.h"
#include "engine/client/ECSountTouchConfig.h"
#include "engine/client/KVDRecorder.h"
#include "engine/client/VoiceChange.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Timer.h"
#include "platform/media/AVAudioPlayer.h"

namespace {

using namespace std::chrono_literals;

// AMR at 50 frames of 13 bytes a second. Durations are whole-number divisions by this, so 6,506
// bytes give 10 s and 649 bytes give 0. It is also the smallest file that a stop accepts as a
// recording.
constexpr int64_t kVoiceBytesPerSecond = 650;

// Gives nullopt for an empty path, a missing file or anything but a regular file. An empty file
// gives 0, which still counts as present, so callers test the optional and not the number.
std::optional<int64_t> fileSize(const std::string& path) {
  struct stat info {};
  if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<int64_t>(info.st_size);
}

ECError plain(int64_t code) { return ECError::errorWithNSError(code, ""); }

// The pointer form of any_cast gives null instead of throwing when the record holds something
// else. The result is also null when the recording was started without a body.
std::shared_ptr<ECVoiceMessageBody> voiceOf(const ECInnerSendMsg& record) {
  const auto* voice = std::any_cast<std::shared_ptr<ECVoiceMessageBody>>(&record.data());
  return voice ? *voice : nullptr;
}

}  // namespace

// Holds its owner weakly because the owner holds this delegate; a strong pointer back would keep
// both alive for good.
class ECVoiceMessages::PlayerDelegate : public platform::AVAudioPlayerDelegate {
 public:
  explicit PlayerDelegate(std::weak_ptr<ECVoiceMessages> owner) : owner_(std::move(owner)) {}
  void audioPlayerDidFinishPlaying(platform::AVAudioPlayer&, bool successfully) override {
    if (auto owner = owner_.lock()) owner->audioPlayerDidFinishPlaying(successfully);
  }

 private:
  std::weak_ptr<ECVoiceMessages> owner_;
};

ECVoiceMessages::ECVoiceMessages(std::weak_ptr<ECDevice> device) : device_(std::move(device)) {}

// Ends a running recording without calling its completion. A delayed step already posted by a stop
// still reports, since it holds the record and not this object.
ECVoiceMessages::~ECVoiceMessages() {
  stopTimers();
  if (player) player->stop();
  if (recorder_ && recorder_->IsRunning()) endRecording();
}

KVDRecorder& ECVoiceMessages::recorder() {
  if (!recorder_) recorder_ = std::make_unique<KVDRecorder>();
  return *recorder_;
}

// --- Recording

void ECVoiceMessages::startVoiceRecording(const std::shared_ptr<ECVoiceMessageBody>& voice,
                                          VoiceCompletion error) {
  if (recorder().IsRunning()) {
    if (error) {
      ECMainThread::performBolockDelayOnCurThread(
          [error, voice] { error(plain(kECErrRecordingRunning), voice); });
    }
    return;
  }
  recorder().BeginRecording(voice ? voice->localPath : std::string());
  recordMessage = std::make_shared<ECInnerSendMsg>();
  recordMessage->setData(voice);
  recordMessage->setIDCompletionBlock(std::move(error));
  std::weak_ptr<ECVoiceMessages> weak = weak_from_this();
  // A start that recorded nothing may have left its timers set; its old 60 s timer could otherwise
  // cut this recording short.
  stopTimers();
  // The record travels as the timer's user info, so the time limit reports on the recording it was
  // set for.
  recordTimer = platform::Timer::scheduledTimerWithTimeInterval(
      60s,
      [weak](platform::Timer& timer) {
        if (auto self = weak.lock()) self->onlyRecordingTimeOut(timer);
      },
      /*repeats=*/false, recordMessage);
  decibelsTimer = platform::Timer::scheduledTimerWithTimeInterval(
      10ms,
      [weak](platform::Timer&) {
        if (auto self = weak.lock()) self->sendAmplitude();
      },
      /*repeats=*/true);
}

void ECVoiceMessages::sendAmplitude() {
  if (!recorder_ || !recorder_->IsRunning()) return;
  const double peak = recorder_->PeakPowerDb();
  // Turns decibels into a linear amplitude: 0 dB gives 1, -20 dB gives 0.1.
  const double amplitude = std::pow(10.0, 0.05 * peak);
  // Each tick moves the level 5% of the way to the new amplitude. From 0 at full scale it reads
  // 0.05, then 0.0975. It is updated even when there is no delegate to tell.
  level_ = 0.05 * amplitude + 0.95 * level_;
  std::shared_ptr<ECDevice> device = device_.lock();
  if (!device || !recorder_->IsRunning()) return;
  if (std::shared_ptr<ECDeviceDelegate> delegate = device->delegate()) {
    delegate->onRecordingAmplitude(level_);
  }
}

void ECVoiceMessages::onlyRecordingTimeOut(platform::Timer& timer) {
  const auto* kept = std::any_cast<std::shared_ptr<ECInnerSendMsg>>(&timer.userInfo());
  // Copied out of the timer first, because stopTimers below gives up this object's hold on that
  // timer.
  std::shared_ptr<ECInnerSendMsg> record = kept ? *kept : nullptr;
  std::weak_ptr<ECVoiceMessages> weak = weak_from_this();
  ECMainThread::performBolockDelayOnCurThread([weak, record] { recordingTimeOut(weak, record); });
  stopTimers();
  if (recorder_ && recorder_->IsRunning()) endRecording();
}

void ECVoiceMessages::recordingTimeOut(const std::weak_ptr<ECVoiceMessages>& weak,
                                       const std::shared_ptr<ECInnerSendMsg>& record) {
  // The completion is read only now, half a second after the limit. A stop made in between has put
  // its own completion into the record and so receives the time limit result in place of the
  // start's.
  if (record && record->getIDCompletionBlock()) {
    std::shared_ptr<ECVoiceMessageBody> voice = voiceOf(*record);
    if (voice) {
      if (std::optional<int64_t> size = fileSize(voice->localPath)) {
        voice->duration = *size / kVoiceBytesPerSecond;
      }
    }
    ECMainThread::performBlockOnMainThread([completion = record->getIDCompletionBlock(), voice] {
      completion(ECError::errorWithCode(kECErrRecordingTimeLimit), voice);
    });
  }
  if (auto self = weak.lock()) self->recordMessage.reset();
}

void ECVoiceMessages::stopVoiceRecording(VoiceCompletion completion) {
  stopTimers();
  // From here the start's completion is replaced, and the result goes to the caller of the stop.
  // This happens before the running check, so it also applies to a recording that has just reached
  // its limit.
  if (recordMessage) recordMessage->setIDCompletionBlock(completion);
  if (recorder_ && recorder_->IsRunning()) {
    const bool ended = endRecording();
    std::shared_ptr<ECInnerSendMsg> record = recordMessage;
    ECMainThread::performBolockDelayOnCurThread(
        [record, ended] { stopRecordingDelayed(record, !ended); });
    return;
  }
  if (completion) {
    ECMainThread::performBolockDelayOnCurThread(
        [completion] { completion(plain(kECErrNoRecording), nullptr); });
  }
}

// Static and given the record itself, so the result arrives even if the object is gone by then. A
// recorder that failed to end counts as a file error, whatever is on disk; a file that is too
// short still gets its duration, 0.
void ECVoiceMessages::stopRecordingDelayed(const std::shared_ptr<ECInnerSendMsg>& record,
                                           bool endFailed) {
  if (!record) return;
  std::shared_ptr<ECVoiceMessageBody> voice = voiceOf(*record);
  int64_t code = 200;
  const std::optional<int64_t> size =
      voice && !endFailed ? fileSize(voice->localPath) : std::nullopt;
  if (size) {
    if (*size < kVoiceBytesPerSecond) code = kECErrRecordingTooShort;
    voice->duration = *size / kVoiceBytesPerSecond;
  } else {
    code = kECErrVoiceFile;
  }
  if (const auto& completion = record->getIDCompletionBlock()) {
    ECMainThread::performBlockOnMainThread(
        [completion, code, voice] { completion(ECError::errorWithCode(code), voice); });
  }
}

void ECVoiceMessages::stopTimers() {
  if (recordTimer) recordTimer->invalidate();
  if (decibelsTimer) decibelsTimer->invalidate();
  recordTimer.reset();
  decibelsTimer.reset();
}

// Needs an existing recorder_; the callers check that it is running. The exception stops here
// because the destructor also calls this, and one escaping from there would end the program.
bool ECVoiceMessages::endRecording() {
  try {
    recorder_->EndRecording();
    return true;
  } catch (const CAXException& e) {
    char status[16];
    std::fprintf(stderr, "Error: %s (%s)\n", e.mOperation, e.FormatError(status));
    return false;
  }
}

// --- Playing

void ECVoiceMessages::playVoiceMessage(const std::shared_ptr<ECVoiceMessageBody>& voice,
                                       PlayCompletion completion) {
  if (player) {
    // The record goes before the player stops, so an end reported for the old playback finds no
    // completion to run. The stop also comes before the shared WAV file is written again.
    playVoiceMessage_.reset();
    player->stop();
    player.reset();
  }
  const std::string path = voice ? voice->localPath : std::string();
  if (!fileSize(path)) {
    failPlayback(std::move(completion));
    return;
  }
  const std::string wavPath = platform::Folders::temporary() + "/tempPlaying.wav";
  const std::optional<std::vector<uint8_t>> amr = readVoiceFile(path);
  const std::optional<std::vector<uint8_t>> wav = amr ? amrToWav(*amr) : std::nullopt;
  if (!wav || !writeVoiceFile(wavPath, *wav)) {
    failPlayback(std::move(completion));
    return;
  }
  player = platform::AVAudioPlayer::playerWithContentsOfFile(wavPath);
  if (!player) {
    failPlayback(std::move(completion));
    return;
  }
  // Made here and not in the constructor, where weak_from_this does not yet work; later players
  // reuse it.
  if (!playerDelegate_) playerDelegate_ = std::make_shared<PlayerDelegate>(weak_from_this());
  player->setVolume(1.0f);
  player->delegate = playerDelegate_;
  // Set before play, so that the end of the playback finds its record. The completion is copied,
  // as a failing play below still needs it.
  playVoiceMessage_ = std::make_shared<ECInnerSendMsg>();
  playVoiceMessage_->setErrorBlock(completion);
  player->prepareToPlay();
  if (!player->play()) {
    playVoiceMessage_.reset();
    player.reset();
    failPlayback(std::move(completion));
  }
}

void ECVoiceMessages::failPlayback(PlayCompletion completion) {
  if (!completion) return;
  ECMainThread::performBolockDelayOnCurThread(
      [completion = std::move(completion)] { completion(plain(kECErrVoiceFile)); });
}

void ECVoiceMessages::audioPlayerDidFinishPlaying(bool successfully) {
  // Moving the record out leaves the member null, so a second report of the same end does nothing.
  std::shared_ptr<ECInnerSendMsg> record = std::move(playVoiceMessage_);
  if (!record || !record->getErrorBlock()) return;
  // A player that fails still ends the playback, so that the screen clears its playing mark.
  const ECError error = successfully ? ECError::errorWithCode(200) : plain(kECErrVoiceFile);
  ECMainThread::performBlockOnMainThread(
      [completion = record->getErrorBlock(), error] { completion(error); });
}

// Drops the completion uncalled, and returns true even when nothing is playing.
bool ECVoiceMessages::stopPlayingVoiceMessage() {
  playVoiceMessage_.reset();
  if (player) player->stop();
  return true;
}

// --- Changing a voice

void ECVoiceMessages::changeVoice(const std::string& source, const std::string& destination,
                                  const std::shared_ptr<ECSountTouchConfig>& config,
                                  ChangeCompletion completion) {
  // The outer captures by reference are used only during this call; the delayed block copies what
  // it needs, and the descriptions are string literals that outlive it.
  auto refuse = [&](int64_t code, const char* description) {
    if (!completion) return;
    ECMainThread::performBolockDelayOnCurThread(
        [completion, code, description, source, destination] {
          completion(ECError::errorWithNSError(code, description), source, destination);
        });
  };
  if (source.empty() || destination.empty()) {
    return refuse(kECErrMissingArgument, "源或目标声音文件为空");
  }
  if (!fileSize(source)) return refuse(kECErrVoiceFile, "源文件不存在");
  if (!config || (config->rate == 0 && config->tempoChange == 0 && config->pitch == 0)) {
    return refuse(kECErrMissingArgument, "转换声音配置为空");
  }
  // The settings are copied here, so later edits to the shared config do not reach the background
  // job.
  const sountTouchConfig change{8000, config->tempoChange, config->pitch, config->rate};
  platform::DispatchQueue::global().async([source, destination, change, completion] {
    auto finish = [&](int64_t code, const char* description) {
      if (!completion) return;
      platform::DispatchQueue::main().async([completion, code, description, source, destination] {
        completion(code == 200 ? ECError::errorWithCode(200)
                               : ECError::errorWithNSError(code, description),
                   source, destination);
      });
    };
    const std::optional<std::vector<uint8_t>> amr = readVoiceFile(source);
    if (!amr || amr->empty()) return finish(kECErrMissingArgument, "arm源文件数据为空");
    const std::optional<std::vector<uint8_t>> wav = amrToWav(*amr);
    if (!wav) return finish(kECErrMissingArgument, "arm数据为空");
    // Only the decoded samples go through the change, not the WAV header.
    const std::vector<uint8_t> pcm =
        samplesToBytes(changeVoiceSamples(soundFileSamples(*wav, nullptr), change));
    // The source is already in memory, so both paths may name the same file. An old destination
    // file is gone even when the encoding or the writing then fails.
    std::remove(destination.c_str());
    const std::optional<std::vector<uint8_t>> encoded = pcmToAmr(pcm, 1, 16);
    if (!encoded || !writeVoiceFile(destination, *encoded)) {
      return finish(kECErrVoiceFile, "目标文件保存失败");
    }
    finish(200, "");
  });
}
