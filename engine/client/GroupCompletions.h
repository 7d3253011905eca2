#pragma once

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/client/ECCallBackBlock.h"
#include "engine/client/ECGroupManager.h"

// How the group operations' typed completions travel in a pending record (ECCallBackBlock takes
// them type-erased) and what a record's values hold: a group or member object as a shared_ptr, an
// id as a std::string, a member list as a std::vector<std::string>, the growable list of an
// all-pages listing as a shared_ptr to a GrowableList, one page as a vector, the group kind of the
// own-groups listing as an int64_t. Pure; any thread.
namespace GroupCompletions {

// The list an all-pages listing fills page by page, with the border its outstanding request
// asked with (empty for the first page).
template <typename T>
struct GrowableList {
  std::vector<std::shared_ptr<T>> items;
  std::string border;
};

template <typename T>
std::shared_ptr<T> objectOf(const std::any& value) {
  const std::shared_ptr<T>* held = std::any_cast<std::shared_ptr<T>>(&value);
  return held ? *held : nullptr;
}

std::string textOf(const std::any& value);

// A list value: a growable list's content, a page, or none.
template <typename T>
std::optional<std::vector<std::shared_ptr<T>>> listOf(const std::any& value) {
  using List = std::vector<std::shared_ptr<T>>;
  if (const auto* growable = std::any_cast<std::shared_ptr<GrowableList<T>>>(&value)) {
    if (*growable) return (*growable)->items;
    return std::nullopt;
  }
  if (const auto* page = std::any_cast<List>(&value)) return *page;
  return std::nullopt;
}

ECCallBackBlock::OneObjectCompletion erase(ECGroupManager::GroupCompletion completion);
ECCallBackBlock::OneObjectCompletion erase(ECGroupManager::GroupIdCompletion completion);
ECCallBackBlock::OneObjectCompletion erase(ECGroupManager::GroupListCompletion completion);
ECCallBackBlock::OneObjectCompletion erase(ECGroupManager::MemberCompletion completion);
ECCallBackBlock::OneObjectCompletion erase(ECGroupManager::OptionCompletion completion);
ECCallBackBlock::TwoObjectCompletion erase(ECGroupManager::GroupMemberCompletion completion);
ECCallBackBlock::TwoObjectCompletion erase(ECGroupManager::InviteCompletion completion);
ECCallBackBlock::TwoObjectCompletion erase(ECGroupManager::MemberListCompletion completion);

}  // namespace GroupCompletions
