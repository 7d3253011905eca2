#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "servicecore/source/AuthStateRules.h"
#include "servicecore/source/CoreProcessValues.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/SerphoneCore.h"
#include "servicecore/source/serphone_core_interface.h"
#include "servicecore/source/testsupport/ManualClockLink.h"
#include "servicecore/source/testsupport/ManualCoreClock.h"
#include "testing/connector/ConnectorServer.h"
#include "tests/messaging/ClientEvents.h"

// The core's relogin against a connector that drops the link at moments chosen around relogins:
// at once (with texts on their way or not), when a login arrives, right after a login is
// answered, at the n-th request of any kind, with the relogin token forgotten by the server, or
// with a login left unanswered until its time-out. Each seeded round ends when the link comes back,
// and the core must be registered again whatever order the answers, failures and drops reached it
// in, success the last state the client library heard; a plain loss costs one relogin. The core's
// and the transport's clock is the test's.

namespace {

using testbed::ConnectorServer;
using Event = ClientEvents::Event;

constexpr const char* kAppId = "app-key-1";
constexpr const char* kAppToken = "app-token-1";
constexpr const char* kAccount = "1001";
constexpr const char* kPeer = "1002";
constexpr int kRounds = 200;
// A failure guard per round: the relogin spacing is 10 s, so this is many relogins' worth.
constexpr int kRecoverySteps = 40;
constexpr auto kRecoveryStep = std::chrono::seconds(11);
constexpr auto kQuietSpell = std::chrono::milliseconds(50);

class ReloginStress : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreProcessValues& values = CoreProcessValues::shared();
    values.g_bLoginWanted = false;
    values.g_NetworkType = CoreProcessValues::kNetworkInitial;
    server_.addApplication(kAppId, kAppToken);
    server_.addAccount(kAccount);
    server_.addAccount(kPeer);
    SerphoneCoreEnvironment& environment = serphone_core_environment();
    environment = SerphoneCoreEnvironment{};
    manual_.install(environment);
    const ClientCallbackInterface table = ClientEvents::table();
    ASSERT_EQ(initialize(&table), 0);
    ASSERT_EQ(setServiceIp("5.1.8r", "127.0.0.1", server_.port(), "127.0.0.1", 0), 0);
    ASSERT_EQ(setEncryptEnabled(true), 0);
  }

  void TearDown() override {
    (void)unInitialize();
    serphone_core_environment() = SerphoneCoreEnvironment{};
  }

  // The core logged in, the server holding its connection, and the last state the client library
  // heard a success.
  bool registered() {
    SerphoneCore* core = serphone_core_instance();
    if (core->loginState() != kLoginStateLoggedIn || !core->authState()) return false;
    if (!server_.isOnline(kAccount)) return false;
    const std::vector<Event> states = events_.of(ClientEvents::kOnConnect);
    return !states.empty() && states.back().reason == 200;
  }

  // Lets time pass on the core's clock until the core is registered again: a step whenever the
  // core has reported nothing for a short spell.
  bool recover() {
    for (int step = 0; step <= kRecoverySteps; ++step) {
      for (;;) {
        if (registered()) return true;
        const size_t seen = events_.of(ClientEvents::kOnConnect).size();
        if (!events_.awaitCount(ClientEvents::kOnConnect, seen + 1, kQuietSpell)) break;
      }
      clock_.advance(kRecoveryStep);
      ++clockSteps_;
    }
    return false;
  }

  // Countdowns of the connector's drops; each hook runs under the server's lock.
  struct Drops {
    int onLogin = 0;     // drop when the next logins arrive
    int afterLogin = 0;  // drop right after the next logins are answered
    int onRequest = 0;   // drop when the n-th next request of any kind arrives (0: none)
    bool silentLogin = false;
  };
  void arm(Drops drops) {
    auto shared = std::make_shared<Drops>(drops);
    server_.setDropOnRequest([shared](const ConnectorServer::Received& request) {
      const bool login = request.envelope.prototype() == kMsgTypeUserAuth;
      if (login && shared->onLogin > 0) {
        --shared->onLogin;
        return true;
      }
      return shared->onRequest > 0 && --shared->onRequest == 0;
    });
    server_.setDropAfterRequest([shared](const ConnectorServer::Received& request) {
      if (request.envelope.prototype() != kMsgTypeUserAuth || shared->afterLogin == 0) {
        return false;
      }
      --shared->afterLogin;
      return true;
    });
  }
  void disarm() {
    server_.setDropOnRequest(nullptr);
    server_.setDropAfterRequest(nullptr);
    server_.setSilent(kMsgTypeUserAuth, false);
  }

  ManualClockLink manual_;
  ManualCoreClock& clock_ = manual_.clock;
  ClientEvents events_;
  ConnectorServer server_;
  int clockSteps_ = 0;
};

TEST_F(ReloginStress, EveryRoundEndsRegisteredWhateverOrderTheAnswersCameIn) {
  unsigned seed = std::random_device()();
  if (const char* chosen = std::getenv("PALVOR_STRESS_SEED")) {
    seed = static_cast<unsigned>(std::strtoul(chosen, nullptr, 10));
  }
  std::printf("seed %u (PALVOR_STRESS_SEED replays it)\n", seed);
  std::mt19937 random(seed);
  auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };

  unsigned int clientNo = 0;
  ASSERT_EQ(::login(&clientNo, kAccount, kAppToken, kAppId, 2, "IMEI00000000001", 1, 1, 1, ""), 0);
  ASSERT_TRUE(recover());

  for (int round = 1; round <= kRounds; ++round) {
    Drops drops;
    drops.onLogin = chance(40) ? 1 + static_cast<int>(random() % 2) : 0;
    drops.afterLogin = chance(40) ? 1 + static_cast<int>(random() % 2) : 0;
    drops.onRequest = chance(30) ? 1 + static_cast<int>(random() % 4) : 0;
    drops.silentLogin = chance(15);
    const bool expireToken = chance(30);
    // Texts on their way when the link drops keep the request thread sending into the loss.
    const int texts = chance(50) ? 1 + static_cast<int>(random() % 8) : 0;
    SCOPED_TRACE(
        "round " + std::to_string(round) + ": drop on login " + std::to_string(drops.onLogin) +
        ", after login " + std::to_string(drops.afterLogin) + ", on request " +
        std::to_string(drops.onRequest) + ", silent " + std::to_string(drops.silentLogin) +
        ", token expired " + std::to_string(expireToken) + ", texts " + std::to_string(texts));
    arm(drops);
    if (expireToken) server_.expireToken(kAccount);
    const size_t logins = server_.requests(kMsgTypeUserAuth).size();
    if (drops.silentLogin) server_.setSilent(kMsgTypeUserAuth, true);
    for (int text = 0; text < texts; ++text) {
      unsigned int clientNo = 0;
      ASSERT_EQ(sendTextMessage(&clientNo, 1, kPeer, "on the way", ""), 0);
    }
    server_.dropConnection(kAccount);
    if (drops.silentLogin) {
      // The relogin goes unanswered; its time-out, or a drop meanwhile, ends it.
      ASSERT_TRUE(server_.waitForRequests(kMsgTypeUserAuth, logins + 1));
      server_.setSilent(kMsgTypeUserAuth, false);
      clock_.advance(std::chrono::seconds(61));
    }
    // The link comes back once the drops armed for this round have happened.
    ASSERT_TRUE(recover()) << "login state " << serphone_core_instance()->loginState() << ", auth "
                           << serphone_core_instance()->authState() << ", online "
                           << server_.isOnline(kAccount);
    disarm();
    // A plain loss costs one relogin, however its reports and the sends into it interleave.
    const bool plain = drops.onLogin == 0 && drops.afterLogin == 0 && drops.onRequest == 0 &&
                       !drops.silentLogin && !expireToken;
    if (plain) {
      EXPECT_EQ(server_.requests(kMsgTypeUserAuth).size(), logins + 1);
    }
  }
  std::printf("%d rounds, %zu logins, %d steps of the clock\n", kRounds,
              server_.requests(kMsgTypeUserAuth).size(), clockSteps_);
}

}  // namespace
