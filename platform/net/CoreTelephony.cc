/*
 * Holds the process-wide radio technology and Wi-Fi name behind one lock, and passes reported
 * calls to the call centres. Each CTCallCenter owns a Worker with a thread and a queue; reportCall
 * copies the change into the queue of every registered worker, and run takes the changes out one
 * by one and calls the handler. Where both locks are needed, the registry lock is taken before a
 * worker's lock.
 */
#include "platform/net/CoreTelephony.h"

#include <condition_variable>
#include <deque>
#include <set>

namespace platform {

namespace {

std::mutex g_valuesLock;
std::optional<std::string> g_radioAccessTechnology;  // Guarded by g_valuesLock.
std::optional<std::string> g_ssid;                   // Guarded by g_valuesLock.

}  // namespace

std::optional<std::string> CTTelephonyNetworkInfo::currentRadioAccessTechnology() const {
  std::lock_guard<std::mutex> hold(g_valuesLock);
  return g_radioAccessTechnology;
}

void CTTelephonyNetworkInfo::setCurrentRadioAccessTechnology(
    std::optional<std::string> technology) {
  std::lock_guard<std::mutex> hold(g_valuesLock);
  g_radioAccessTechnology = std::move(technology);
}

// One centre's thread and its queue of changes.
struct CTCallCenter::Worker {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<CTCall> calls;  // Guarded by lock.
  Handler handler;           // Guarded by lock.
  bool busy = false;         // Guarded by lock.
  bool stopping = false;     // Guarded by lock.
  std::thread thread;

  void run() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      // The same condition variable tells this thread of new work and waitUntilIdleForTest of a
      // finished call, hence notify_all throughout.
      changed.wait(hold, [&] { return stopping || !calls.empty(); });
      // Woken with nothing queued means stopping.
      if (calls.empty()) return;
      const CTCall call = calls.front();
      calls.pop_front();
      // The handler is copied and called without the lock, so it may itself set a handler or
      // report a call. A handler replaced meanwhile takes effect from the next change.
      Handler current = handler;
      busy = true;
      hold.unlock();
      if (current) current(call);
      hold.lock();
      busy = false;
      changed.notify_all();
    }
  }
};

namespace {

std::mutex g_centresLock;
std::set<std::shared_ptr<CTCallCenter::Worker>>& centres() {
  // Allocated once and not destroyed, so a centre that dies during program exit can still
  // unregister.
  static auto* all = new std::set<std::shared_ptr<CTCallCenter::Worker>>();
  return *all;
}

}  // namespace

CTCallCenter::CTCallCenter() : worker_(std::make_shared<Worker>()) {
  // The raw pointer is enough because the destructor joins the thread before it gives up worker_.
  worker_->thread = std::thread([worker = worker_.get()] { worker->run(); });
  std::lock_guard<std::mutex> hold(g_centresLock);
  centres().insert(worker_);
}

CTCallCenter::~CTCallCenter() {
  {
    // Unregistering comes first, so no report can queue a call after the queue is cleared below.
    std::lock_guard<std::mutex> hold(g_centresLock);
    centres().erase(worker_);
  }
  {
    std::lock_guard<std::mutex> hold(worker_->lock);
    worker_->stopping = true;
    worker_->calls.clear();
  }
  worker_->changed.notify_all();
  // A handler in progress is waited for, so a centre must not be destroyed from its own handler.
  worker_->thread.join();
}

void CTCallCenter::setCallEventHandler(Handler handler) {
  std::lock_guard<std::mutex> hold(worker_->lock);
  worker_->handler = std::move(handler);
}

void CTCallCenter::reportCall(const CTCall& call) {
  std::lock_guard<std::mutex> hold(g_centresLock);
  for (const std::shared_ptr<Worker>& worker : centres()) {
    {
      std::lock_guard<std::mutex> workerHold(worker->lock);
      worker->calls.push_back(call);
    }
    worker->changed.notify_all();
  }
}

void CTCallCenter::waitUntilIdleForTest() {
  // A copy of the list, so that the registry is not locked while waiting and handlers can still
  // report calls.
  std::vector<std::shared_ptr<Worker>> workers;
  {
    std::lock_guard<std::mutex> hold(g_centresLock);
    workers.assign(centres().begin(), centres().end());
  }
  for (const std::shared_ptr<Worker>& worker : workers) {
    std::unique_lock<std::mutex> hold(worker->lock);
    worker->changed.wait(
        hold, [&] { return worker->stopping || (worker->calls.empty() && !worker->busy); });
  }
}

std::vector<std::string> CaptiveNetwork::supportedInterfaces() {
  std::lock_guard<std::mutex> hold(g_valuesLock);
  if (!g_ssid) return {};
  return {kInterfaceName};
}

std::optional<std::string> CaptiveNetwork::currentNetworkSSID(const std::string& interfaceName) {
  std::lock_guard<std::mutex> hold(g_valuesLock);
  if (interfaceName != kInterfaceName) return std::nullopt;
  return g_ssid;
}

void CaptiveNetwork::setCurrentNetworkSSID(std::optional<std::string> ssid) {
  std::lock_guard<std::mutex> hold(g_valuesLock);
  g_ssid = std::move(ssid);
}

}  // namespace platform
