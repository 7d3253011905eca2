#pragma once

#include <functional>
#include <memory>

#include "platform/foundation/Operation.h"

namespace platform {

// An operation whose work is a block.
class BlockOperation final : public Operation {
 public:
  static std::shared_ptr<BlockOperation> blockOperationWithBlock(std::function<void()> block);
  explicit BlockOperation(std::function<void()> block);

  // Operation
  void main() override;

 private:
  std::function<void()> block_;
};

}  // namespace platform
