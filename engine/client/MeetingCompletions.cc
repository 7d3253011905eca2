#include "engine/client/MeetingCompletions.h"

#include <memory>
#include <vector>

#include "engine/client/ECMeetingMember.h"
#include "engine/client/ECMeetingRoom.h"
#include "engine/client/ECVoIPAccount.h"

namespace MeetingCompletions {
namespace {

template <typename T>
std::optional<std::vector<std::shared_ptr<T>>> listOf(const std::any& value) {
  const auto* held = std::any_cast<std::vector<std::shared_ptr<T>>>(&value);
  return held ? std::optional(*held) : std::nullopt;
}

}  // namespace

std::optional<std::string> textOf(const std::any& value) {
  const std::string* held = std::any_cast<std::string>(&value);
  return held ? std::optional(*held) : std::nullopt;
}

ECCallBackBlock::OneObjectCompletion erase(ECMeetingManager::TextCompletion completion) {
  if (!completion) return nullptr;
  return [completion](const ECError& error, const std::any& value) {
    completion(error, textOf(value));
  };
}

ECCallBackBlock::OneObjectCompletion erase(ECMeetingManager::MembersCompletion completion) {
  if (!completion) return nullptr;
  return [completion](const ECError& error, const std::any& value) {
    completion(error, listOf<ECMeetingMember>(value));
  };
}

ECCallBackBlock::OneObjectCompletion erase(ECMeetingManager::RoomsCompletion completion) {
  if (!completion) return nullptr;
  return [completion](const ECError& error, const std::any& value) {
    completion(error, listOf<ECMeetingRoom>(value));
  };
}

ECCallBackBlock::OneObjectCompletion erase(ECMeetingManager::AccountCompletion completion) {
  if (!completion) return nullptr;
  return [completion](const ECError& error, const std::any& value) {
    const auto* held = std::any_cast<std::shared_ptr<ECVoIPAccount>>(&value);
    completion(error, held ? *held : nullptr);
  };
}

ECMeetingManager::TextCompletion asText(ECCallBackBlock::OneObjectCompletion completion) {
  if (!completion) return nullptr;
  return [completion](const ECError& error, const std::optional<std::string>& text) {
    completion(error, text ? std::any(*text) : std::any());
  };
}

}  // namespace MeetingCompletions
