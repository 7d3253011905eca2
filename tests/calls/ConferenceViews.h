#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class UIView;
class UIWindow;

// The views conference members' video is shown in, the same in the test process and in
// call_peer, and what their drawing shows of a camera's pattern (four colour bars, each a quarter
// of the picture's width, with a bright square moving over them).
namespace conferenceviews {

constexpr int kViewWidth = 160;  // 4:3, as the cameras film
constexpr int kViewHeight = 120;
constexpr int kBars = 4;
constexpr int kBarTolerance = 40;   // per channel, after coding, scaling and drawing
constexpr double kMovingChange = 0.1;  // mean change per channel between two looks of a moving picture

// One look at a view's drawing: the colour (0xRRGGBB) in the middle of each bar of the picture
// drawn (none when nothing is drawn), and the mean change per pixel channel since the look before
// (-1 for the first look).
struct Look {
  std::vector<uint32_t> bars;
  double change = -1;
};

// A view's drawing: 0xAARRGGBB pixels, rows from the top.
struct Drawing {
  int64_t width = 0;
  int64_t height = 0;
  std::vector<uint32_t> pixels;
};
Drawing DrawingOf(UIView& view);
// The colour (0xRRGGBB) in the middle of each bar of the picture drawn; none when nothing is.
std::vector<uint32_t> BarsOf(const Drawing& drawing);
// The mean change per pixel channel; -1 when the sizes differ.
double ChangeBetween(const Drawing& before, const Drawing& after);

// Whether each bar of `bars` is the pattern's colour within the tolerance.
bool BarsMatch(const std::vector<uint32_t>& bars, const std::vector<uint32_t>& pattern);
// "rrggbb,rrggbb,rrggbb,rrggbb" (empty for no bars) and back; "-" stands for none.
std::string BarsText(const std::vector<uint32_t>& bars);
std::vector<uint32_t> ParseBars(const std::string& text);
// "<bars> <change>", as call_peer records a look.
std::string LookText(const Look& look);
Look ParseLook(const std::string& text);

// One view per member, side by side in a window of their own; makes the application active, as
// the display only draws then. Main thread.
class MemberViews {
 public:
  MemberViews();
  ~MemberViews();
  MemberViews(const MemberViews&) = delete;
  MemberViews& operator=(const MemberViews&) = delete;

  // The member's view, made at the first call.
  UIView& viewFor(const std::string& account);
  // Takes the member's view out of the window.
  void release(const std::string& account);
  // The member's view as a PNG file; false without a view or when it cannot be written.
  bool writePNG(const std::string& account, const std::string& path);
  // A look at the member's view; none when it has no view.
  std::optional<Look> look(const std::string& account);

 private:
  std::shared_ptr<UIWindow> window_;
  std::map<std::string, std::shared_ptr<UIView>> views_;
  std::map<std::string, Drawing> lastLooks_;
};

}  // namespace conferenceviews
