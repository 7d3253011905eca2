#pragma once

#include <cstdint>

namespace tessaromedia {

// The base of every periodic media component. A ProcessThread calls Process on its own thread
// whenever TimeUntilNextProcess answers below 1.
class Module {
 public:
  // Modules that keep an id override this; the base stores nothing and answers 0.
  virtual int32_t ChangeUniqueId(int32_t id) {
    (void)id;
    return 0;
  }
  // Milliseconds until Process is due; below 1 means due now.
  virtual int32_t TimeUntilNextProcess() = 0;
  virtual int32_t Process() = 0;

  virtual ~Module() = default;
};

}  // namespace tessaromedia
