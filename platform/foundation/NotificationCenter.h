#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Notification.h"

namespace platform {

// Names the registration `addObserver`/`addObserverForName` made; `removeObserver` ends it.
class ObserverToken {
 public:
  ObserverToken() = default;
  bool isValid() const { return id_ != 0; }
  bool operator==(const ObserverToken&) const = default;

 private:
  friend class NotificationCenter;
  explicit ObserverToken(uint64_t id) : id_(id) {}
  uint64_t id_ = 0;
};

// Named notifications between parts of the program. A post calls, synchronously and on the
// poster's thread, every observer registered for that name (and for that object, or for any
// object), in the order they were added.
//
// Any thread. Observers may add and remove observers, and post, from inside a callback: a
// removal takes effect at once, so an observer removed during a post (by itself or another
// observer) is not called any more; an observer added during a post hears the next post. A
// removal on one thread does not wait for a callback running on another.
class NotificationCenter {
 public:
  using Callback = std::function<void(const Notification&)>;

  NotificationCenter();
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  static NotificationCenter& defaultCenter();

  // Registers `callback` under `observer` (a key for `removeObserver(observer)`, usually the
  // observing object) for `name`; with `object`, only posts whose sender is that object.
  ObserverToken addObserver(const void* observer, Callback callback, std::string name,
                            const void* object = nullptr);
  // Registers `block` for `name` (and `object` when given), with no observer key.
  ObserverToken addObserverForName(std::string name, const void* object, Callback block);

  void removeObserver(ObserverToken token);
  // Every registration of `observer`.
  void removeObserver(const void* observer);
  // The registrations of `observer` for `name`; with `object`, only those made for that object.
  void removeObserver(const void* observer, std::string_view name, const void* object = nullptr);
  // The registrations of `observer` for any of `names`, in one pass.
  void removeObserver(const void* observer, std::initializer_list<std::string_view> names);

  // As removeObserver(observer, names) and then addObserver(observer, make(name), name) for
  // each name in order, for an observer whose callback for a name never changes. When each name
  // has exactly one registration of `observer`, made by an earlier renewal, and no post is under
  // way, those move to the end with new ids instead: nothing is made or released, and `make`
  // is not called.
  void renewObserver(const void* observer, std::initializer_list<std::string_view> names,
                     const std::function<Callback(std::string_view name)>& make);

  // As addObserver(observer, make(name), name) for each name in order; the registrations come
  // into force together.
  void addObservers(const void* observer, std::initializer_list<std::string_view> names,
                    const std::function<Callback(std::string_view name)>& make);

  // Whether any registration is for `name`: a poster may skip building a notification no one
  // hears.
  bool isObserved(std::string_view name);

  void postNotification(const Notification& notification);
  void postNotificationName(std::string name, UserInfo userInfo = {});
  template <class T>
  void postNotificationName(std::string name, T object, UserInfo userInfo = {}) {
    postNotification(Notification(std::move(name), std::move(object), std::move(userInfo)));
  }

 private:
  struct Registration;

  void addEach(const void* observer, std::initializer_list<std::string_view> names,
               const std::function<Callback(std::string_view name)>& make, bool renewable);
  ObserverToken add(const void* observer, Callback&& callback, std::string&& name,
                    const void* object, bool renewable);
  template <class Match>
  void removeMatching(const Match& match);
  // What a renewal found to do.
  enum class Renewal { kMoved, kNothingToRemove, kRemoveAndAdd };
  Renewal moveRenewedToEndLockHeld(const void* observer,
                                   std::initializer_list<std::string_view> names);

  std::mutex lock_;
  uint64_t nextId_ = 1;                                       // Guarded by lock_.
  std::vector<std::shared_ptr<Registration>> registrations_;  // Guarded by lock_.
  // Posts that took their observers and have not called the last of them yet, on any thread.
  std::atomic<int> postsUnderWay_{0};
};

}  // namespace platform
