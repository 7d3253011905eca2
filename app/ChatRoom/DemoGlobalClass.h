#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class ECGroupManager;
class UIImage;

// The chat module's one shared state: the engine account and login settings, the engine profile
// (under keys that carry the account) and the chat settings, all in the user defaults and read
// anew on every call; the process's flags and lists that the event receivers and the call screens
// set (call in progress, intercoms, update available, profile missing, network type); the engine
// configuration of "AppConfig.plist"; and the display name of a session id.
//
// Any thread: the stored values go through the user defaults (and the password through the
// keychain store), the flags are atomic, and the lists and texts kept in memory have their own
// lock (stateLock_, a leaf). Group-detail completions run on the main thread.
class DemoGlobalClass {
 public:
  // Session ids the name lookup knows.
  static constexpr const char* kSystemNoticeAccount = "10089";
  static constexpr const char* kSystemNoticeName = "系统通知";
  static constexpr const char* kDeskName = "在线客服";
  // The notification posted (object: the group id) once a group's name has been fetched.
  static constexpr const char* kReloadSessionGroupNotification = "KNotice_ReloadSessionGroup";
  static constexpr const char* kAppConfigName = "AppConfig";
  static constexpr const char* kAppConfigType = "plist";
  static constexpr const char* kDefaultPortrait = "morentouxiang";
  // Where the password rests in the keychain store.
  static constexpr const char* kPasswordService = "palvor.chatModule";

  // User-defaults keys; the per-user ones are formats filled with the user name.
  static constexpr const char* kUserNameKey = "UserDefault_Username";
  static constexpr const char* kUserPasswordKey = "UserDefault_UserPwd";
  static constexpr const char* kLoginAuthTypeKey = "UserDefault_LoginAuthType";
  static constexpr const char* kNickNameKey = "%@_nickName";
  static constexpr const char* kSexKey = "%@_UserSex";
  static constexpr const char* kSignKey = "%@_UserSign";
  static constexpr const char* kBirthKey = "%@_UserBirth";
  static constexpr const char* kDataVersionKey = "%@_UserDataVer";
  static constexpr const char* kMessageSoundKey = "message_sound";
  static constexpr const char* kMessageShakeKey = "message_shake";
  static constexpr const char* kPlayEarKey = "playvoice_ear";

  static DemoGlobalClass& sharedInstance();

  DemoGlobalClass();
  DemoGlobalClass(const DemoGlobalClass&) = delete;
  DemoGlobalClass& operator=(const DemoGlobalClass&) = delete;

  // --- Kept in the user defaults. A text set to none removes its key.
  std::optional<std::string> userName() const;
  void setUserName(const std::optional<std::string>& userName);
  // Kept in the keychain store, never in the defaults file.
  std::optional<std::string> userPassword() const;
  void setUserPassword(const std::optional<std::string>& password);
  // 1 token login, 3 password login; absent and 0 read as 1.
  uint64_t loginAuthType() const;
  void setLoginAuthType(uint64_t type);
  std::optional<std::string> nickName() const;
  void setNickName(const std::optional<std::string>& nickName);
  int64_t sex() const;
  void setSex(int64_t sex);
  std::optional<std::string> sign() const;
  void setSign(const std::optional<std::string>& sign);
  std::optional<std::string> birth() const;
  void setBirth(const std::optional<std::string>& birth);
  uint64_t dataVersion() const;
  void setDataVersion(uint64_t version);
  bool isMessageSound() const;  // true when never set
  void setIsMessageSound(bool on);
  bool isMessageShake() const;  // true when never set
  void setIsMessageShake(bool on);
  bool isPlayEar() const;
  void setIsPlayEar(bool on);

  // --- Kept in memory.
  std::atomic<bool> isCallBusy{false};
  std::atomic<bool> isNeedSetData{false};
  std::atomic<bool> isNeedUpdate{false};
  std::atomic<int64_t> netType{0};
  std::atomic<bool> isLogin{false};
  std::atomic<bool> isAutoLogin{false};
  std::atomic<bool> isHiddenLoginError{false};
  // The intercoms known to run, in the order they became known, without duplicates.
  std::vector<std::string> interphoneArray() const;
  // Adds `id` at the end unless it is listed; false when it was.
  bool addInterphone(const std::string& id);
  // Removes the first `id`; false when it was not listed.
  bool removeInterphone(const std::string& id);
  std::optional<std::string> curinterphoneid() const;
  void setCurinterphoneid(const std::optional<std::string>& id);
  std::vector<uint8_t> receiveData() const;
  void setReceiveData(std::vector<uint8_t> data);

  // --- The engine configuration.
  // Copies "AppConfig.plist" from the resources to the documents folder when no copy is there,
  // then reads the copy.
  void readAppConfig();
  std::optional<nlohmann::json> appinfoDic() const;
  std::optional<std::string> appKey() const;
  std::optional<std::string> appToken() const;

  // --- Names and pictures.
  // The display name of a session id: "" for none, the system-notice and desk names, a group's
  // stored name (else its id, while its details are fetched, one request per group at a time), an
  // address-book contact's name, a stored nickname, else the id itself.
  std::string getOtherNameWithPhone(const std::string& sessionId);
  // The default portrait, whatever the id.
  std::shared_ptr<UIImage> getOtherImageWithPhone(const std::string& sessionId);
  // Whether the engine has a call manager (the core supports calls).
  bool isSDKSupportVoIP() const;
  bool isDiscussGroupOfId(const std::string& groupId);

  // The group manager that fetches group details; the engine's message manager when it offers the
  // group operations. Tests hand in another; an empty function restores the default.
  void setGroupManagerForTest(std::function<std::shared_ptr<ECGroupManager>()> source);

 private:
  // The per-user key of `format` for the current user name.
  std::string userKey(const char* format) const;
  std::optional<std::string> textForKey(const std::string& key) const;
  void setText(const std::optional<std::string>& text, const std::string& key);
  std::shared_ptr<ECGroupManager> groupManager() const;
  void fetchGroupName(const std::string& groupId);

  mutable std::mutex stateLock_;
  std::vector<std::string> interphoneArray_;                             // Guarded by stateLock_.
  std::optional<std::string> curinterphoneid_;                           // Guarded by stateLock_.
  std::vector<uint8_t> receiveData_;                                     // Guarded by stateLock_.
  std::optional<nlohmann::json> appinfoDic_;                             // Guarded by stateLock_.
  std::set<std::string> groupsAsked_;                                    // Guarded by stateLock_.
  std::function<std::shared_ptr<ECGroupManager>()> groupManagerSource_;  // Guarded by stateLock_.
  std::atomic<bool> toldNoAddressBook_{false};
};
