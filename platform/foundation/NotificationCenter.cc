#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <utility>

namespace platform {

struct NotificationCenter::Registration {
  // The id is given under the center's lock.
  Registration(const void* observer, Callback&& callback, std::string&& name, const void* object,
               bool renewable)
      : observer(observer),
        name(std::move(name)),
        object(object),
        callback(std::move(callback)),
        renewable(renewable) {}

  uint64_t id = 0;
  const void* observer;
  std::string name;
  const void* object;
  Callback callback;
  // Made by renewObserver: a later renewal may move it instead of making it again.
  bool renewable = false;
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
  return add(observer, std::move(callback), std::move(name), object, /*renewable=*/false);
}

ObserverToken NotificationCenter::add(const void* observer, Callback&& callback, std::string&& name,
                                      const void* object, bool renewable) {
  if (!callback) return ObserverToken();
  auto registration = std::make_shared<Registration>(observer, std::move(callback), std::move(name),
                                                     object, renewable);
  std::lock_guard<std::mutex> hold(lock_);
  const uint64_t id = nextId_++;
  registration->id = id;
  registrations_.push_back(std::move(registration));
  return ObserverToken(id);
}

ObserverToken NotificationCenter::addObserverForName(std::string name, const void* object,
                                                     Callback block) {
  return addObserver(nullptr, std::move(block), std::move(name), object);
}

template <class Match>
void NotificationCenter::removeMatching(const Match& match) {
  // Released after the lock, in list order: a callback's captures may own an object whose
  // destructor removes its own registrations. Most calls remove a screen's few registrations,
  // which need no list of their own.
  std::array<std::shared_ptr<Registration>, 4> few;
  size_t fewUsed = 0;
  std::vector<std::shared_ptr<Registration>> more;
  std::unique_lock<std::mutex> hold(lock_);
  // The kept ones close up in order, in place: most calls (a screen observing again as it
  // appears) remove few or none.
  size_t kept = 0;
  for (auto& registration : registrations_) {
    if (match(*registration)) {
      registration->active.store(false, std::memory_order_release);
      if (fewUsed < few.size()) {
        few[fewUsed++] = std::move(registration);
      } else {
        more.push_back(std::move(registration));
      }
    } else {
      if (&registrations_[kept] != &registration) registrations_[kept] = std::move(registration);
      ++kept;
    }
  }
  registrations_.resize(kept);
  hold.unlock();
  for (size_t i = 0; i < fewUsed; ++i) few[i].reset();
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

void NotificationCenter::renewObserver(const void* observer,
                                       std::initializer_list<std::string_view> names,
                                       const std::function<Callback(std::string_view name)>& make) {
  Renewal renewal = Renewal::kRemoveAndAdd;
  if (observer) {
    std::lock_guard<std::mutex> hold(lock_);
    renewal = moveRenewedToEndLockHeld(observer, names);
  }
  if (renewal == Renewal::kMoved) return;
  if (renewal == Renewal::kRemoveAndAdd) removeObserver(observer, names);
  addEach(observer, names, make, /*renewable=*/true);
}

void NotificationCenter::addObservers(const void* observer,
                                      std::initializer_list<std::string_view> names,
                                      const std::function<Callback(std::string_view name)>& make) {
  addEach(observer, names, make, /*renewable=*/false);
}

void NotificationCenter::addEach(const void* observer,
                                 std::initializer_list<std::string_view> names,
                                 const std::function<Callback(std::string_view name)>& make,
                                 bool renewable) {
  constexpr size_t kMostAtOnce = 8;
  if (names.size() > kMostAtOnce) {
    for (std::string_view name : names) {
      add(observer, make(name), std::string(name), nullptr, renewable);
    }
    return;
  }
  // Made outside the lock, then added in order under one hold.
  std::array<std::shared_ptr<Registration>, kMostAtOnce> made;
  size_t madeCount = 0;
  for (std::string_view name : names) {
    Callback callback = make(name);
    if (!callback) continue;
    made[madeCount++] = std::make_shared<Registration>(observer, std::move(callback),
                                                       std::string(name), nullptr, renewable);
  }
  std::lock_guard<std::mutex> hold(lock_);
  for (size_t i = 0; i < madeCount; ++i) {
    made[i]->id = nextId_++;
    registrations_.push_back(std::move(made[i]));
  }
}

NotificationCenter::Renewal NotificationCenter::moveRenewedToEndLockHeld(
    const void* observer, std::initializer_list<std::string_view> names) {
  // A post under way holds the registrations it took: it has to skip renewed ones, as it skips
  // removed ones, and only new registrations tell them apart.
  if (postsUnderWay_.load(std::memory_order_acquire) != 0) return Renewal::kRemoveAndAdd;
  constexpr size_t kMostNames = 8;
  if (names.size() > kMostNames) return Renewal::kRemoveAndAdd;
  // Each name's one registration, by the name's place in `names`.
  std::array<Registration*, kMostNames> renewed{};
  size_t found = 0;
  for (const auto& registration : registrations_) {
    if (registration->observer != observer) continue;
    auto name = std::find(names.begin(), names.end(), registration->name);
    if (name == names.end()) continue;
    Registration*& slot = renewed[size_t(name - names.begin())];
    if (!registration->renewable || slot) return Renewal::kRemoveAndAdd;
    slot = registration.get();
    ++found;
  }
  // None of them is there (a first observation): the removal would find nothing either.
  if (found == 0) return Renewal::kNothingToRemove;
  if (found != names.size()) return Renewal::kRemoveAndAdd;
  // The others close up in order; the renewed ones follow them in the order of `names`.
  std::array<std::shared_ptr<Registration>, kMostNames> moved;
  size_t kept = 0;
  for (auto& registration : registrations_) {
    auto slot = std::find(renewed.begin(), renewed.begin() + names.size(), registration.get());
    if (slot != renewed.begin() + names.size()) {
      moved[size_t(slot - renewed.begin())] = std::move(registration);
    } else {
      if (&registrations_[kept] != &registration) registrations_[kept] = std::move(registration);
      ++kept;
    }
  }
  for (size_t i = 0; i < names.size(); ++i) {
    moved[i]->id = nextId_++;
    registrations_[kept++] = std::move(moved[i]);
  }
  return Renewal::kMoved;
}

bool NotificationCenter::isObserved(std::string_view name) {
  std::lock_guard<std::mutex> hold(lock_);
  return std::any_of(registrations_.begin(), registrations_.end(),
                     [&](const auto& r) { return r->name == name; });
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
    if (matching.empty()) return;
    postsUnderWay_.fetch_add(1, std::memory_order_relaxed);
  }
  struct UnderWay {
    std::atomic<int>& count;
    ~UnderWay() { count.fetch_sub(1, std::memory_order_release); }
  } underWay{postsUnderWay_};
  for (const auto& r : matching) {
    if (r->active.load(std::memory_order_acquire)) r->callback(notification);
  }
}

void NotificationCenter::postNotificationName(std::string name, UserInfo userInfo) {
  postNotification(Notification(std::move(name), std::move(userInfo)));
}

}  // namespace platform
