// The core against loopback connectors on real sockets: it loads the shipped server address
// file (with the connectors' live ports), picks a connector, logs in, keeps the link alive with
// heartbeats, moves to the next connector of the pool when the first one goes away, and follows
// a connector pushed by the server, rewriting the address file with its backup.
//
// The login and relogin requests and the login answer are stand-ins here (the session request
// builders and answer handlers are not part of the core yet); everything else is the product:
// flat interface, core object, service manager, pool, address file and TCP transport.

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "servicecore/source/CoreProcessValues.h"
#include "servicecore/source/CoreTransport.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/ECprotobuf/login/MsgLite.pb.h"
#include "servicecore/source/SerphoneCore.h"
#include "servicecore/source/ServerAddressPool.h"
#include "servicecore/source/serphone_core_interface.h"
#include "servicecore/source/testsupport/ManualCoreClock.h"
#include "servicecore/source/testsupport/StandInSessionRequests.h"
#include "servicecore/source/testsupport/TextFiles.h"
#include "tcp/ectcp/source/TcpTransport.h"
#include "testing/connector/LoopbackConnector.h"

namespace {

using namespace std::chrono_literals;
using testbed::LoopbackConnector;

// The client library's login results: (client number, reason).
std::mutex g_connectLock;
std::condition_variable g_connectChanged;
std::vector<std::pair<unsigned int, int>> g_connects;

void recordConnect(unsigned int clientNo, int reason, const char*) {
  std::lock_guard<std::mutex> hold(g_connectLock);
  g_connects.emplace_back(clientNo, reason);
  g_connectChanged.notify_all();
}

size_t successes() {
  std::lock_guard<std::mutex> hold(g_connectLock);
  size_t count = 0;
  for (const auto& [clientNo, reason] : g_connects) count += reason == 200;
  return count;
}

bool awaitSuccesses(size_t count) {
  std::unique_lock<std::mutex> hold(g_connectLock);
  return g_connectChanged.wait_for(hold, 20s, [&] {
    size_t seen = 0;
    for (const auto& [clientNo, reason] : g_connects) seen += reason == 200;
    return seen >= count;
  });
}

// A connector that answers every login with success and counts the logins it got.
class Connector {
 public:
  Connector() {
    server_.setFrameHandler([this](LoopbackConnector::ConnectionId id, const std::string& body) {
      MsgLiteInner request;
      if (!request.ParseFromString(body) || request.prototype() != kMsgTypeUserAuth) return;
      MsgLiteInner answer;
      answer.set_prototype(kMsgTypeUserAuth);
      answer.set_protoclientno(request.protoclientno());
      answer.set_protoerrorcode(200);
      {
        std::lock_guard<std::mutex> hold(lock_);
        ++logins_;
      }
      changed_.notify_all();
      server_.sendFrame(id, answer.SerializeAsString());
    });
  }

  int port() const { return server_.port(); }
  std::string key() const { return "127.0.0.1:" + std::to_string(port()); }
  LoopbackConnector& server() { return server_; }
  int logins() {
    std::lock_guard<std::mutex> hold(lock_);
    return logins_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int logins_ = 0;  // Guarded by lock_.
  LoopbackConnector server_;
};

class CoreLoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreProcessValues::shared().g_bLoginWanted = false;
    CoreProcessValues::shared().g_NetworkType = CoreProcessValues::kNetworkInitial;
    {
      std::lock_guard<std::mutex> hold(g_connectLock);
      g_connects.clear();
    }
    // The first draw takes the first connector in pool order, every later one the last.
    SerphoneCoreEnvironment& environment = serphone_core_environment();
    environment = SerphoneCoreEnvironment{};
    environment.clock = &clock_;
    environment.waits = &clock_;
    environment.transport = &coreTransport_;
    environment.randomDraw = [this](int n) { return draws_++ == 0 ? 1 : n; };
    environment.makeSessionRequests = [](ECserviceManage& manager) {
      StandInSessionRequests::InstallLoginAnswerStandIn(manager);
      return std::make_unique<StandInSessionRequests>(manager);
    };
    ClientCallbackInterface table{};
    table.onConnect = recordConnect;
    ASSERT_EQ(initialize(&table), 0);
  }

  void TearDown() override {
    (void)unInitialize();
    serphone_core_environment() = SerphoneCoreEnvironment{};
  }

  // Moves the clock on in steps until `done` holds; the core's threads do the work. A step
  // waits briefly for the work it caused before the next; the test passes on `done`, never on
  // a time-out.
  bool advanceUntil(std::chrono::seconds step, const std::function<bool()>& done) {
    for (int round = 0; round < 200; ++round) {
      if (done()) return true;
      clock_.advance(step);
      std::unique_lock<std::mutex> hold(g_connectLock);
      g_connectChanged.wait_for(hold, 50ms);
    }
    return done();
  }

  // The shipped address file, its connectors pointed at the live loopback connectors.
  std::string installAddressFile(const std::vector<int>& connectorPorts) {
    const std::string shipped =
        platform::Bundle::mainBundle()
            .pathForResource("ServerAddr", "xml", "VRLSDKBundle.bundle")
            .value_or("");
    tinyxml2::XMLDocument doc;
    EXPECT_EQ(doc.LoadFile(shipped.c_str()), tinyxml2::XML_SUCCESS) << shipped;
    tinyxml2::XMLElement* server =
        doc.RootElement()->FirstChildElement("Connector")->FirstChildElement("server");
    for (int port : connectorPorts) {
      EXPECT_NE(server, nullptr);
      if (!server) break;
      server->FirstChildElement("port")->SetText(port);
      server = server->NextSiblingElement("server");
    }
    const std::string path = folder_.file("config.data");
    EXPECT_EQ(doc.SaveFile(path.c_str()), tinyxml2::XML_SUCCESS);
    return path;
  }

  platform::test::TemporaryFolder folder_;
  ManualCoreClock clock_;
  TcpTransport transport_{[this] { return clock_.monotonicSeconds(); }};
  CoreTransportImpl coreTransport_{transport_};
  int draws_ = 0;
};

TEST_F(CoreLoopbackTest, ConnectsKeepsAliveAndMovesToTheNextConnectorWhenOneGoesAway) {
  auto first = std::make_unique<Connector>();
  auto second = std::make_unique<Connector>();
  if (second->key() < first->key()) std::swap(first, second);  // pool order
  const std::string path = installAddressFile({first->port(), second->port()});
  const std::string installed = ReadTextFile(path);

  ASSERT_EQ(setServerAddressFile(path.c_str(), "5.1.8r", 0), 0);
  SerphoneCore* core = serphone_core_instance();
  ASSERT_EQ(core->serviceManage().connectorAddr().port, first->port());

  // Login: the transport connects to the chosen connector.
  unsigned int clientNo = 0;
  ASSERT_EQ(login(&clientNo, "alice", "token", "app", 1, "imei-1", 3, 1, 1, ""), 0);
  ASSERT_TRUE(awaitSuccesses(1));
  EXPECT_EQ(first->logins(), 1);
  EXPECT_EQ(core->loginState(), 2);

  // Heartbeats keep the link alive once a heartbeat interval has passed.
  EXPECT_TRUE(advanceUntil(61s, [&] { return first->server().heartbeatsReceived() >= 1; }));

  // The connector goes away: the core relogs, finds it unreachable and takes the next one.
  first.reset();
  EXPECT_TRUE(advanceUntil(11s, [&] { return successes() >= 2; }));
  EXPECT_EQ(second->logins(), 1);
  EXPECT_EQ(core->serviceManage().connectorAddr().port, second->port());
  EXPECT_TRUE(advanceUntil(61s, [&] { return second->server().heartbeatsReceived() >= 1; }));

  // The server hands out a new connector to use at once: the file is rewritten, the old one
  // kept as its backup, and the core logs in there.
  Connector third;
  core->serphone_core_chang_connetcted_tcp("127.0.0.1", third.port(), 1, kServerTypeConnector);
  EXPECT_TRUE(advanceUntil(11s, [&] { return third.logins() >= 1; }));
  EXPECT_EQ(ReadTextFile(path + ".bak"), installed);
  tinyxml2::XMLDocument rewritten;
  ASSERT_EQ(rewritten.LoadFile(path.c_str()), tinyxml2::XML_SUCCESS);
  bool preferred = false;
  for (const tinyxml2::XMLElement* server =
           rewritten.RootElement()->FirstChildElement("Connector")->FirstChildElement("server");
       server; server = server->NextSiblingElement("server")) {
    preferred |= server->FirstChildElement("port")->IntText() == third.port() &&
                 server->FirstChildElement("priority")->IntText() == kServerPriorityPreferred;
  }
  EXPECT_TRUE(preferred) << ReadTextFile(path);
}

}  // namespace
