#pragma once

#include <memory>

#include "platform/uikit/UIResponder.h"

namespace platform::uikit {

// `object` as a shared pointer of the type it is known to have: UIResponder::sharedAs without
// the cast that searches the class tree. Null when no shared pointer owns it.
template <class T>
std::shared_ptr<T> owned(const T* object) {
  return std::static_pointer_cast<T>(
      std::const_pointer_cast<UIResponder>(object->weak_from_this().lock()));
}

}  // namespace platform::uikit
