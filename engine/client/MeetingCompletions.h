#pragma once

#include <any>
#include <optional>
#include <string>

#include "engine/client/ECCallBackBlock.h"
#include "engine/client/ECMeetingManager.h"

// How the meeting operations' typed completions travel in a pending record (type-erased) and
// back: texts as std::string (none: an empty std::any), lists as vectors of shared_ptr, a member
// as a shared_ptr. Pure; any thread.
namespace MeetingCompletions {

std::optional<std::string> textOf(const std::any& value);

ECCallBackBlock::OneObjectCompletion erase(ECMeetingManager::TextCompletion completion);
ECCallBackBlock::OneObjectCompletion erase(ECMeetingManager::MembersCompletion completion);
ECCallBackBlock::OneObjectCompletion erase(ECMeetingManager::RoomsCompletion completion);
ECCallBackBlock::OneObjectCompletion erase(ECMeetingManager::AccountCompletion completion);
// A kept completion handed on to an operation that takes a text completion (a join).
ECMeetingManager::TextCompletion asText(ECCallBackBlock::OneObjectCompletion completion);

}  // namespace MeetingCompletions
