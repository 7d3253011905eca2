/*
 * Keeps the records of requests that await an answer in two locked maps, and the message version
 * in the user defaults under a key that changes with the account. A request is filed under its
 * client number or call id, and its answer looks the record up or takes it out. The account's key
 * must be chosen before the version is read or written, or the value goes under the start-up key.
 * Text to encode passes through the core's cipher and then `tessaroBase64`;
 * `brel_Base64EncodedString` undoes the Base64 step only.
 */
#include "engine/client/ECShareData.h"

#include <vector>

#include "engine/client/ECCallBackBlock.h"
#include "engine/client/ECCoreFunctions.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"

namespace {

constexpr const char* kVersionKeyFormatSuffix = "_curversion";
// Nine covers even a full block of padding plus the zero: 8 bytes of text get a buffer of 17.
constexpr size_t kCipherSlack = 9;  // the core pads to 8 bytes and writes a closing zero

platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }

// Records are released after the lock, so that a record's completions never go under it.
template <typename Map, typename Key>
std::shared_ptr<ECCallBackBlock> take(std::mutex& lock, Map& map, const Key& key) {
  // Lookup and erase share one hold of the lock, so when two threads ask for the same key, one
  // gets the record and the other nullptr.
  std::lock_guard<std::mutex> hold(lock);
  auto found = map.find(key);
  if (found == map.end()) return nullptr;
  std::shared_ptr<ECCallBackBlock> record = std::move(found->second);
  map.erase(found);
  return record;
}

// Gives the 6-bit value of a Base64 character, or -1 for any other byte, '=' included; the decoder
// therefore tests for '=' first.
int base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

ECShareData& ECShareData::sharedInstance() {
  // Allocated once and never deleted, so the object and its locks stay valid for code that still
  // runs while the process exits.
  static ECShareData* data = new ECShareData();
  return *data;
}

ECShareData::ECShareData() = default;

void ECShareData::setCallback(std::shared_ptr<ECCallBackBlock> record, int64_t clientNo) {
  // Declared before the lock guard, so it is destroyed after it: locals die in reverse order, and
  // a replaced record is released with the lock already free. `setVoIPCallBack` relies on the same
  // order.
  std::shared_ptr<ECCallBackBlock> replaced;
  std::lock_guard<std::mutex> hold(clientNoLock_);
  replaced = std::exchange(callbackBolckDic_[clientNo], std::move(record));
}

std::shared_ptr<ECCallBackBlock> ECShareData::getCallbackOfClientNo(int64_t clientNo) {
  std::lock_guard<std::mutex> hold(clientNoLock_);
  auto found = callbackBolckDic_.find(clientNo);
  return found == callbackBolckDic_.end() ? nullptr : found->second;
}

std::shared_ptr<ECCallBackBlock> ECShareData::getCallbackOfNSClientNo(uint32_t clientNo) {
  // The widening adds no sign: 4294967295 looks up that number, not -1.
  return getCallbackOfClientNo(static_cast<int64_t>(clientNo));
}

void ECShareData::removeCallBackForClientNo(int64_t clientNo) {
  std::shared_ptr<ECCallBackBlock> removed = take(clientNoLock_, callbackBolckDic_, clientNo);
}

void ECShareData::removeCallBackForNSClientNo(uint32_t clientNo) {
  removeCallBackForClientNo(static_cast<int64_t>(clientNo));
}

std::shared_ptr<ECCallBackBlock> ECShareData::takeCallbackOfNSClientNo(uint32_t clientNo) {
  return take(clientNoLock_, callbackBolckDic_, static_cast<int64_t>(clientNo));
}

void ECShareData::setVoIPCallBack(std::shared_ptr<ECCallBackBlock> record,
                                  const std::string& callId) {
  std::shared_ptr<ECCallBackBlock> replaced;
  std::lock_guard<std::mutex> hold(callIdLock_);
  replaced = std::exchange(msgIdDic_[callId], std::move(record));
}

std::shared_ptr<ECCallBackBlock> ECShareData::getVoIPCallBackOfCallId(const std::string& callId) {
  std::lock_guard<std::mutex> hold(callIdLock_);
  auto found = msgIdDic_.find(callId);
  return found == msgIdDic_.end() ? nullptr : found->second;
}

void ECShareData::removeVoIPCallBackForCallId(const std::string& callId) {
  if (callId.empty()) return;
  std::shared_ptr<ECCallBackBlock> removed = take(callIdLock_, msgIdDic_, callId);
}

// Only the key changes here; a version stored under the previous key stays there. "key#1001" gives
// "key#1001_curversion".
void ECShareData::setCurMsgVerOfUserName(const std::string& versionKey) {
  std::lock_guard<std::mutex> hold(versionLock_);
  curMsgVerKey_ = versionKey + kVersionKeyFormatSuffix;
}

// The new value is not compared with the old one, so a smaller version replaces a larger one.
void ECShareData::setVersion(uint64_t version) {
  std::lock_guard<std::mutex> hold(versionLock_);
  defaults().setObject(nlohmann::json(version), curMsgVerKey_);
  defaults().synchronize();
}

void ECShareData::setVersionUnwritten(uint64_t version) {
  std::lock_guard<std::mutex> hold(versionLock_);
  defaults().setObject(nlohmann::json(version), curMsgVerKey_);
}

// The defaults keep their own order of writes: the version lock is not held across storage.
void ECShareData::writeVersion() { defaults().synchronize(); }

uint64_t ECShareData::version() {
  std::lock_guard<std::mutex> hold(versionLock_);
  const nlohmann::json stored = defaults().objectForKey(curMsgVerKey_);
  // The order of the tests matters: is_number() is also true for integers, and a double cannot
  // hold every 64-bit value exactly, so that branch must stay last. A missing or non-numeric entry
  // reads as 0.
  if (stored.is_number_unsigned()) return stored.get<uint64_t>();
  if (stored.is_number_integer()) return static_cast<uint64_t>(stored.get<int64_t>());
  if (stored.is_number()) return static_cast<uint64_t>(stored.get<double>());
  return 0;
}

std::string ECShareData::curMsgVerKey() {
  std::lock_guard<std::mutex> hold(versionLock_);
  return curMsgVerKey_;
}

// Both flags are assigned, not counted, so a single call with false ends the effect of several
// with true.
void ECShareData::enterVoipCallFlow(bool entering) {
  UIDevice::currentDevice()->proximityMonitoringEnabled = entering;
  UIApplication::sharedApplication()->idleTimerDisabled = entering;
}

std::string ECShareData::getBundleDisplayName() {
  return platform::Bundle::mainBundle().displayName();
}

std::optional<std::string> ECShareData::brel_encodedData(const std::string& text,
                                                         const std::string& key) {
  if (text.empty()) return std::nullopt;
  std::vector<char> buffer(text.size() + kCipherSlack, '\0');
  // The core is given the whole buffer size as its limit. For a 5-byte text that is 14, so a
  // result of 171030 is taken as a refusal, while 8 is taken as the length of the cipher text.
  const int written =
      ECCore().encrypt(buffer.data(), static_cast<int>(buffer.size()), text.c_str(), key.c_str());
  // The core answers a refusal with a code of its own: a length is never larger than the buffer.
  if (written <= 0 || static_cast<size_t>(written) > buffer.size()) return std::nullopt;
  // The length is passed explicitly because cipher bytes may contain zeros, which would cut a C
  // string short.
  return tessaroBase64(std::string(buffer.data(), static_cast<size_t>(written)));
}

std::string ECShareData::tessaroBase64(const std::string& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts to uint8_t keep a byte such as 0xAB from being sign-extended where char is signed,
    // which would overwrite the higher bits of the group.
    const uint32_t group =
        (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += kAlphabet[(group >> 6) & 63];
    text += kAlphabet[group & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest == 0) return text;
  // One or two bytes are left, placed at the top of the 24 bits with zeros below. "ab" makes
  // 0x616200, whose first three sextets 24, 22 and 8 give "YWI", and '=' fills the fourth place.
  uint32_t group = uint8_t(bytes[i]) << 16;
  if (rest == 2) group |= uint8_t(bytes[i + 1]) << 8;
  text += kAlphabet[(group >> 18) & 63];
  text += kAlphabet[(group >> 12) & 63];
  text += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
  text += '=';
  return text;
}

std::string ECShareData::brel_Base64EncodedString(const std::string& text) {
  std::string bytes;
  int values[4];
  int count = 0;
  for (unsigned char c : text) {
    if (c == '=') {
      // Two sextets hold one whole byte and three hold two; a single one holds none and is
      // dropped. For "qw==" the values 42 and 48 give 168 | 3 = 0xAB.
      if (count == 2) bytes += static_cast<char>((values[0] << 2) | (values[1] >> 4));
      if (count == 3) {
        bytes += static_cast<char>((values[0] << 2) | (values[1] >> 4));
        bytes += static_cast<char>(((values[1] & 15) << 4) | (values[2] >> 2));
      }
      return bytes;
    }
    const int value = base64Value(c);
    // A skipped byte leaves the group as it is, so white space may fall inside one: "Y W\nI="
    // still collects 24, 22, 8 and yields "ab".
    if (value < 0) continue;
    values[count++] = value;
    if (count < 4) continue;
    bytes += static_cast<char>((values[0] << 2) | (values[1] >> 4));
    bytes += static_cast<char>(((values[1] & 15) << 4) | (values[2] >> 2));
    bytes += static_cast<char>(((values[2] & 3) << 6) | values[3]);
    count = 0;
  }
  return bytes;
}

void ECShareData::clearUserDefault() {
  // The loop walks its own copy of the dictionary, so removing keys does not disturb the
  // iteration. Every key listed goes, stored versions of all accounts included.
  const nlohmann::json all = defaults().dictionaryRepresentation();
  for (auto it = all.begin(); it != all.end(); ++it) {
    defaults().removeObjectForKey(it.key());
    defaults().synchronize();
  }
}

void ECShareData::resetForTest() {
  // The maps are swapped into these locals and destroyed on return, when no lock is held. The
  // locks are taken one after another, never nested.
  std::unordered_map<int64_t, std::shared_ptr<ECCallBackBlock>> records;
  std::map<std::string, std::shared_ptr<ECCallBackBlock>> calls;
  {
    std::lock_guard<std::mutex> hold(clientNoLock_);
    records.swap(callbackBolckDic_);
  }
  {
    std::lock_guard<std::mutex> hold(callIdLock_);
    calls.swap(msgIdDic_);
  }
  {
    std::lock_guard<std::mutex> hold(versionLock_);
    curMsgVerKey_ = kStartVersionKey;
  }
  // These fields have no lock, so no other thread may be using them during a reset. Versions
  // already in the user defaults are left alone.
  runningType = 0;
  curMaxVersion = 0;
  isDisplayAuthWarn = false;
  appPrefix.clear();
  attachMsgDic = nlohmann::json::object();
  syncMessageVerRequest = nlohmann::json::object();
  syncMessageRequestTimes = nlohmann::json::object();
  longMeetingDic = nlohmann::json::object();
}
