#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace platform {

struct NotificationCenter::Registration {
  uint64_t id;
  const void* observer;
  std::string name;
  const void* object;
  Callback callback;
  // Cleared on removal; a post already under way skips the registration from then on.
  std::atomic<bool> active{true};
};

NotificationCenter::NotificationCenter() = default;
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
  // Never destroyed: threads may post until the process ends.
  static NotificationCenter* const center = new NotificationCenter();
  return *center;
}

ObserverToken NotificationCenter::addObserver(const void* observer, Callback callback,
                                              std::string name, const void* object) {
  if (!callback) return ObserverToken();
  auto registration = std::make_shared<Registration>();
  registration->observer = observer;
  registration->name = std::move(name);
  registration->object = object;
  registration->callback = std::move(callback);
  std::lock_guard<std::mutex> hold(lock_);
  registration->id = nextId_++;
  registrations_.push_back(registration);
  return ObserverToken(registration->id);
}

ObserverToken NotificationCenter::addObserverForName(std::string name, const void* object,
                                                     Callback block) {
  return addObserver(nullptr, std::move(block), std::move(name), object);
}

void NotificationCenter::removeMatching(const std::function<bool(const Registration&)>& match) {
  // Released after the lock: a callback's captures may own an object whose destructor removes
  // its own registrations.
  std::vector<std::shared_ptr<Registration>> removed;
  std::lock_guard<std::mutex> hold(lock_);
  // The kept ones close up in order, in place: most calls (a screen observing again as it
  // appears) remove few or none.
  size_t kept = 0;
  for (auto& registration : registrations_) {
    if (match(*registration)) {
      registration->active.store(false, std::memory_order_release);
      removed.push_back(std::move(registration));
    } else {
      if (&registrations_[kept] != &registration) registrations_[kept] = std::move(registration);
      ++kept;
    }
  }
  registrations_.resize(kept);
}

void NotificationCenter::removeObserver(ObserverToken token) {
  if (!token.isValid()) return;
  removeMatching([&](const Registration& r) { return r.id == token.id_; });
}

void NotificationCenter::removeObserver(const void* observer) {
  if (!observer) return;
  removeMatching([&](const Registration& r) { return r.observer == observer; });
}

void NotificationCenter::removeObserver(const void* observer, std::string_view name,
                                        const void* object) {
  if (!observer) return;
  removeMatching([&](const Registration& r) {
    return r.observer == observer && r.name == name && (!object || r.object == object);
  });
}

void NotificationCenter::removeObserver(const void* observer,
                                        std::initializer_list<std::string_view> names) {
  if (!observer) return;
  removeMatching([&](const Registration& r) {
    return r.observer == observer && std::find(names.begin(), names.end(), r.name) != names.end();
  });
}

void NotificationCenter::postNotification(const Notification& notification) {
  std::vector<std::shared_ptr<Registration>> matching;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& r : registrations_) {
      if (r->name == notification.name && (!r->object || r->object == notification.sender)) {
        matching.push_back(r);
      }
    }
  }
  for (const auto& r : matching) {
    if (r->active.load(std::memory_order_acquire)) r->callback(notification);
  }
}

void NotificationCenter::postNotificationName(std::string name, UserInfo userInfo) {
  postNotification(Notification(std::move(name), std::move(userInfo)));
}

}  // namespace platform
