#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/media/VideoPattern.h"
#include "platform/media/VideoPatternLook.h"
#include "platform/uikit/Snapshot.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIWindow.h"

namespace videocall {

// The views a video call draws in, in a window of their own, for one process: the far camera's
// pictures in `remote` (a phone held upright films 480 x 640: the view is that size in points, so
// that each pixel drawn is one of the picture's) and the own camera's preview in `local`. Main
// thread.
class VideoCallViews {
 public:
  using Look = platform::media::VideoPatternLook::Look;
  static constexpr int kRemoteWidth = 480;
  static constexpr int kRemoteHeight = 640;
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
  // The frame number a virtual camera wrote into a picture (a luma plane of `width` x `height`,
  // rows `width` apart), however the camera turned it: the 16 blocks along the picture's top, or
  // turned a quarter either way, or half; -1 when no place holds them. `turn` (when given) is set
  // to the quarter turns clockwise the picture was turned by.
  static int numberIn(const uint8_t* luma, int width, int height, int* turn = nullptr) {
    return numberAt(
        [&](int x, int y) { return static_cast<int>(luma[static_cast<size_t>(y) * width + x]); },
        width, height, turn);
  }
  // The same read from a drawing.
  static int numberIn(const UIImage& drawn) {
    return numberAt(
        [&](int x, int y) {
          const uint32_t pixel = drawn.pixelAt(x, y);
          return static_cast<int>(16 + 0.257 * ((pixel >> 16) & 0xFF) +
                                  0.504 * ((pixel >> 8) & 0xFF) + 0.098 * (pixel & 0xFF));
        },
        static_cast<int>(drawn.pixelWidth()), static_cast<int>(drawn.pixelHeight()), nullptr);
  }
  // The frame number in the picture a look at `remote` saw.
  static int drawnNumber(const Look& look) {
    if (look.luma.size() != static_cast<size_t>(kRemoteWidth) * kRemoteHeight) return -1;
    return numberIn(look.luma.data(), kRemoteWidth, kRemoteHeight);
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
  static int numberAt(const std::function<int(int x, int y)>& lumaAt, int width, int height,
                      int* turn) {
    constexpr int kBits = 16;
    constexpr int kBlock = 8;
    constexpr int kDark = 60;
    constexpr int kLight = 190;
    // Where the centre of bit `bit` (most significant first) lies in each turn.
    auto centre = [&](int quarters, int bit) -> std::pair<int, int> {
      const int along = bit * kBlock + kBlock / 2;
      const int across = kBlock / 2;
      switch (quarters) {
        case 0:
          return {along, across};
        case 1:  // a quarter clockwise
          return {width - 1 - across, along};
        case 2:
          return {width - 1 - along, height - 1 - across};
        default:  // a quarter counter-clockwise
          return {across, height - 1 - along};
      }
    };
    for (int quarters = 0; quarters < 4; ++quarters) {
      int number = 0;
      bool clear = true;
      for (int bit = 0; bit < kBits && clear; ++bit) {
        const auto [x, y] = centre(quarters, bit);
        if (x < 0 || y < 0 || x >= width || y >= height) {
          clear = false;
          break;
        }
        const int value = lumaAt(x, y);
        clear = value <= kDark || value >= kLight;
        number = number << 1 | (value >= kLight ? 1 : 0);
      }
      if (clear) {
        if (turn != nullptr) *turn = quarters;
        return number;
      }
    }
    return -1;
  }

  std::shared_ptr<UIWindow> window_;
  std::optional<Look> remoteBefore_;
  std::optional<Look> localBefore_;
};

}  // namespace videocall
