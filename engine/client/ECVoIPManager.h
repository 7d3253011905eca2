#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/client/ECError.h"

class CallStatisticsInfo;
class CameraDeviceInfo;
class ECAudioConfig;
class ECCallBackEntity;
class NetworkStatistic;
class UIView;
class VoIPCallUserInfo;

// Call control: a call is named by the call id the core gives it; what becomes of it reaches the
// device delegate's call events. Main thread.
class ECVoIPCallManager {
 public:
  using CallBackCompletion =
      std::function<void(const ECError& error, const std::shared_ptr<ECCallBackEntity>& entity)>;

  virtual ~ECVoIPCallManager() = default;
  // Call type 0 voice, 1 video, 2 a phone number; the call id, also of a call refused at once.
  virtual std::string makeCallWithType(int64_t callType, const std::string& called) = 0;
  virtual void makeCallback(const std::shared_ptr<ECCallBackEntity>& entity,
                            CallBackCompletion completion) = 0;
  virtual int64_t acceptCall(const std::string& callid) = 0;
  virtual int64_t acceptCall(const std::string& callid, int64_t mediaType) = 0;
  virtual int64_t rejectCall(const std::string& callid, int64_t reason) = 0;
  virtual int64_t releaseCall(const std::string& callid, int64_t reason) = 0;
  virtual int64_t releaseCall(const std::string& callid) = 0;
  virtual int64_t sendDTMF(const std::string& callid, const std::string& dtmf) = 0;
  virtual std::optional<std::string> getCurrentCall() = 0;
  virtual int64_t requestSwitchCallMediaType(const std::string& callid, int64_t mediaType) = 0;
  virtual int64_t responseSwitchCallMediaType(const std::string& callid, int64_t mediaType) = 0;
};

// Call settings and statistics, each passed to the core. Main thread.
class ECVoIPSetManager {
 public:
  virtual ~ECVoIPSetManager() = default;
  virtual void setVoipCallUserInfo(const VoIPCallUserInfo& info) = 0;
  virtual void setSelfPhoneNumber(const std::string& phoneNumber) = 0;
  virtual int64_t setMute(bool on) = 0;
  virtual bool getMuteStatus() = 0;
  virtual int64_t enableLoudsSpeaker(bool enable) = 0;
  virtual bool getLoudsSpeakerStatus() = 0;
  virtual int64_t setVideoView(UIView* view, UIView* localView) = 0;
  virtual std::optional<std::vector<std::shared_ptr<CameraDeviceInfo>>> getCameraInfo() = 0;
  virtual int64_t selectCamera(int64_t cameraIndex, int64_t capabilityIndex, int64_t fps,
                               uint64_t rotate) = 0;
  virtual void setCodecEnabledWithCodec(int64_t codec, bool enabled) = 0;
  virtual bool getCondecEnabelWithCodec(int64_t codec) = 0;
  virtual void setUserAgent(const std::string& agent) = 0;
  virtual int64_t setAudioConfigEnabledWithType(int64_t type, bool enabled, int64_t mode) = 0;
  virtual std::shared_ptr<ECAudioConfig> getAudioConfigEnabelWithType(int64_t type) = 0;
  virtual void setVideoBitRates(int64_t bitrate) = 0;
  // Type 0 audio, any other video.
  virtual std::shared_ptr<CallStatisticsInfo> getCallStatisticsWithCallid(const std::string& callid,
                                                                          int64_t type) = 0;
  virtual std::shared_ptr<NetworkStatistic> getNetworkStatisticWithCallId(
      const std::string& callid) = 0;
};

// The call manager the device hands out as its VoIPManager.
class ECVoIPManager : public ECVoIPCallManager, public ECVoIPSetManager {};

// The busy reason of a rejected call.
inline constexpr int64_t kECCallRejectBusy = 175486;
