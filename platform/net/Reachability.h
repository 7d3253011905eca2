#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Clock.h"

namespace platform {

class Timer;

// The network reachability monitor.
//
// On Linux it decides from the system's interfaces (getifaddrs): an interface that is up and
// running, is not the loopback and holds an IPv4 or IPv6 address makes the network reachable.
// When every such interface is a mobile-broadband one (its name begins with "wwan", "rmnet" or
// "ppp") the network is reachable through the cellular network, otherwise through Wi-Fi (a wired
// interface counts as Wi-Fi: both mean a network that does not cost by the byte). No such
// interface: not reachable. The interfaces tell nothing about whether a server can be reached.
//
// The notifier reads the status again every kPollInterval on the run loop of the thread that
// started it and, when it changed, posts kReachabilityChangedNotification to the default centre
// with the monitor (a Reachability*) as object. Tests hand in a probe in place of the interfaces.
//
// Thread: the thread that starts the notifier (the main thread); currentReachabilityStatus any
// thread.
class Reachability : public std::enable_shared_from_this<Reachability> {
 public:
  enum NetworkStatus { NotReachable = 1, ReachableViaWiFi = 2, ReachableViaWWAN = 3 };
  using Probe = std::function<NetworkStatus()>;

  static constexpr const char* kReachabilityChangedNotification =
      "kNetworkReachabilityChangedNotification";
  static constexpr Clock::Duration kPollInterval = std::chrono::seconds(2);

  struct Interface {
    std::string name;
    bool up = false;        // IFF_UP and IFF_RUNNING
    bool loopback = false;  // IFF_LOOPBACK
    bool hasAddress = false;
  };

  // A monitor of the internet connection through the system's interfaces.
  static std::shared_ptr<Reachability> reachabilityForInternetConnection();
  // A monitor that asks `probe` for the status.
  static std::shared_ptr<Reachability> reachabilityWithProbe(Probe probe);

  ~Reachability();
  Reachability(const Reachability&) = delete;
  Reachability& operator=(const Reachability&) = delete;

  NetworkStatus currentReachabilityStatus() const;

  // Starts watching; true when it started (false when already started).
  bool startNotifier();
  void stopNotifier();

  // The rule above applied to a list of interfaces, and the system's list.
  static NetworkStatus statusOfInterfaces(const std::vector<Interface>& interfaces);
  static std::vector<Interface> systemInterfaces();
  // Whether an interface of this name is a mobile-broadband one.
  static bool isMobileBroadband(std::string_view name);

 private:
  explicit Reachability(Probe probe);
  void check();

  Probe probe_;
  NetworkStatus lastStatus_ = NotReachable;  // notifier thread
  std::shared_ptr<Timer> timer_;             // notifier thread
};

}  // namespace platform
