/*
 * Creates, starts and tears down the process's one engine object, and moves work between its
 * threads. Start-up builds the parse queue and publishes the device before it initialises the
 * core, so that an early report finds both; teardown withdraws the device first, stops the core,
 * drains the queues and only then releases the managers. Decoding steps and log lines use the same
 * pattern: they collect under a lock, and just the first of a batch posts a drain. Callbacks reach
 * the device through currentDevice() or a weak pointer, so they do nothing once it is gone.
 */
#include "engine/client/ECDevice.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "engine/client/ClientCallbackTable.h"
#include "engine/client/ECCallBackBlock.h"
#include "engine/client/ECCoreFunctions.h"
#include "engine/client/ECDeviceDelegate.h"
#include "engine/client/ECFMDBManager.h"
#include "engine/client/ECMainThread.h"
#include "engine/client/ECMeetingManagerImplement.h"
#include "engine/client/ECMessageManagerImplement.h"
#include "engine/client/ECResources.h"
#include "engine/client/ECShareData.h"
#include "engine/client/ECVoIPManagerImplement.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/Timer.h"
#include "platform/media/AVAudioPlayer.h"
#include "platform/net/CoreTelephony.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/UIApplication.h"

namespace {

constexpr const char* kCompanyIdSetting = "servicecore.company_id";
constexpr const char* kCompanyIdDefault = "kalvendrop";
constexpr const char* kCompanyPwdSetting = "servicecore.company_pwd";
constexpr const char* kCompanyPwdDefault = "qmw580";
constexpr const char* kServerAddressFile = "config.data";
// The bundle's name for the file that installServerAddressFile copies to the caches folder as
// kServerAddressFile.
constexpr const char* kBundledServerAddressFile = "ServerAddr.xml";
constexpr const char* kParseQueueLabel = "parseQueue_fromService_.";
constexpr const char* kVersionWriterLabel = "versionWriter";

constexpr int kSystemCallDialling = 1;
constexpr int kSystemCallActive = 2;
constexpr int kSystemCallDisconnected = 3;

// Held through the whole of startUp, so code that runs inside start-up must use currentDevice();
// calling sharedInstance() there would lock this mutex twice on one thread.
std::mutex g_instanceLock;
std::shared_ptr<ECDevice> g_instance;  // Guarded by g_instanceLock.
// Does not own the device. It is set during startUp and cleared at the start of tearDown, so it
// can be null while g_instance still holds a device.
std::atomic<ECDevice*> g_current{nullptr};

std::mutex g_reachabilityMakerLock;
// Guarded by g_reachabilityMakerLock.
std::function<std::shared_ptr<platform::Reachability>()> g_reachabilityMaker;

}  // namespace

std::shared_ptr<platform::Reachability> ECDevice::makeReachabilityMonitor() {
  std::lock_guard<std::mutex> hold(g_reachabilityMakerLock);
  // The maker runs with the lock held, so it must not call setReachabilityMakerForTest itself.
  if (g_reachabilityMaker) return g_reachabilityMaker();
  return platform::Reachability::reachabilityForInternetConnection();
}

namespace {

int systemCallCode(platform::CTCall::State state) {
  switch (state) {
    case platform::CTCall::kDialing:
      return kSystemCallDialling;
    case platform::CTCall::kDisconnected:
      return kSystemCallDisconnected;
    // Any state other than dialling or disconnected is reported as 2, so an incoming call that is
    // still ringing counts as active.
    default:
      return kSystemCallActive;
  }
}

}  // namespace

// --- The one device

std::shared_ptr<ECDevice> ECDevice::sharedInstance() {
  std::lock_guard<std::mutex> hold(g_instanceLock);
  if (!g_instance) {
    // The constructor is private, which rules out std::make_shared. The shared pointer has to
    // exist before startUp runs, because weak_from_this() yields an empty pointer until then.
    g_instance = std::shared_ptr<ECDevice>(new ECDevice());
    g_instance->startUp();
  }
  return g_instance;
}

ECDevice* ECDevice::currentDevice() { return g_current.load(std::memory_order_acquire); }

void ECDevice::releaseSharedInstanceForTest() {
  std::shared_ptr<ECDevice> device;
  {
    std::lock_guard<std::mutex> hold(g_instanceLock);
    // Moved out under the lock but torn down after it is released, so teardown does not block
    // other users of g_instanceLock. The local pointer keeps the device alive until teardown ends.
    device = std::move(g_instance);
  }
  if (device) device->tearDown();
}

void ECDevice::setReachabilityMakerForTest(
    std::function<std::shared_ptr<platform::Reachability>()> maker) {
  std::lock_guard<std::mutex> hold(g_reachabilityMakerLock);
  g_reachabilityMaker = std::move(maker);
}

ECDevice::ECDevice() = default;

ECDevice::~ECDevice() = default;

std::string ECDevice::companyIdSetting() {
  return platform::Settings::text(kCompanyIdSetting, kCompanyIdDefault);
}

std::string ECDevice::companyPwdSetting() {
  return platform::Settings::text(kCompanyPwdSetting, kCompanyPwdDefault);
}

void ECDevice::startUp() {
  companyId = companyIdSetting();
  companyPwd = companyPwdSetting();
  ECShareData::sharedInstance().isDisplayAuthWarn = true;
  // The parse queue exists before the core can report anything.
  parseQueue_ = platform::DispatchQueue::createSerial(
      kParseQueueLabel + std::to_string(reinterpret_cast<uintptr_t>(this)));
  versionWriter_ = platform::DispatchQueue::createSerial(kVersionWriterLabel);
  // Has to come before the observers and the core start, since their callbacks look the device up
  // here and drop the event when it is null.
  g_current.store(this, std::memory_order_release);
  registReachabilty();
  handleSystemCallEvent();
  const ClientCallbackInterface table = ClientCallbackTable::table();
  (void)ECCore().initialize(&table);
  (void)ECCore().setEncryptEnabled(true);
  installServerAddressFile();
  restRequestTagDic = nlohmann::json::object();
  // The device owns its managers, so they are given a weak pointer back; a shared one would form a
  // cycle and neither side would be freed.
  messageManagerImp = std::make_shared<ECMessageManagerImplement>(weak_from_this());
  messageManager = messageManagerImp;
  // Without VoIP these four pointers stay null, so code that uses them has to check.
  if (ECCore().isVoipEnabled()) {
    VoIPManagerImp = std::make_shared<ECVoIPManagerImplement>(weak_from_this());
    VoIPManager = VoIPManagerImp;
    meetingManagerImp = std::make_shared<ECMeetingManagerImplement>(weak_from_this());
    meetingManager = meetingManagerImp;
  }
  observeApplicationState();
  networkInfo = std::make_unique<platform::CTTelephonyNetworkInfo>();
}

void ECDevice::installServerAddressFile() {
  const std::string target = platform::Folders::caches() + "/" + kServerAddressFile;
  std::error_code error;
  // Copies only when the caches hold no such file, so a file already there wins over the bundled
  // one. The core is given the target path in either case, even if the copy failed.
  if (!std::filesystem::exists(target, error)) {
    if (std::optional<std::string> bundled = getResourceBundlePath(kBundledServerAddressFile)) {
      std::filesystem::copy_file(*bundled, target, error);  // a failed copy is not reported
    }
  }
  isSandbox = false;
  (void)ECCore().setServerAddressFile(target.c_str(), kServerAddressVersion, 0);
}

void ECDevice::observeApplicationState() {
  platform::NotificationCenter& centre = platform::NotificationCenter::defaultCenter();
  // Both observers are registered under this, so the single removeObserver(this) in tearDown drops
  // them together.
  centre.addObserver(
      this,
      [](const platform::Notification&) {
        if (ECDevice* device = currentDevice()) device->appDidEnterBackgroundFun();
      },
      UIApplicationDidEnterBackgroundNotification);
  centre.addObserver(
      this,
      [](const platform::Notification&) {
        if (ECDevice* device = currentDevice()) device->appWillEnterForegroundFun();
      },
      UIApplicationWillEnterForegroundNotification);
}

void ECDevice::tearDown() {
  // Cleared first, so that application, phone and core callbacks find no device while its parts
  // are being released.
  g_current.store(nullptr, std::memory_order_release);
  platform::NotificationCenter& centre = platform::NotificationCenter::defaultCenter();
  centre.removeObserver(this);
  if (networkReachablity) {
    networkReachablity->stopNotifier();
    // The monitor's own address is a second observer key, which removeObserver(this) above does
    // not cover.
    centre.removeObserver(static_cast<const void*>(networkReachablity.get()));
  }
  // The core's threads stop here: after unInitialize no slot runs any more.
  unsigned int clientNo = 0;
  (void)ECCore().logout(&clientNo);
  (void)ECCore().unInitialize();
  callcerter.reset();
  // The steps already queued finish first; the message-version database closes behind them.
  if (parseQueue_) parseQueue_->sync([] { ECFMDBManager::sharedInstance().close(); });
  // The empty block makes teardown wait until the version writes already queued have run.
  if (versionWriter_) versionWriter_->sync([] {});
  companyPwd.clear();
  companyId.clear();
  networkInfo.reset();
  restRequestTagDic = nlohmann::json();
  // The interface pointer and the implementation pointer share one object, so both must be reset
  // before it can be freed.
  messageManager.reset();
  messageManagerImp.reset();
  VoIPManager.reset();
  VoIPManagerImp.reset();
  meetingManager.reset();
  meetingManagerImp.reset();
  for (const std::shared_ptr<platform::Timer>& release : delayedReleases_) release->invalidate();
  delayedReleases_.clear();
  if (player) player->stop();
  player.reset();
  setDelegate({});
  username.clear();
  {
    std::lock_guard<std::mutex> hold(lvsLock_);
    lvsIP_.clear();
  }
  parseQueue_.reset();
  versionWriter_.reset();
  networkReachablity.reset();
  releaseBlocksOnMainThread();
}

// --- Delegate

std::shared_ptr<ECDeviceDelegate> ECDevice::delegate() const {
  std::lock_guard<std::mutex> hold(delegateLock_);
  // Yields null once the application has released its delegate. Otherwise the returned pointer
  // keeps the delegate alive while the caller uses it.
  return delegate_.lock();
}

void ECDevice::setDelegate(std::weak_ptr<ECDeviceDelegate> delegate) {
  std::lock_guard<std::mutex> hold(delegateLock_);
  delegate_ = std::move(delegate);
}

// --- Thread helpers

std::optional<std::string> ECDevice::getResourceBundlePath(const std::string& name) {
  return ECResources::getResourceBundlePath(name);
}

// Blocks queued while a batch waits for the parse queue join it: the queue and the main thread
// each take one hand-off per batch.
void ECDevice::executeParseLocked(Block block) {
  if (!block) return;
  std::lock_guard<std::mutex> hold(pushLock_);
  pushBatches_.open = false;  // a later push comes after this block
  // add() returns true only for the block that starts a batch. If A, B and C arrive before the
  // drain runs, A queues it and B and C just join, so one drain runs the three in order. Without a
  // parse queue the block is dropped.
  if (!parseQueue_ || !stepBatches_.add(std::move(block))) return;
  queueDrainLocked(&ECDevice::drainParseSteps);
}

void ECDevice::queueDrainLocked(void (ECDevice::*drain)()) {
  // A weak pointer, so a queued drain neither keeps the device alive nor runs on a destroyed one.
  std::weak_ptr<ECDevice> weak = weak_from_this();
  parseQueue_->async([weak, drain] {
    if (std::shared_ptr<ECDevice> device = weak.lock()) ((*device).*drain)();
  });
}

void ECDevice::drainParseSteps() {
  std::vector<Block> batch;
  {
    std::lock_guard<std::mutex> hold(pushLock_);
    // The batch is taken under the lock but run outside it, because a block may call
    // executeParseLocked, which takes the same lock.
    batch = stepBatches_.take();
  }
  // Main-thread blocks that the steps hand over are collected until endGathering, so the two calls
  // must stay paired around the loop.
  ECMainThread::beginGathering();
  for (const Block& block : batch) block();
  ECMainThread::endGathering();
}

void ECDevice::performBlockOnMainThread(Block block) {
  ECMainThread::performBlockOnMainThread(std::move(block));
}

void ECDevice::callBlock(const Block& block) const {
  if (block) block();
}

void ECDevice::performBolockDelayOnCurThread(Block block) {
  ECMainThread::performBolockDelayOnCurThread(std::move(block));
}

// Lines wait in one list and a single drain per batch delivers them in order, so that a burst of
// answers costs the main thread one hand-off rather than one per line.
bool ECDevice::wantsDebugLog() const {
  std::shared_ptr<ECDeviceDelegate> receiver = delegate();
  return receiver && !receiver->logInfoUnimplemented();
}

// With no delegate set the line is still queued, so a delegate set before the drain runs receives
// it; otherwise deliverLogs discards it.
void ECDevice::printDebugLog(const std::string& text) {
  // A delegate without onLogInfo drops every line: none is queued for it.
  if (std::shared_ptr<ECDeviceDelegate> receiver = delegate();
      receiver && receiver->logInfoUnimplemented()) {
    return;
  }
  bool postDrain = false;
  {
    std::lock_guard<std::mutex> hold(logLock_);
    pendingLogs_.push_back(text);
    // The flag is read and set under one lock, so only one drain is pending. Of three quick lines,
    // the first finds it false and posts; the other two only append.
    postDrain = !logDrainPosted_;
    logDrainPosted_ = true;
  }
  if (!postDrain) return;
  std::weak_ptr<ECDevice> weak = weak_from_this();
  platform::RunLoop::main().post([weak] {
    if (std::shared_ptr<ECDevice> device = weak.lock()) device->deliverLogs();
  });
}

void ECDevice::deliverLogs() {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> hold(logLock_);
    lines.swap(pendingLogs_);
    // Cleared together with the swap: a line added later finds the flag false and posts its own
    // drain, so none is left waiting.
    logDrainPosted_ = false;
  }
  std::shared_ptr<ECDeviceDelegate> receiver = delegate();
  if (!receiver) return;
  // Runs without logLock_, so a delegate may cause further log lines from inside onLogInfo.
  for (const std::string& line : lines) receiver->onLogInfo(line);
}

void ECDevice::onLogInfo(const std::string& text) {
  std::fprintf(stderr, "ECDeviceSDK LOG:%s\n", text.c_str());
}

void ECDevice::setDisplayAuthWarn(bool display) {
  ECShareData::sharedInstance().isDisplayAuthWarn = display;
}

// Destroys the pending login and logout completions without calling them. What they captured
// belongs to the application, so it is let go on the main thread.
void ECDevice::releaseBlocksOnMainThread() {
  Completion login = std::move(loginBlock_);
  Completion logout = std::move(logoutBlock_);
  // A moved-from std::function is left in an unspecified state, so the members are emptied
  // explicitly.
  loginBlock_ = nullptr;
  logoutBlock_ = nullptr;
  if (!login && !logout) return;
  ECMainThread::releaseOnMainThread(
      [login = std::move(login), logout = std::move(logout)]() mutable {
        login = nullptr;
        logout = nullptr;
      });
}

// Delivers a refusal after the refusing call has returned, so the completion does not run inside
// it. The error is captured by copy, because the caller's reference may be gone when the delayed
// block runs. An empty completion is ignored.
void ECDevice::refuse(std::function<void(const ECError&)> completion, const ECError& error) {
  if (!completion) return;
  performBolockDelayOnCurThread([completion = std::move(completion), error] { completion(error); });
}

// --- Application state and phone calls

void ECDevice::appDidEnterBackgroundFun() {
  printDebugLog("appWillResignActiveFun");
  ECCore().enterBackground();
}

void ECDevice::appWillEnterForegroundFun() {
  printDebugLog("[VRLCallService]appWillEnterForegroundFun");
  const int64_t code = networkCodeNow();
  curNetWorkType = code;
  // Forced, so the foreground step asks for the update even when the network code is the same as
  // before.
  setCurNetWorkType(code, /*force=*/true);
}

void ECDevice::handleSystemCallEvent() {
  callcerter = std::make_unique<platform::CTCallCenter>();
  // Captures nothing and looks the device up for each event, so a call event that comes after
  // teardown has begun is ignored.
  callcerter->setCallEventHandler([](const platform::CTCall& call) {
    ECDevice* device = currentDevice();
    if (!device) return;
    if (std::shared_ptr<ECDeviceDelegate> delegate = device->delegate()) {
      delegate->onSystemEvents(systemCallCode(call.callState));
    }
  });
}
