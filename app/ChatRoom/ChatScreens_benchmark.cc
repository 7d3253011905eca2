// The chat screens' busy paths, each beside its baseline from the same run:
// - a chat with 10,000 stored messages opened to its first page laid out, beside the store's page
//   query alone (goal: under 100 ms);
// - a received message reaching its row in the open chat screen through the engine delegate,
//   beside the same message reaching the delegate without a screen plus one bare SQLite insert in
//   the same folder (goal: within 2x);
// - the session list reloaded with 1,000 sessions, beside the facade's listing alone (goal:
//   within 3x).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <string>

#include "app/ChatRoom/ChatViewController.h"
#include "app/ChatRoom/DeviceDBHelper.h"
#include "app/ChatRoom/DeviceDelegateHelper.h"
#include "app/ChatRoom/IMMsgDBAccess.h"
#include "app/ChatRoom/SessionViewController.h"
#include "engine/client/ECMessage.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/ScopedTemporaryHome.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMessages = 10000;
constexpr int kSessions = 1000;
constexpr int kPushes = 200;
constexpr int64_t kFirstTime = 1700000000000;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::shared_ptr<ECMessage> text(const std::string& sessionId, int i) {
  auto message =
      std::make_shared<ECMessage>(sessionId, std::make_shared<ECTextMessageBody>("message body"));
  message->messageId = "id-" + std::to_string(i);
  message->from = sessionId;
  message->to = "1001";
  message->timestamp = std::to_string(kFirstTime + i);
  message->messageState = kECMessageStateReceived;
  return message;
}

void drain() {
  while (platform::RunLoop::main().runOnce()) {
  }
}

// A window showing `screen` in a navigation controller, laid out.
std::shared_ptr<UIWindow> showInWindow(const std::shared_ptr<UIViewController>& screen) {
  auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 667));
  window->makeKeyAndVisible();
  window->setRootViewController(std::make_shared<UINavigationController>(screen));
  return window;
}

void OpenChatFirstPage(benchmark::State& state) {
  platform::test::ScopedTemporaryHome home;
  DeviceDBHelper& facade = DeviceDBHelper::sharedInstance();
  facade.openDataBasePath("1001");
  for (int i = 0; i < kMessages; ++i) facade.addNewMessage(*text("1002", i), "1002");
  double screenMs = 0, bareMs = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto screen = std::make_shared<ChatViewController>("1002");
    auto window = showInWindow(screen);
    screen->tableView()->layoutIfNeeded();
    screenMs = msSince(start);
    benchmark::DoNotOptimize(screen->messageArray().size());

    const auto bare = Clock::now();
    benchmark::DoNotOptimize(facade.getLatestHundredMessageOfSessionId("1002", 15).size());
    bareMs = msSince(bare);
    window.reset();
    screen.reset();
    drain();
  }
  state.counters["screen_ms"] = screenMs;
  state.counters["page_query_ms"] = bareMs;
}
BENCHMARK(OpenChatFirstPage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void PushToOpenChat(benchmark::State& state) {
  platform::test::ScopedTemporaryHome home;
  DeviceDBHelper& facade = DeviceDBHelper::sharedInstance();
  facade.openDataBasePath("1001");
  auto delegate = DeviceDelegateHelper::sharedInstance();
  double screenMs = 0, bareMs = 0;
  int next = 0;
  for (auto _ : state) {
    auto screen = std::make_shared<ChatViewController>("1002");
    auto window = showInWindow(screen);
    drain();
    const auto start = Clock::now();
    for (int i = 0; i < kPushes; ++i) {
      delegate->onReceiveMessage(text("1002", next++));
      drain();
      screen->tableView()->layoutIfNeeded();
    }
    screenMs = msSince(start) / kPushes;
    window.reset();
    screen.reset();
    drain();

    // The same push without a screen, plus one bare insert into a table of the same folder.
    sqlite3* db = nullptr;
    sqlite3_open((IMMsgDBAccess::sharedInstance().databasePath() + "-bare").c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                 "CREATE TABLE IF NOT EXISTS m(id TEXT, sid TEXT, body TEXT, t INTEGER)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO m VALUES (?,?,?,?)", -1, &insert, nullptr);
    const auto bare = Clock::now();
    for (int i = 0; i < kPushes; ++i) {
      delegate->onReceiveMessage(text("1003", next++));
      drain();
      const std::string id = "bare-" + std::to_string(i);
      sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, "1003", -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 3, "message body", -1, SQLITE_STATIC);
      sqlite3_bind_int64(insert, 4, kFirstTime + i);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    bareMs = msSince(bare) / kPushes;
    sqlite3_finalize(insert);
    sqlite3_close(db);
  }
  state.counters["screen_ms_per_push"] = screenMs;
  state.counters["delegate_and_insert_ms"] = bareMs;
  state.counters["ratio"] = screenMs / bareMs;
}
BENCHMARK(PushToOpenChat)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void ReloadSessionList(benchmark::State& state) {
  platform::test::ScopedTemporaryHome home;
  DeviceDBHelper& facade = DeviceDBHelper::sharedInstance();
  facade.openDataBasePath("1001");
  for (int i = 0; i < kSessions; ++i) facade.addNewMessage(*text("u" + std::to_string(i), i), "");
  auto list = std::make_shared<SessionViewController>();
  auto window = showInWindow(list);
  drain();
  double listMs = 0, bareMs = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    list->prepareDisplay();
    drain();
    list->tableView->layoutIfNeeded();
    listMs = msSince(start);
    const auto bare = Clock::now();
    benchmark::DoNotOptimize(facade.getMyCustomSession().size());
    bareMs = msSince(bare);
  }
  state.counters["list_ms"] = listMs;
  state.counters["listing_ms"] = bareMs;
  state.counters["ratio"] = listMs / bareMs;
}
BENCHMARK(ReloadSessionList)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
