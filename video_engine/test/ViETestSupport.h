#pragma once

#include <cctype>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "module/udp_transport/test/UdpTransportTestSupport.h"
#include "system_wrappers/interface/Trace.h"
#include "system_wrappers/test/RecordingTraceCallback.h"
#include "video_engine/source/ViEChannel.h"
#include "video_engine/source/ViEChannelManager.h"
#include "video_engine/source/ViEEncoder.h"
#include "video_engine/source/VideoEngineImpl.h"

// Fixtures of the video engine's tests: an initialised engine with access to its channels and
// encoders, the trace lines of a test, and bounded waits.
namespace vietest {

// Keeps every trace line while it lives.
class TraceLines {
 public:
  TraceLines() {
    tessaromedia::Trace::CreateTrace();
    tessaromedia::Trace::SetTraceCallback(&callback_);
    tessaromedia::Trace::SetLevelFilter(tessaromedia::kLevelAll);
  }
  ~TraceLines() {
    tessaromedia::Trace::SetTraceCallback(nullptr);
    tessaromedia::Trace::ReturnTrace();
  }
  // Waits until a line ends with `text`.
  bool WaitForEnding(const std::string& text,
                     std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
    return callback_.WaitFor(
        [&](const auto& lines) {
          return tessaromedia::RecordingTraceCallback::CountEndingWith(lines, text) > 0;
        },
        limit);
  }
  tessaromedia::RecordingTraceCallback& callback() { return callback_; }

 private:
  tessaromedia::RecordingTraceCallback callback_;
};

// An engine, initialised unless asked otherwise, deleted at the end with every interface given
// back.
class Engine {
 public:
  explicit Engine(bool init = true)
      : vie_(tessaromedia::VideoEngine::Create()),
        base_(tessaromedia::ViEBase::GetInterface(vie_)),
        owned_(true) {
    if (init) base_->Init();
  }
  // An engine made and initialised elsewhere (the process's, as the call layer uses it), not
  // deleted here.
  explicit Engine(tessaromedia::VideoEngine* shared)
      : vie_(shared), base_(tessaromedia::ViEBase::GetInterface(vie_)), owned_(false) {}
  ~Engine() {
    base_->Release();
    if (owned_) tessaromedia::VideoEngine::Delete(vie_);
  }
  tessaromedia::VideoEngine* vie() { return vie_; }
  tessaromedia::ViEBase& base() { return *base_; }
  tessaromedia::ViESharedData& shared() {
    return *static_cast<tessaromedia::VideoEngineImpl*>(vie_)->shared_data();
  }
  tessaromedia::ViEChannelManager& manager() { return *shared().channel_manager(); }
  // A part of the engine object that no GetInterface hands out (encryption, image process).
  template <class Part>
  Part& part() {
    return *static_cast<tessaromedia::VideoEngineImpl*>(vie_);
  }
  // Runs `use` on the channel and its encoder under the manager's shared hold; false when the
  // channel does not exist.
  bool WithChannel(
      int channel_id,
      const std::function<void(tessaromedia::ViEChannel&, tessaromedia::ViEEncoder&)>& use) {
    tessaromedia::ViEChannelManagerScoped cs(manager());
    tessaromedia::ViEChannel* channel = cs.Channel(channel_id);
    tessaromedia::ViEEncoder* encoder = cs.Encoder(channel_id);
    if (channel == nullptr || encoder == nullptr) return false;
    use(*channel, *encoder);
    return true;
  }

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

 private:
  tessaromedia::VideoEngine* vie_;
  tessaromedia::ViEBase* base_;
  const bool owned_;
};

// One reference to a sub-interface of an engine for the holder's life; declare it after the
// engine it comes from.
template <class Interface>
class Held {
 public:
  explicit Held(tessaromedia::VideoEngine* vie) : part_(Interface::GetInterface(vie)) {}
  ~Held() {
    if (part_ != nullptr) part_->Release();
  }
  Interface* operator->() const { return part_; }
  Interface& operator*() const { return *part_; }

  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  Interface* part_;
};

// Polls `condition` every millisecond until it holds or `limit` passes.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A test case's name as GoogleTest takes it: the letters and digits of `text`.
inline std::string ParamName(const char* text) {
  std::string name;
  for (const char* c = text; *c != '\0'; ++c) {
    if (isalnum(static_cast<unsigned char>(*c))) name += *c;
  }
  return name;
}

}  // namespace vietest
