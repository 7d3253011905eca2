#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "module/interface/VideoFrame.h"
#include "module/video_coding/main/interface/VideoCodingModule.h"
#include "testing/media/RtpPeer.h"
#include "video_engine/source/ViECodec.h"
#include "video_engine/source/ViEFrameCallback.h"
#include "video_engine/source/ViERender.h"
#include "video_engine/test/VideoEngineLink.h"

// A receiving channel for a stream from a peer outside the engine, and what it makes of it: the
// pictures it decodes and those its renderer shows.
namespace vietest {

// The RTP timestamps a renderer was handed, and when the first came; a new picture size goes to
// `sizeChanged` (set before rendering starts). Any thread.
class TimestampRenderer : public tessaromedia::ExternalRenderer {
 public:
  std::function<void(unsigned int, unsigned int)> sizeChanged;

  int FrameSizeChange(unsigned int width, unsigned int height, unsigned int) override {
    if (sizeChanged) sizeChanged(width, height);
    return 0;
  }
  int DeliverFrame(unsigned char*, int, uint32_t time_stamp, int64_t) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (stamps_.empty()) first_ = std::chrono::steady_clock::now();
    stamps_.insert(time_stamp);
    return 0;
  }
  std::set<uint32_t> Stamps() const {
    std::lock_guard<std::mutex> hold(lock_);
    return stamps_;
  }
  std::chrono::steady_clock::time_point First() const {
    std::lock_guard<std::mutex> hold(lock_);
    return first_;
  }

 private:
  mutable std::mutex lock_;
  std::set<uint32_t> stamps_;                    // Guarded by lock_.
  std::chrono::steady_clock::time_point first_;  // Guarded by lock_.
};

// The pictures a channel decoded, by RTP timestamp (its renderer may rightly let a late one go
// unshown), and the key-frame requests the channel had made when the first came. Any thread.
class DecodedPictures : public tessaromedia::ViEFrameCallback {
 public:
  explicit DecodedPictures(const LinkDecoderObserver& observer) : observer_(observer) {}
  void DeliverFrame(int, tessaromedia::VideoFrame& frame, int, const uint32_t*) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (pictures_.empty()) requestsBeforeFirst_ = observer_.keyFrameRequests;
    pictures_[frame.TimeStamp()].assign(frame.Buffer(), frame.Buffer() + frame.Length());
  }
  void DelayChanged(int, int) override {}
  int GetPreferedFrameSettings(int&, int&, int&) override { return -1; }
  void ProviderDestroyed(int) override {}
  std::map<uint32_t, std::vector<uint8_t>> Pictures() const {
    std::lock_guard<std::mutex> hold(lock_);
    return pictures_;
  }
  std::set<uint32_t> Stamps() const {
    std::lock_guard<std::mutex> hold(lock_);
    std::set<uint32_t> stamps;
    for (const auto& entry : pictures_) stamps.insert(entry.first);
    return stamps;
  }
  int RequestsBeforeFirst() const {
    std::lock_guard<std::mutex> hold(lock_);
    return requestsBeforeFirst_;
  }

 private:
  const LinkDecoderObserver& observer_;
  mutable std::mutex lock_;
  std::map<uint32_t, std::vector<uint8_t>> pictures_;  // Guarded by lock_.
  int requestsBeforeFirst_ = 0;                        // Guarded by lock_.
};

// A receiving channel set up as a call's (VP8 on payload type 120, compound RTCP, NACK as asked,
// its key-frame requests counted, a renderer) on `rtpPort` and `rtcpPort`, its own RTP and RTCP
// going to `peer`. As the call does, each new picture size its renderer reports is set, from a
// thread of its own, as the size of the channel's receive codec. Frames are given back at Stop
// or at the end.
class PeerReceiver {
 public:
  PeerReceiver(uint16_t rtpPort, uint16_t rtcpPort, const testbed::RtpPeer& peer, bool nack)
      : render_(engine_.vie()) {
    renderer.sizeChanged = [this](unsigned int width, unsigned int height) {
      {
        std::lock_guard<std::mutex> hold(sizesLock_);
        sizes_.emplace_back(width, height);
      }
      sizesWake_.notify_one();
    };
    sizeThread_ = std::thread([this] { SetReceiveSizes(); });
    if (engine_.base().CreateChannel(channel_) != 0) return;
    tessaromedia::VideoCodec codec{};
    tessaromedia::VideoCodingModule::Codec(0, &codec);
    engine_.WithChannel(channel_, [&](tessaromedia::ViEChannel& vie, tessaromedia::ViEEncoder&) {
      ok_ = vie.SetReceiveCodec(codec) == 0 &&
            vie.SetLocalReceiver(rtpPort, rtcpPort, "127.0.0.1") == 0 &&
            vie.SetSendDestination("127.0.0.1", peer.port(testbed::RtpPeer::kRtp),
                                   peer.port(testbed::RtpPeer::kRtcp), 0, 0) == 0 &&
            vie.SetRTCPMode(tessaromedia::kRtcpCompound) == 0 && vie.SetNACKStatus(nack) == 0 &&
            vie.RegisterCodecObserver(&observer) == 0 &&
            vie.EnableKeyFrameRequestCallback(true) == 0 &&
            vie.RegisterFrameCallback(0, &decoded) == 0;
    });
    ok_ = ok_ && render_->AddRenderer(channel_, tessaromedia::kVideoI420, &renderer) == 0 &&
          render_->StartRender(channel_) == 0 && engine_.base().StartReceive(channel_) == 0;
  }
  ~PeerReceiver() { Stop(); }
  bool ok() const { return ok_; }
  void Stop() {
    if (!stopped_ && channel_ >= 0) {
      engine_.base().StopReceive(channel_);
      render_->StopRender(channel_);
      render_->RemoveRenderer(channel_);
      engine_.WithChannel(channel_, [&](tessaromedia::ViEChannel& vie, tessaromedia::ViEEncoder&) {
        vie.DeregisterFrameCallback(&decoded);
      });
    }
    stopped_ = true;
    {
      std::lock_guard<std::mutex> hold(sizesLock_);
      stopping_ = true;
    }
    sizesWake_.notify_one();
    if (sizeThread_.joinable()) sizeThread_.join();
  }
  // The picture sizes set as the receive codec's.
  int SizesSet() const {
    std::lock_guard<std::mutex> hold(sizesLock_);
    return sizesSet_;
  }

  PeerReceiver(const PeerReceiver&) = delete;
  PeerReceiver& operator=(const PeerReceiver&) = delete;

  LinkDecoderObserver observer;
  DecodedPictures decoded{observer};
  TimestampRenderer renderer;

 private:
  // The call's answer to a new picture size: the receive codec read, its size changed, set again.
  void SetReceiveSizes() {
    std::unique_lock<std::mutex> hold(sizesLock_);
    for (;;) {
      sizesWake_.wait(hold, [&] { return stopping_ || !sizes_.empty(); });
      if (stopping_) return;
      const auto [width, height] = sizes_.front();
      sizes_.erase(sizes_.begin());
      hold.unlock();
      {
        Held<tessaromedia::ViECodec> codecs(engine_.vie());
        tessaromedia::VideoCodec codec{};
        codecs->GetReceiveCodec(channel_, codec);
        codec.width = static_cast<uint16_t>(width);
        codec.height = static_cast<uint16_t>(height);
        codecs->SetReceiveCodec(channel_, codec);
      }
      hold.lock();
      ++sizesSet_;
    }
  }

  Engine engine_;
  Held<tessaromedia::ViERender> render_;
  int channel_ = -1;
  bool ok_ = false;
  bool stopped_ = false;
  mutable std::mutex sizesLock_;
  std::condition_variable sizesWake_;
  std::vector<std::pair<unsigned int, unsigned int>> sizes_;  // Guarded by sizesLock_.
  int sizesSet_ = 0;                                          // Guarded by sizesLock_.
  bool stopping_ = false;                                     // Guarded by sizesLock_.
  std::thread sizeThread_;
};

}  // namespace vietest
