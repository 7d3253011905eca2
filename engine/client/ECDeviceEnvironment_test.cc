// The network, the device's identity and the servers, on the fake core and a manual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/client/ECDeviceTestBase.h"
#include "engine/client/ECErrorCodes.h"
#include "engine/client/ECLoginInfo.h"
#include "engine/client/ECPersonInfo.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "platform/net/CoreTelephony.h"
#include "platform/net/Keychain.h"

namespace {

// Runs a device against the fake core and checks how it handles network changes, its stored
// identity, push tokens, server choice, log policy and profile requests. Most tests call the
// device or fire a core callback, then compare the arguments the core recorded or the lines the
// delegate received. Time is moved by hand through clock_, so a delayed effect can be checked just
// before and just after it is due. Radio technology, network name, keychain, defaults and settings
// are reached through static accessors rather than the device, so a test has to undo or allow for
// what it sets there.
class ECDeviceEnvironment : public FakeCoreDeviceTest {
 protected:
  void TearDown() override {
    // Set through static calls, these two values would outlive the fixture and leak into the next
    // test if they were not cleared.
    platform::CTTelephonyNetworkInfo::setCurrentRadioAccessTechnology(std::nullopt);
    platform::CaptiveNetwork::setCurrentNetworkSSID(std::nullopt);
    FakeCoreDeviceTest::TearDown();
  }
  // The network code the core was last told.
  std::string lastNetworkType() {
    // An empty string means the core was never told, which keeps that case apart from the code "0"
    // for no network.
    std::optional<FakeCore::Call> call = core_.lastCall("setNetworkType");
    return call ? call->arguments[0] : "";
  }
};

TEST_F(ECDeviceEnvironment, CellularIsAppliedAfterTheRadioSettlesAndLossAtOnce) {
  device();
  platform::CaptiveNetwork::setCurrentNetworkSSID("office");
  platform::CTTelephonyNetworkInfo::setCurrentRadioAccessTechnology(
      platform::CTRadioAccessTechnologyLTE);
  status_ = platform::Reachability::ReachableViaWWAN;
  clock_.advanceAndRun(platform::Reachability::kPollInterval);  // the monitor notices
  // Counted after the monitor's poll, so the comparison below covers only what happens during the
  // settling wait and not the calls made at start.
  const size_t before = core_.callsOf("setNetworkType").size();
  // The wait is 1200 ms: after 1199 neither the core nor the delegate has heard of the change, and
  // one more millisecond brings both reports.
  clock_.advanceAndRun(std::chrono::milliseconds(1199));
  EXPECT_EQ(core_.callsOf("setNetworkType").size(), before);
  EXPECT_TRUE(delegate_->lines("onReachbilityChanged").empty());
  clock_.advanceAndRun(std::chrono::milliseconds(1));
  EXPECT_EQ(lastNetworkType(), "2");
  // The network name goes along even though the reported connection is cellular.
  EXPECT_EQ(core_.lastCall("setNetworkType")->arguments[3], "office");
  EXPECT_EQ(core_.lastCall("setNetworkType")->arguments[4], "0");
  EXPECT_EQ(delegate_->lines("onReachbilityChanged"),
            std::vector<std::string>{"onReachbilityChanged 2"});

  // A loss has no settling wait: one poll interval is enough for code 0 to reach the core and the
  // delegate.
  status_ = platform::Reachability::NotReachable;
  clock_.advanceAndRun(platform::Reachability::kPollInterval);
  EXPECT_EQ(lastNetworkType(), "0");
  EXPECT_EQ(delegate_->lines("onReachbilityChanged").back(), "onReachbilityChanged 0");
}

TEST_F(ECDeviceEnvironment, RadioTechnologiesMapToNetworkCodes) {
  EXPECT_EQ(ECDevice::ios7NetworkType(platform::CTRadioAccessTechnologyEdge), 4);
  EXPECT_EQ(ECDevice::ios7NetworkType(platform::CTRadioAccessTechnologyGPRS), 4);
  EXPECT_EQ(ECDevice::ios7NetworkType(platform::CTRadioAccessTechnologyeHRPD), 3);
  EXPECT_EQ(ECDevice::ios7NetworkType(platform::CTRadioAccessTechnologyWCDMA), 3);
  EXPECT_EQ(ECDevice::ios7NetworkType(platform::CTRadioAccessTechnologyLTE), 2);
  // A technology outside the table gives 0, the same code that is reported when there is no
  // network.
  EXPECT_EQ(ECDevice::ios7NetworkType("CTRadioAccessTechnologyNR"), 0);
  EXPECT_EQ(device()->NetworkTypeFromStatusBar(), 0);  // cellular without a radio technology
}

TEST_F(ECDeviceEnvironment, InterfacesStandForTheTwoTheCoreCompares) {
  EXPECT_EQ(ECDevice::chooseIPAddress({}), "0.0.0.0");
  EXPECT_EQ(ECDevice::chooseIPAddress({{"lo", "127.0.0.1"}}), "0.0.0.0");
  // In this list and the two after it the answer is the first entry that is not loopback.
  EXPECT_EQ(ECDevice::chooseIPAddress({{"lo", "127.0.0.1"}, {"wwan0", "10.1.1.1"}}), "10.1.1.1");
  EXPECT_EQ(ECDevice::chooseIPAddress({{"eth0", "192.0.2.7"}, {"wwan0", "10.1.1.1"}}), "192.0.2.7");
  EXPECT_EQ(ECDevice::chooseIPAddress({{"en0", "192.0.2.9"}, {"eth0", "192.0.2.7"}}), "192.0.2.9");
}

TEST_F(ECDeviceEnvironment, TheDeviceIdentifierSurvivesARestart) {
  const std::string first = device()->getUUID();
  EXPECT_EQ(first.size(), 15u);
  EXPECT_EQ(first.find('-'), std::string::npos);
  // Dropping the shared instance stands for a restart: the next one can only know the same
  // identifier from the keychain.
  ECDevice::releaseSharedInstanceForTest();
  EXPECT_EQ(device()->getUUID(), first);
  EXPECT_EQ(platform::Keychain::standard().passwordForService("velmora_sdk", "UUID_ECDEVICE"),
            first);

  // An empty stored password counts as no identifier. The running device notices it at once, so
  // getUUID reads the keychain again on a later call, makes a new identifier and writes it back.
  platform::Keychain::standard().setPassword("", "velmora_sdk", "UUID_ECDEVICE");
  const std::string replaced = device()->getUUID();
  EXPECT_EQ(replaced.size(), 15u);
  EXPECT_NE(replaced, first);
  EXPECT_EQ(platform::Keychain::standard().passwordForService("velmora_sdk", "UUID_ECDEVICE"),
            replaced);
}

TEST_F(ECDeviceEnvironment, PushTokenIsKeptAsLowerCaseHexAndSentWhenAsked) {
  std::shared_ptr<ECDevice> started = device();
  // An empty token is not stored: the key stays absent instead of holding an empty string.
  started->applicationDidRegisterForRemoteNotificationsWithDeviceToken({});
  EXPECT_FALSE(platform::UserDefaults::standardUserDefaults()
                   .stringForKey("application_deviceToken")
                   .has_value());
  // Each byte becomes two digits, so 0x01 keeps its leading zero and the result is "ab01", not
  // "ab1".
  started->applicationDidRegisterForRemoteNotificationsWithDeviceToken({0xAB, 0x01});
  EXPECT_EQ(platform::UserDefaults::standardUserDefaults().stringForKey("application_deviceToken"),
            "ab01");
  started->reportDeviceToken();
  EXPECT_EQ(core_.lastCall("reportDeviceToken")->arguments[0], "ab01");
  started->reportDeviceDetailInfo();
  std::optional<FakeCore::Call> detail = core_.lastCall("reportDeviceDetail");
  ASSERT_TRUE(detail);
  // Searching backwards from position 0 can only match at the start, which makes this a prefix
  // check.
  EXPECT_EQ(detail->arguments[0].rfind("iOS;9.3;", 0), 0u);
  EXPECT_EQ(detail->arguments[4], "ab01");
  EXPECT_EQ(detail->arguments[5], "-1");
  // Pumped first so that log lines still waiting for delivery are searched as well.
  pump();
  for (const std::string& line : delegate_->logs()) {
    EXPECT_EQ(line.find("ab01"), std::string::npos) << line;  // the token never reaches a log
  }
}

TEST_F(ECDeviceEnvironment, SwitchingToAMissingSandboxChangesNothing) {
  platform::test::TemporaryFolder resources;
  // The bundle folder exists but is empty, so the switch fails on the missing address file and not
  // on a missing bundle.
  std::filesystem::create_directories(resources.path() + "/VRLSDKBundle.bundle");
  platform::Settings::set("resources", resources.path());
  std::shared_ptr<ECDevice> started = device();
  const size_t files = core_.callsOf("setServerAddressFile").size();
  EXPECT_EQ(started->SwitchServerEvn(true), kECErrNoServerAddressFile);
  EXPECT_FALSE(started->isSandbox);
  EXPECT_EQ(core_.callsOf("setServerAddressFile").size(), files);
  // Ends the override, so the second switch looks in the default resources instead of the
  // temporary folder.
  platform::Settings::clear("resources");

  // With the bundle's sandbox file the switch is made and the next login's key carries "#s".
  EXPECT_EQ(started->SwitchServerEvn(true), 0);
  EXPECT_TRUE(started->isSandbox);
  EXPECT_EQ(core_.lastCall("setServerAddressFile")->arguments,
            (std::vector<std::string>{platform::Folders::caches() + "/config_sandbox.data",
                                      "5.1.8r", "1"}));
  ECLoginInfo info;
  info.username = "1001";
  info.appKey = "K";
  info.appToken = "T";
  // prepareAccount builds versionKey before the core is called, so the check needs no login
  // answer.
  started->login(info, nullptr);
  EXPECT_EQ(started->versionKey, "K#s#1001");
}

TEST_F(ECDeviceEnvironment, LvsChoiceAndServers) {
  std::shared_ptr<ECDevice> started = device();
  EXPECT_EQ(started->getLVSIP(), ECDevice::defaultLvsAddress());
  // A port of 0 leaves the address bare, any other is appended after a colon, and an empty address
  // brings the default back whatever the port.
  fireAndDeliver([](const ClientCallbackInterface& table) { table.onChoiceLvsIP("10.2.3.4", 0); });
  EXPECT_EQ(started->getLVSIP(), "10.2.3.4");
  fireAndDeliver(
      [](const ClientCallbackInterface& table) { table.onChoiceLvsIP("10.2.3.4", 8091); });
  EXPECT_EQ(started->getLVSIP(), "10.2.3.4:8091");
  fireAndDeliver([](const ClientCallbackInterface& table) { table.onChoiceLvsIP("", 8091); });
  EXPECT_EQ(started->getLVSIP(), ECDevice::defaultLvsAddress());

  started->setServiceIp("127.0.0.1", 8085, "5.1.8r");
  std::optional<FakeCore::Call> service = core_.lastCall("setServiceIp");
  ASSERT_TRUE(service);
  EXPECT_EQ(service->arguments[0], "5.1.8r");
  // This argument does not echo the port 8085 that the caller passed.
  EXPECT_EQ(service->arguments[4], "8090");

  // An empty password stops the call before the core and leaves the company id at its earlier
  // value.
  started->setPrivateCloudCompanyId("corp", "");
  EXPECT_FALSE(core_.lastCall("setPrivateCloud"));
  EXPECT_EQ(started->companyId, "kalvendrop");
  started->setPrivateCloudCompanyId("corp", "pwd");
  EXPECT_EQ(started->companyId, "corp");
  EXPECT_TRUE(core_.lastCall("setPrivateCloud"));
}

TEST_F(ECDeviceEnvironment, TheServersLogPolicyOpensAndClosesTheLogFile) {
  device();
  fireAndDeliver([](const ClientCallbackInterface& table) {
    table.onReceiveServerEnableTrace(1, 3, 2, 1700000000);
    table.onReceiveServerEnableTrace(0, 3, 2, 1700000000);
  });
  std::vector<FakeCore::Call> calls = core_.callsOf("setLogInfo");
  // Asserted because the checks below index both calls.
  ASSERT_EQ(calls.size(), 2u);
  const std::string documents = platform::Folders::documents();
  // The callback's four values land at positions 0, 2, 5 and 6, with the file paths between them.
  EXPECT_EQ(calls[0].arguments,
            (std::vector<std::string>{"1", documents + "/sdk2015v5.1.7.log", "3",
                                      documents + "/exception.log", "", "2", "1700000000"}));
  EXPECT_EQ(calls[1].arguments[0], "0");
}

TEST_F(ECDeviceEnvironment, ProfileRequestsSendWhatIsSetAndRefusalsWait) {
  std::shared_ptr<ECDevice> started = device();
  auto info = std::make_shared<ECPersonInfo>();
  info->nickName = "Mei";
  started->setPersonInfo(info, nullptr);
  EXPECT_EQ(core_.lastCall("setPersonInfo")->arguments,
            (std::vector<std::string>{"Mei", "0", "(null)", "(null)"}));

  // From here the core turns the request down at the call itself, so no answer will ever come for
  // it.
  core_.setResult("setPersonInfo", 171130);
  auto empty = std::make_shared<ECPersonInfo>();
  empty->sex = -1;
  empty->version = 9;
  int64_t code = -1;
  std::shared_ptr<ECPersonInfo> back;
  started->setPersonInfo(empty, [&](const ECError& error, const std::shared_ptr<ECPersonInfo>& i) {
    code = error.errorCode;
    back = i;
  });
  // Still -1: the refusal is not delivered from inside the call but later, once the clock has
  // moved.
  EXPECT_EQ(code, -1);
  clock_.advanceAndRun(std::chrono::milliseconds(500));
  EXPECT_EQ(code, 171130);
  // Compares pointers: the caller gets its own object back, not a copy.
  EXPECT_EQ(back, empty);
  EXPECT_EQ(empty->version, 9u);  // a refusal leaves it as it was

  // A failed answer sets the version to 0, whatever it held.
  core_.setResult("setPersonInfo", 0);
  started->setPersonInfo(empty, [&](const ECError& error, const std::shared_ptr<ECPersonInfo>&) {
    code = error.errorCode;
  });
  // The answer must carry the number the core gave to this request, since that is how its
  // completion is found.
  const unsigned int clientNo = core_.lastCall("setPersonInfo")->clientNo;
  fireAndDeliver([clientNo](const ClientCallbackInterface& table) {
    table.onSetPersonInfo(clientNo, 171137, 0);
  });
  EXPECT_EQ(code, 171137);
  EXPECT_EQ(empty->version, 0u);
}

}  // namespace
