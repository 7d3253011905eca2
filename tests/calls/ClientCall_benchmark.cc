#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "engine/client/ECDevice.h"
#include "engine/client/ECLoginInfo.h"
#include "engine/client/ECShareData.h"
#include "engine/client/ECVoIPManagerImplement.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/net/Reachability.h"
#include "servicecore/source/CoreCallOwner.h"
#include "servicecore/source/SerphoneCore.h"
#include "servicecore/source/call/CallLayer.h"
#include "servicecore/source/serphone_core_interface.h"
#include "servicecore/source/testsupport/RecordingMediaInterface.h"
#include "testing/connector/ConnectorServer.h"
#include "testing/peer/PeerProcess.h"
#include "tests/calls/CallEngine.h"
#include "tests/engineclient/ConnectorAddressFile.h"

// A call placed on loopback until the callee is told, at two levels in the same run: the client
// library's makeCallWithType to a client-level peer's incoming-call delegate, beside the core's
// makeCall to a core-level peer's incoming-call slot. The difference is what the client adds on
// both sides: its parse queue and the hops to the main thread. The caller is the device in this
// process (1001); the callees are children: 1002 the core alone, 1003 a device.

namespace {

using testbed::PeerProcess;

// The engine's rate limit lets about 300 requests a minute out; a call takes a few of each side.
constexpr int kCallsPerRun = 40;
constexpr auto kGuard = std::chrono::seconds(30);

bool pumpUntil(const std::function<bool()>& done) {
  return platform::RunLoop::main().runUntil(done, kGuard);
}

bool peerSaid(PeerProcess& peer, const std::string& prefix) {
  return pumpUntil([&] {
    for (const std::string& line : peer.texts("event")) {
      if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
  });
}

// The device logged in at the connector, and both callees.
struct Rig {
  Rig() {
    server.addApplication(CallEngine::kAppId, CallEngine::kAppToken);
    for (const char* account : {"1001", "1002", "1003"}) server.addAccount(account);
    writeConnectorAddressFile(server.port());
    ECDevice::setReachabilityMakerForTest([] {
      return platform::Reachability::reachabilityWithProbe(
          [] { return platform::Reachability::ReachableViaWiFi; });
    });
    serphone_core_environment().makeCallLayer = [](SerphoneCore& core) {
      return MakeCoreCallLayer(core, std::make_unique<RecordingMediaInterface>());
    };
    device = ECDevice::sharedInstance();
    ECLoginInfo info;
    info.username = "1001";
    info.appKey = CallEngine::kAppId;
    info.appToken = CallEngine::kAppToken;
    int64_t code = -1;
    device->login(info, [&](const ECError& error) { code = error.errorCode; });
    ready = pumpUntil([&] { return code != -1; }) && code == 200 && device->VoIPManagerImp;
    ready = ready && login(core) && login(client);
  }
  ~Rig() {
    core.finish();
    client.finish();
    device.reset();
    ECDevice::releaseSharedInstanceForTest();
    ECDevice::setReachabilityMakerForTest(nullptr);
    serphone_core_environment() = SerphoneCoreEnvironment{};
  }
  static bool login(PeerProcess& peer) {
    return peer.started() && peer.awaitStep("ready") && peer.command("1 login") &&
           peer.awaitRecord("done", "1;");
  }

  platform::test::ScopedTemporaryHome home;
  testbed::ConnectorServer server;
  std::shared_ptr<ECDevice> device;
  PeerProcess core{CALL_PEER_PROGRAM, server.port(), nullptr, {"1002"}};
  PeerProcess client{CALL_PEER_PROGRAM, server.port(), nullptr, {"1003", "--client"}};
  bool ready = false;
};

Rig& rig() {
  static Rig made;
  return made;
}

// Places calls (`place` gives the id) until the callee reports each (a record beginning with
// `told(id)`); each is ended out of the timing until the callee reports that (`gone(id)`).
template <typename Place, typename Told, typename End, typename Gone>
void callsUntilTold(benchmark::State& state, PeerProcess& callee, Place place, Told told, End end,
                    Gone gone) {
  if (!rig().ready) {
    state.SkipWithError("the engines did not log in");
    return;
  }
  for (auto _ : state) {
    const std::string callid = place();
    // The callee's record is awaited on its reader's signal: no polling in the timing.
    if (callid.empty() || !callee.awaitRecord("event", told(callid))) {
      state.SkipWithError("the callee was not told");
      break;
    }
    state.PauseTiming();
    // The caller's own reports wait on the main run loop; they run here, out of the timing.
    end(callid);
    const bool ended = peerSaid(callee, gone(callid));
    state.ResumeTiming();
    if (!ended) {
      state.SkipWithError("the call did not end");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_CoreMakeCallToThePeersIncomingSlot(benchmark::State& state) {
  callsUntilTold(
      state, rig().core,
      [] {
        const char* callid = nullptr;
        return ::makeCall(&callid, 0, "1002") == 0 && callid ? std::string(callid) : std::string();
      },
      [](const std::string& callid) { return "incoming(0," + callid + ",1001)"; },
      [](const std::string& callid) { ::releaseCall(callid.c_str(), 0); },
      [](const std::string& callid) { return "released(" + callid + ","; });
}
BENCHMARK(BM_CoreMakeCallToThePeersIncomingSlot)->UseRealTime()->Iterations(kCallsPerRun);

void BM_ClientMakeCallToThePeersIncomingDelegate(benchmark::State& state) {
  callsUntilTold(
      state, rig().client, [] { return rig().device->VoIPManagerImp->makeCallWithType(0, "1003"); },
      [](const std::string& callid) { return "incoming " + callid + " 1001 "; },
      [](const std::string& callid) { rig().device->VoIPManagerImp->releaseCall(callid, 0); },
      [](const std::string& callid) { return "status " + callid + " 11 "; });
}
BENCHMARK(BM_ClientMakeCallToThePeersIncomingDelegate)->UseRealTime()->Iterations(kCallsPerRun);

}  // namespace
