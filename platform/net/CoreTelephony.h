#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform {

// The telephony stand-ins: the cellular network's radio access technology and the phone's own
// calls (outside this program). A Linux machine has neither, so both are told by the program or
// a test.

// Radio access technology names, as the platform spells them.
inline constexpr const char* CTRadioAccessTechnologyGPRS = "CTRadioAccessTechnologyGPRS";
inline constexpr const char* CTRadioAccessTechnologyEdge = "CTRadioAccessTechnologyEdge";
inline constexpr const char* CTRadioAccessTechnologyWCDMA = "CTRadioAccessTechnologyWCDMA";
inline constexpr const char* CTRadioAccessTechnologyHSDPA = "CTRadioAccessTechnologyHSDPA";
inline constexpr const char* CTRadioAccessTechnologyHSUPA = "CTRadioAccessTechnologyHSUPA";
inline constexpr const char* CTRadioAccessTechnologyCDMA1x = "CTRadioAccessTechnologyCDMA1x";
inline constexpr const char* CTRadioAccessTechnologyCDMAEVDORev0 =
    "CTRadioAccessTechnologyCDMAEVDORev0";
inline constexpr const char* CTRadioAccessTechnologyCDMAEVDORevA =
    "CTRadioAccessTechnologyCDMAEVDORevA";
inline constexpr const char* CTRadioAccessTechnologyCDMAEVDORevB =
    "CTRadioAccessTechnologyCDMAEVDORevB";
inline constexpr const char* CTRadioAccessTechnologyeHRPD = "CTRadioAccessTechnologyeHRPD";
inline constexpr const char* CTRadioAccessTechnologyLTE = "CTRadioAccessTechnologyLTE";

// The cellular network's information. Every object reads the one process-wide value, which is
// none until `setCurrentRadioAccessTechnology` (the program or a test) sets it. Any thread.
class CTTelephonyNetworkInfo {
 public:
  std::optional<std::string> currentRadioAccessTechnology() const;
  // std::nullopt: no cellular radio.
  static void setCurrentRadioAccessTechnology(std::optional<std::string> technology);
};

// One of the phone's own calls.
struct CTCall {
  enum State { kDialing, kIncoming, kConnected, kDisconnected };
  std::string callID;
  State callState = kIncoming;
};

// Observes the phone's own calls: `callEventHandler` runs for each change of a call, on a
// thread of the call centre's own (never the main thread), one change after the other. A test or
// the program reports a change with `reportCall`. The centre waits for its thread when it goes.
// Setting the handler and reporting: any thread.
class CTCallCenter {
 public:
  using Handler = std::function<void(const CTCall& call)>;

  CTCallCenter();
  ~CTCallCenter();
  CTCallCenter(const CTCallCenter&) = delete;
  CTCallCenter& operator=(const CTCallCenter&) = delete;

  void setCallEventHandler(Handler handler);

  // Every centre alive hears the change, each on its own thread; returns at once.
  static void reportCall(const CTCall& call);
  // Waits until every change reported so far has been handled. For tests.
  static void waitUntilIdleForTest();

  struct Worker;  // the centre's thread and queue (CoreTelephony.cc)

 private:
  std::shared_ptr<Worker> worker_;
};

// The Wi-Fi network's information (the captive-network functions). A Linux machine offers none
// unless the program or a test sets it: then one interface "en0" on the network of that name.
// Any thread.
class CaptiveNetwork {
 public:
  static std::vector<std::string> supportedInterfaces();
  // The name (SSID) of the current network of `interfaceName`, or std::nullopt.
  static std::optional<std::string> currentNetworkSSID(const std::string& interfaceName);
  // std::nullopt: no Wi-Fi information.
  static void setCurrentNetworkSSID(std::optional<std::string> ssid);

  static constexpr const char* kInterfaceName = "en0";
};

}  // namespace platform
