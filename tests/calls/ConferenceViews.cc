/*
 * Keeps one view per conference member in a shared window and judges from snapshots what is drawn
 * in it. A look copies the view's pixels, reduces them to one colour per pattern bar, and compares
 * them with the drawing kept from the account's previous look, which it then replaces. Looks
 * therefore change state, and the reported change depends on when the last one was taken. The text
 * functions carry a look through a record line and back, and the bars can then be matched against
 * an expected pattern within a tolerance.
 */
#include "tests/calls/ConferenceViews.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/uikit/Snapshot.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIWindow.h"

namespace conferenceviews {

namespace {

constexpr int kDarkest = 24;  // a pixel with every channel at or below this is not the picture

// Shift 16, 8 or 0 selects one colour byte; the top byte of the pixel is never looked at. For
// 0xC08010 a shift of 8 gives 0x80, which is 128.
int channelOf(uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }

// One channel above the limit is enough: 0x000019 has a channel of 25 and counts, while 0x181818
// has 24 in all three and does not.
bool drawn(uint32_t pixel) {
  return channelOf(pixel, 16) > kDarkest || channelOf(pixel, 8) > kDarkest ||
         channelOf(pixel, 0) > kDarkest;
}

// Reorders the caller's values and needs at least one. With an even count it takes the upper
// middle value: 1, 2, 3, 4 gives index 2, which is 3.
int median(std::vector<int>& values) {
  std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2),
                   values.end());
  return values[values.size() / 2];
}

}  // namespace

// Two empty lists do not match, so a view in which no bars were found cannot pass for a pattern.
bool BarsMatch(const std::vector<uint32_t>& bars, const std::vector<uint32_t>& pattern) {
  if (bars.size() != pattern.size() || bars.empty()) return false;
  for (size_t i = 0; i < bars.size(); ++i) {
    for (int shift : {16, 8, 0}) {
      if (std::abs(channelOf(bars[i], shift) - channelOf(pattern[i], shift)) > kBarTolerance) {
        return false;
      }
    }
  }
  return true;
}

std::string BarsText(const std::vector<uint32_t>& bars) {
  // The dash keeps the field present: LookText puts a space after it, and ParseLook would
  // otherwise read the change as the bars.
  if (bars.empty()) return "-";
  std::string text;
  for (uint32_t bar : bars) {
    char hex[8];
    // The mask limits the value to six hex digits, which with the terminating zero fit the eight
    // bytes.
    std::snprintf(hex, sizeof hex, "%06x", bar & 0xFFFFFFu);
    text += (text.empty() ? "" : ",") + std::string(hex);
  }
  return text;
}

std::vector<uint32_t> ParseBars(const std::string& text) {
  std::vector<uint32_t> bars;
  std::istringstream items(text);
  for (std::string item; std::getline(items, item, ',');) {
    if (item.empty() || item == "-") continue;
    bars.push_back(static_cast<uint32_t>(std::strtoul(item.c_str(), nullptr, 16)));
  }
  return bars;
}

std::string LookText(const Look& look) {
  return BarsText(look.bars) + " " + std::to_string(look.change);
}

Look ParseLook(const std::string& text) {
  std::istringstream words(text);
  std::string bars;
  Look look;
  words >> bars >> look.change;
  look.bars = ParseBars(bars);
  return look;
}

MemberViews::MemberViews()
    : window_(std::make_shared<UIWindow>(
          CGRectMake(0, 0, kViewWidth * 2, kViewHeight * 4))) {
  UIApplication::sharedApplication()->becomeActive();
  window_->makeKeyAndVisible();
}

MemberViews::~MemberViews() {
  for (auto& [account, view] : views_) view->removeFromSuperview();
}

UIView& MemberViews::viewFor(const std::string& account) {
  std::shared_ptr<UIView>& view = views_[account];
  if (!view) {
    // The lookup above has already inserted the new entry, hence the minus one. The third account
    // has place 2, so column 0 and row 1 of a grid two views wide.
    const auto place = static_cast<CGFloat>(views_.size() - 1);
    const CGFloat column = std::fmod(place, 2);
    const CGFloat row = std::floor(place / 2);
    view = std::make_shared<UIView>(
        CGRectMake(column * kViewWidth, row * kViewHeight, kViewWidth, kViewHeight));
    window_->addSubview(view);
  }
  return *view;
}

void MemberViews::release(const std::string& account) {
  auto found = views_.find(account);
  if (found == views_.end()) return;
  found->second->removeFromSuperview();
  views_.erase(found);
  // The old drawing goes too, so a new view for the same account is not compared with pictures
  // from the earlier one.
  lastLooks_.erase(account);
}

bool MemberViews::writePNG(const std::string& account, const std::string& path) {
  auto found = views_.find(account);
  return found != views_.end() && platform::uikit::Snapshot::writePNG(*found->second, path);
}

std::optional<Look> MemberViews::look(const std::string& account) {
  auto found = views_.find(account);
  if (found == views_.end()) return std::nullopt;
  Drawing drawing = DrawingOf(*found->second);
  Look seen;
  seen.bars = BarsOf(drawing);
  auto before = lastLooks_.find(account);
  // The comparison must come before the new drawing is moved into the map, which overwrites the
  // old one. On an account's first look the change keeps its default.
  if (before != lastLooks_.end()) seen.change = ChangeBetween(before->second, drawing);
  lastLooks_[account] = std::move(drawing);
  return seen;
}

Drawing DrawingOf(UIView& view) {
  Drawing drawing;
  std::shared_ptr<UIImage> image = platform::uikit::Snapshot::imageOfView(view);
  if (!image) return drawing;
  drawing.width = image->pixelWidth();
  drawing.height = image->pixelHeight();
  drawing.pixels.reserve(static_cast<size_t>(drawing.width * drawing.height));
  // Pixels are stored row by row, so (x, y) lies at y * width + x, the index BarsOf uses.
  for (int64_t y = 0; y < drawing.height; ++y) {
    for (int64_t x = 0; x < drawing.width; ++x) drawing.pixels.push_back(image->pixelAt(x, y));
  }
  return drawing;
}

// The picture is what is drawn inside the black bars around it. A camera held upright films a
// portrait picture, the pattern turned a quarter: its bars then run from top to bottom. Each
// bar's colour is the median of the middle half of the bar, clear of the frame number along the
// picture's first edge, so that the moving square (a quarter of the picture's short side) cannot
// sway it.
std::vector<uint32_t> BarsOf(const Drawing& drawing) {
  // The bounds start inside out, so the first drawn pixel sets all four; right stays at -1 when
  // nothing is drawn.
  int64_t left = drawing.width, right = -1, top = drawing.height, bottom = -1;
  for (int64_t y = 0; y < drawing.height; ++y) {
    for (int64_t x = 0; x < drawing.width; ++x) {
      if (!drawn(drawing.pixels[static_cast<size_t>(y * drawing.width + x)])) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  const int64_t width = right - left + 1;
  const int64_t height = bottom - top + 1;
  // Besides rejecting a blank view, the minimum size keeps the sampled ranges below from being
  // empty, which median relies on.
  if (right < 0 || width < 4 * kBars || height < 16) return {};
  const bool portrait = height > width;
  std::vector<uint32_t> bars;
  for (int bar = 0; bar < kBars; ++bar) {
    std::vector<int> channels[3];
    const int64_t across = portrait ? height : width;  // the side the bars divide
    const int64_t along = portrait ? width : height;
    // Each bar takes four sixteenths of the side, of which the middle two are sampled, so this
    // arithmetic fits four bars. With 640 across from 0, bar 0 samples 40 to 119 and bar 1 samples
    // 200 to 279.
    const int64_t acrossStart = (portrait ? top : left) + across * (4 * bar + 1) / 16;
    const int64_t acrossEnd = (portrait ? top : left) + across * (4 * bar + 3) / 16;
    // With 480 along from 0, the samples run from 120 to 449, leaving out the first quarter and
    // the last sixteenth.
    const int64_t alongStart = (portrait ? left : top) + along / 4;
    const int64_t alongEnd = (portrait ? left : top) + along * 15 / 16;
    for (int64_t a = acrossStart; a < acrossEnd; ++a) {
      for (int64_t b = alongStart; b < alongEnd; ++b) {
        const int64_t x = portrait ? b : a;
        const int64_t y = portrait ? a : b;
        const uint32_t pixel = drawing.pixels[static_cast<size_t>(y * drawing.width + x)];
        channels[0].push_back(channelOf(pixel, 16));
        channels[1].push_back(channelOf(pixel, 8));
        channels[2].push_back(channelOf(pixel, 0));
      }
    }
    // Each channel has its own median, so the packed colour need not occur in any single pixel.
    bars.push_back(static_cast<uint32_t>(median(channels[0]) << 16 | median(channels[1]) << 8 |
                                         median(channels[2])));
  }
  return bars;
}

// Mean absolute difference per channel, from 0 to 255, or -1 when the pixel counts differ or there
// are none. If one of two pixels changes by 30 in every channel, the sum is 90 and the result 90 /
// 6 = 15.
double ChangeBetween(const Drawing& before, const Drawing& after) {
  if (before.pixels.size() != after.pixels.size() || after.pixels.empty()) return -1;
  double sum = 0;
  for (size_t i = 0; i < after.pixels.size(); ++i) {
    for (int shift : {16, 8, 0}) {
      sum += std::abs(channelOf(before.pixels[i], shift) - channelOf(after.pixels[i], shift));
    }
  }
  return sum / (3.0 * static_cast<double>(after.pixels.size()));
}

}  // namespace conferenceviews
