#pragma once

#include <memory>

#include "app/ChatRoom/DemoGlobalClass.h"
#include "app/ChatRoom/DeviceDBHelper.h"
#include "engine/client/ECDeviceTestBase.h"
#include "platform/uikit/UIMenuController.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/testing/ScreenTest.h"

namespace chatroom::test {

// A chat screen's test: the engine on the fake core and logged in, user 1001's store open, and a
// visible key window; at the end, as in every screen test, each picture named must have its file,
// and what the test left showing goes (platform::uikit::test::endScreenTest), then the window.
class ChatScreenTest : public FakeCoreDeviceTest {
 protected:
  void SetUp() override {
    FakeCoreDeviceTest::SetUp();
    device()->isRegisted = true;
    DemoGlobalClass::sharedInstance().setUserName("1001");
    DeviceDBHelper::sharedInstance().openDataBasePath("1001");
    UIMenuController::sharedMenuController().resetForTest();
    platform::uikit::test::beginScreenTest();
    window = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 667));
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    platform::uikit::test::endScreenTest();
    window.reset();
    dropScreens();
    settleAll();
    FakeCoreDeviceTest::TearDown();
  }
  // Drops the test's screens before the engine goes.
  virtual void dropScreens() {}

  std::shared_ptr<UIWindow> window;
};

}  // namespace chatroom::test
