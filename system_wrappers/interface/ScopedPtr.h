#pragma once

#include <memory>

namespace tessaromedia {

// An owning pointer to one object, deleted with the pointer or when replaced. The engines keep
// their RTP/RTCP modules in one.
template <typename T>
class scoped_ptr {
 public:
  explicit scoped_ptr(T* object = nullptr) : object_(object) {}

  // Deletes the object held before and holds `object`.
  void reset(T* object = nullptr) { object_.reset(object); }
  T* get() const { return object_.get(); }
  // The object must be set.
  T* operator->() const { return object_.get(); }
  T& operator*() const { return *object_; }

 private:
  std::unique_ptr<T> object_;
};

}  // namespace tessaromedia
