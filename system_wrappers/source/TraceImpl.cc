/*
 * Carries trace lines from the threads that add them to the callback by way of two queues. AddLine
 * builds a line, appends it to the active queue and signals the writer thread, whose Process calls
 * Deliver to swap the queues and print the one it took. Producers need only the queue lock, which
 * is released before printing, so a slow callback does not hold them up. Without a callback the
 * lines stay queued, and a full queue is cut down to its newest entries.
 */
#include "system_wrappers/source/TraceImpl.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/EventWrapper.h"
#include "system_wrappers/interface/ThreadWrapper.h"
#include "system_wrappers/interface/TraceCallback.h"
#include "system_wrappers/source/TraceLine.h"
#include "system_wrappers/source/TracePosix.h"

namespace tessaromedia {

namespace {
constexpr char kWriterName[] = "Trace";
constexpr uint32_t kWriterWaitMs = 1000;
// Kept when a full queue is trimmed because nobody drains it.
constexpr int kKeptWhenTrimmed = 500;
constexpr char kMissingMessages[] = "WARNING MISSING TRACE MESSAGES\n";
constexpr uint16_t kMissingMessagesLength = sizeof(kMissingMessages) - 1;  // 31, newline counted
}  // namespace

TraceImpl* TraceImpl::CreateInstance() {
  auto trace = std::make_unique<TracePosix>();
  trace->StartWriter();
  return trace.release();
}

TraceImpl::TraceImpl()
    : callbackLock_(CriticalSectionWrapper::CreateCriticalSection()),
      event_(EventWrapper::Create()),
      queueLock_(CriticalSectionWrapper::CreateCriticalSection()) {
  for (LineQueue& queue : queues_) {
    // One block holds the texts of a whole queue; the text of entry i starts at i * kBufferSize.
    queue.texts = std::make_unique<char[]>(kQueueSize * TraceLine::kBufferSize);
  }
}

void TraceImpl::StartWriter() {
  thread_.reset(ThreadWrapper::CreateThread(Run, this, kPriorityHighest, kWriterName));
  unsigned int id = 0;
  if (thread_) thread_->Start(id);
}

// The derived part is already gone here, so no thread may still be in AddLine, which needs the
// virtual FormatTimeColumn.
TraceImpl::~TraceImpl() {
  if (thread_) {
    // Cleared before the signal, so that the woken writer ends its loop; in the other order it
    // could go back to waiting for up to a second.
    thread_->SetNotAlive();
    event_->Set();
    thread_->Stop();
    thread_.reset();
  }
  // Lines queued after the writer's last delivery go out here, so that none is lost at the end.
  if (callback_.load() != nullptr) Deliver();
}

void TraceImpl::SetCallback(TraceCallback* callback) {
  // Deliver prints under this lock, so the change waits for a running delivery, and afterwards
  // this object no longer calls the old callback.
  CriticalSectionScoped hold(callbackLock_.get());
  callback_.store(callback);
}

void TraceImpl::AddLine(TraceLevel level, TraceModule module, int32_t id, const char* text) {
  char timeColumn[TraceLine::kTimeColumnLength + 1];
  if (!FormatTimeColumn(timeColumn, level)) return;
  // Built on the caller's stack before the queue lock is taken, which keeps the locked part down
  // to copying.
  char line[TraceLine::kBufferSize];
  const int length =
      TraceLine::Build(line, level, timeColumn, module, id, static_cast<uint32_t>(gettid()), text);
  Enqueue(level, line, static_cast<uint16_t>(length));
  event_->Set();
}

void TraceImpl::Enqueue(TraceLevel level, const char* line, uint16_t length) {
  CriticalSectionScoped hold(queueLock_.get());
  LineQueue& queue = queues_[active_];
  if (queue.count == kQueueSize) {
    if (callback_.load() != nullptr) return;  // the writer empties it soon; this line is lost
    // Nobody drains the queue: keep its newest entries.
    const int first = kQueueSize - kKeptWhenTrimmed;
    // Entries 1500 to 1999 move to slots 0 to 499. The three arrays must move by the same
    // distance, or levels and lengths would no longer match their texts.
    std::memmove(queue.levels, queue.levels + first, kKeptWhenTrimmed * sizeof(queue.levels[0]));
    std::memmove(queue.lengths, queue.lengths + first, kKeptWhenTrimmed * sizeof(queue.lengths[0]));
    std::memmove(queue.texts.get(), queue.texts.get() + first * TraceLine::kBufferSize,
                 static_cast<size_t>(kKeptWhenTrimmed) * TraceLine::kBufferSize);
    queue.count = kKeptWhenTrimmed;
  }
  Append(queue, level, line, length);
  // The line in slot 1998 brings the count to 1999, and the warning then takes the last slot. A
  // full queue thus ends with the notice that lines may be missing after it.
  if (queue.count == kQueueSize - 1) {
    Append(queue, kLevelWarning, kMissingMessages, kMissingMessagesLength);
  }
}

// The caller holds the queue lock and has made sure that a slot is free; there is no check here.
void TraceImpl::Append(LineQueue& queue, int32_t level, const char* line, uint16_t length) {
  char* slot = queue.texts.get() + queue.count * TraceLine::kBufferSize;
  // Copies the text with its terminator and not the whole slot: the 31-character warning takes 32
  // bytes.
  const size_t bytes =
      std::min<size_t>(strnlen(line, TraceLine::kBufferSize - 1) + 1, TraceLine::kBufferSize);
  std::memcpy(slot, line, bytes);
  slot[TraceLine::kBufferSize - 1] = '\0';
  queue.levels[queue.count] = level;
  queue.lengths[queue.count] = length;
  ++queue.count;
}

bool TraceImpl::Run(void* obj) { return static_cast<TraceImpl*>(obj)->Process(); }

bool TraceImpl::Process() {
  // Setting a callback sends no signal, so lines queued before it wait for the next signal or for
  // the destructor.
  if (event_->Wait(kWriterWaitMs) == kWaitSignaled && callback_.load() != nullptr) Deliver();
  return true;
}

void TraceImpl::Deliver() {
  int taken;
  uint16_t count;
  {
    CriticalSectionScoped hold(queueLock_.get());
    taken = active_;
    count = queues_[taken].count;
    // Emptied at the swap, so the queue is ready for producers when it becomes active again; the
    // local count still tells how many entries to print.
    queues_[taken].count = 0;
    active_ = 1 - active_;
  }
  if (count == 0) return;
  // The taken queue is the writer's until its next swap: producers fill the other one.
  const LineQueue& queue = queues_[taken];
  // Taken after the queue lock is released, so lines can still be added while the callback prints,
  // even by the callback itself.
  CriticalSectionScoped hold(callbackLock_.get());
  TraceCallback* callback = callback_.load();
  // The callback may have been removed since the caller looked; the lines already taken are then
  // dropped.
  if (callback == nullptr) return;
  for (int i = 0; i < count; ++i) {
    callback->Print(static_cast<TraceLevel>(queue.levels[i]),
                    queue.texts.get() + i * TraceLine::kBufferSize, queue.lengths[i]);
  }
}

}  // namespace tessaromedia
