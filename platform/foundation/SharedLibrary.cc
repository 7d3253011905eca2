#include "platform/foundation/SharedLibrary.h"

#include <dlfcn.h>

namespace platform {

std::optional<SharedLibrary> SharedLibrary::open(const std::string& name, std::string& error) {
  // Symbols resolved when first called, as for a linked library; kept local to this handle.
  void* handle = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    error = reason != nullptr ? reason : "cannot load " + name;
    return std::nullopt;
  }
  return SharedLibrary(name, handle);
}

void* SharedLibrary::find(const char* symbol, std::string& error) const {
  ::dlerror();
  void* found = ::dlsym(handle_, symbol);
  if (found == nullptr) {
    const char* reason = ::dlerror();
    error = reason != nullptr ? reason : name_ + " has no symbol " + symbol;
  }
  return found;
}

}  // namespace platform
