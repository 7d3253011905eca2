// ECDevice: the network, the device's identity and the servers.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/utsname.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "engine/client/ECCoreFunctions.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECDeviceDelegate.h"
#include "engine/client/ECErrorCodes.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/NSUUID.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/CoreTelephony.h"
#include "platform/net/Keychain.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/UIDevice.h"

namespace {

// Connects ECDevice to the phone's network state, its stored identity and the server settings, and
// passes the results to the engine core. A reachability notification leads to a network code, at
// once for Wi-Fi or no network and after delayed reads for cellular; the code goes to the core
// with the local address and SSID, then to the delegate. The device id lives in the keychain and
// the push token in the user defaults, where the report methods pick it up. Server choices go to
// the core directly, except the LVS address, which is kept under lvsLock_ for later reads.
constexpr const char* kKeychainService = "velmora_sdk";
constexpr const char* kKeychainAccount = "UUID_ECDEVICE";
constexpr size_t kDeviceIdLength = 15;
constexpr const char* kDeviceTokenKey = "application_deviceToken";
constexpr const char* kNoAddress = "0.0.0.0";
constexpr const char* kWifiInterface = "en0";
constexpr const char* kCellularInterface = "pdp_ip0";
constexpr const char* kLogFileName = "sdk2015v5.1.7.log";
constexpr const char* kSecondLogFileName = "exception.log";
constexpr const char* kLvsAddressSetting = "engineclient.lvs_address";
constexpr const char* kLvsAddressDefault = "127.0.0.1:8090";
// fileServerHost picks an entry with which & 1, so the array must keep two entries.
constexpr const char* kFileServerSettings[] = {"engineclient.file_server_1",
                                               "engineclient.file_server_2"};
constexpr const char* kFileServerDefault = "127.0.0.1";
constexpr const char* kFileServerPortSetting = "engineclient.file_server_port";
constexpr const char* kFileServerPortDefault = "8090";

// A cellular change is first read after 1000 ms and again 200 ms later; with kCellularChecks at 2,
// the second reading is the one applied.
constexpr auto kCellularCheckDelay = std::chrono::milliseconds(1000);
constexpr auto kCellularRecheckDelay = std::chrono::milliseconds(200);
constexpr int kCellularChecks = 2;

// The codes the delegate's onReachbilityChanged documents. The same numbers go to the core, so
// they must not be renumbered on one side only.
constexpr int64_t kNetworkNone = 0;
constexpr int64_t kNetworkWifi = 1;
constexpr int64_t kNetwork4G = 2;
constexpr int64_t kNetwork3G = 3;
constexpr int64_t kNetwork2G = 4;

struct ServerSet {
  const char* cachesFile;
  const char* bundleFile;
};
// The cache names differ, so both sets can lie in the caches folder together and a switch does not
// overwrite the other one.
constexpr ServerSet kNormalSet = {"config.data", "ServerAddr.xml"};
constexpr ServerSet kSandboxSet = {"config_sandbox.data", "ServerAddr_SandBox.xml"};

// Output beyond 255 characters is cut off. The values pass through C varargs: each must match its
// conversion, and a std::string needs c_str().
std::string format(const char* pattern, auto... values) {
  char line[256];
  std::snprintf(line, sizeof line, pattern, values...);
  return line;
}

platform::Keychain keychain() { return platform::Keychain::standard(); }

}  // namespace

// --- Network

void ECDevice::registReachabilty() {
  // May be called again: the old monitor is stopped and the old observer removed first, otherwise
  // one change would be handled twice.
  platform::NotificationCenter& centre = platform::NotificationCenter::defaultCenter();
  if (networkReachablity) {
    networkReachablity->stopNotifier();
    centre.removeObserver(this, platform::Reachability::kReachabilityChangedNotification);
  }
  centre.addObserver(
      this,
      [](const platform::Notification&) {
        // Looks up the current device when the notification arrives instead of capturing this, so
        // a notification without a device does nothing.
        if (ECDevice* device = currentDevice()) device->networkReachabilityChanged();
      },
      platform::Reachability::kReachabilityChangedNotification);
  networkReachablity = ECDevice::makeReachabilityMonitor();
  // Started last, when the observer is registered and the member is set, because the handler reads
  // the status from networkReachablity.
  networkReachablity->startNotifier();
}

// Wi-Fi and no network are applied here at once. Cellular is left to reachabilityChangedWLAN,
// since the status alone does not tell 2G, 3G and 4G apart.
void ECDevice::networkReachabilityChanged() {
  const platform::Reachability::NetworkStatus status =
      networkReachablity ? networkReachablity->currentReachabilityStatus()
                         : platform::Reachability::NotReachable;
  printDebugLog(format("[VRLCallService]reachabilityChanged NetStatus=%d, NetworkType=%d",
                       static_cast<int>(status), static_cast<int>(NetworkTypeFromStatusBar())));
  if (status == platform::Reachability::ReachableViaWWAN) {
    // The timer holds the device weakly, so a pending check neither prolongs its life nor touches
    // it after its end.
    std::weak_ptr<ECDevice> weak = weak_from_this();
    platform::RunLoop::current().performAfter(kCellularCheckDelay, [weak] {
      if (std::shared_ptr<ECDevice> device = weak.lock()) device->reachabilityChangedWLAN(0);
    });
    return;
  }
  const int64_t code =
      status == platform::Reachability::ReachableViaWiFi ? kNetworkWifi : kNetworkNone;
  // The core learns of the new network before the delegate does, so a delegate that calls the
  // engine from its handler finds the core up to date.
  setCurNetWorkType(code, /*force=*/false);
  if (std::shared_ptr<ECDeviceDelegate> receiver = delegate()) receiver->onReachbilityChanged(code);
}

// The radio type settles a moment after the switch to the cellular network, so it is read
// again before it is applied.
void ECDevice::reachabilityChangedWLAN(int checks) {
  // Counts the readings: checks 0 gives done 1, which is below 2 and schedules another; checks 1
  // gives done 2 and falls through to apply the type just read.
  const int done = checks + 1;
  const int64_t type = NetworkTypeFromStatusBar();
  printDebugLog(
      format("[VRLCallService]reachabilityChangedWLAN NetworkType=%d", static_cast<int>(type)));
  if (done < kCellularChecks) {
    std::weak_ptr<ECDevice> weak = weak_from_this();
    platform::RunLoop::current().performAfter(kCellularRecheckDelay, [weak, done] {
      if (std::shared_ptr<ECDevice> device = weak.lock()) device->reachabilityChangedWLAN(done);
    });
    return;
  }
  setCurNetWorkType(type, /*force=*/false);
  if (std::shared_ptr<ECDeviceDelegate> receiver = delegate()) receiver->onReachbilityChanged(type);
}

// Gives kNetworkNone both without a networkInfo and when no radio technology is reported, so a
// cellular change can still end in code 0.
int64_t ECDevice::NetworkTypeFromStatusBar() const {
  if (!networkInfo) return kNetworkNone;
  std::optional<std::string> technology = networkInfo->currentRadioAccessTechnology();
  return technology ? ios7NetworkType(*technology) : kNetworkNone;
}

// Maps a radio technology name to a network code by exact match: LTE gives 2, HSDPA gives 3, Edge
// gives 4. A name outside the table gives kNetworkNone.
int64_t ECDevice::ios7NetworkType(const std::string& radioAccessTechnology) {
  using namespace platform;
  static const std::pair<const char*, int64_t> kCodes[] = {
      {CTRadioAccessTechnologyGPRS, kNetwork2G},
      {CTRadioAccessTechnologyEdge, kNetwork2G},
      {CTRadioAccessTechnologyWCDMA, kNetwork3G},
      {CTRadioAccessTechnologyHSDPA, kNetwork3G},
      {CTRadioAccessTechnologyHSUPA, kNetwork3G},
      {CTRadioAccessTechnologyCDMA1x, kNetwork3G},
      {CTRadioAccessTechnologyCDMAEVDORev0, kNetwork3G},
      {CTRadioAccessTechnologyCDMAEVDORevA, kNetwork3G},
      {CTRadioAccessTechnologyCDMAEVDORevB, kNetwork3G},
      {CTRadioAccessTechnologyeHRPD, kNetwork3G},
      {CTRadioAccessTechnologyLTE, kNetwork4G},
  };
  for (const auto& [name, code] : kCodes) {
    if (radioAccessTechnology == name) return code;
  }
  return kNetworkNone;
}

// Stores the code and sends it to the core with the address and SSID read at this moment. Without
// an SSID the core gets a null pointer. Both strings are locals, so their pointers are good for
// this call only.
void ECDevice::setCurNetWorkType(int64_t networkType, bool force) {
  curNetWorkType = networkType;
  const std::string address = getIPAddress();
  const std::optional<std::string> ssid = fetchSSIDInfo();
  ECCore().setNetworkType(static_cast<int>(networkType), 0, address.c_str(),
                          ssid ? ssid->c_str() : nullptr, force);
}

// Lists the IPv4 addresses of the interfaces that are up, keyed by interface name. If an interface
// has several, the last one listed stays. A failed query gives an empty map, which chooseIPAddress
// turns into kNoAddress.
std::map<std::string, std::string> ECDevice::getIPAddresses() {
  std::map<std::string, std::string> addresses;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return addresses;
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // getifaddrs may list an interface without an address, so the pointer is checked before the
    // family is read.
    if (!(entry->ifa_flags & IFF_UP) || !entry->ifa_addr) continue;
    if (entry->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    if (!inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) continue;
    addresses[entry->ifa_name] = text;
  }
  // The list is one allocation owned by this function; the texts were copied into the map, so
  // nothing points into it any more.
  freeifaddrs(list);
  return addresses;
}

std::string ECDevice::getIPAddress() { return chooseIPAddress(getIPAddresses()); }

// Prefers en0, then the first other interface that is not mobile broadband, then the first
// cellular one. With eth0 and pdp_ip0 in the map the result is eth0; with pdp_ip0 alone it is that
// address. "First" means by name, as the map is sorted.
std::string ECDevice::chooseIPAddress(const std::map<std::string, std::string>& addresses) {
  std::optional<std::string> wifi;
  std::optional<std::string> cellular;
  for (const auto& [name, address] : addresses) {
    if (name == kWifiInterface) return address;
    if (name == "lo" || name.starts_with("lo:")) continue;
    if (name == kCellularInterface || platform::Reachability::isMobileBroadband(name)) {
      if (!cellular) cellular = address;
    } else if (!wifi) {
      wifi = address;
    }
  }
  if (wifi) return *wifi;
  if (cellular) return *cellular;
  return kNoAddress;
}

// The first interface with a non-empty SSID wins; an empty name counts as no network name.
std::optional<std::string> ECDevice::fetchSSIDInfo() {
  for (const std::string& interface : platform::CaptiveNetwork::supportedInterfaces()) {
    std::optional<std::string> ssid = platform::CaptiveNetwork::currentNetworkSSID(interface);
    if (ssid && !ssid->empty()) return ssid;
  }
  return std::nullopt;
}

// --- Device identity and the push token

std::string ECDevice::uuid() {
  // A UUID text has 36 characters; without its four hyphens 32 remain, and the first 15 become the
  // device id.
  std::string text = platform::NSUUID().UUIDString();
  text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
  return text.substr(0, kDeviceIdLength);
}

// Returns the stored id, or makes one and stores it at once so that later calls give the same one.
// An empty stored value counts as missing.
std::string ECDevice::getUUID() {
  std::optional<std::string> stored =
      keychain().passwordForService(kKeychainService, kKeychainAccount);
  if (stored && !stored->empty()) return *stored;
  std::string fresh = uuid();
  storeUUID(fresh);
  return fresh;
}

void ECDevice::storeUUID(const std::string& identifier) {
  // An empty identifier deletes the entry, so the next getUUID makes a new id.
  if (identifier.empty()) {
    keychain().deletePasswordForService(kKeychainService, kKeychainAccount);
    return;
  }
  keychain().setPassword(identifier, kKeychainService, kKeychainAccount);
}

// The token identifies this phone to the push service: the log lines show its length only.
void ECDevice::applicationDidRegisterForRemoteNotificationsWithDeviceToken(
    const std::vector<uint8_t>& deviceToken) {
  // An empty token leaves the one stored earlier in place.
  if (deviceToken.empty()) return;
  printDebugLog(format("My token is:<%zu bytes>", deviceToken.size()));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : deviceToken) {
    // High half first, two lower-case digits a byte: 0xA7 becomes "a7", and 32 bytes become 64
    // characters.
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0F];
  }
  printDebugLog(format("My pushToken is:<%zu characters>", text.size()));
  platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
  defaults.setObject(text, kDeviceTokenKey);
  defaults.synchronize();
}

// A failed registration changes nothing: a token stored earlier stays in the user defaults and is
// still reported.
void ECDevice::applicationDidFailToRegisterForRemoteNotificationsWithError(const std::string&) {}

void ECDevice::reportDeviceToken() {
  // Without a stored token an empty string is sent, while reportDeviceDetailInfo passes null in
  // that case.
  const std::string token =
      platform::UserDefaults::standardUserDefaults().stringForKey(kDeviceTokenKey).value_or("");
  unsigned int clientNo = 0;
  (void)ECCore().reportDeviceToken(&clientNo, token.c_str());
}

void ECDevice::reportDeviceDetailInfo() {
  const std::shared_ptr<UIDevice> device = UIDevice::currentDevice();
  // Three fields joined by semicolons: system name, system version and the machine name from
  // uname.
  const std::string agent =
      device->systemName + ";" + device->systemVersion + ";" + getDeviceVersion();
  const std::optional<std::string> token =
      platform::UserDefaults::standardUserDefaults().stringForKey(kDeviceTokenKey);
  unsigned int clientNo = 0;
  (void)ECCore().reportDeviceDetail(&clientNo, agent.c_str(), nullptr, nullptr, nullptr,
                                    token ? token->c_str() : nullptr, -1, -1);
}

std::string ECDevice::getDeviceVersion() {
  utsname system{};
  if (uname(&system) != 0) return "";
  return system.machine;
}

std::string ECDevice::getLIBVersion() const { return kLibVersion; }

// --- Servers

int ECDevice::SwitchServerEvn(bool sandbox) {
  const ServerSet& set = sandbox ? kSandboxSet : kNormalSet;
  const std::string target = platform::Folders::caches() + "/" + set.cachesFile;
  std::error_code error;
  if (!std::filesystem::exists(target, error)) {
    std::optional<std::string> bundled = getResourceBundlePath(set.bundleFile);
    if (!bundled || !std::filesystem::is_regular_file(*bundled, error)) {
      return static_cast<int>(kECErrNoServerAddressFile);
    }
    std::filesystem::copy_file(*bundled, target, error);
  }
  isSandbox = sandbox;
  return ECCore().setServerAddressFile(target.c_str(), kServerAddressVersion, sandbox ? 1 : 0);
}

void ECDevice::setServiceIp(const std::string& host, int port, const std::string& softVersion) {
  std::random_device random;
  // One random bit picks one of the two file servers, which spreads the clients over both.
  const std::string fileServer = fileServerHost(static_cast<int>(random() & 1));
  (void)ECCore().setServiceIp(softVersion.c_str(), host.c_str(), port, fileServer.c_str(),
                              fileServerPort());
}

void ECDevice::setPrivateCloudCompanyId(const std::string& id, const std::string& pwd) {
  // Id and password count only as a pair: if either is empty, the earlier pair stays in the
  // members and in the core.
  if (id.empty() || pwd.empty()) return;
  companyId = id;
  companyPwd = pwd;
  ECCore().setPrivateCloud(id.c_str(), pwd.c_str());
}

std::string ECDevice::getLVSIP() const {
  // The lock covers the copy into the return value, so a concurrent onChoiceLvsIP cannot change
  // the string midway. defaultLvsAddress runs under it too and must not take lvsLock_, which is
  // not recursive.
  std::lock_guard<std::mutex> hold(lvsLock_);
  return lvsIP_.empty() ? defaultLvsAddress() : lvsIP_;
}

void ECDevice::onChoiceLvsIP(const std::string& address) {
  std::lock_guard<std::mutex> hold(lvsLock_);
  // An empty address makes getLVSIP fall back to the default again.
  lvsIP_ = address;
}

std::string ECDevice::defaultLvsAddress() {
  return platform::Settings::text(kLvsAddressSetting, kLvsAddressDefault);
}

std::string ECDevice::fileServerHost(int which) {
  // The mask keeps any number within the two entries: 2 reads the first, 3 the second.
  return platform::Settings::text(kFileServerSettings[which & 1], kFileServerDefault);
}

int ECDevice::fileServerPort() {
  const std::string text = platform::Settings::text(kFileServerPortSetting, kFileServerPortDefault);
  return static_cast<int>(platform::Text::integerValue(text));
}

void ECDevice::onReceiveServerEnableTrace(int enable, int level, int policy, int64_t deadline) {
  // int64_t is not long on every platform, so the deadline is cast to match %ld.
  printDebugLog(format("onReceiveServerEnableTrace %d %d %d %ld", enable, level, policy,
                       static_cast<long>(deadline)));
  const std::string documents = platform::Folders::documents();
  const std::string logFile = documents + "/" + kLogFileName;
  const std::string secondFile = documents + "/" + kSecondLogFileName;
  // Any non-zero enable switches the log on; level, policy and deadline pass through unchanged.
  ECCore().setLogInfo(enable != 0, logFile.c_str(), level, secondFile.c_str(), "", policy,
                      deadline);
}
