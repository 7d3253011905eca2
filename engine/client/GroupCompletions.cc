/*
 * Turns the group manager's typed completions into the one-value and two-value callbacks of
 * ECCallBackBlock, the overload being chosen by the completion's type. When such a callback runs,
 * a reader takes each std::any back to its type. A value of another type does not throw but reads
 * as null, empty text or no list. One-value completions pass their reader to
 * RequestRecords::eraseWith, while two-value ones are wrapped here.
 */
#include "engine/client/GroupCompletions.h"

#include "engine/client/ECGroup.h"
#include "engine/client/ECGroupMember.h"
#include "engine/client/RequestRecords.h"

namespace GroupCompletions {

std::string textOf(const std::any& value) {
  const std::string* held = std::any_cast<std::string>(&value);
  return held ? *held : std::string();
}

ECCallBackBlock::OneObjectCompletion erase(ECGroupManager::GroupCompletion completion) {
  return RequestRecords::eraseWith(std::move(completion), objectOf<ECGroup>);
}

ECCallBackBlock::OneObjectCompletion erase(ECGroupManager::GroupIdCompletion completion) {
  return RequestRecords::eraseWith(std::move(completion), textOf);
}

ECCallBackBlock::OneObjectCompletion erase(ECGroupManager::GroupListCompletion completion) {
  return RequestRecords::eraseWith(std::move(completion), listOf<ECGroup>);
}

ECCallBackBlock::OneObjectCompletion erase(ECGroupManager::MemberCompletion completion) {
  return RequestRecords::eraseWith(std::move(completion), objectOf<ECGroupMember>);
}

ECCallBackBlock::OneObjectCompletion erase(ECGroupManager::OptionCompletion completion) {
  // Unlike textOf, this keeps a missing text (nullopt) apart from one that is present but empty.
  return RequestRecords::eraseWith(std::move(completion), [](const std::any& value) {
    const std::string* held = std::any_cast<std::string>(&value);
    return held ? std::optional<std::string>(*held) : std::nullopt;
  });
}

ECCallBackBlock::TwoObjectCompletion erase(ECGroupManager::GroupMemberCompletion completion) {
  // An empty completion stays an empty callback. Wrapped in the lambda it would look callable and
  // fail only when invoked.
  if (!completion) return nullptr;
  return [completion](const ECError& error, const std::any& first, const std::any& second) {
    completion(error, textOf(first), textOf(second));
  };
}

ECCallBackBlock::TwoObjectCompletion erase(ECGroupManager::InviteCompletion completion) {
  if (!completion) return nullptr;
  return [completion](const ECError& error, const std::any& first, const std::any& second) {
    // A second value that is no such vector reaches the completion as an empty list, so the two
    // cases look alike there.
    const auto* members = std::any_cast<std::vector<std::string>>(&second);
    completion(error, textOf(first), members ? *members : std::vector<std::string>());
  };
}

ECCallBackBlock::TwoObjectCompletion erase(ECGroupManager::MemberListCompletion completion) {
  if (!completion) return nullptr;
  return [completion](const ECError& error, const std::any& first, const std::any& second) {
    completion(error, textOf(first), listOf<ECGroupMember>(second));
  };
}

}  // namespace GroupCompletions
