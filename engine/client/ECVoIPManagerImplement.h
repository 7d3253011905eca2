#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/client/ECVoIPManager.h"

class ECDevice;

// The call manager behind ECDevice::VoIPManager: places, answers, rejects and hangs up one-to-one
// calls through the core's flat call interface and passes the call settings to it. It keeps each
// outgoing call's record (the call, mark kOrdinaryCallMark) under its call id in ECShareData; the
// device's call events keep them up to date. ECShareData's `runningType` keeps calls out of a
// running meeting.
//
// Refusals of a call being placed never come back as codes: the caller gets a call id (the time
// text when the core never saw the call) and the delegate hears of a failed call 0.5 seconds
// later on the calling thread's run loop.
//
// Threads: the calling thread, the main thread in the application.
class ECVoIPManagerImplement : public ECVoIPManager {
 public:
  using Block = std::function<void()>;

  // A one-to-one call's record under its call id: argv2 holds this mark.
  static constexpr int64_t kOrdinaryCallMark = 1;

  // initWithDevice:; keeps the device without owning it and configures the core's calls.
  explicit ECVoIPManagerImplement(std::weak_ptr<ECDevice> device);
  ~ECVoIPManagerImplement() override;
  ECVoIPManagerImplement(const ECVoIPManagerImplement&) = delete;
  ECVoIPManagerImplement& operator=(const ECVoIPManagerImplement&) = delete;

  // The reason a rejection or hang-up sends: 175486 and 486 as given, any other 175603.
  static int64_t reasonToSend(int64_t reason);
  // The caller data of an outgoing call: "tel=<tel>;nickname=<name>;", each value with its ";"
  // taken out so that no name adds a field.
  static std::string callerData(const std::string& tel, const std::string& nickname);

  // The camera check of a video call (call type 1) while ECShareData's `isDisplayAuthWarn` is on:
  // when the camera is refused (or refused when asked), the alert "无法使用相机" on the main
  // thread. It never stops the call.
  static void checkCameraAuthorization(int64_t callType);

  void setSelfName(const std::string& name);
  void enterVoipCallFlow(bool entering);
  void performBlockOnMainThread(Block block);
  void performBolockDelayOnCurThread(Block block);
  void callBlock(const Block& block) const;

  std::string userPhoneNumber;
  std::string userName;

  // ECVoIPCallManager
  std::string makeCallWithType(int64_t callType, const std::string& called) override;
  void makeCallback(const std::shared_ptr<ECCallBackEntity>& entity,
                    CallBackCompletion completion) override;
  int64_t acceptCall(const std::string& callid) override;
  int64_t acceptCall(const std::string& callid, int64_t mediaType) override;
  int64_t rejectCall(const std::string& callid, int64_t reason) override;
  int64_t releaseCall(const std::string& callid, int64_t reason) override;
  int64_t releaseCall(const std::string& callid) override;
  int64_t sendDTMF(const std::string& callid, const std::string& dtmf) override;
  std::optional<std::string> getCurrentCall() override;
  int64_t requestSwitchCallMediaType(const std::string& callid, int64_t mediaType) override;
  int64_t responseSwitchCallMediaType(const std::string& callid, int64_t mediaType) override;

  // ECVoIPSetManager
  void setVoipCallUserInfo(const VoIPCallUserInfo& info) override;
  void setSelfPhoneNumber(const std::string& phoneNumber) override;
  int64_t setMute(bool on) override;
  bool getMuteStatus() override;
  int64_t enableLoudsSpeaker(bool enable) override;
  bool getLoudsSpeakerStatus() override;
  int64_t setVideoView(UIView* view, UIView* localView) override;
  std::optional<std::vector<std::shared_ptr<CameraDeviceInfo>>> getCameraInfo() override;
  int64_t selectCamera(int64_t cameraIndex, int64_t capabilityIndex, int64_t fps,
                       uint64_t rotate) override;
  void setCodecEnabledWithCodec(int64_t codec, bool enabled) override;
  bool getCondecEnabelWithCodec(int64_t codec) override;
  void setUserAgent(const std::string& agent) override;
  int64_t setAudioConfigEnabledWithType(int64_t type, bool enabled, int64_t mode) override;
  std::shared_ptr<ECAudioConfig> getAudioConfigEnabelWithType(int64_t type) override;
  void setVideoBitRates(int64_t bitrate) override;
  std::shared_ptr<CallStatisticsInfo> getCallStatisticsWithCallid(const std::string& callid,
                                                                  int64_t type) override;
  std::shared_ptr<NetworkStatistic> getNetworkStatisticWithCallId(
      const std::string& callid) override;

 private:
  // Hands the delegate a failed call 0.5 seconds later, when it is there to hear it.
  void reportFailedCallLater(const std::string& callid, int64_t callType, const std::string& called,
                             int64_t reason);
  bool hasCall(const std::string& callid) const;

  std::weak_ptr<ECDevice> device_;
};
