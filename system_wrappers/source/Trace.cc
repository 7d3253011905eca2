#include "system_wrappers/interface/Trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

#include "system_wrappers/interface/TraceCallback.h"
#include "system_wrappers/source/TraceImpl.h"
#include "system_wrappers/source/TraceLine.h"

namespace tessaromedia {

namespace {

constexpr uint32_t kDefaultLevelFilter = 0xFF;

enum class CountOperation {
  kAddRef,          // CreateTrace: creates the object on the first reference
  kAddRefNoCreate,  // a lookup: a reference only while the object exists
  kRelease          // drops a reference; the last destroys the object
};

std::atomic<uint32_t> levelFilter{kDefaultLevelFilter};
std::atomic<TraceCallback*> earlyCallback{nullptr};

std::mutex instanceLock;
int64_t referenceCount = 0;          // Guarded by instanceLock.
TraceImpl* traceInstance = nullptr;  // Guarded by instanceLock.

// Adds or drops a reference and answers the trace object (null when there is none, after the
// last release, or for a lookup whose level misses the filter).
TraceImpl* StaticInstance(CountOperation operation, TraceLevel level = kLevelAll) {
  if (operation == CountOperation::kAddRefNoCreate && level != kLevelAll &&
      (level & levelFilter.load()) == 0) {
    return nullptr;
  }
  std::unique_ptr<TraceImpl> doomed;
  {
    std::lock_guard<std::mutex> hold(instanceLock);
    if (operation == CountOperation::kRelease) {
      if (referenceCount == 0) return nullptr;
      if (--referenceCount > 0) return traceInstance;
      doomed.reset(traceInstance);
      traceInstance = nullptr;
    } else {
      if (operation == CountOperation::kAddRefNoCreate && referenceCount == 0) return nullptr;
      if (referenceCount++ == 0) traceInstance = TraceImpl::CreateInstance();
      return traceInstance;
    }
  }
  // Destroyed outside the lock: its writer thread traces while it starts and stops.
  doomed.reset();
  return nullptr;
}

}  // namespace

void Trace::CreateTrace() { StaticInstance(CountOperation::kAddRef); }

void Trace::ReturnTrace() { StaticInstance(CountOperation::kRelease); }

int32_t Trace::SetLevelFilter(uint32_t filter) {
  levelFilter.store(filter);
  return 0;
}

int32_t Trace::SetTraceCallback(TraceCallback* callback) {
  TraceImpl* trace = StaticInstance(CountOperation::kAddRefNoCreate);
  if (trace == nullptr) {
    earlyCallback.store(callback);
    return -1;
  }
  trace->SetCallback(callback);
  StaticInstance(CountOperation::kRelease);
  return 0;
}

void Trace::Add(TraceLevel level, TraceModule module, int32_t id, const char* format, ...) {
  TraceCallback* early = earlyCallback.load();
  // Per-packet lines are mostly filtered out: no text is formatted that nobody would get.
  if (early == nullptr && (level & levelFilter.load()) == 0) return;
  char text[TraceLine::kBufferSize];
  va_list arguments;
  va_start(arguments, format);
  if (std::vsnprintf(text, TraceLine::kMaxTextLength + 1, format, arguments) < 0) text[0] = '\0';
  va_end(arguments);

  if (early != nullptr) early->Print(level, text, TraceLine::kBufferSize);

  TraceImpl* trace = StaticInstance(CountOperation::kAddRefNoCreate, level);
  if (trace == nullptr) return;
  if ((level & levelFilter.load()) != 0) trace->AddLine(level, module, id, text);
  StaticInstance(CountOperation::kRelease);
}

}  // namespace tessaromedia
