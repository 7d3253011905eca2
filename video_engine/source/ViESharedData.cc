/*
 * Builds and tears down what the parts of one engine share, and keeps its initialised flag and
 * last error. Construction follows the member order: the id and core count come first because the
 * managers are built from them, and the process thread is handed to two managers before it starts.
 */
#include "video_engine/source/ViESharedData.h"

#include "module/utility/source/ProcessThread.h"
#include "system_wrappers/interface/CpuInfo.h"
#include "system_wrappers/interface/Trace.h"
#include "video_engine/source/ViEChannelManager.h"
#include "video_engine/source/ViEDefines.h"
#include "video_engine/source/ViEErrors.h"
#include "video_engine/source/ViEInputManager.h"
#include "video_engine/source/ViERenderManager.h"

namespace tessaromedia {

namespace {
// Engines are created and deleted on one thread, so the counter needs no lock.
int g_instance_counter = 0;

// Ids start at 1.
int NextInstanceId() { return ++g_instance_counter; }
}  // namespace

ViESharedData::ViESharedData()
    : instance_id_(NextInstanceId()),
      number_cores_(static_cast<int>(CpuInfo::DetectNumberOfCores())),
      vie_performance_monitor_(instance_id_),
      channel_manager_(std::make_unique<ViEChannelManager>(instance_id_, number_cores_)),
      input_manager_(std::make_unique<ViEInputManager>(instance_id_)),
      render_manager_(std::make_unique<ViERenderManager>(instance_id_)),
      module_process_thread_(ProcessThread::CreateProcessThread()) {
  channel_manager_->SetModuleProcessThread(module_process_thread_);
  input_manager_->SetModuleProcessThread(module_process_thread_);
  module_process_thread_->Start();
}

ViESharedData::~ViESharedData() {
  // The managers go before the process thread, so the raw pointer two of them were given stays
  // valid while they are destroyed.
  input_manager_.reset();
  channel_manager_.reset();
  render_manager_.reset();
  module_process_thread_->Stop();
  ProcessThread::DestroyProcessThread(module_process_thread_);
}

int ViESharedData::SetInitialized() {
  initialized_ = true;
  return 0;
}

int ViESharedData::SetUnInitialized() {
  initialized_ = false;
  return 0;
}

bool ViESharedData::CheckInitialized(const char* function) const {
  if (initialized_) return true;
  // The error code can be set from this const method because last_error_ is mutable.
  SetLastError(kViENotInitialized);
  Trace::Add(kLevelError, kModuleVideo, ViEId(instance_id_), "%s - ViE instance %d not initialized",
             function, instance_id_);
  return false;
}

// Reading and clearing are one atomic step, so an error stored by another thread meanwhile is
// either returned now or kept for the next call.
int ViESharedData::LastErrorInternal() const { return last_error_.exchange(0); }

}  // namespace tessaromedia
