#pragma once

#include <any>
#include <cstdint>

#include "engine/client/ECCallBackBlock.h"
#include "engine/client/ECError.h"
#include "engine/client/ECMainThread.h"

// The request pattern the group and meeting operations share: a refusal reaches its completion
// 0.5 seconds later on the calling thread's run loop, never inside the call; an accepted request
// keeps its completion under the core's client number. Calling thread.
namespace RequestRecords {

// An error of `code` with the operation's own description.
ECError refusal(int64_t code, const char* description);

// Runs the completion with `values` 0.5 seconds later on this thread's run loop; nothing without
// a completion.
template <typename Completion, typename... Values>
void deliverLater(const Completion& completion, const ECError& error, Values... values) {
  if (!completion) return;
  ECMainThread::performBolockDelayOnCurThread(
      [completion, error, values...] { completion(error, values...); });
}

// A typed one-value completion as a record keeps it: `convert` reads the kept value back.
template <typename Completion, typename Convert>
ECCallBackBlock::OneObjectCompletion eraseWith(Completion completion, Convert convert) {
  if (!completion) return nullptr;
  return [completion = std::move(completion), convert](
             const ECError& error, const std::any& value) { completion(error, convert(value)); };
}

// Keeps the completion with its values in ECShareData under the core's client number; false when
// the core refused (`result` not 0, or no number) or there is no completion to keep.
bool keep(int result, unsigned int clientNo, ECCallBackBlock::OneObjectCompletion completion,
          std::any argv1 = {}, std::any argv2 = {});
bool keep(int result, unsigned int clientNo, ECCallBackBlock::TwoObjectCompletion completion,
          std::any argv1, std::any argv2 = {});

}  // namespace RequestRecords
