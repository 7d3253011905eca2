/*
 * Exercises one device from start-up to release, with a fake core that records the calls made to
 * it, a delegate that records what it hears and a clock moved by hand. The fixture's device()
 * starts the device, so a test that needs a certain core setting or file puts it in place before
 * that call. What the core or another thread sends to the main thread arrives when the test pumps
 * the run loop, which is why expectations on the delegate mostly follow a pump.
 */
#include "engine/client/ECDevice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "engine/client/ClientCallbackTable.h"
#include "engine/client/ECDeviceTestBase.h"
#include "engine/client/ECMainThread.h"
#include "engine/client/ECMeetingManagerImplement.h"
#include "engine/client/ECMessageManagerImplement.h"
#include "engine/client/ECVoIPManagerImplement.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/CoreTelephony.h"
#include "platform/uikit/UIApplication.h"

// Start-up, teardown, the thread helpers and the observers of the device, on the fake core.
namespace {

std::string contentOf(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

using ECDeviceStartUp = FakeCoreDeviceTest;

TEST_F(ECDeviceStartUp, TwoThreadsGetOneDeviceAndOneStartUp) {
  std::shared_ptr<ECDevice> first, second;
  std::thread other([&] { first = ECDevice::sharedInstance(); });
  second = ECDevice::sharedInstance();
  // The join has to come before the comparison: the other thread writes `first`, and reading it
  // earlier would be a race. A single recorded "initialize" then shows that the two callers shared
  // one start-up, whichever came first.
  other.join();
  EXPECT_EQ(first, second);
  EXPECT_EQ(core_.callsOf("initialize").size(), 1u);
  EXPECT_EQ(ECDevice::currentDevice(), first.get());
}

TEST_F(ECDeviceStartUp, StartsTheCoreWithEncryptionAndTheAddressFile) {
  device();
  const std::string target = platform::Folders::caches() + "/config.data";
  ASSERT_TRUE(core_.lastCall("setEncryptEnabled"));
  EXPECT_EQ(core_.lastCall("setEncryptEnabled")->arguments[0], "1");
  std::optional<FakeCore::Call> file = core_.lastCall("setServerAddressFile");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->arguments, (std::vector<std::string>{target, "5.1.8r", "0"}));
  // The file handed to the core is compared by content with the bundled one, so this covers the
  // copy into the caches and not just the path.
  EXPECT_EQ(contentOf(target), contentOf(*ECDevice::getResourceBundlePath("ServerAddr.xml")));
  // The core's order: initialize before the calls that need it.
  EXPECT_EQ(core_.calls().front().function, "initialize");
  EXPECT_EQ(device()->companyId, "kalvendrop");
  EXPECT_EQ(device()->companyPwd, "qmw580");
}

TEST_F(ECDeviceStartUp, KeepsAnAddressFileAlreadyInTheCaches) {
  const std::string target = platform::Folders::caches() + "/config.data";
  // The stream is a temporary, closed at the end of this statement, so the text is on disk before
  // device() looks for the file.
  std::ofstream(target) << "<ServerAddr version=\"7\"/>";
  device();
  EXPECT_EQ(contentOf(target), "<ServerAddr version=\"7\"/>");
}

TEST_F(ECDeviceStartUp, TheManagersAreThereWithCallSupport) {
  // Set before device(), since the managers are made during start-up from what the core reports
  // then.
  core_.setVoipEnabled(1);
  std::shared_ptr<ECDevice> started = device();
  ASSERT_NE(started->messageManager, nullptr);
  EXPECT_EQ(started->messageManager, started->messageManagerImp);
  ASSERT_NE(started->VoIPManager, nullptr);
  // The implementation pointer is cast to the interface type first, so that both sides are the
  // address of the same base object.
  EXPECT_EQ(started->VoIPManager.get(), static_cast<ECVoIPManager*>(started->VoIPManagerImp.get()));
  ASSERT_NE(started->meetingManager, nullptr);
  EXPECT_EQ(started->meetingManager.get(),
            static_cast<ECMeetingManager*>(started->meetingManagerImp.get()));
}

TEST_F(ECDeviceStartUp, NoMeetingManagerWithoutVoiceSupport) {
  core_.setVoipEnabled(0);
  EXPECT_EQ(device()->meetingManager, nullptr);
}

TEST_F(ECDeviceStartUp, BlockOnTheMainThreadRunsBeforeTheCallReturns) {
  std::shared_ptr<ECDevice> started = device();
  bool ran = false;
  started->performBlockOnMainThread([&] { ran = true; });
  EXPECT_TRUE(ran);

  // From another thread the block is queued: the call returns while the main thread is not
  // pumped, and the block runs at the next pump.
  std::promise<void> returned;
  std::atomic<bool> ranLater{false};
  // `returned` is set after the inner call comes back. If performBlockOnMainThread waited for the
  // main thread here, the wait below would never end, because the main thread is the one waiting.
  started->executeParseLocked([&] {
    started->performBlockOnMainThread([&] { ranLater = true; });
    returned.set_value();
  });
  returned.get_future().wait();
  EXPECT_FALSE(ranLater.load());
  // Pumping until the block has run also keeps `ranLater` alive for it, as the block holds a
  // reference to this local.
  ASSERT_TRUE(pumpUntil([&] { return ranLater.load(); }));
}

TEST_F(ECDeviceStartUp, DelayedBlockRunsHalfASecondLaterOnTheCallingThread) {
  std::shared_ptr<ECDevice> started = device();
  bool ran = false;
  started->performBolockDelayOnCurThread([&] { ran = true; });
  // 499 ms must not be enough and one more must be, which pins the delay at 500 ms without any
  // real waiting.
  clock_.advanceAndRun(std::chrono::milliseconds(499));
  EXPECT_FALSE(ran);
  clock_.advanceAndRun(std::chrono::milliseconds(1));
  EXPECT_TRUE(ran);
}

TEST_F(ECDeviceStartUp, LogLinesReachTheDelegateInOrder) {
  std::shared_ptr<ECDevice> started = device();
  fireAndDeliver([](const ClientCallbackInterface& table) {
    table.onLogInfo("first");
    table.onLogInfo("second");
  });
  // Printed after the core's two lines were delivered, so the expected order is fixed although the
  // lines come from different sources.
  started->printDebugLog("third");
  pump();
  EXPECT_EQ(delegate_->logs(), (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(ECDeviceStartUp, ADelegateWithoutMethodsHearsNothingAndNothingFails) {
  std::shared_ptr<ECDevice> started = device();
  auto silent = std::make_shared<ECDeviceDelegate>();
  started->setDelegate(silent);
  // A new delegate is first assumed to want lines. The answer turns false after one line has been
  // offered to it and not taken, hence the print and the pump before the next check.
  EXPECT_TRUE(started->wantsDebugLog());
  started->printDebugLog("dropped");
  pump();
  EXPECT_FALSE(started->wantsDebugLog()) << "its onLogInfo is not implemented";
  started->setDelegate({});
  started->printDebugLog("no delegate");
  pump();
  // A delegate that takes lines gets them again.
  started->setDelegate(delegate_);
  EXPECT_TRUE(started->wantsDebugLog());
  started->printDebugLog("heard");
  pump();
  // Just the last line is there: lines printed while nobody took them are not kept for a later
  // delegate.
  EXPECT_EQ(delegate_->logs(), std::vector<std::string>{"heard"});
}

TEST_F(ECDeviceStartUp, PhoneCallsReachTheDelegateOnTheTelephonyThread) {
  device();
  for (platform::CTCall::State state :
       {platform::CTCall::kDialing, platform::CTCall::kIncoming, platform::CTCall::kConnected,
        platform::CTCall::kDisconnected}) {
    platform::CTCallCenter::reportCall({"outside", state});
  }
  // The reports are handled on another thread, so the events are complete only once that thread is
  // idle.
  platform::CTCallCenter::waitUntilIdleForTest();
  // Four states give three values: dialing is 1, incoming and connected are both 2, disconnected
  // is 3. The comparison also proves that there are events for the thread check below to look at.
  EXPECT_EQ(delegate_->lines("onSystemEvents"),
            (std::vector<std::string>{"onSystemEvents 1", "onSystemEvents 2", "onSystemEvents 2",
                                      "onSystemEvents 3"}));
  for (const RecordingDeviceDelegate::Event& event : delegate_->events()) {
    EXPECT_NE(event.thread, std::this_thread::get_id());
  }
}

TEST_F(ECDeviceStartUp, BackgroundClosesTheLinkAndForegroundReconnectsAtOnce) {
  device();
  platform::NotificationCenter::defaultCenter().postNotificationName(
      UIApplicationDidEnterBackgroundNotification);
  // No pump comes between the post and this check, so the observer must have called the core
  // before the post returned. The same holds for the return to the foreground.
  EXPECT_EQ(core_.callsOf("enterBackground").size(), 1u);
  platform::NotificationCenter::defaultCenter().postNotificationName(
      UIApplicationWillEnterForegroundNotification);
  std::optional<FakeCore::Call> network = core_.lastCall("setNetworkType");
  ASSERT_TRUE(network);
  EXPECT_EQ(network->arguments[0], "1");  // Wi-Fi
  EXPECT_EQ(network->arguments[4], "1");  // force
}

TEST_F(ECDeviceStartUp, SlotsBeforeStartUpAndAfterTeardownDoNothing) {
  const ClientCallbackInterface table = ClientCallbackTable::table();
  table.onLogInfo("before");
  table.onConnect(1, 200, "{}");
  table.onReportDevice(1, 200);
  // 77 is a marker: with no device the slot must leave the caller's variable as it was, not set it
  // to 0.
  uint64_t version = 77;
  table.onGetLocalMessageVersion(&version);
  EXPECT_EQ(version, 77u);
  device();
  ECDevice::releaseSharedInstanceForTest();
  EXPECT_EQ(ECDevice::currentDevice(), nullptr);
  table.onConnect(1, 200, "{}");
  table.onChoiceLvsIP("10.0.0.1", 1);
  // Pumped before the check, so that a completion or event queued by mistake would show up in the
  // delegate's lines.
  pump();
  EXPECT_TRUE(delegate_->lines().empty());
  EXPECT_EQ(core_.callsOf("unInitialize").size(), 1u);
}

TEST_F(ECDeviceStartUp, TableFillsEverySlotButTheThreeEmptyOnes) {
  // Slots are numbered 0 to 67: 65 have to be filled, and the second loop makes sure the three
  // skipped here stay empty.
  for (int slot = 0; slot < 68; ++slot) {
    if (slot == 14 || slot == 16 || slot == 18) continue;
    EXPECT_TRUE(ClientCallbackTable::isFilled(slot)) << slot;
  }
  for (int slot : {14, 16, 18}) {
    EXPECT_FALSE(ClientCallbackTable::isFilled(slot)) << slot;
  }
}

}  // namespace
