#pragma once

#include <atomic>
#include <memory>

#include "video_engine/source/ViEPerformanceMonitor.h"

namespace tessaromedia {

class ProcessThread;
class ViEChannelManager;
class ViEInputManager;
class ViERenderManager;

// What the nine parts of one video engine share: the instance id, the initialised flag, the three
// managers, the module process thread (running from construction to destruction) and the last
// error. The last error is written by whichever thread fails.
class ViESharedData {
 public:
  ViESharedData();
  ~ViESharedData();

  bool Initialized() const { return initialized_; }
  // False with 12000 and "<function> - ViE instance <id> not initialized" traced when the
  // engine is not initialised.
  bool CheckInitialized(const char* function) const;
  int SetInitialized();
  int SetUnInitialized();
  void SetLastError(int error) const { last_error_ = error; }
  // The stored code, which becomes 0.
  int LastErrorInternal() const;
  int NumberOfCores() const { return number_cores_; }

  int instance_id() const { return instance_id_; }
  ViEPerformanceMonitor* vie_performance_monitor() { return &vie_performance_monitor_; }
  ViEChannelManager* channel_manager() { return channel_manager_.get(); }
  ViEInputManager* input_manager() { return input_manager_.get(); }
  ViERenderManager* render_manager() { return render_manager_.get(); }
  ProcessThread* module_process_thread() { return module_process_thread_; }

  ViESharedData(const ViESharedData&) = delete;
  ViESharedData& operator=(const ViESharedData&) = delete;

 private:
  const int instance_id_;
  bool initialized_ = false;
  const int number_cores_;
  ViEPerformanceMonitor vie_performance_monitor_;
  std::unique_ptr<ViEChannelManager> channel_manager_;
  std::unique_ptr<ViEInputManager> input_manager_;
  std::unique_ptr<ViERenderManager> render_manager_;
  ProcessThread* module_process_thread_ = nullptr;
  mutable std::atomic<int> last_error_{0};
};

}  // namespace tessaromedia
