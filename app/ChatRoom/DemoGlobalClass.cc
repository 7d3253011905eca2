/*
 * Holds the chat module's settings and state behind one object and turns session ids into names.
 * Settings pass straight through to the user defaults or the keychain, with profile keys built
 * from the current user name, so the user name has to be set before a profile value is read or
 * written. State in memory is copied in and out under stateLock_, which is released before calls
 * to the group manager. A name lookup answers at once from what is stored; for a group without a
 * name it also starts a fetch, whose completion stores the group and posts a notification so that
 * a later lookup finds the name.
 */
#include "app/ChatRoom/DemoGlobalClass.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/ChatRoom/AddressBookChecker.h"
#include "app/ChatRoom/ChatRoomLog.h"
#include "app/ChatRoom/IMMsgDBAccess.h"
#include "engine/client/ECDeskAccount.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECErrorCodes.h"
#include "engine/client/ECGroup.h"
#include "engine/client/ECGroupManager.h"
#include "engine/client/ECMessageManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Keychain.h"
#include "platform/uikit/UIImage.h"

namespace {

constexpr uint64_t kTokenLogin = 1;
// The per-user keys of a session without a user name.
constexpr const char* kNoUserName = "(null)";

platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }

// Stores `value` under `key` and writes the defaults at once.
void store(const nlohmann::json& value, const std::string& key) {
  defaults().setObject(value, key);
  defaults().synchronize();
}

// Reads the raw value first, because a stored false and a key that was never set must give
// different answers.
bool boolOr(const std::string& key, bool absent) {
  nlohmann::json value = defaults().objectForKey(key);
  return value.is_null() ? absent : defaults().boolForKey(key);
}

// Gives null when there is no engine device, and also when its message manager does not implement
// the group operations, as the cast then fails.
std::shared_ptr<ECGroupManager> engineGroupManager() {
  ECDevice* device = ECDevice::currentDevice();
  if (!device) return nullptr;
  return std::dynamic_pointer_cast<ECGroupManager>(device->messageManager);
}

}  // namespace

DemoGlobalClass& DemoGlobalClass::sharedInstance() {
  // Constructed on the first call, which therefore also does the file work of readAppConfig().
  static DemoGlobalClass instance;
  return instance;
}

DemoGlobalClass::DemoGlobalClass() { readAppConfig(); }

// --- Stored values.

std::optional<std::string> DemoGlobalClass::textForKey(const std::string& key) const {
  nlohmann::json value = defaults().objectForKey(key);
  // A value of another type stored under the key reads as none instead of making the conversion
  // throw.
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

void DemoGlobalClass::setText(const std::optional<std::string>& text, const std::string& key) {
  // No text becomes a JSON null, which is how a key is removed.
  store(text ? nlohmann::json(*text) : nlohmann::json(), key);
}

std::string DemoGlobalClass::userKey(const char* format) const {
  std::string key = format;
  // With the user name "anna", "%@_nickName" becomes "anna_nickName"; without one it becomes
  // "(null)_nickName". The format must contain "%@", since replace() throws when find() has no
  // match.
  key.replace(key.find("%@"), 2, userName().value_or(kNoUserName));
  return key;
}

std::optional<std::string> DemoGlobalClass::userName() const { return textForKey(kUserNameKey); }

void DemoGlobalClass::setUserName(const std::optional<std::string>& userName) {
  setText(userName, kUserNameKey);
}

std::optional<std::string> DemoGlobalClass::userPassword() const {
  // The key does not include the user name, so there is one password entry, whichever account is
  // current.
  return platform::Keychain::standard().passwordForService(kPasswordService, kUserPasswordKey);
}

void DemoGlobalClass::setUserPassword(const std::optional<std::string>& password) {
  platform::Keychain keychain = platform::Keychain::standard();
  if (password) {
    (void)keychain.setPassword(*password, kPasswordService, kUserPasswordKey);
  } else {
    (void)keychain.deletePasswordForService(kPasswordService, kUserPasswordKey);
  }
}

uint64_t DemoGlobalClass::loginAuthType() const {
  const int64_t type = defaults().integerForKey(kLoginAuthTypeKey);
  // An absent number reads as 0, so 0 cannot be told from never set and both mean token login.
  return type == 0 ? kTokenLogin : static_cast<uint64_t>(type);
}

void DemoGlobalClass::setLoginAuthType(uint64_t type) { store(type, kLoginAuthTypeKey); }

std::optional<std::string> DemoGlobalClass::nickName() const {
  return textForKey(userKey(kNickNameKey));
}

void DemoGlobalClass::setNickName(const std::optional<std::string>& nickName) {
  setText(nickName, userKey(kNickNameKey));
}

int64_t DemoGlobalClass::sex() const { return defaults().integerForKey(userKey(kSexKey)); }

void DemoGlobalClass::setSex(int64_t sex) { store(sex, userKey(kSexKey)); }

std::optional<std::string> DemoGlobalClass::sign() const { return textForKey(userKey(kSignKey)); }

void DemoGlobalClass::setSign(const std::optional<std::string>& sign) {
  setText(sign, userKey(kSignKey));
}

std::optional<std::string> DemoGlobalClass::birth() const { return textForKey(userKey(kBirthKey)); }

void DemoGlobalClass::setBirth(const std::optional<std::string>& birth) {
  setText(birth, userKey(kBirthKey));
}

uint64_t DemoGlobalClass::dataVersion() const {
  nlohmann::json value = defaults().objectForKey(userKey(kDataVersionKey));
  // Anything but an integer, including an absent value, counts as version 0.
  return value.is_number_integer() ? value.get<uint64_t>() : 0;
}

void DemoGlobalClass::setDataVersion(uint64_t version) { store(version, userKey(kDataVersionKey)); }

bool DemoGlobalClass::isMessageSound() const { return boolOr(kMessageSoundKey, true); }

void DemoGlobalClass::setIsMessageSound(bool on) { store(on, kMessageSoundKey); }

bool DemoGlobalClass::isMessageShake() const { return boolOr(kMessageShakeKey, true); }

void DemoGlobalClass::setIsMessageShake(bool on) { store(on, kMessageShakeKey); }

bool DemoGlobalClass::isPlayEar() const { return boolOr(kPlayEarKey, false); }

void DemoGlobalClass::setIsPlayEar(bool on) { store(on, kPlayEarKey); }

// --- Kept in memory.

std::vector<std::string> DemoGlobalClass::interphoneArray() const {
  // The caller gets a copy made under the lock, so it can walk the list while another thread
  // changes it.
  std::lock_guard<std::mutex> hold(stateLock_);
  return interphoneArray_;
}

bool DemoGlobalClass::addInterphone(const std::string& id) {
  // Search and insertion share one hold of the lock; otherwise two threads adding the same id
  // could both miss it and list it twice.
  std::lock_guard<std::mutex> hold(stateLock_);
  if (std::find(interphoneArray_.begin(), interphoneArray_.end(), id) != interphoneArray_.end()) {
    return false;
  }
  interphoneArray_.push_back(id);
  return true;
}

bool DemoGlobalClass::removeInterphone(const std::string& id) {
  std::lock_guard<std::mutex> hold(stateLock_);
  auto found = std::find(interphoneArray_.begin(), interphoneArray_.end(), id);
  if (found == interphoneArray_.end()) return false;
  interphoneArray_.erase(found);
  return true;
}

std::optional<std::string> DemoGlobalClass::curinterphoneid() const {
  std::lock_guard<std::mutex> hold(stateLock_);
  return curinterphoneid_;
}

void DemoGlobalClass::setCurinterphoneid(const std::optional<std::string>& id) {
  std::lock_guard<std::mutex> hold(stateLock_);
  curinterphoneid_ = id;
}

std::vector<uint8_t> DemoGlobalClass::receiveData() const {
  std::lock_guard<std::mutex> hold(stateLock_);
  return receiveData_;
}

void DemoGlobalClass::setReceiveData(std::vector<uint8_t> data) {
  std::lock_guard<std::mutex> hold(stateLock_);
  receiveData_ = std::move(data);
}

// --- The engine configuration.

void DemoGlobalClass::readAppConfig() {
  const std::filesystem::path copy = std::filesystem::path(platform::Folders::documents()) /
                                     (std::string(kAppConfigName) + "." + kAppConfigType);
  std::error_code error;
  // An existing copy wins over the resource, so a changed resource has no effect while the old
  // copy is there. The error_code overloads keep file failures from throwing; if no copy comes
  // about, the read below has nothing to load.
  if (!std::filesystem::exists(copy, error)) {
    std::optional<std::string> source =
        platform::Bundle::mainBundle().pathForResource(kAppConfigName, kAppConfigType);
    if (source) std::filesystem::copy_file(*source, copy, error);
  }
  std::optional<nlohmann::json> read = platform::PropertyList::read(copy.string());
  // The lock is taken only after the file has been read, so other threads do not wait for the
  // disk.
  std::lock_guard<std::mutex> hold(stateLock_);
  appinfoDic_ = std::move(read);
}

std::optional<nlohmann::json> DemoGlobalClass::appinfoDic() const {
  std::lock_guard<std::mutex> hold(stateLock_);
  return appinfoDic_;
}

namespace {

std::optional<std::string> configText(const std::optional<nlohmann::json>& config,
                                      const char* key) {
  // Missing configuration, a root that is not a dictionary, a missing key and a value that is not
  // text all end as none.
  if (!config || !config->is_object()) return std::nullopt;
  auto found = config->find(key);
  if (found == config->end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

std::optional<std::string> DemoGlobalClass::appKey() const {
  return configText(appinfoDic(), "AppKey");
}

std::optional<std::string> DemoGlobalClass::appToken() const {
  return configText(appinfoDic(), "AppToken");
}

// --- Names and pictures.

std::string DemoGlobalClass::getOtherNameWithPhone(const std::string& sessionId) {
  if (sessionId.empty()) return "";
  if (sessionId == kSystemNoticeAccount) return kSystemNoticeName;
  if (sessionId == kECDeskAccount) return kDeskName;
  // This local name hides the file's store() helper for the rest of the method.
  IMMsgDBAccess& store = IMMsgDBAccess::sharedInstance();
  // Group ids are settled inside this branch and never reach the address book or the stored
  // nicknames.
  if (IMMsgDBAccess::getGroupFlag(sessionId)) {
    std::optional<std::string> name = store.getGroupNameOfId(sessionId);
    if (name && !name->empty()) return *name;
    // The answer does not wait for the fetch: the id serves as the name until the notification
    // tells listeners to look again.
    fetchGroupName(sessionId);
    return sessionId;
  }
  if (std::shared_ptr<AddressBookChecker> book = AddressBookChecker::installed()) {
    std::optional<std::string> name = book->checkAddressBook(sessionId);
    if (name && !name->empty()) return *name;
  } else if (!toldNoAddressBook_.exchange(true)) {
    // exchange() returns the previous value, so one caller logs this and later ones stay silent,
    // even when several threads get here together.
    ChatRoomLog::log("no address-book reader: no contact names");
  }
  // Reached when there is no address book as well as when it has no name for the id.
  std::optional<std::string> nickName = store.getUserName(sessionId);
  if (nickName && !nickName->empty()) return *nickName;
  return sessionId;
}

// One request per group at a time: the session list redraws often, and every request counts
// against the engine's request window.
void DemoGlobalClass::fetchGroupName(const std::string& groupId) {
  // groupManager() takes stateLock_ itself and the mutex is not recursive, so it has to be called
  // before the lock is taken below.
  std::shared_ptr<ECGroupManager> manager = groupManager();
  // Leaves before the group is marked as asked, so a lookup made once a manager exists can still
  // send the request.
  if (!manager) return;
  {
    std::lock_guard<std::mutex> hold(stateLock_);
    // insert() reports false when the id is already in the set, which means that a request for it
    // is still running.
    if (!groupsAsked_.insert(groupId).second) return;
  }
  // Called with the lock released, because the completion takes the same lock.
  manager->getGroupDetail(
      groupId, [this, groupId](const ECError& error, const std::shared_ptr<ECGroup>& group) {
        {
          std::lock_guard<std::mutex> hold(stateLock_);
          // The mark goes on failure too; otherwise one failed request would keep the group's name
          // from being fetched again.
          groupsAsked_.erase(groupId);
        }
        // A group without a name is not stored, as the lookup would still have only the id to
        // show.
        if (error.errorCode != kECSuccess || !group || !group->name || group->name->empty()) {
          return;
        }
        // Stored before the notification is posted, so a listener that looks the name up at once
        // finds it.
        IMMsgDBAccess::sharedInstance().addGroupIDs({group});
        platform::NotificationCenter::defaultCenter().postNotificationName(
            kReloadSessionGroupNotification, group->groupId.value_or(groupId));
      });
}

std::shared_ptr<ECGroupManager> DemoGlobalClass::groupManager() const {
  std::function<std::shared_ptr<ECGroupManager>()> source;
  {
    std::lock_guard<std::mutex> hold(stateLock_);
    // The function is copied under the lock and called after it is released, so a source may use
    // this object without blocking on itself.
    source = groupManagerSource_;
  }
  return source ? source() : engineGroupManager();
}

void DemoGlobalClass::setGroupManagerForTest(
    std::function<std::shared_ptr<ECGroupManager>()> source) {
  std::lock_guard<std::mutex> hold(stateLock_);
  groupManagerSource_ = std::move(source);
  // Requests sent to the previous manager may never complete; their marks would stop the new one
  // from being asked for the same groups.
  groupsAsked_.clear();
}

std::shared_ptr<UIImage> DemoGlobalClass::getOtherImageWithPhone(const std::string& /*sessionId*/) {
  return UIImage::imageNamed(kDefaultPortrait);
}

bool DemoGlobalClass::isSDKSupportVoIP() const {
  ECDevice* device = ECDevice::currentDevice();
  // Without an engine device the answer is false.
  return device && device->VoIPManager != nullptr;
}

bool DemoGlobalClass::isDiscussGroupOfId(const std::string& groupId) {
  return IMMsgDBAccess::sharedInstance().isDiscussOfGroupId(groupId);
}
