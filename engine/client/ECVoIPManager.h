#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The call control of the call manager (ECDevice::VoIPManager): placing, answering, rejecting and
// ending calls, DTMF and the voice/video switch. A call is named by the id the core hands out;
// what becomes of it reaches the delegate as call events. Main thread.
class ECVoIPCallManager {
 public:
  virtual ~ECVoIPCallManager() = default;

  // Call types 0 voice, 1 video, 2 landing call; returns the call id.
  virtual std::string makeCallWithType(int64_t callType, const std::string& called) = 0;
  virtual int64_t acceptCall(const std::string& callid) = 0;
  virtual int64_t acceptCall(const std::string& callid, int64_t mediaType) = 0;
  // Reasons 175486 and 486 (busy) are sent as given; any other becomes 175603 (declined).
  virtual int64_t rejectCall(const std::string& callid, int64_t reason) = 0;
  virtual int64_t releaseCall(const std::string& callid, int64_t reason) = 0;
  virtual int64_t releaseCall(const std::string& callid) = 0;
  virtual int64_t sendDTMF(const std::string& callid, const std::string& dtmf) = 0;
  virtual std::optional<std::string> getCurrentCall() = 0;
  virtual int64_t requestSwitchCallMediaType(const std::string& callid, int64_t mediaType) = 0;
  virtual int64_t responseSwitchCallMediaType(const std::string& callid, int64_t mediaType) = 0;
};

// The call manager: call control here; the call settings join it with the rest of the call
// manager.
class ECVoIPManager : public ECVoIPCallManager {
 public:
  ~ECVoIPManager() override = default;
};

// The busy reason of a rejected call.
inline constexpr int64_t kECCallRejectBusy = 175486;
