#include "module/utility/source/ProcessThreadImpl.h"

#include <algorithm>

#include "module/interface/module.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/EventWrapper.h"
#include "system_wrappers/interface/ThreadWrapper.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {
constexpr int32_t kMaxWaitMs = 100;
// Modules falling due this soon after the first one due are served in the same round. The first
// is late by at most this once; processed together, their next due times then coincide, so the
// thread wakes once per common period instead of once per module.
constexpr int32_t kJoinMs = 2;
constexpr char kThreadName[] = "ProcessThread";
}  // namespace

ProcessThread* ProcessThread::CreateProcessThread() {
  std::unique_ptr<EventWrapper> timeEvent(EventWrapper::Create());
  if (!timeEvent) return nullptr;
  return std::make_unique<ProcessThreadImpl>(std::move(timeEvent)).release();
}

void ProcessThread::DestroyProcessThread(ProcessThread* processThread) {
  std::unique_ptr<ProcessThread> doomed(processThread);
}

ProcessThreadImpl::ProcessThreadImpl(std::unique_ptr<EventWrapper> timeEvent)
    : timeEvent_(std::move(timeEvent)),
      critSectModules_(CriticalSectionWrapper::CreateCriticalSection()) {
  Trace::Add(kLevelMemory, kModuleUtility, -1, "%s created", "ProcessThreadImpl");
}

ProcessThreadImpl::~ProcessThreadImpl() {
  // The thread uses the event and the lock below, so it ends before they do.
  Stop();
  stoppingThread_.reset();
  Trace::Add(kLevelMemory, kModuleUtility, -1, "%s deleted", "~ProcessThreadImpl");
}

int32_t ProcessThreadImpl::Start() {
  std::unique_ptr<ThreadWrapper> failed;
  {
    CriticalSectionScoped hold(critSectModules_.get());
    if (thread_) return -1;
    thread_.reset(ThreadWrapper::CreateThread(Run, this, kPriorityNormal, kThreadName));
    if (!thread_) return -1;
    unsigned int id = 0;
    if (thread_->Start(id)) return 0;
    thread_->SetNotAlive();
    failed = std::move(thread_);
  }
  // Whatever did start is joined outside the lock, which its rounds take.
  failed.reset();
  return -1;
}

int32_t ProcessThreadImpl::Stop() {
  std::unique_ptr<ThreadWrapper> thread;
  {
    CriticalSectionScoped hold(critSectModules_.get());
    if (!thread_) return 0;
    thread_->SetNotAlive();
    thread = std::move(thread_);
    timeEvent_->Set();
  }
  if (!thread->Stop()) {
    stoppingThread_ = std::move(thread);  // joined at destruction at the latest
    return -1;
  }
  return 0;
}

int32_t ProcessThreadImpl::RegisterModule(Module* module) {
  CriticalSectionScoped hold(critSectModules_.get());
  if (Find(module) != nullptr) return -1;
  modules_.PushFront(module);
  module->SetProcessWakeUp(this);
  Trace::Add(kLevelInfo, kModuleUtility, -1, "number of registered modules has increased to %d",
             static_cast<int>(modules_.GetSize()));
  // The new module's due time counts from the next round on.
  timeEvent_->Set();
  return 0;
}

int32_t ProcessThreadImpl::DeRegisterModule(const Module* module) {
  CriticalSectionScoped hold(critSectModules_.get());
  ListItem* item = Find(module);
  if (item == nullptr) return -1;
  static_cast<Module*>(item->GetItem())->SetProcessWakeUp(nullptr);
  modules_.Erase(item);
  Trace::Add(kLevelInfo, kModuleUtility, -1, "number of registered modules has decreased to %d",
             static_cast<int>(modules_.GetSize()));
  return 0;
}

void ProcessThreadImpl::WakeUp() { timeEvent_->Set(); }

ListItem* ProcessThreadImpl::Find(const Module* module) const {
  for (ListItem* item = modules_.First(); item != nullptr; item = modules_.Next(item)) {
    if (item->GetItem() == module) return item;
  }
  return nullptr;
}

bool ProcessThreadImpl::Run(void* obj) { return static_cast<ProcessThreadImpl*>(obj)->Process(); }

bool ProcessThreadImpl::Process() {
  int32_t wait = kMaxWaitMs;
  {
    CriticalSectionScoped hold(critSectModules_.get());
    dues_.clear();
    for (ListItem* item = modules_.First(); item != nullptr; item = modules_.Next(item)) {
      dues_.push_back(static_cast<Module*>(item->GetItem())->TimeUntilWorkDue());
      wait = std::min(wait, dues_.back());
    }
    const int32_t joinUntil = wait + kJoinMs;
    for (const int32_t due : dues_) {
      if (due <= joinUntil) wait = std::max(wait, std::min(due, kMaxWaitMs));
    }
  }
  if (wait > 0) {
    if (timeEvent_->Wait(static_cast<uint32_t>(wait)) == kWaitError) return true;
    CriticalSectionScoped hold(critSectModules_.get());
    if (!thread_) return false;  // stopping
  }
  CriticalSectionScoped hold(critSectModules_.get());
  for (ListItem* item = modules_.First(); item != nullptr; item = modules_.Next(item)) {
    auto* module = static_cast<Module*>(item->GetItem());
    if (module->TimeUntilNextProcess() < 1) module->Process();
  }
  return true;
}

}  // namespace tessaromedia
