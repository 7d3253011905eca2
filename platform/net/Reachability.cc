/*
 * Derives a network status from a probe, by default one that lists the system's interfaces and
 * classifies them. The notifier takes a first status as its baseline, then a repeating timer calls
 * check, which compares and posts only on a difference. Stopping the notifier drops the timer, and
 * destroying the monitor does the same.
 */
#include "platform/net/Reachability.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <array>
#include <map>
#include <string_view>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"

namespace platform {

bool Reachability::isMobileBroadband(std::string_view name) {
  static constexpr std::array<std::string_view, 3> kPrefixes = {"wwan", "rmnet", "ppp"};
  // Only the start of the name counts, so "ppp0" matches and "eth0" does not.
  for (std::string_view prefix : kPrefixes) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

std::shared_ptr<Reachability> Reachability::reachabilityForInternetConnection() {
  return reachabilityWithProbe([] { return statusOfInterfaces(systemInterfaces()); });
}

std::shared_ptr<Reachability> Reachability::reachabilityWithProbe(Probe probe) {
  return std::shared_ptr<Reachability>(new Reachability(std::move(probe)));
}

Reachability::Reachability(Probe probe) : probe_(std::move(probe)) {}

Reachability::~Reachability() { stopNotifier(); }

Reachability::NetworkStatus Reachability::currentReachabilityStatus() const { return probe_(); }

bool Reachability::startNotifier() {
  if (timer_) return false;
  // The baseline is read before the timer starts, so the first poll reports a change only if the
  // status has moved since now.
  lastStatus_ = currentReachabilityStatus();
  // The timer's callback must not own the monitor, or the repeating timer would keep it alive and
  // the destructor would never stop it.
  std::weak_ptr<Reachability> weak = weak_from_this();
  timer_ = Timer::scheduledTimerWithTimeInterval(
      kPollInterval,
      [weak](Timer&) {
        if (auto monitor = weak.lock()) monitor->check();
      },
      /*repeats=*/true);
  return true;
}

void Reachability::stopNotifier() {
  if (!timer_) return;
  timer_->invalidate();
  timer_.reset();
}

void Reachability::check() {
  NetworkStatus status = currentReachabilityStatus();
  if (status == lastStatus_) return;
  // Stored before posting, so a check made from within an observer compares against the new
  // status.
  lastStatus_ = status;
  NotificationCenter::defaultCenter().postNotificationName(kReachabilityChangedNotification,
                                                           this);
}

Reachability::NetworkStatus Reachability::statusOfInterfaces(
    const std::vector<Interface>& interfaces) {
  bool cellular = false;
  for (const Interface& interface : interfaces) {
    if (!interface.up || interface.loopback || !interface.hasAddress) continue;
    // One usable interface that is not mobile broadband settles the answer, wherever it stands in
    // the list; "rmnet0" followed by "wlan0" gives Wi-Fi.
    if (!isMobileBroadband(interface.name)) return ReachableViaWiFi;
    cellular = true;
  }
  return cellular ? ReachableViaWWAN : NotReachable;
}

std::vector<Reachability::Interface> Reachability::systemInterfaces() {
  ifaddrs* list = nullptr;
  // A failed query yields an empty list, which statusOfInterfaces reads as not reachable.
  if (getifaddrs(&list) != 0) return {};
  // getifaddrs returns an entry per address, so one interface can appear several times; the map
  // merges them by name.
  std::map<std::string, Interface> byName;
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    Interface& interface = byName[entry->ifa_name];
    interface.name = entry->ifa_name;
    interface.up = (entry->ifa_flags & IFF_UP) != 0 && (entry->ifa_flags & IFF_RUNNING) != 0;
    interface.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
    // ifa_addr may be null, and entries of other families carry no IP address. The flag is only
    // ever set, so a later entry without an IP address cannot undo an earlier one.
    if (entry->ifa_addr != nullptr &&
        (entry->ifa_addr->sa_family == AF_INET || entry->ifa_addr->sa_family == AF_INET6)) {
      interface.hasAddress = true;
    }
  }
  // The names were copied into strings above, so nothing kept points into the freed list.
  freeifaddrs(list);
  std::vector<Interface> interfaces;
  for (auto& [name, interface] : byName) interfaces.push_back(std::move(interface));
  return interfaces;
}

}  // namespace platform
