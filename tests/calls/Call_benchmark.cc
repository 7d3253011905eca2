#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/call/CallEventData.pb.h"
#include "testing/connector/ConnectorServer.h"
#include "testing/connector/WireClient.h"
#include "testing/peer/PeerProcess.h"
#include "tests/calls/CallEngine.h"

// Call set-up on loopback: from makeCall to the answered report, the callee (a child process)
// ringing and answering at once; beside it the same four messages (invite, ringing, 200 OK, ACK)
// relayed between two bare wire clients, so that what the engines add can be read off. A user
// compares post-dial delay with mainstream calling apps: well under a second; the budget for the
// signalling here is 50 ms on loopback.

namespace {

using testbed::ConnectorServer;
using testbed::PeerProcess;
using testbed::WireClient;

// The engine's rate limit lets about 300 requests a minute out; a call takes four of each side.
constexpr int kCallsPerRun = 50;

CallEventDataInner callEvent(uint32_t code, const std::string& callid) {
  CallEventDataInner event;
  event.set_callevent(code);
  event.set_callid(callid);
  event.set_caller("1003");
  event.set_called("1004");
  return event;
}

void BM_FourCallMessagesBetweenBareClients(benchmark::State& state) {
  ConnectorServer server;
  server.addApplication(CallEngine::kAppId, CallEngine::kAppToken);
  server.addAccount("1003");
  server.addAccount("1004");
  WireClient caller(server.port());
  WireClient callee(server.port());
  if (!caller.login(CallEngine::kAppId, CallEngine::kAppToken, "1003") ||
      !callee.login(CallEngine::kAppId, CallEngine::kAppToken, "1004")) {
    state.SkipWithError("no login");
    return;
  }
  // One message: sent, answered, pushed to the other side.
  const auto relay = [](WireClient& from, WireClient& to, const CallEventDataInner& event) {
    const uint32_t clientNo = from.request(kMsgTypeCallEventData, event);
    return from.answer(clientNo) && to.pushOf(kMsgTypeCallEventData);
  };
  int n = 0;
  for (auto _ : state) {
    const std::string callid = "bare-" + std::to_string(++n);
    if (!relay(caller, callee, callEvent(1, callid)) ||
        !relay(callee, caller, callEvent(2, callid)) ||
        !relay(callee, caller, callEvent(4, callid)) ||
        !relay(caller, callee, callEvent(6, callid))) {
      state.SkipWithError("a message was lost");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FourCallMessagesBetweenBareClients)->UseRealTime()->Iterations(kCallsPerRun);

void BM_CallSetUpToAnswered(benchmark::State& state) {
  ConnectorServer server;
  server.addApplication(CallEngine::kAppId, CallEngine::kAppToken);
  server.addAccount("1001");
  server.addAccount("1002");
  CallEngine::Options options;
  options.account = "1001";
  CallEngine local(options);
  PeerProcess remote(CALL_PEER_PROGRAM, server.port(), nullptr, {"1002", "--auto-answer"});
  if (!local.start(server.port()) || !local.login() || !remote.started() ||
      !remote.awaitStep("ready") || !remote.command("1 login") ||
      !remote.awaitRecord("done", "1;")) {
    state.SkipWithError("the engines did not log in");
    return;
  }
  size_t calls = 0;
  for (auto _ : state) {
    const std::string callid = local.makeCall(0, "1002");
    if (!local.awaitEvent("answered(" + callid + ")")) {
      state.SkipWithError("the call was not answered");
      break;
    }
    state.PauseTiming();
    local.release(callid, 0);
    ++calls;
    const bool ended =
        local.awaitEvent("released(" + callid) && remote.awaitRecord("event", "released(", calls);
    state.ResumeTiming();
    if (!ended) {
      state.SkipWithError("the call did not end");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CallSetUpToAnswered)->UseRealTime()->Iterations(kCallsPerRun);

}  // namespace
