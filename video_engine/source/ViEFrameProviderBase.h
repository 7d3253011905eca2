#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace tessaromedia {

class CriticalSectionWrapper;
class ViEFrameCallback;
class VideoFrame;

// The base of every frame provider (capturer, file player, a channel's decoded stream): the
// registry of consumers, delivery to all of them, delay changes and the largest format they
// want. One consumer gets the provider's frame itself; with several, each gets a copy made
// afresh in one extra frame. The provider lock (recursive) is held while consumers run.
class ViEFrameProviderBase {
 public:
  ViEFrameProviderBase(int Id, int engine_id);
  virtual ~ViEFrameProviderBase();

  // -1 when `callback_object` is registered already.
  virtual int RegisterFrameCallback(int observer_id, ViEFrameCallback* callback_object);
  // -1 when it is not registered.
  virtual int DeregisterFrameCallback(const ViEFrameCallback* callback_object);
  virtual bool IsFrameCallbackRegistered(const ViEFrameCallback* callback_object);
  // Re-reads the consumers' preferred formats; each provider reconfigures itself.
  virtual int FrameCallbackChanged() = 0;

  int Id() const { return id_; }
  int NumberOfRegisteredFrameCallbacks();

  ViEFrameProviderBase(const ViEFrameProviderBase&) = delete;
  ViEFrameProviderBase& operator=(const ViEFrameProviderBase&) = delete;

 protected:
  void DeliverFrame(VideoFrame& video_frame, int num_csrcs = 0, const uint32_t* CSRC = nullptr);
  void SetFrameDelay(int frame_delay);
  int FrameDelay();
  // The largest width, height and frame rate (each on its own) the consumers prefer.
  int GetBestFormat(int& best_width, int& best_height, int& best_frame_rate);

  const int id_;
  const int engine_id_;
  std::vector<ViEFrameCallback*> frame_callbacks_;  // Guarded by provider_cs_.
  std::unique_ptr<CriticalSectionWrapper> provider_cs_;

 private:
  std::unique_ptr<VideoFrame> extra_frame_;  // Guarded by provider_cs_.
  int frame_delay_ = 0;                      // Guarded by provider_cs_.
};

}  // namespace tessaromedia
