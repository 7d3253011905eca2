#pragma once

#include <any>
#include <functional>
#include <memory>

#include "engine/client/ECError.h"

class ECProgressDelegate;

// One pending request: its completion and the values its answer must get back. A manager fills
// it, stores it in ECShareData under the core's client number (or a call id) once the core has
// accepted the request; the answer's finishing method on the main thread looks it up, calls the
// completion and removes it.
//
// Completions are type-erased: a request wraps its caller's typed completion into one taking the
// values as std::any. A record that dies with completions still set hands them to the main
// thread, so that they and what they captured are released there. Any thread.
class ECCallBackBlock {
 public:
  using OneObjectCompletion = std::function<void(const ECError& error, const std::any& value)>;
  using TwoObjectCompletion =
      std::function<void(const ECError& error, const std::any& first, const std::any& second)>;

  ECCallBackBlock() = default;
  ~ECCallBackBlock();
  ECCallBackBlock(const ECCallBackBlock&) = delete;
  ECCallBackBlock& operator=(const ECCallBackBlock&) = delete;

  OneObjectCompletion oneObjectCompletion;
  TwoObjectCompletion twoObjectCompletion;
  std::any argv1;
  std::any argv2;
  std::weak_ptr<ECProgressDelegate> progressDelegate;
};
