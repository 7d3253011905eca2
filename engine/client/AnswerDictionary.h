#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <string>

// What a parse-queue step hands to the main thread: a decoded answer or event under the keys
// below. Values are std::any: the client number a uint32_t, the reason an int32_t, the decoded
// result whatever the slot decodes (a number, a text, a value object).
class AnswerDictionary {
 public:
  static constexpr const char* kClientNo = "ec.pelqino.message.clientno";
  static constexpr const char* kReason = "ec.pelqino.message.reason";
  static constexpr const char* kCallbackData = "ec.pelqino.message.callbackData";
  static constexpr const char* kId = "ec.pelqino.message.id";
  static constexpr const char* kCallId = "ec.pelqino.message.voip.callid";
  static constexpr const char* kCallType = "ec.pelqino.message.voip.calltype";
  static constexpr const char* kCallerId = "ec.pelqino.message.voip.callerid";
  static constexpr const char* kCallerData = "ec.pelqino.message.voip.callerdata";

  AnswerDictionary() = default;
  AnswerDictionary(uint32_t clientNo, int32_t reason) {
    values_[kClientNo] = clientNo;
    values_[kReason] = reason;
  }

  void set(const std::string& key, std::any value) { values_[key] = std::move(value); }
  // The value under `key`, or an empty std::any.
  const std::any& get(const std::string& key) const {
    static const std::any kNone;
    auto found = values_.find(key);
    return found == values_.end() ? kNone : found->second;
  }
  // The value under `key` when it holds a T, else `fallback`.
  template <typename T>
  T value(const std::string& key, T fallback = T()) const {
    const T* held = std::any_cast<T>(&get(key));
    return held ? *held : fallback;
  }

  uint32_t clientNo() const { return value<uint32_t>(kClientNo); }
  int32_t reason() const { return value<int32_t>(kReason); }
  const std::any& callbackData() const { return get(kCallbackData); }

 private:
  std::map<std::string, std::any> values_;
};
