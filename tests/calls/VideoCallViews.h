#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/media/VideoPattern.h"
#include "platform/media/VideoPatternLook.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIWindow.h"

namespace videocall {

// The views a video call draws in, in a window of their own, for one process: the far camera's
// pictures in `remote` (a 640 x 480 picture's size in points, so that each pixel drawn is one of
// the picture's) and the own camera's preview in `local`. Main thread.
class VideoCallViews {
 public:
  using Look = platform::media::VideoPatternLook::Look;
  static constexpr int kRemoteWidth = 640;
  static constexpr int kRemoteHeight = 480;
  static constexpr int kLocalWidth = 120;
  static constexpr int kLocalHeight = 160;

  VideoCallViews() {
    // The display draws only while the application is active.
    UIApplication::sharedApplication()->becomeActive();
    window_ =
        std::make_shared<UIWindow>(CGRectMake(0, 0, kRemoteWidth, kRemoteHeight + kLocalHeight));
    window_->makeKeyAndVisible();
    remote = std::make_shared<UIView>(CGRectMake(0, 0, kRemoteWidth, kRemoteHeight));
    local = std::make_shared<UIView>(CGRectMake(0, kRemoteHeight, kLocalWidth, kLocalHeight));
    window_->addSubview(remote);
    window_->addSubview(local);
  }
  ~VideoCallViews() {
    remote->removeFromSuperview();
    local->removeFromSuperview();
  }
  VideoCallViews(const VideoCallViews&) = delete;
  VideoCallViews& operator=(const VideoCallViews&) = delete;

  // What `view` draws now.
  static std::optional<Look> look(UIView& view) {
    const std::shared_ptr<UIImage> drawn = platform::uikit::Snapshot::imageOfView(view);
    if (!drawn) return std::nullopt;
    const CGRect bounds = view.bounds();
    return platform::media::VideoPatternLook::lookAt(*drawn, 0, 0,
                                                     static_cast<int64_t>(bounds.size.width),
                                                     static_cast<int64_t>(bounds.size.height));
  }
  // The frame number the far camera wrote into the picture a look at `remote` saw.
  static int drawnNumber(const Look& look) {
    if (look.luma.size() < static_cast<size_t>(kRemoteWidth) * 8) return -1;
    return platform::media::ReadFrameNumber(look.luma.data(), kRemoteWidth);
  }
  // A look at `remote` or `local` as one line: "<Y> <U> <V> <moved> <number>", moved (1 or 0)
  // against the view's look before; empty when the view draws nothing.
  std::string lookLine(bool atRemote) {
    std::optional<Look> now = look(atRemote ? *remote : *local);
    if (!now) return "";
    std::optional<Look>& before = atRemote ? remoteBefore_ : localBefore_;
    const bool moved = before && platform::media::VideoPatternLook::moved(*before, *now);
    const std::string line = std::to_string(now->means.y) + " " + std::to_string(now->means.u) +
                             " " + std::to_string(now->means.v) + " " + (moved ? "1" : "0") + " " +
                             std::to_string(atRemote ? drawnNumber(*now) : -1);
    before = std::move(now);
    return line;
  }

  std::shared_ptr<UIView> remote;
  std::shared_ptr<UIView> local;

 private:
  std::shared_ptr<UIWindow> window_;
  std::optional<Look> remoteBefore_;
  std::optional<Look> localBefore_;
};

}  // namespace videocall
