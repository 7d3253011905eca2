/*
 * Converts between completions with typed results and the one form that carries a std::any. Each
 * `erase` pairs a typed completion with a function that reads its type back out of the std::any,
 * and `asText` goes the other way for texts. A value of another type counts as absent.
 */
#include "engine/client/MeetingCompletions.h"

#include <memory>
#include <vector>

#include "engine/client/ECMeetingMember.h"
#include "engine/client/ECMeetingRoom.h"
#include "engine/client/ECVoIPAccount.h"
#include "engine/client/RequestRecords.h"

namespace MeetingCompletions {
namespace {

template <typename T>
std::optional<std::vector<std::shared_ptr<T>>> listOf(const std::any& value) {
  // The pointer form of any_cast gives null for an empty value or another type, where the
  // reference form would throw.
  const auto* held = std::any_cast<std::vector<std::shared_ptr<T>>>(&value);
  return held ? std::optional(*held) : std::nullopt;
}

}  // namespace

std::optional<std::string> textOf(const std::any& value) {
  const std::string* held = std::any_cast<std::string>(&value);
  return held ? std::optional(*held) : std::nullopt;
}

ECCallBackBlock::OneObjectCompletion erase(ECMeetingManager::TextCompletion completion) {
  return RequestRecords::eraseWith(std::move(completion), textOf);
}

ECCallBackBlock::OneObjectCompletion erase(ECMeetingManager::MembersCompletion completion) {
  return RequestRecords::eraseWith(std::move(completion), listOf<ECMeetingMember>);
}

ECCallBackBlock::OneObjectCompletion erase(ECMeetingManager::RoomsCompletion completion) {
  return RequestRecords::eraseWith(std::move(completion), listOf<ECMeetingRoom>);
}

ECCallBackBlock::OneObjectCompletion erase(ECMeetingManager::AccountCompletion completion) {
  return RequestRecords::eraseWith(std::move(completion), [](const std::any& value) {
    const auto* held = std::any_cast<std::shared_ptr<ECVoIPAccount>>(&value);
    // An account has no optional around it, so a null pointer stands for none.
    return held ? *held : nullptr;
  });
}

ECMeetingManager::TextCompletion asText(ECCallBackBlock::OneObjectCompletion completion) {
  // An empty completion stays empty; wrapped, it would look callable and throw when called.
  if (!completion) return nullptr;
  return [completion](const ECError& error, const std::optional<std::string>& text) {
    completion(error, text ? std::any(*text) : std::any());
  };
}

}  // namespace MeetingCompletions
