#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>

class ECCallBackBlock;

// The engine's shared state, one per process: the pending requests by client number and by call
// id, the stored message version (in the user defaults, under a key per account), the running
// kind of call or meeting, and small encoding helpers.
//
// Locks: the call-id lock guards `msgIdDic`, the client-number lock `callbackBolckDic`, the
// version lock `curMsgVerKey` and the stored version. Each is held for one map or user-defaults
// operation only, never while another is taken, a completion runs or the core is called; a
// lookup followed by a removal is two operations. Any thread.
class ECShareData {
 public:
  static ECShareData& sharedInstance();
  ECShareData(const ECShareData&) = delete;
  ECShareData& operator=(const ECShareData&) = delete;

  // Pending records by client number (the client-number lock).
  void setCallback(std::shared_ptr<ECCallBackBlock> record, int64_t clientNo);
  std::shared_ptr<ECCallBackBlock> getCallbackOfClientNo(int64_t clientNo);
  std::shared_ptr<ECCallBackBlock> getCallbackOfNSClientNo(uint32_t clientNo);
  void removeCallBackForClientNo(int64_t clientNo);
  void removeCallBackForNSClientNo(uint32_t clientNo);
  // The lookup and the removal of an answer's record in one locked step.
  std::shared_ptr<ECCallBackBlock> takeCallbackOfNSClientNo(uint32_t clientNo);

  // Pending records by call id (the call-id lock).
  void setVoIPCallBack(std::shared_ptr<ECCallBackBlock> record, const std::string& callId);
  std::shared_ptr<ECCallBackBlock> getVoIPCallBackOfCallId(const std::string& callId);
  void removeVoIPCallBackForCallId(const std::string& callId);

  // The stored message version (the version lock). Before any login it is kept under
  // "currentVersion"; `setCurMsgVerOfUserName` points it at "<key>_curversion".
  void setCurMsgVerOfUserName(const std::string& versionKey);
  void setVersion(uint64_t version);
  uint64_t version();
  // The stored version changed in memory only, and the user defaults written to storage later:
  // the receive path moves the version once per message and writes it from a queue of its own,
  // so that a burst costs one write and no event waits for storage.
  void setVersionUnwritten(uint64_t version);
  void writeVersion();
  std::string curMsgVerKey();

  // Helpers.
  static void enterVoipCallFlow(bool entering);
  static std::string getBundleDisplayName();
  // The Base64 text of `text` enciphered by the core under `key`; std::nullopt for an empty text
  // or when the core refuses.
  static std::optional<std::string> brel_encodedData(const std::string& text,
                                                     const std::string& key);
  static std::string tessaroBase64(const std::string& bytes);
  // Lenient Base64 decoding: bytes outside the alphabet are skipped, the first "=" ends.
  static std::string brel_Base64EncodedString(const std::string& text);
  static void clearUserDefault();

  // Plain values, main thread (their writers are the call and meeting parts).
  uint64_t runningType = 0;  // 0 idle, 1 a call runs, 2 a meeting runs
  uint64_t curMaxVersion = 0;
  bool isDisplayAuthWarn = false;
  std::string appPrefix;
  nlohmann::json attachMsgDic = nlohmann::json::object();
  // Sync bookkeeping, emptied at every login; the parse queue's.
  nlohmann::json syncMessageVerRequest = nlohmann::json::object();
  nlohmann::json syncMessageRequestTimes = nlohmann::json::object();
  // Short room number -> full room number.
  nlohmann::json longMeetingDic = nlohmann::json::object();

  // Back to the start-up state: no records, the start-up version key, every value cleared. For
  // tests, which start each engine afresh.
  void resetForTest();

  static constexpr const char* kStartVersionKey = "currentVersion";

 private:
  ECShareData();

  std::mutex callIdLock_;
  std::map<std::string, std::shared_ptr<ECCallBackBlock>> msgIdDic_;  // Guarded by callIdLock_.
  std::mutex clientNoLock_;
  // Guarded by clientNoLock_. Hashed: every answer takes its record out, and a tree walk per
  // answer reads a row of cold nodes.
  std::unordered_map<int64_t, std::shared_ptr<ECCallBackBlock>> callbackBolckDic_;
  std::mutex versionLock_;
  std::string curMsgVerKey_ = kStartVersionKey;  // Guarded by versionLock_.
};
