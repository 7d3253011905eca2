// Launch to the first screen's appearance. Budget: a cold launch (the engine not started yet)
// under 200 ms; a warm one within 3x the toolkit alone bringing up a window with a plain tab bar
// of five empty screens (the baseline below). The launch pause is 0 and the loopback servers
// are up; the user is signed in, so the launch also sends its booking query.
#include <benchmark/benchmark.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "app/shell/AppDelegate.h"
#include "app/shell/AppScreens.h"
#include "app/shell/AppUserDefaults.h"
#include "app/shell/ChatModuleServices.h"
#include "app/shell/PostDataRequest.h"
#include "app/shell/testing/AppScreenTest.h"
#include "app/shell/testing/RecordingChatModule.h"
#include "apps/palvor/PalvorModules.h"
#include "engine/client/ECDevice.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "testing/appserver/LoopbackServers.h"
#include "testing/appserver/ScenarioStore.h"

namespace {

// The application's surroundings for the whole run: a home, both loopback servers, the seams.
class Surroundings {
 public:
  Surroundings()
      : servers_(testbed::ScenarioStore::load(testbed::ScenarioStore::defaultScenario())) {
    servers_.prepareHome(home_.path());
    settings_.set(PostDataRequest::kBaseURLSetting, servers_.appServer().baseURL());
    settings_.set(AppDelegate::kLaunchPauseSetting, "0");
    ECDevice::setReachabilityMakerForTest([] {
      return platform::Reachability::reachabilityWithProbe(
          [] { return platform::Reachability::ReachableViaWiFi; });
    });
    ChatModuleServices::install(std::make_shared<app::test::RecordingChatModule>());
    AppScreens::install(std::make_shared<PalvorScreens>());
    AppUserDefaults::setObject(1001, AppUserDefaults::kUserId);
    AppUserDefaults::setObject("Lin Wei", AppUserDefaults::kNickName);
    AppUserDefaults::synchronize();
  }
  ~Surroundings() {
    ECDevice::releaseSharedInstanceForTest();
    ECDevice::setReachabilityMakerForTest(nullptr);
    ChatModuleServices::install(nullptr);
    AppScreens::install(nullptr);
  }

 private:
  platform::test::ScopedTemporaryHome home_;
  app::test::ScopedSettings settings_;
  testbed::LoopbackServers servers_;
};

Surroundings& surroundings() {
  static Surroundings shared;
  return shared;
}

// Ends a launch: the delegate, its window and its requests go.
void closeApplication() {
  auto application = UIApplication::sharedApplication();
  if (auto delegate = std::dynamic_pointer_cast<AppDelegate>(application->delegate())) {
    delegate->window.reset();
  }
  PostDataRequest::sharedInstance().colseRequst();
  application->resetForTest();
  platform::RunLoop::main().resetForTest();
}

bool homeAppeared(AppDelegate& delegate) {
  auto tabs = std::dynamic_pointer_cast<UITabBarController>(delegate.window->rootViewController());
  auto home = tabs ? std::dynamic_pointer_cast<UINavigationController>(tabs->viewControllers()[0])
                   : nullptr;
  return home && home->topViewController()->isAppeared();
}

void launchOnce(benchmark::State& state) {
  auto delegate = std::make_shared<AppDelegate>();
  UIApplication::sharedApplication()->launch(delegate, nlohmann::json::object());
  state.PauseTiming();
  if (!homeAppeared(*delegate)) state.SkipWithError("the home tab did not appear");
  closeApplication();
  state.ResumeTiming();
}

void BM_ToolkitWindowWithFiveTabs(benchmark::State& state) {
  for (auto _ : state) {
    auto window = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
    auto tabs = std::make_shared<UITabBarController>();
    std::vector<std::shared_ptr<UIViewController>> screens;
    for (int i = 0; i < 5; ++i) {
      screens.push_back(
          std::make_shared<UINavigationController>(std::make_shared<UIViewController>()));
    }
    tabs->setViewControllers(screens);
    window->makeKeyAndVisible();
    window->setRootViewController(tabs);
    benchmark::DoNotOptimize(tabs->selectedViewController()->isAppeared());
    // The teardown is left out, as the launch leaves out closing the application; like that
    // close it drops what the run loop still holds, so each window comes up afresh.
    state.PauseTiming();
    window.reset();
    tabs.reset();
    screens.clear();
    platform::RunLoop::main().resetForTest();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ToolkitWindowWithFiveTabs)->Unit(benchmark::kMillisecond);

// Each launch starts the engine anew.
void BM_LaunchCold(benchmark::State& state) {
  surroundings();
  for (auto _ : state) {
    state.PauseTiming();
    ECDevice::releaseSharedInstanceForTest();
    state.ResumeTiming();
    launchOnce(state);
  }
  ECDevice::releaseSharedInstanceForTest();
}
BENCHMARK(BM_LaunchCold)->Unit(benchmark::kMillisecond)->Iterations(10);

// The engine runs already, as on a second launch in one process.
void BM_LaunchWarm(benchmark::State& state) {
  surroundings();
  ECDevice::sharedInstance();
  for (auto _ : state) launchOnce(state);
  // The engine's threads end before the process-wide objects they use are destroyed.
  ECDevice::releaseSharedInstanceForTest();
}
BENCHMARK(BM_LaunchWarm)->Unit(benchmark::kMillisecond);

}  // namespace
