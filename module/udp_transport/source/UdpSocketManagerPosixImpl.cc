#include "module/udp_transport/source/UdpSocketManagerPosixImpl.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "module/udp_transport/source/UdpSocketPosix.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/ThreadWrapper.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

constexpr char kThreadName[] = "UdpSocketManagerPosixImplThread";
// Without its wake-up descriptor the thread looks at its lists this often.
constexpr int kWaitTimeoutMs = 10;
constexpr timespec kPause = {0, 10 * 1000 * 1000};
// After a step that read a burst (more than one datagram) the thread lets the next ones gather this
// long before it waits again: a burst sent to many sockets then wakes it a few times instead of
// once per datagram, and each wake-up costs the sender and this thread a switch. A lone datagram
// (a voice packet every 20 ms) is no burst: a pause after it would be a second wake-up for each.
constexpr timespec kGather = {0, 200 * 1000};
constexpr int kBurst = 2;

thread_local const UdpSocketManagerPosixImpl* currentWorker = nullptr;

}  // namespace

UdpSocketManagerPosixImpl::UdpSocketManagerPosixImpl()
    : critSectList_(CriticalSectionWrapper::CreateCriticalSection()),
      batch_(std::make_unique<UdpReceiveBatch>()),
      epollFd_(epoll_create1(EPOLL_CLOEXEC)),
      wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      thread_(ThreadWrapper::CreateThread(Run, this, kPriorityRealtime, kThreadName)) {
  epoll_event interest{};
  interest.events = EPOLLIN;
  interest.data.fd = wakeFd_;
  if (epollFd_ != -1 && wakeFd_ != -1 &&
      epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &interest) != 0) {
    close(wakeFd_);
    wakeFd_ = -1;
  }
  Trace::Add(kLevelMemory, kModuleTransport, -1, "UdpSocketManagerPosix created");
}

UdpSocketManagerPosixImpl::~UdpSocketManagerPosixImpl() {
  if (thread_) {
    thread_->SetNotAlive();
    Wake();
  }
  thread_.reset();  // stops and joins the thread
  UpdateSocketMap();
  {
    CriticalSectionScoped hold(critSectList_.get());
    for (auto& [fd, socket] : socketMap_) delete socket;
    socketMap_.clear();
  }
  if (epollFd_ != -1) close(epollFd_);
  if (wakeFd_ != -1) close(wakeFd_);
  Trace::Add(kLevelMemory, kModuleTransport, -1, "UdpSocketManagerPosix deleted");
}

const UdpSocketManagerPosixImpl* UdpSocketManagerPosixImpl::CurrentWorker() {
  return currentWorker;
}

bool UdpSocketManagerPosixImpl::Start() {
  if (!thread_ || epollFd_ == -1) return false;
  Trace::Add(kLevelStateInfo, kModuleTransport, -1, "Start UdpSocketManagerPosix");
  unsigned int id = 0;
  return thread_->Start(id);
}

bool UdpSocketManagerPosixImpl::Stop() {
  if (!thread_) return true;
  Trace::Add(kLevelStateInfo, kModuleTransport, -1, "Stop UdpSocketManagerPosix");
  thread_->SetNotAlive();
  Wake();
  return thread_->Stop();
}

void UdpSocketManagerPosixImpl::Wake() {
  if (wakeFd_ == -1) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof(one));
}

bool UdpSocketManagerPosixImpl::AddSocket(UdpSocketWrapper* s) {
  auto* socket = static_cast<UdpSocketPosix*>(s);
  const int fd = socket->GetFd();
  if (fd == -1 || fd > kMaxDescriptor) return false;
  CriticalSectionScoped hold(critSectList_.get());
  socket->SetWorker(this);
  addList_.push_back(socket);
  Wake();
  return true;
}

bool UdpSocketManagerPosixImpl::RemoveSocket(UdpSocketWrapper* s) {
  auto* socket = static_cast<UdpSocketPosix*>(s);
  CriticalSectionScoped hold(critSectList_.get());
  const bool pending = std::find(addList_.begin(), addList_.end(), socket) != addList_.end();
  if (!pending && FindInMap(socket) == socketMap_.end()) return false;
  removeList_.push_back(socket);
  Wake();
  return true;
}

std::map<int, UdpSocketPosix*>::iterator UdpSocketManagerPosixImpl::FindInMap(
    const UdpSocketPosix* socket) {
  return std::find_if(socketMap_.begin(), socketMap_.end(),
                      [socket](const auto& entry) { return entry.second == socket; });
}

bool UdpSocketManagerPosixImpl::Run(void* obj) {
  return static_cast<UdpSocketManagerPosixImpl*>(obj)->Process();
}

bool UdpSocketManagerPosixImpl::Process() {
  currentWorker = this;
  UpdateSocketMap();
  if (wakeFd_ == -1 && socketMap_.empty()) {
    nanosleep(&kPause, nullptr);
    return true;
  }
  // With the wake-up descriptor the wait ends only for a datagram, a list change or a stop.
  events_.resize(socketMap_.size() + 1);
  const int ready = epoll_wait(epollFd_, events_.data(), static_cast<int>(events_.size()),
                               wakeFd_ == -1 ? kWaitTimeoutMs : -1);
  if (ready == -1) {
    nanosleep(&kPause, nullptr);
    return true;
  }
  ready_.clear();
  for (int i = 0; i < ready; ++i) {
    if (events_[i].data.fd != wakeFd_) {
      ready_.push_back(events_[i].data.fd);
      continue;
    }
    uint64_t wakes = 0;
    [[maybe_unused]] const ssize_t read = ::read(wakeFd_, &wakes, sizeof(wakes));
  }
  std::sort(ready_.begin(), ready_.end());
  bool moreWaiting = false;
  int received = 0;
  for (const int fd : ready_) {
    auto it = socketMap_.find(fd);
    if (it == socketMap_.end()) continue;
    moreWaiting |= it->second->HasIncoming(*batch_);
    received += batch_->received;
  }
  if (received >= kBurst && !moreWaiting) nanosleep(&kGather, nullptr);
  return true;
}

void UdpSocketManagerPosixImpl::UpdateSocketMap() {
  CriticalSectionScoped hold(critSectList_.get());
  // Sockets leave by identity, not by descriptor: a socket closed inside a delivery has given its
  // descriptor back already, and a new socket may hold the same number.
  for (UdpSocketPosix* doomed : removeList_) {
    auto added = std::find(addList_.begin(), addList_.end(), doomed);
    if (added != addList_.end()) addList_.erase(added);
    auto mapped = FindInMap(doomed);
    if (mapped != socketMap_.end()) {
      epoll_ctl(epollFd_, EPOLL_CTL_DEL, mapped->first, nullptr);
      socketMap_.erase(mapped);
    }
    doomed->ReadyForDeletion();
    delete doomed;
  }
  removeList_.clear();
  for (UdpSocketPosix* socket : addList_) {
    epoll_event interest{};
    interest.events = EPOLLIN;
    interest.data.fd = socket->GetFd();
    epoll_ctl(epollFd_, EPOLL_CTL_ADD, interest.data.fd, &interest);
    socketMap_[interest.data.fd] = socket;
  }
  addList_.clear();
}

}  // namespace tessaromedia
