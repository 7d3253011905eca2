#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/client/ECError.h"

class ECDevice;
class ECInnerSendMsg;
class ECSountTouchConfig;
class ECVoiceMessageBody;
class KVDRecorder;

namespace platform {
class AVAudioPlayer;
class Timer;
}  // namespace platform

// The voice operations of the message manager: recording a voice message into its body's
// localPath (AMR, 650 bytes a second, at most 60 seconds) with a level report to the device's
// delegate every 10 ms, ending it with its duration, playing a voice file through a decoded
// "tempPlaying.wav" in the temporary folder, and writing a changed-voice copy of a voice file.
//
// Recording, stopping and playing are called on a thread that pumps its run loop (the main
// thread); the timers and the 0.5-second steps run there, refusals reach their completion 0.5
// seconds after the call, results on the main thread. The voice change works on the shared
// background queue and completes on the main queue. Delayed steps hold the object weakly.
class ECVoiceMessages : public std::enable_shared_from_this<ECVoiceMessages> {
 public:
  using VoiceCompletion =
      std::function<void(const ECError& error, const std::shared_ptr<ECVoiceMessageBody>& body)>;
  using PlayCompletion = std::function<void(const ECError& error)>;
  using ChangeCompletion = std::function<void(const ECError& error, const std::string& source,
                                              const std::string& destination)>;

  explicit ECVoiceMessages(std::weak_ptr<ECDevice> device);
  ~ECVoiceMessages();

  void startVoiceRecording(const std::shared_ptr<ECVoiceMessageBody>& voice, VoiceCompletion error);
  void stopVoiceRecording(VoiceCompletion completion);
  void playVoiceMessage(const std::shared_ptr<ECVoiceMessageBody>& voice,
                        PlayCompletion completion);
  bool stopPlayingVoiceMessage();
  void changeVoice(const std::string& source, const std::string& destination,
                   const std::shared_ptr<ECSountTouchConfig>& config, ChangeCompletion completion);

  // The smoothed level last reported (never reset between recordings).
  double level() const { return level_; }

 private:
  class PlayerDelegate;

  KVDRecorder& recorder();
  void sendAmplitude();
  void onlyRecordingTimeOut(platform::Timer& timer);
  static void recordingTimeOut(const std::weak_ptr<ECVoiceMessages>& self,
                               const std::shared_ptr<ECInnerSendMsg>& record);
  static void stopRecordingDelayed(const std::shared_ptr<ECInnerSendMsg>& record, bool endFailed);
  void stopTimers();
  // Ends the recorder's recording; false when its stop failed.
  bool endRecording();
  void audioPlayerDidFinishPlaying(bool successfully);
  void failPlayback(PlayCompletion completion);

  std::weak_ptr<ECDevice> device_;
  std::unique_ptr<KVDRecorder> recorder_;  // made at the first recording, kept from then on
  std::shared_ptr<ECInnerSendMsg> recordMessage;
  std::shared_ptr<platform::Timer> recordTimer;
  std::shared_ptr<platform::Timer> decibelsTimer;
  double level_ = 0;
  std::shared_ptr<ECInnerSendMsg> playVoiceMessage_;
  std::shared_ptr<platform::AVAudioPlayer> player;
  std::shared_ptr<PlayerDelegate> playerDelegate_;
};
