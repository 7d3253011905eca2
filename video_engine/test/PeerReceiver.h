#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "module/interface/VideoFrame.h"
#include "module/video_coding/main/interface/VideoCodingModule.h"
#include "testing/media/RtpPeer.h"
#include "video_engine/source/ViEFrameCallback.h"
#include "video_engine/source/ViERender.h"
#include "video_engine/test/VideoEngineLink.h"

// A receiving channel for a stream from a peer outside the engine, and what it makes of it: the
// pictures it decodes and those its renderer shows.
namespace vietest {

// The RTP timestamps a renderer was handed, and when the first came. Any thread.
class TimestampRenderer : public tessaromedia::ExternalRenderer {
 public:
  int FrameSizeChange(unsigned int, unsigned int, unsigned int) override { return 0; }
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
// going to `peer`. Frames are given back at Stop or at the end.
class PeerReceiver {
 public:
  PeerReceiver(uint16_t rtpPort, uint16_t rtcpPort, const testbed::RtpPeer& peer, bool nack)
      : render_(engine_.vie()) {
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
    if (stopped_ || channel_ < 0) return;
    stopped_ = true;
    engine_.base().StopReceive(channel_);
    render_->StopRender(channel_);
    render_->RemoveRenderer(channel_);
    engine_.WithChannel(channel_, [&](tessaromedia::ViEChannel& vie, tessaromedia::ViEEncoder&) {
      vie.DeregisterFrameCallback(&decoded);
    });
  }

  PeerReceiver(const PeerReceiver&) = delete;
  PeerReceiver& operator=(const PeerReceiver&) = delete;

  LinkDecoderObserver observer;
  DecodedPictures decoded{observer};
  TimestampRenderer renderer;

 private:
  Engine engine_;
  Held<tessaromedia::ViERender> render_;
  int channel_ = -1;
  bool ok_ = false;
  bool stopped_ = false;
};

}  // namespace vietest
