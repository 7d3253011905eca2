#pragma once

#include <any>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

// What a parse-queue step hands to the main thread: a decoded answer or event under the keys
// below. Values are std::any: the client number a uint32_t, the reason an int32_t, the decoded
// result whatever the slot decodes (a number, a text, a value object). Keys are the constants
// below (a handful per answer, the first few kept inline).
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
    set(kClientNo, clientNo);
    set(kReason, reason);
  }

  void set(std::string_view key, std::any value) {
    if (std::any* held = find(*this, key)) {
      *held = std::move(value);
    } else if (inlineCount_ < kInline) {
      inline_[inlineCount_++] = Entry(key, std::move(value));
    } else {
      more_.emplace_back(key, std::move(value));
    }
  }
  // The value under `key`, or an empty std::any.
  const std::any& get(std::string_view key) const {
    static const std::any kNone;
    const std::any* held = find(*this, key);
    return held ? *held : kNone;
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
  using Entry = std::pair<std::string_view, std::any>;
  // The first few values live in the dictionary itself, so that an answer handed from the parse
  // queue to the main thread costs no allocation of its own.
  static constexpr size_t kInline = 4;

  template <typename Self>
  static auto find(Self& self, std::string_view key) -> decltype(&self.inline_[0].second) {
    for (size_t i = 0; i < self.inlineCount_; ++i) {
      if (self.inline_[i].first == key) return &self.inline_[i].second;
    }
    for (auto& [held, stored] : self.more_) {
      if (held == key) return &stored;
    }
    return nullptr;
  }

  std::array<Entry, kInline> inline_;
  size_t inlineCount_ = 0;
  std::vector<Entry> more_;  // the values past kInline
};
