// The message roads of the client library against the real core and the loopback connector,
// each beside the core's own road measured the same way in the same run (the core alone with a
// bare event table, as the messaging benchmark measures it):
// - DeliveryThroughput: pushed messages per second reaching onReceiveMessage; each push costs
//   the version table a few statements and the main thread one hand-off. Budget: at least a
//   tenth of the core's own push rate (ratio >= 0.1).
// - SendLatency: sendMessage to its completion on the main thread, beside the core's flat send to
//   its result slot. Budget: ratio <= 1.5.
// - OfflineCatchUp: 1,000 waiting messages from login to the offline completion, beside the core
//   alone logging in and making 100 sync round trips of 10 (the login is part of both). Budget:
//   ratio <= 2.
// - GroupPaging: 500 groups through queryOwnGroups (26 requests of 20), beside the same 26
//   requests through the core's flat interface, on the same connector. Budget: ratio <= 2.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/client/ECDevice.h"
#include "engine/client/ECDeviceDelegate.h"
#include "engine/client/ECGroup.h"
#include "engine/client/ECLoginInfo.h"
#include "engine/client/ECMessage.h"
#include "engine/client/ECMessageManager.h"
#include "engine/client/ECShareData.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/net/Reachability.h"
#include "servicecore/source/CoreProcessValues.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/group/CreateGroup.pb.h"
#include "servicecore/source/ECprotobuf/login/PushMsg.pb.h"
#include "servicecore/source/SerphoneCore.h"
#include "servicecore/source/serphone_core_interface.h"
#include "testing/connector/ConnectorServer.h"
#include "testing/connector/WireClient.h"
#include "tests/messaging/ClientEvents.h"

namespace {

using Clock = std::chrono::steady_clock;
using testbed::ConnectorServer;

constexpr const char* kAppId = "bench-app";
constexpr const char* kAppToken = "bench-token";
// The upper limit for a single wait. A lost answer then ends the benchmark with an error instead
// of leaving it hanging.
constexpr auto kGuard = std::chrono::seconds(120);
constexpr uint64_t kPushes = 1000;
// Requests of one core stay below its limit of 300 a minute (confirmations included).
constexpr int kSends = 200;
// Must stay a multiple of kSyncRun: 1000 / 10 gives 100 full round trips. With runs of 30 the last
// one would ask for versions up to 1020, which were not stored.
constexpr uint64_t kWaiting = 1000;
constexpr uint64_t kSyncRun = 10;

double seconds(Clock::duration spent) { return std::chrono::duration<double>(spent).count(); }

// The baseline and the device are given the same message, so a difference in the ratio cannot come
// from its size or kind.
PushMsgInner textFromPeer() {
  PushMsgInner message;
  message.set_msgtype(1);
  message.set_msgsender("1002");
  message.set_msgreceiver("1001");
  message.set_msgcontent("One of many pushed messages.");
  return message;
}

// The core keeps these values for the whole process, so one measurement would otherwise start with
// the login wish and network type left by the one before. It is called before a core starts and
// after it has ended.
void resetCoreProcess() {
  CoreProcessValues::shared().g_bLoginWanted = false;
  CoreProcessValues::shared().g_NetworkType = CoreProcessValues::kNetworkInitial;
  serphone_core_environment() = SerphoneCoreEnvironment{};
}

// A new server starts without messages, groups or recorded requests from another measurement. 1002
// is needed as well as 1001, being the receiver of the latency test's sends.
std::unique_ptr<ConnectorServer> makeServer() {
  auto server = std::make_unique<ConnectorServer>();
  server->addApplication(kAppId, kAppToken);
  server->addAccount("1001");
  server->addAccount("1002");
  return server;
}

// The core alone, logged in as 1001 with the bare event table (or `table`); `started` is when it
// started.
class BareCore {
 public:
  explicit BareCore(ConnectorServer& server,
                    const ClientCallbackInterface& table = ClientEvents::table())
      : started(Clock::now()) {
    resetCoreProcess();
    unsigned int clientNo = 0;
    // The steps run in this order and stop at the first that does not return 0. A successful login
    // call only means the request was taken, so the last step waits for the connection event with
    // reason 200. Callers must check ok() before they measure.
    ok_ = initialize(&table) == 0 &&
          setServiceIp("5.1.8r", "127.0.0.1", server.port(), "127.0.0.1", 0) == 0 &&
          setEncryptEnabled(true) == 0 &&
          login(&clientNo, "1001", kAppToken, kAppId, 2, "IMEIBENCH000001", 1, 1, 1, "") == 0 &&
          events.await(ClientEvents::kOnConnect,
                       [](const ClientEvents::Event& e) { return e.reason == 200; });
  }
  // Runs before the members are destroyed, so `events` still exists while the core shuts down and
  // may still report.
  ~BareCore() {
    (void)unInitialize();
    resetCoreProcess();
  }
  bool ok() const { return ok_; }

  // Declared before `events` and set ahead of the constructor's body, so a time counted from here
  // includes the core's start and its login.
  const Clock::time_point started;
  ClientEvents events;

 private:
  bool ok_ = false;
};

// Counts what reaches the delegate (main thread).
class CountingDelegate : public ECDeviceDelegate {
 public:
  // Live and offline messages are counted apart, because the catch-up benchmark accepts only an
  // exact number of offline ones. A waiting message delivered as a live one would make it fail.
  void onReceiveMessage(const std::shared_ptr<ECMessage>&) override { ++live; }
  void onReceiveOfflineMessage(const std::shared_ptr<ECMessage>&) override { ++offline; }
  void onReceiveOfflineCompletion(bool) override { completed = true; }
  uint64_t live = 0;
  uint64_t offline = 0;
  bool completed = false;
};

// ECDevice on the real core in a home of its own, its server-address file naming `server`.
class DeviceOnLoopback {
 public:
  // The address file has to be written before the shared device is created, so that the device
  // starts out with the loopback connector's port. The shared data is reset first to drop what an
  // earlier device left there.
  explicit DeviceOnLoopback(ConnectorServer& server) {
    resetCoreProcess();
    ECShareData::sharedInstance().resetForTest();
    std::ofstream(platform::Folders::caches() + "/config.data")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ServerAddr version=\"1\"><Connector>"
           "<server><host>127.0.0.1</host><port>"
        << server.port()
        << "</port><priority>0</priority></server></Connector><LVS><server><host>127.0.0.1"
           "</host><port>1</port><priority>0</priority></server></LVS><FileServer><server>"
           "<host>127.0.0.1</host><port>1</port><priority>0</priority></server></FileServer>"
           "</ServerAddr>";
    // A probe that reports WiFi every time keeps the result independent of the network of the
    // machine that runs the benchmark.
    ECDevice::setReachabilityMakerForTest([] {
      return platform::Reachability::reachabilityWithProbe(
          [] { return platform::Reachability::ReachableViaWiFi; });
    });
    device = ECDevice::sharedInstance();
    device->setDelegate(delegate);
  }
  // This object's own pointer goes first, as it would otherwise keep the device alive past the
  // release of the shared instance. The process-wide values are put back last, once the device has
  // been let go.
  ~DeviceOnLoopback() {
    device.reset();
    ECDevice::releaseSharedInstanceForTest();
    ECDevice::setReachabilityMakerForTest(nullptr);
    ECShareData::sharedInstance().resetForTest();
    resetCoreProcess();
  }

  // Starts the login; done() tells when its completion ran with 200.
  void startLogin() {
    ECLoginInfo info;
    info.username = "1001";
    info.appKey = kAppId;
    info.appToken = kAppToken;
    // Until the completion has run, loginCode stays at -1, which is how login() tells a pending
    // login from a refused one.
    device->login(info, [this](const ECError& error) { loginCode = error.errorCode; });
  }
  bool login() {
    startLogin();
    return pumpUntil([this] { return loginCode != -1; }) && loginCode == 200;
  }
  // Completions and delegate calls arrive on the main thread, so waiting has to run that thread's
  // loop; blocking it would hold back the very call being waited for. Returns false when the guard
  // time passes first.
  static bool pumpUntil(const std::function<bool()>& done) {
    return platform::RunLoop::main().runUntil(done, kGuard);
  }

  // Declared first, so the temporary home is in place before the constructor's body writes the
  // address file, and is taken down after the device is gone.
  platform::test::ScopedTemporaryHome home;
  std::shared_ptr<CountingDelegate> delegate = std::make_shared<CountingDelegate>();
  std::shared_ptr<ECDevice> device;
  int64_t loginCode = -1;
};

// --- Delivery throughput

double corePushesPerSecond() {
  // The clock starts after the login and stops when the last of the 1,000 events has been seen. 0
  // stands for a failed measurement, and the caller checks for it before dividing by it.
  std::unique_ptr<ConnectorServer> server = makeServer();
  BareCore core(*server);
  if (!core.ok()) return 0;
  const Clock::time_point start = Clock::now();
  for (uint64_t i = 0; i < kPushes; ++i) server->deliver("1001", textFromPeer());
  if (!core.events.awaitCount(ClientEvents::kOnReceiveMessage, kPushes, kGuard)) return 0;
  return kPushes / seconds(Clock::now() - start);
}

void DeliveryThroughput(benchmark::State& state) {
  // The baseline runs to its end first. Its core is shut down when the function returns, before
  // the device starts a core in the same process.
  const double corePerSecond = corePushesPerSecond();
  std::unique_ptr<ConnectorServer> server = makeServer();
  DeviceOnLoopback loopback(*server);
  if (corePerSecond == 0 || !loopback.login()) {
    state.SkipWithError("no login");
    return;
  }
  Clock::duration spent{};
  uint64_t expected = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    for (uint64_t i = 0; i < kPushes; ++i) server->deliver("1001", textFromPeer());
    // The delegate's count is not reset between iterations, so the target grows with it: the first
    // iteration waits for 1,000 live messages, the second for 2,000.
    expected += kPushes;
    if (!loopback.pumpUntil([&] { return loopback.delegate->live >= expected; })) {
      state.SkipWithError("pushes did not arrive");
      return;
    }
    spent += Clock::now() - start;
  }
  const double deliveredPerSecond = expected / seconds(spent);
  state.counters["delivered_per_s"] = deliveredPerSecond;
  state.counters["core_pushes_per_s"] = corePerSecond;
  // Above 1 would mean the device is faster than the bare core. The budget of 0.1 allows it ten
  // times the core's time per message.
  state.counters["ratio"] = deliveredPerSecond / corePerSecond;
  state.SetItemsProcessed(static_cast<int64_t>(expected));
}
// Real time is needed because much of the work happens on other threads and in waiting, which the
// main thread's processor time would leave out.
BENCHMARK(DeliveryThroughput)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// --- Send latency

double coreSendSeconds() {
  std::unique_ptr<ConnectorServer> server = makeServer();
  BareCore core(*server);
  if (!core.ok()) return 0;
  const Clock::time_point start = Clock::now();
  // One send at a time: the next starts only after the result with this client number has come.
  // The average is therefore a full round trip, not the rate of a queue.
  for (int i = 0; i < kSends; ++i) {
    unsigned int clientNo = 0;
    if (sendTextMessage(&clientNo, 1, "1002", "How are you today?", "") != 0 ||
        !core.events.await(ClientEvents::kOnSendMessage, [clientNo](const ClientEvents::Event& e) {
          return e.clientNo == clientNo;
        })) {
      return 0;
    }
  }
  return seconds(Clock::now() - start) / kSends;
}

void SendLatency(benchmark::State& state) {
  const double coreSeconds = coreSendSeconds();
  std::unique_ptr<ConnectorServer> server = makeServer();
  DeviceOnLoopback loopback(*server);
  if (coreSeconds == 0 || !loopback.login()) {
    state.SkipWithError("no login");
    return;
  }
  Clock::duration spent{};
  int sent = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kSends; ++i) {
      // A new message for each send, because sending the same object again would count as a resend
      // and reuse its wire id.
      auto message = std::make_shared<ECMessage>(
          "1002", std::make_shared<ECTextMessageBody>("How are you today?"));
      // -1 marks a send without a result yet. The completion writes to this variable by reference,
      // and the loop waits for that before the variable goes out of scope.
      int64_t code = -1;
      loopback.device->messageManager->sendMessage(
          message, {}, [&code](const ECError& error, const std::shared_ptr<ECMessage>&) {
            code = error.errorCode;
          });
      if (!loopback.pumpUntil([&] { return code != -1; }) || code != 200) {
        state.SkipWithError("no successful completion");
        return;
      }
    }
    sent += kSends;
    spent += Clock::now() - start;
  }
  const double deviceSeconds = seconds(spent) / sent;
  state.counters["send_us"] = deviceSeconds * 1e6;
  state.counters["core_send_us"] = coreSeconds * 1e6;
  state.counters["ratio"] = deviceSeconds / coreSeconds;
  state.SetItemsProcessed(sent);
}
// One iteration is 200 sends, below the core's limit of 300 requests a minute. A second one on the
// same login would make 400 and could run into it.
BENCHMARK(SendLatency)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// --- Offline catch-up

void storeWaiting(ConnectorServer& server) {
  // Has to run before 1001 logs in, so that the messages wait on the server instead of being
  // pushed one by one.
  for (uint64_t i = 0; i < kWaiting; ++i) server.deliver("1001", textFromPeer());
}

double coreSyncRoundTripsSeconds() {
  std::unique_ptr<ConnectorServer> server = makeServer();
  storeWaiting(*server);
  BareCore core(*server);
  if (!core.ok()) return 0;
  // The runs begin at 1, 11, 21 and so on up to 991, and the first asks for
  // "1,2,3,4,5,6,7,8,9,10". This relies on a new server numbering an account's messages from 1.
  for (uint64_t first = 1; first <= kWaiting; first += kSyncRun) {
    std::string versions;
    for (uint64_t version = first; version < first + kSyncRun; ++version) {
      if (!versions.empty()) versions += ',';
      versions += std::to_string(version);
    }
    unsigned int clientNo = 0;
    if (syncMessage(&clientNo, versions.c_str()) != 0 ||
        !core.events.await(ClientEvents::kOnSyncMessage, [clientNo](const ClientEvents::Event& e) {
          return e.clientNo == clientNo;
        })) {
      return 0;
    }
  }
  // Counted from the core's start and not from the first sync, since the device's time also
  // includes its login.
  return seconds(Clock::now() - core.started);
}

void OfflineCatchUp(benchmark::State& state) {
  const double coreSeconds = coreSyncRoundTripsSeconds();
  double deviceSeconds = 0;
  for (auto _ : state) {
    // Each iteration needs its own server and device, because a catch-up uses up the waiting
    // messages and cannot be repeated on the same account.
    std::unique_ptr<ConnectorServer> server = makeServer();
    storeWaiting(*server);
    DeviceOnLoopback loopback(*server);
    // Taken after the device has been built, so preparing the home and the address file is not
    // counted, while the login is.
    const Clock::time_point start = Clock::now();
    loopback.startLogin();
    // The completion event alone is not enough: the number of offline messages must be exactly
    // 1,000, or a catch-up that ended early would look fast.
    if (coreSeconds == 0 || !loopback.pumpUntil([&] { return loopback.delegate->completed; }) ||
        loopback.delegate->offline != kWaiting) {
      state.SkipWithError("the waiting messages did not all arrive");
      return;
    }
    deviceSeconds += seconds(Clock::now() - start);
  }
  deviceSeconds /= static_cast<double>(state.iterations());
  state.counters["catch_up_ms"] = deviceSeconds * 1e3;
  state.counters["core_login_syncs_ms"] = coreSeconds * 1e3;
  state.counters["ratio"] = deviceSeconds / coreSeconds;
  state.SetItemsProcessed(static_cast<int64_t>(kWaiting * state.iterations()));
}
BENCHMARK(OfflineCatchUp)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// --- Group paging

constexpr int kGroups = 500;
// Keep kGroups a multiple of this. 500 / 20 gives 25 full pages, and the empty one makes 26
// requests. With 510 groups the division below would still give 26, while coreListing would need
// 27.
constexpr int kGroupPage = 20;
constexpr size_t kGroupPages = kGroups / kGroupPage + 1;  // the last one comes back empty

// The bare table's slot 30: each own-groups answer's text by client number. Any thread.
class OwnGroupAnswers {
 public:
  // A null answer is kept as an empty text, so that await can tell "answered with nothing" from
  // "not answered". The text is copied under the lock because the reader is on another thread.
  static void onQueryOwnGroup(unsigned int clientNo, int /*reason*/, const char* json) {
    std::lock_guard<std::mutex> hold(lock_);
    texts_[clientNo] = json ? json : "";
    changed_.notify_all();
  }
  static std::optional<std::string> await(unsigned int clientNo) {
    std::unique_lock<std::mutex> hold(lock_);
    // The condition is checked before waiting, so an answer that arrived between the request and
    // this call is not missed.
    if (!changed_.wait_for(hold, kGuard, [&] { return texts_.count(clientNo) != 0; })) {
      return std::nullopt;
    }
    return texts_[clientNo];
  }

 private:
  // Static, because the event table takes a plain function pointer and gives the slot no object to
  // store its answer in.
  static inline std::mutex lock_;
  static inline std::condition_variable changed_;
  static inline std::map<unsigned int, std::string> texts_;
};

// 1001 creates the groups on a connection of its own, closed before the measured logins.
bool storeGroups(ConnectorServer& server) {
  testbed::WireClient owner(server.port());
  if (!owner.login(kAppId, kAppToken, "1001")) return false;
  for (int i = 0; i < kGroups; ++i) {
    CreateGroupInner create;
    create.set_groupname("group " + std::to_string(i));
    // Each group is confirmed before the next is asked for, so a true result means that all 500
    // exist on the server.
    std::optional<MsgLiteInner> answer = owner.answer(owner.request(kMsgTypeCreateGroup, create));
    if (!answer || answer->protoerrorcode() != 200) return false;
  }
  return true;
}

// One all-pages listing through the flat interface, the border moved by hand; the groups seen.
size_t coreListing() {
  size_t seen = 0;
  std::string border;
  // The border is the id of the last group seen, empty for the first page. Going on from it gives
  // the next 20, and the loop ends on an empty answer. A refused request or a missing answer
  // returns 0, which the caller sees as a listing that fell short.
  for (;;) {
    unsigned int clientNo = 0;
    if (queryOwnGroups(&clientNo, border.c_str(), kGroupPage, 0) != 0) return 0;
    const std::optional<std::string> text = OwnGroupAnswers::await(clientNo);
    if (!text) return 0;
    if (text->empty()) return seen;
    const nlohmann::json groups =
        nlohmann::json::parse(*text, nullptr, false).value("groups", nlohmann::json::array());
    if (groups.empty()) return seen;
    seen += groups.size();
    border = groups.back().value("groupId", "");
  }
}

void GroupPaging(benchmark::State& state) {
  std::unique_ptr<ConnectorServer> server = makeServer();
  if (!storeGroups(*server)) {
    state.SkipWithError("the groups could not be made");
    return;
  }
  // The baseline makes as many listings as the measured loop will, so both averages rest on the
  // same number of rounds.
  const int64_t rounds = state.max_iterations;
  double coreSeconds = 0;
  {
    // The table is declared before the core that is given its address, and so outlives it. The
    // surrounding block ends the bare core before the device starts its own.
    ClientCallbackInterface table = ClientEvents::table();
    table.onQueryOwnGroup = OwnGroupAnswers::onQueryOwnGroup;
    BareCore core(*server, table);
    if (!core.ok()) {
      state.SkipWithError("no login");
      return;
    }
    const Clock::time_point start = Clock::now();
    for (int64_t i = 0; i < rounds; ++i) {
      if (coreListing() != kGroups) {
        state.SkipWithError("the core's listing fell short");
        return;
      }
    }
    coreSeconds = seconds(Clock::now() - start) / static_cast<double>(rounds);
  }
  // The server goes on collecting requests from both parts. This count, taken between them, is
  // subtracted later to leave the device's own.
  const size_t coreRequests = server->requests(kMsgTypeGetOwnerGroups).size();

  DeviceOnLoopback loopback(*server);
  if (!loopback.login()) {
    state.SkipWithError("no login");
    return;
  }
  Clock::duration spent{};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    int64_t code = -1;
    size_t listed = 0;
    loopback.device->messageManager->queryOwnGroups(
        [&](const ECError& error, const std::optional<std::vector<std::shared_ptr<ECGroup>>>& all) {
          // A failed listing may bring no vector, which counts as 0 groups and fails the check
          // below.
          listed = all ? all->size() : 0;
          code = error.errorCode;
        });
    if (!loopback.pumpUntil([&] { return code != -1; }) || code != 200 || listed != kGroups) {
      state.SkipWithError("the listing fell short");
      return;
    }
    spent += Clock::now() - start;
  }
  const size_t deviceRequests = server->requests(kMsgTypeGetOwnerGroups).size() - coreRequests;
  const double deviceSeconds = seconds(spent) / static_cast<double>(state.iterations());
  state.counters["listing_ms"] = deviceSeconds * 1e3;
  state.counters["core_listing_ms"] = coreSeconds * 1e3;
  state.counters["requests_per_listing"] =
      static_cast<double>(deviceRequests) / static_cast<double>(state.iterations());
  state.counters["core_requests_per_listing"] =
      static_cast<double>(coreRequests) / static_cast<double>(rounds);
  state.counters["ratio"] = deviceSeconds / coreSeconds;
  state.SetItemsProcessed(static_cast<int64_t>(kGroups) * state.iterations());
  // Three iterations must have cost 26 * 3 = 78 requests. More would mean repeated pages and fewer
  // a larger page size, and in both cases the times would no longer compare like with like.
  if (deviceRequests != kGroupPages * static_cast<size_t>(state.iterations())) {
    state.SkipWithError("the listing did not take one request per page");
  }
}
BENCHMARK(GroupPaging)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
