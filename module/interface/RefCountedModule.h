#pragma once

#include <cstdint>

#include "module/interface/module.h"

namespace tessaromedia {

// A module shared through a reference count. Modules are obtained only from factories that wrap
// them in a counting implementation; the caller adds the first reference and the last Release
// deletes the module. Any thread.
class RefCountedModule : public Module {
 public:
  // The new count.
  virtual int32_t AddRef() = 0;
  // The new count; 0 means the module is gone.
  virtual int32_t Release() = 0;
};

}  // namespace tessaromedia
