#pragma once
#include <atomic>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>

// `self` as a `T`, shared with its owner; null when nothing owns it or it is no `T`. Skips the
// full type lookup where `T` is a base of `Self`, or `self`'s type is `T` or was found to be one.
template <class T, class Self>
std::shared_ptr<T> sharedSelfAs(Self& self) {
  if constexpr (std::is_base_of_v<T, Self>) {
    auto owner = self.weak_from_this().lock();
    if (!owner) return nullptr;
    return std::shared_ptr<T>(std::move(owner), static_cast<T*>(&self));
  } else if constexpr (std::is_base_of_v<Self, T>) {
    auto owner = self.weak_from_this().lock();
    if (!owner) return nullptr;
    // The last type found to be a `T` that is not `T` itself: every object of it is a `T`.
    static std::atomic<const std::type_info*> known{&typeid(T)};
    const std::type_info& type = typeid(self);
    if (type == typeid(T) || type == *known.load(std::memory_order_relaxed)) {
      return std::shared_ptr<T>(std::move(owner), static_cast<T*>(&self));
    }
    std::shared_ptr<T> found = std::dynamic_pointer_cast<T>(std::move(owner));
    if (found) known.store(&type, std::memory_order_relaxed);
    return found;
  } else {
    return std::dynamic_pointer_cast<T>(self.weak_from_this().lock());
  }
}
