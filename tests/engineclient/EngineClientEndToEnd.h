#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "engine/client/ECDevice.h"
#include "engine/client/ECDeviceDelegate.h"
#include "engine/client/ECLoginInfo.h"
#include "engine/client/ECShareData.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/RealTimeChecks.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/net/Reachability.h"
#include "servicecore/source/CoreProcessValues.h"
#include "servicecore/source/SerphoneCore.h"
#include "servicecore/source/serphone_core_interface.h"
#include "testing/connector/ConnectorServer.h"
#include "tests/engineclient/ConnectorAddressFile.h"

// The device as the application uses it: ECDevice starts the real engine core, which logs in at
// the loopback connector on 127.0.0.1 (accounts 1001 and 1002) from a home of the test's own.
// Derived fixtures set their delegate on `device_`.
class EngineClientEndToEnd : public ::testing::Test {
 protected:
  static constexpr const char* kAppKey = "app-key-e2e";
  static constexpr const char* kAppToken = "app-token-e2e";
  static constexpr auto kGuard = std::chrono::seconds(30);

  EngineClientEndToEnd() = default;
  // A connector with options of the fixture's own (a media relay, for one).
  explicit EngineClientEndToEnd(testbed::ConnectorServer::Options options)
      : server_(std::move(options)) {}

  void SetUp() override {
    CoreProcessValues& values = CoreProcessValues::shared();
    values.g_bLoginWanted = false;
    values.g_NetworkType = CoreProcessValues::kNetworkInitial;
    serphone_core_environment() = SerphoneCoreEnvironment{};
    ECShareData::sharedInstance().resetForTest();
    server_.addApplication(kAppKey, kAppToken);
    server_.addAccount("1001");
    server_.addAccount("1002");
    writeServerAddressFile();
    ECDevice::setReachabilityMakerForTest([] {
      return platform::Reachability::reachabilityWithProbe(
          [] { return platform::Reachability::ReachableViaWiFi; });
    });
    prepareCore();
    device_ = ECDevice::sharedInstance();
  }

  // Runs before the device starts the engine core: a derived fixture sets the core's environment.
  virtual void prepareCore() {}

  void TearDown() override {
    device_.reset();
    ECDevice::releaseSharedInstanceForTest();
    ECDevice::setReachabilityMakerForTest(nullptr);
    ECShareData::sharedInstance().resetForTest();
    serphone_core_environment() = SerphoneCoreEnvironment{};
  }

  void writeServerAddressFile() { writeConnectorAddressFile(server_.port()); }

  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds guard = kGuard) {
    return platform::RunLoop::main().runUntil(done, guard);
  }
  // Pumps the main run loop for a second after a stream was told to stop; under a sanitizer, where
  // what was under way drains slower, on until `count` held still through a second (the time to
  // stop is a real-time figure, checked only in the plain build).
  void pumpWhileDraining(const std::function<size_t()>& count) {
    size_t before = count();
    pumpUntil([] { return false; }, std::chrono::seconds(1));
    const auto until = std::chrono::steady_clock::now() + platform::test::GuardOfWait(kGuard);
    while (!platform::test::kRealTimeFiguresMeasured && count() != before &&
           std::chrono::steady_clock::now() < until) {
      before = count();
      pumpUntil([] { return false; }, std::chrono::seconds(1));
    }
  }

  // Logs in and waits for the completion; its code.
  int64_t login(const std::string& account, const std::string& token = kAppToken) {
    ECLoginInfo info;
    info.username = account;
    info.appKey = kAppKey;
    info.appToken = token;
    int64_t code = -1;
    device_->login(info, [&](const ECError& error) { code = error.errorCode; });
    EXPECT_TRUE(pumpUntil([&] { return code != -1; }));
    return code;
  }

  platform::test::ScopedTemporaryHome home_;
  testbed::ConnectorServer server_;
  std::shared_ptr<ECDevice> device_;
};
