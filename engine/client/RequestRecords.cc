/*
 * Stores the completion of an accepted request in ECShareData, where it waits under its client
 * number. Both keep overloads pack completion and values into one ECCallBackBlock, differing in
 * the slot they fill, and leave the decision to keepRecord.
 */
#include "engine/client/RequestRecords.h"

#include <memory>
#include <utility>

#include "engine/client/ECShareData.h"

namespace RequestRecords {
namespace {

bool keepRecord(int result, unsigned int clientNo, std::shared_ptr<ECCallBackBlock> record) {
  // On this path the record is destroyed with the completion moved into it, so a caller that must
  // still report the refusal needs its own copy.
  if (result != 0 || clientNo == 0) return false;
  ECShareData::sharedInstance().setCallback(std::move(record), clientNo);
  return true;
}

}  // namespace

ECError refusal(int64_t code, const char* description) {
  ECError error = ECError::errorWithCode(code);
  // Replaces whatever description errorWithCode set.
  error.errorDescription = description;
  return error;
}

bool keep(int result, unsigned int clientNo, ECCallBackBlock::OneObjectCompletion completion,
          std::any argv1, std::any argv2) {
  if (!completion) return false;
  auto record = std::make_shared<ECCallBackBlock>();
  record->argv1 = std::move(argv1);
  record->argv2 = std::move(argv2);
  record->oneObjectCompletion = std::move(completion);
  return keepRecord(result, clientNo, std::move(record));
}

bool keep(int result, unsigned int clientNo, ECCallBackBlock::TwoObjectCompletion completion,
          std::any argv1, std::any argv2) {
  if (!completion) return false;
  auto record = std::make_shared<ECCallBackBlock>();
  record->argv1 = std::move(argv1);
  record->argv2 = std::move(argv2);
  record->twoObjectCompletion = std::move(completion);
  return keepRecord(result, clientNo, std::move(record));
}

}  // namespace RequestRecords
