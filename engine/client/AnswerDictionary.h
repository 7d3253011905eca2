#pragma once

#include <any>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

// What a parse-queue step hands to the main thread: a decoded answer or event under the keys
// below. Values are std::any: the client number a uint32_t, the reason an int32_t, the decoded
// result whatever the slot decodes (a number, a text, a value object). Keys are the constants
// below (a handful per answer, kept in a small list).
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
    values_.reserve(3);
    values_.emplace_back(kClientNo, clientNo);
    values_.emplace_back(kReason, reason);
  }

  void set(std::string_view key, std::any value) {
    for (auto& [held, stored] : values_) {
      if (held == key) {
        stored = std::move(value);
        return;
      }
    }
    values_.emplace_back(key, std::move(value));
  }
  // The value under `key`, or an empty std::any.
  const std::any& get(std::string_view key) const {
    static const std::any kNone;
    for (const auto& [held, stored] : values_) {
      if (held == key) return stored;
    }
    return kNone;
  }
  // The value under `key` when it holds a T, else `fallback`.
  template <typename T>
  T value(std::string_view key, T fallback = T()) const {
    const T* held = std::any_cast<T>(&get(key));
    return held ? *held : fallback;
  }

  uint32_t clientNo() const { return value<uint32_t>(kClientNo); }
  int32_t reason() const { return value<int32_t>(kReason); }
  const std::any& callbackData() const { return get(kCallbackData); }

 private:
  std::vector<std::pair<std::string_view, std::any>> values_;
};
