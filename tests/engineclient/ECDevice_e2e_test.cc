/*
 * Runs ECDevice on the real engine core against a loopback connector and checks both ends: what
 * the delegate and the completions are told, and what the server recorded. The tests share one
 * pattern: make a call, pump until a recorded line or a result variable changes, then compare.
 * Result variables start at -1, which stands for "no answer yet" and has to be restored before a
 * variable is used again. One fixture also replaces two entries of the core's function table, so
 * that login returns after its answer has come; that table has to be installed before the device
 * starts the core.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "engine/client/ECCoreFunctions.h"
#include "engine/client/ECDevice.h"
#include "engine/client/ECDeviceDelegate.h"
#include "engine/client/ECLoginInfo.h"
#include "engine/client/ECPersonInfo.h"
#include "engine/client/ECShareData.h"
#include "engine/client/ECUserState.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/UIApplication.h"
#include "servicecore/source/CoreProcessValues.h"
#include "servicecore/source/ECprotobuf/MessageTypes.h"
#include "servicecore/source/SerphoneCore.h"
#include "servicecore/source/serphone_core_interface.h"
#include "testing/connector/ConnectorServer.h"
#include "testing/connector/WireClient.h"
#include "tests/engineclient/EngineClientEndToEnd.h"

// The device as the application uses it: ECDevice starts the real engine core, which logs in at
// the loopback connector on 127.0.0.1; the other party is a bare wire client. Covers login and
// the reports after it, the connection state through a dropped link, a kick-off, a bad token,
// logout, the application going to the background and back, profile and presence.

namespace {

using testbed::ConnectorServer;
using testbed::WireClient;

// Writes the callbacks down as text lines in one list, so that a test can match a whole event with
// one string and compare the order of different events. The list has no lock, which is why it must
// be touched on the main thread alone.
class Delegate : public ECDeviceDelegate {
 public:
  std::vector<std::string> lines;  // main thread
  void onConnected(const ECError& error) override {
    lines.push_back("onConnected " + std::to_string(error.errorCode));
  }
  // Without an error the line stops after the state, as in "onConnectState 1"; with one, the code
  // and the description follow. A search for the bare form therefore does not match a report that
  // carried an error.
  void onConnectState(uint64_t state, const std::optional<ECError>& error) override {
    lines.push_back(
        "onConnectState " + std::to_string(state) +
        (error ? " " + std::to_string(error->errorCode) + " " + error->errorDescription : ""));
  }
  void onServicePersonVersion(uint64_t version) override {
    lines.push_back("onServicePersonVersion " + std::to_string(version));
  }
  void onSoftVersion(const std::string& version, int64_t mode, const std::string& desc) override {
    lines.push_back("onSoftVersion " + version + " " + std::to_string(mode) + " " + desc);
  }
  bool has(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // Lines from an earlier login stay in the list, so has() would succeed at once for a repeated
  // event. Counting tells the second occurrence from the first.
  size_t count(const std::string& line) const {
    return std::count(lines.begin(), lines.end(), line);
  }
};

class ECDeviceEndToEnd : public EngineClientEndToEnd {
 protected:
  // The base set-up comes first because device_ is used right after it. The delegate is in place
  // before a test logs in, so the reports of the first login are not missed.
  void SetUp() override {
    EngineClientEndToEnd::SetUp();
    device_->setDelegate(delegate_);
  }

  std::shared_ptr<Delegate> delegate_ = std::make_shared<Delegate>();
};

TEST_F(ECDeviceEndToEnd, LoginCompletesAndTheReportsFollow) {
  // Set before the login, so that the connector has them when it answers. Their three update
  // values come back below as the single line "onSoftVersion 2.1 1 faster".
  ConnectorServer::LoginAnnouncements announce;
  announce.wantDeviceToken = true;
  announce.softVersion = "2.1";
  announce.updateMode = 1;
  announce.updateDesc = "faster";
  server_.setLoginAnnouncements(announce);
  // Handed over while there is no link yet. The request awaited at the server further down shows
  // that the device kept the token until it was logged in.
  device_->applicationDidRegisterForRemoteNotificationsWithDeviceToken({0xAB, 0x01});

  ASSERT_EQ(login("1001"), 200);
  EXPECT_TRUE(device_->isRegisted);
  ASSERT_TRUE(pumpUntil([&] { return delegate_->has("onSoftVersion 2.1 1 faster"); }));
  EXPECT_EQ(device_->linkerid, server_.tokenOf("1001"));
  EXPECT_TRUE(delegate_->has("onServicePersonVersion 0"));
  ASSERT_TRUE(server_.waitForRequests(kMsgTypeDeviceDetail, 1));
  ASSERT_TRUE(server_.waitForRequests(kMsgTypeAppleDeviceToken, 1));
  // The stored 200 is what keeps the next login from reporting again, so it has to be written
  // before the test logs out.
  ASSERT_TRUE(pumpUntil([] {
    return platform::UserDefaults::standardUserDefaults().integerForKey("deviceInfoReport") == 200;
  }));

  // Answered 200 once: the next login reports no device detail.
  int64_t logoutCode = -1;
  device_->logout([&](const ECError& error) { logoutCode = error.errorCode; });
  ASSERT_TRUE(pumpUntil([&] { return logoutCode != -1; }));
  EXPECT_EQ(logoutCode, 200);
  EXPECT_EQ(device_->username, "");
  ASSERT_EQ(login("1001"), 200);
  // The first login left one such line. Waiting for the second gives the new login time to send
  // its reports before the test looks for a request that should not be there.
  ASSERT_TRUE(pumpUntil([&] { return delegate_->count("onServicePersonVersion 0") == 2; }));
  EXPECT_EQ(server_.requests(kMsgTypeDeviceDetail).size(), 1u);
}

// The real core, except that its login returns only once the core has taken the answer: the
// device's steps after the call then find the link up, as they do whenever the connector
// answers faster than the calling thread goes on.
class AnsweredLoginCore {
 public:
  // Copies the real table and replaces two entries; the others still lead straight into the real
  // core. The flag is static and would keep the value of an earlier instance, so it is cleared
  // before the table is installed. The installed pointer leads to a member, hence the destructor
  // takes the table out before that member goes.
  AnsweredLoginCore() {
    table_ = ECRealCore();
    table_.initialize = &initialize;
    table_.login = &login;
    loggedIn() = false;
    ECInstallCoreFunctions(&table_);
  }
  ~AnsweredLoginCore() { ECInstallCoreFunctions(nullptr); }

 private:
  // Keeps the device's own callbacks in device() and gives the core a copy in which onConnect
  // alone is exchanged. A null argument has nothing to wrap and is passed on as it is.
  static int initialize(const ClientCallbackInterface* callbacks) {
    if (!callbacks) return ECRealCore().initialize(callbacks);
    device() = *callbacks;
    ClientCallbackInterface watched = *callbacks;
    watched.onConnect = &onConnect;
    return ECRealCore().initialize(&watched);
  }
  // Sets the flag under the lock, wakes login() and then passes the report on to the device. The
  // lock is released before the device's callback runs, so that code is free to call back into
  // this class. A reason other than 200 also wakes the waiter, but the flag is still false and it
  // sleeps on.
  static void onConnect(unsigned int clientNo, int reason, const char* json) {
    {
      std::lock_guard<std::mutex> hold(lock());
      if (reason == 200) loggedIn() = true;
    }
    answered().notify_all();
    device().onConnect(clientNo, reason, json);
  }
  static int login(unsigned int* clientNo, const char* userName, const char* token,
                   const char* appId, int deviceType, const char* deviceId, int networkType,
                   int mode, int authType, const char* timestamp) {
    const int result = ECRealCore().login(clientNo, userName, token, appId, deviceType, deviceId,
                                          networkType, mode, authType, timestamp);
    std::unique_lock<std::mutex> hold(lock());
    // Waits only if the core accepted the call, since a refused one gets no answer. The predicate
    // is tested before sleeping, so an answer that came before this line is not lost. After 30
    // seconds the core's result is returned regardless.
    if (result == 0) answered().wait_for(hold, std::chrono::seconds(30), [] { return loggedIn(); });
    return result;
  }
  // The core's table holds plain function pointers without a context argument, so the replacements
  // cannot reach an object. What they share lives in function-local statics instead.
  static ClientCallbackInterface& device() {
    static ClientCallbackInterface table{};
    return table;
  }
  static std::mutex& lock() {
    static std::mutex mutex;
    return mutex;
  }
  static std::condition_variable& answered() {
    static std::condition_variable condition;
    return condition;
  }
  static bool& loggedIn() {
    static bool done = false;
    return done;
  }

  ECCoreFunctions table_;
};

class ECDeviceFastAnswer : public ECDeviceEndToEnd {
 protected:
  // The table is in force before the device starts the core and after it stops it.
  void SetUp() override {
    core_ = std::make_unique<AnsweredLoginCore>();
    ECDeviceEndToEnd::SetUp();
  }
  void TearDown() override {
    ECDeviceEndToEnd::TearDown();
    core_.reset();
  }

  // Held by pointer so that SetUp and TearDown choose the moment of installing and removing.
  std::unique_ptr<AnsweredLoginCore> core_;
};

// The network type the device reports with a login must not make the core drop the link that
// login has just opened and log in again.
TEST_F(ECDeviceFastAnswer, ALoginAnsweredAtOnceKeepsItsConnection) {
  ASSERT_EQ(login("1001"), 200);
  // A round trip after the login: a reconnection would have carried it.
  auto mine = std::make_shared<ECPersonInfo>();
  mine->nickName = "Mei";
  int64_t code = -1;
  device_->setPersonInfo(
      mine, [&](const ECError& error, const std::shared_ptr<ECPersonInfo>&) { code = error.errorCode; });
  ASSERT_TRUE(pumpUntil([&] { return code != -1; }));
  EXPECT_EQ(code, 200);
  // Zero wait: the round trip above has already given a second connection its time to appear. A
  // result of 0 means that none did.
  EXPECT_EQ(server_.link().waitForConnection(2, std::chrono::milliseconds(0)), 0)
      << "the core connected again";
  EXPECT_EQ(server_.connectionOf("1001"), 1);
}

TEST_F(ECDeviceEndToEnd, ADroppedLinkIsReportedAndMadeGoodAgain) {
  ASSERT_EQ(login("1001"), 200);
  // Lets the reports of the first login arrive, so that the lines from beforeTheDrop on belong to
  // the drop.
  ASSERT_TRUE(pumpUntil([&] { return delegate_->has("onServicePersonVersion 0"); }));
  const size_t beforeTheDrop = delegate_->lines.size();
  server_.dropConnection("1001");
  ASSERT_TRUE(pumpUntil([&] { return delegate_->has("onConnectState 0"); }));
  const auto first =
      std::find(delegate_->lines.begin(), delegate_->lines.end(), "onConnectState 1");
  ASSERT_NE(first, delegate_->lines.end());
  EXPECT_LT(first - delegate_->lines.begin(),
            std::find(delegate_->lines.begin(), delegate_->lines.end(), "onConnectState 0") -
                delegate_->lines.begin());
  ASSERT_TRUE(pumpUntil([&] { return delegate_->count("onServicePersonVersion 0") >= 2; }));
  // One reconnection, its states in the order they happened; it ends registered.
  std::vector<std::string> states;
  for (size_t i = beforeTheDrop; i < delegate_->lines.size(); ++i) {
    // rfind with position 0 tests for a prefix; "onConnected" lines do not match it.
    if (delegate_->lines[i].rfind("onConnectState", 0) == 0) states.push_back(delegate_->lines[i]);
  }
  EXPECT_EQ(states, (std::vector<std::string>{"onConnectState 1", "onConnectState 0"}));
  EXPECT_TRUE(pumpUntil([&] { return device_->isRegisted.load(); }));
}

TEST_F(ECDeviceEndToEnd, ASecondLoginOfTheAccountKicksTheDeviceOff) {
  ASSERT_EQ(login("1001"), 200);
  WireClient other(server_.port());
  ASSERT_TRUE(other.login(kAppKey, kAppToken, "1001"));
  // Looks at the last line alone: the kick-off has to be the final report, with no reconnection
  // after it. The test for an empty list comes first because back() needs an element.
  ASSERT_TRUE(pumpUntil([&] {
    return !delegate_->lines.empty() && delegate_->lines.back().rfind("onConnectState 2", 0) == 0;
  }));
  EXPECT_EQ(delegate_->lines.back(),
            "onConnectState 2 175004 This account has logged in on another device");
  EXPECT_FALSE(device_->isRegisted);
}

TEST_F(ECDeviceEndToEnd, ABadTokenReachesTheCompletionWithTheServersCode) {
  EXPECT_EQ(login("1001", "wrong-token"), ConnectorServer::kCodeBadSignature);
  EXPECT_FALSE(device_->isRegisted);
}

TEST_F(ECDeviceEndToEnd, BackgroundClosesTheLinkAndForegroundReconnects) {
  ASSERT_EQ(login("1001"), 200);
  platform::NotificationCenter::defaultCenter().postNotificationName(
      UIApplicationDidEnterBackgroundNotification);
  ASSERT_TRUE(server_.waitFor([&] { return !server_.isOnline("1001"); }));
  platform::NotificationCenter::defaultCenter().postNotificationName(
      UIApplicationWillEnterForegroundNotification);
  // The test does not log in again itself; the device has five seconds to do so on the
  // notification.
  ASSERT_TRUE(server_.waitFor([&] { return server_.isOnline("1001"); }, std::chrono::seconds(5)));
}

TEST_F(ECDeviceEndToEnd, ProfileAndPresence) {
  int64_t code = -1;
  std::shared_ptr<ECPersonInfo> got;
  device_->getPersonInfo([&](const ECError& error, const std::shared_ptr<ECPersonInfo>& info) {
    code = error.errorCode;
    got = info;
  });
  ASSERT_TRUE(pumpUntil([&] { return code != -1; }));
  EXPECT_EQ(code, 171130);  // before any login
  EXPECT_EQ(got, nullptr);

  ASSERT_EQ(login("1001"), 200);
  auto mine = std::make_shared<ECPersonInfo>();
  mine->nickName = "Mei";
  mine->sex = 2;
  mine->sign = "hello";
  code = -1;
  device_->setPersonInfo(mine,
                         [&](const ECError& error, const std::shared_ptr<ECPersonInfo>& info) {
                           code = error.errorCode;
                           got = info;
                         });
  ASSERT_TRUE(pumpUntil([&] { return code != -1; }));
  EXPECT_EQ(code, 200);
  // Compares pointers: the completion hands back the very object that was passed in, with the new
  // version written into it.
  EXPECT_EQ(got, mine);
  EXPECT_EQ(mine->version, 1u);
  EXPECT_EQ(server_.profileOf("1001").nickname, "Mei");

  // Account 1002 has to be online before its presence is asked for below.
  WireClient other(server_.port());
  ASSERT_TRUE(other.login(kAppKey, kAppToken, "1002"));
  code = -1;
  device_->getOtherPersonInfoWith(
      "1001", [&](const ECError& error, const std::shared_ptr<ECPersonInfo>& info) {
        code = error.errorCode;
        got = info;
      });
  ASSERT_TRUE(pumpUntil([&] { return code != -1; }));
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->userAcc, "1001");
  EXPECT_EQ(got->nickName, "Mei");
  EXPECT_EQ(got->sex, 2);
  EXPECT_EQ(got->version, 1u);

  code = -1;
  std::shared_ptr<ECUserState> state;
  device_->getUserState("1002", [&](const ECError& error, const std::shared_ptr<ECUserState>& s) {
    code = error.errorCode;
    state = s;
  });
  ASSERT_TRUE(pumpUntil([&] { return code != -1; }));
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->userAcc, "1002");
  EXPECT_TRUE(state->isOnline);

  // A second presence query within 3 seconds is refused by the core, half a second later.
  code = -1;
  const auto asked = std::chrono::steady_clock::now();
  device_->getUserState("1002", [&](const ECError& error, const std::shared_ptr<ECUserState>& s) {
    code = error.errorCode;
    state = s;
  });
  // Still -1 right after the call: the refusal arrives through the run loop, not from inside
  // getUserState.
  EXPECT_EQ(code, -1);
  ASSERT_TRUE(pumpUntil([&] { return code != -1; }));
  EXPECT_EQ(code, 171146);
  // The first query left an object here, so null shows that the completion was given none.
  EXPECT_EQ(state, nullptr);
  EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(500));
}

TEST_F(ECDeviceEndToEnd, PresenceOfAnAccountThatIsOffline) {
  ASSERT_EQ(login("1001"), 200);
  int64_t code = -1;
  std::shared_ptr<ECUserState> state;
  device_->getUserState("1002", [&](const ECError& error, const std::shared_ptr<ECUserState>& s) {
    code = error.errorCode;
    state = s;
  });
  ASSERT_TRUE(pumpUntil([&] { return code != -1; }));
  // An account without a connection still gets a state object; offline is an answer, not an error.
  ASSERT_NE(state, nullptr);
  EXPECT_FALSE(state->isOnline);
}

TEST_F(ECDeviceEndToEnd, AMeetingPasswordEncodesToTwelveBase64Characters) {
  std::optional<std::string> encoded =
      ECShareData::brel_encodedData("12345", "7E4D2B90C6A1F385D07B9E24A6C1538F");
  ASSERT_TRUE(encoded.has_value());
  // Padded Base64 turns three bytes into four characters, so 12 characters stand for 7 to 9 bytes,
  // more than the five of the password. An empty password yields no value at all, not an empty
  // string.
  EXPECT_EQ(encoded->size(), 12u);
  EXPECT_FALSE(ECShareData::brel_encodedData("", "7E4D2B90C6A1F385D07B9E24A6C1538F"));
}

}  // namespace
